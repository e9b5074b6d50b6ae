#include "tests/cli_util.h"
#include "tests/test_util.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

CliResult runCli(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string program = VARNEL_CLI;
  argv.push_back(program.data());
  std::vector<std::string> copies = args;
  for (std::string& a : copies)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int out = open("cli.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open("cli.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  CliResult r;
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = readText("cli.out");
  r.err = readText("cli.err");
  return r;
}
