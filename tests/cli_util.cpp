#include "tests/cli_util.h"
#include "tests/test_util.h"

#include <csignal>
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
  // A runner that hangs is a fault the tests look for (a named pipe in some file's place):
  // it is ended after a generous time instead of holding the suite forever.
  int status = 0;
  bool hung = false;
  for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; waited += 10) {
    if (waited >= 300000) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      hung = true;
      break;
    }
    usleep(10000);
  }
  CliResult r;
  r.exitCode = WIFEXITED(status) && !hung ? WEXITSTATUS(status) : -1;
  r.out = readText("cli.out");
  r.err = readText("cli.err");
  return r;
}
