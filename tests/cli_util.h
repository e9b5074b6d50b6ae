// Runs the headless runner as its own process, for the tests of its commands.
#pragma once
#include <string>
#include <vector>

struct CliResult {
  int exitCode = -1; // -1 when the runner did not exit normally (a crash, or a hang ended)
  std::string out;
  std::string err;
};

// Runs build's varnel-cli in the current directory with the given arguments; its output
// and error streams pass through the files "cli.out" and "cli.err" there. A runner still
// busy after five minutes is taken for hung and killed.
CliResult runCli(const std::vector<std::string>& args);
