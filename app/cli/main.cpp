// varnel-cli: the headless runner. Each subcommand lives in its own file (cli_<name>.cpp).
#include "app/cli/cli.h"
#include "core/version.h"

#include <cstring>

namespace {
// Each entry ties the name matched against the first argument to the function that runs it and the
// line that usage prints for it.
struct CliCommand {
  const char* name;
  int (*run)(int argc, char** argv);
  const char* summary;
};

// Usage lists the commands in this order. main runs the first entry whose name equals the command
// exactly.
constexpr CliCommand cliCommands[] = {
    {"run", cliRun, "run a ROM for a number of frames and report registers and memory"},
    {"bench", cliBench, "measure how fast a ROM runs"},
    {"trace", cliTrace, "write the trace log of a ROM's first N instructions"},
    {"record", cliRecord, "record a register trace of a ROM for regcmp"},
    {"regcmp", cliRegcmp, "compare a ROM's run with a recorded register trace"},
    {"disasm", cliDisasm, "list ARM or Thumb instructions from a ROM or a BIOS image"},
    {"gdb", cliGdb, "serve a ROM to the GNU debugger over its remote protocol (TCP)"},
};

void printUsage(FILE* out) {
  std::fputs("usage: varnel-cli COMMAND [ARGS...]\n"
             "       varnel-cli COMMAND --help\n"
             "       varnel-cli --version\n\n"
             "Varnel's headless runner: runs Game Boy Advance ROMs without a window, for\n"
             "scripts, CI and tests. Every command that runs a machine takes --machine classic\n"
             "(the default) or --machine hardware, the handheld as it is (see README). A ROM\n"
             "may be a binary image or an ELF executable (its segments and symbols load).\n\ncommands:\n",
             out);
  // "%-8s" pads each name to eight columns so that the summaries line up; a longer name would push
  // its summary to the right.
  for (const CliCommand& c : cliCommands)
    std::fprintf(out, "  %-8s %s\n", c.name, c.summary);
  std::fputs("\nexit status: 0 success, 1 an output file could not be written, 2 bad arguments,\n"
             "3 unreadable or oversized ROM or BIOS file, 4 undefined instruction, 5 invalid\n"
             "processor mode, 6 breakpoint (see 'varnel-cli run --help'), 7 registers differ from\n"
             "the recorded trace, 8 end of the recorded trace (see 'varnel-cli regcmp --help'),\n"
             "9 the GDB server cannot listen (see 'varnel-cli gdb --help'), 10 the run's cycle\n"
             "budget ran out before its end.\n",
             out);
}
} // namespace

int main(int argc, char** argv) {
  // With no command given, usage goes to standard error and the status is a usage error.
  if (argc < 2) {
    printUsage(stderr);
    return CLI_EXIT_USAGE;
  }
  const char* command = argv[1];
  if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0 ||
      std::strcmp(command, "help") == 0) {
    // Help that was asked for is a success, so it goes to standard output.
    printUsage(stdout);
    return CLI_EXIT_OK;
  }
  if (std::strcmp(command, "--version") == 0) {
    std::printf("varnel-cli " VARNEL_VERSION " (" VARNEL_BUILD_NAME ")\n");
    return CLI_EXIT_OK;
  }
  for (const CliCommand& c : cliCommands)
    if (std::strcmp(command, c.name) == 0) return c.run(argc - 2, argv + 2);
  // An unmatched name is reported along with the full usage.
  std::fprintf(stderr, "varnel-cli: unknown command '%s'\n", command);
  printUsage(stderr);
  return CLI_EXIT_USAGE;
}
