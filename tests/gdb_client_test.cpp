// The GNU debugger itself (gdb-multiarch, batch mode) against 'varnel-cli gdb' on a test
// ROM built with symbols and line information (roms/tests/gdb_target.s).
#include <gtest/gtest.h>

#include "tests/cli_util.h"
#include "tests/test_util.h"

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
constexpr const char* GDB_PROGRAM = "gdb-multiarch";

bool onPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    if (access((dirs.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

pid_t spawn(std::vector<std::string> args, const char* out, const char* err) {
  std::vector<char*> argv;
  for (std::string& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    int o = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// Waits at most about `seconds` for the process; kills it when it is still running.
int finish(pid_t pid, int seconds) {
  int status = 0;
  for (int i = 0; i < seconds * 100; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -2;
}

// The server's port from "listening on 127.0.0.1:PORT" on its error stream.
int waitForPort(const char* errFile) {
  for (int i = 0; i < 3000; ++i) {
    std::string text = readText(errFile);
    size_t at = text.find("listening on 127.0.0.1:");
    if (at != std::string::npos && text.find('\n', at) != std::string::npos)
      return std::atoi(text.c_str() + at + 23);
    usleep(10000);
  }
  return 0;
}

// interrupt.py: interrupts a running program from inside the debugger's event loop, every
// 0.3 s until the program has stopped, so that an interrupt that comes before a 'continue'
// has started it (and does nothing) is followed by one that does.
void writeInterruptScript() {
  std::ofstream("interrupt.py") << "import threading, gdb\n"
                                   "stopped = threading.Event()\n"
                                   "gdb.events.stop.connect(lambda event: stopped.set())\n"
                                   "def tick():\n"
                                   "    if not stopped.is_set():\n"
                                   "        gdb.post_event(lambda: gdb.execute('interrupt'))\n"
                                   "        threading.Timer(0.3, tick).start()\n"
                                   "threading.Timer(0.3, tick).start()\n";
}

// The debugger in batch mode on the program's symbols, its output in gdb.out and gdb.err;
// its exit status.
int runGdbBatch(const std::vector<std::string>& commands, const std::string& elf) {
  std::vector<std::string> args = {"timeout", "60", GDB_PROGRAM, "-batch", "-nx"};
  for (const std::string& c : commands) {
    args.push_back("-ex");
    args.push_back(c);
  }
  args.push_back(elf);
  return finish(spawn(args, "gdb.out", "gdb.err"), 90);
}

size_t countOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}
} // namespace

TEST(GdbClient, DebugsACartridgeAtSourceLevel) {
  if (!onPath(GDB_PROGRAM)) GTEST_SKIP() << GDB_PROGRAM << " is not installed (scripts/install-deps.sh)";
  ScratchDir dir;
  // The server starts with another cartridge: the debugger's 'load' puts the program in.
  pid_t server = spawn({VARNEL_CLI, "gdb", romPath("tests/smoke.bin"), "--port", "0"}, "cli.out", "cli.err");
  int port = waitForPort("cli.err");
  ASSERT_NE(port, 0) << readText("cli.err");

  writeInterruptScript();
  std::vector<std::string> commands = {
      "target remote 127.0.0.1:" + std::to_string(port),
      "show architecture",
      "info registers",
      "load",
      "set $pc = _start", // the ELF's entry address is 0, the cartridge starts at _start
      "maint flush register-cache",
      "x/2i $pc",
      "break thumb_double",
      "break arm_store",
      "continue", // to the Thumb breakpoint
      "p/x $cpsr",
      "stepi",
      "p/x $pc",
      "p/x $r0", // 5 * 2
      "set {int}0x03000100 = 21",
      "continue", // to the ARM breakpoint: this call still used 5
      "p $r0",
      "continue",
      "continue", // the next call reads the 21 written above
      "p $r0",
      "x/3dw 0x03000100",
      "delete",
      "step",
      "info line *$pc",
      "source interrupt.py",
      "continue",
      "x/1dw 0x03000108",
      "detach",
  };
  int gdbStatus = runGdbBatch(commands, romPath("tests/gdb_target.elf"));
  int serverStatus = finish(server, 20);
  std::string out = readText("gdb.out") + readText("gdb.err");
  SCOPED_TRACE(out);
  EXPECT_EQ(gdbStatus, 0);
  EXPECT_EQ(serverStatus, 0) << readText("cli.err");

  EXPECT_NE(out.find("(currently \"arm"), std::string::npos); // from the target description
  EXPECT_NE(out.find("cpsr           0x5f"), std::string::npos);
  EXPECT_NE(out.find("pc             0x8000000"), std::string::npos);
  EXPECT_NE(out.find("Loading section .text, size 0x4c lma 0x8000000"), std::string::npos);
  EXPECT_NE(out.find("<_start>:\tldr\tr4,"), std::string::npos);
  EXPECT_EQ(countOf(out, "Breakpoint 1, thumb_double ()"), 2u);
  EXPECT_EQ(countOf(out, "Breakpoint 2, arm_store ()"), 2u);
  EXPECT_NE(out.find("$1 = 0x7f"), std::string::npos);      // Thumb state at the Thumb breakpoint
  EXPECT_NE(out.find("$2 = 0x800003a"), std::string::npos); // one Thumb instruction on
  EXPECT_NE(out.find("$3 = 0xa"), std::string::npos);
  EXPECT_NE(out.find("$4 = 11"), std::string::npos);
  EXPECT_NE(out.find("$5 = 43"), std::string::npos);
  EXPECT_NE(out.find("0x3000100:\t21\t11\t2"), std::string::npos); // before the store of 43
  EXPECT_NE(out.find("Line 27 of"), std::string::npos);            // 'step' went on to the next line
  EXPECT_NE(out.find("Program received signal SIGINT"), std::string::npos);
  EXPECT_NE(out.find("detached"), std::string::npos);
  EXPECT_NE(readText("cli.err").find("client detached"), std::string::npos);
}

TEST(GdbClient, CommandLineErrors) {
  ScratchDir dir;
  for (auto args : std::vector<std::vector<std::string>>{{"gdb"},
                                                         {"gdb", "x.gba", "--port", "65536"},
                                                         {"gdb", "x.gba", "--port"},
                                                         {"gdb", "a", "b"},
                                                         {"gdb", "x.gba", "--bogus"}}) {
    CliResult r = runCli(args);
    EXPECT_EQ(r.exitCode, 2) << r.err;
  }
  CliResult help = runCli({"gdb", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("no authentication"), std::string::npos);
  EXPECT_EQ(runCli({"gdb", "missing.gba", "--port", "0"}).exitCode, 3);

  // A port in use, and an address that is not this machine's.
  int busy = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(busy, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(busy, 1), 0);
  socklen_t size = sizeof a;
  getsockname(busy, reinterpret_cast<sockaddr*>(&a), &size);
  std::string rom = romPath("tests/smoke.bin");
  CliResult inUse = runCli({"gdb", rom, "--port", std::to_string(ntohs(a.sin_port))});
  EXPECT_EQ(inUse.exitCode, 9);
  EXPECT_NE(inUse.err.find("cannot listen on 127.0.0.1 port"), std::string::npos) << inUse.err;
  close(busy);
  CliResult foreign = runCli({"gdb", rom, "--port", "0", "--gdb-host", "192.0.2.1"});
  EXPECT_EQ(foreign.exitCode, 9);
}

// Watchpoints and interrupts on a C program (roms/c/gdb_watch.c): gdb's watch, rwatch and
// awatch stop at the access; an interrupt that reaches the server between the single steps
// of an 'until' is not lost; the monitor commands.
TEST(GdbClient, WatchpointsAndInterruptsOnACProgram) {
  if (!onPath(GDB_PROGRAM)) GTEST_SKIP() << GDB_PROGRAM << " is not installed (scripts/install-deps.sh)";
  std::string elf = romPath("c/gdb_watch.elf");
  if (access(elf.c_str(), R_OK) != 0) GTEST_SKIP() << "arm-none-eabi-gcc is not installed (scripts/install-deps.sh)";
  ScratchDir dir;
  pid_t server = spawn({VARNEL_CLI, "gdb", romPath("c/gdb_watch.bin"), "--port", "0"}, "cli.out", "cli.err");
  int port = waitForPort("cli.err");
  ASSERT_NE(port, 0) << readText("cli.err");
  writeInterruptScript();
  std::vector<std::string> commands = {
      "target remote 127.0.0.1:" + std::to_string(port),
      "watch frameCount",
      "continue",
      "continue",
      "delete",
      "rwatch framesSeen[0]",
      "continue",
      "delete",
      "awatch frameCount",
      "continue",
      "delete",
      "set var spinRequest = 1",
      "break spinLong",
      "continue",
      "delete",
      "source interrupt.py",
      "until",
      "p spinCount < 0x7FFFFFFF",
      "monitor help",
      "monitor reset",
      "maint flush register-cache",
      "p/x $pc",
      "p frameCount",
      "detach",
  };
  int gdbStatus = runGdbBatch(commands, elf);
  int serverStatus = finish(server, 20);
  std::string out = readText("gdb.out") + readText("gdb.err");
  SCOPED_TRACE(out);
  EXPECT_EQ(gdbStatus, 0);
  EXPECT_EQ(serverStatus, 0) << readText("cli.err");
  EXPECT_EQ(out.find("Could not insert"), std::string::npos);
  EXPECT_NE(out.find("Hardware watchpoint 1: frameCount\n\nOld value = 0\nNew value = 1"), std::string::npos);
  EXPECT_NE(out.find("Old value = 1\nNew value = 2"), std::string::npos);
  EXPECT_NE(out.find("Hardware read watchpoint 2: framesSeen[0]\n\nValue = 1"), std::string::npos);
  // gdb steps over the accessing instruction once more: the return to the caller.
  EXPECT_NE(out.find("Value = 1\n0x0800009c in main ()"), std::string::npos);
  EXPECT_NE(out.find("Hardware access (read/write) watchpoint 3: frameCount\n\nValue = 2"), std::string::npos);
  EXPECT_NE(out.find("Breakpoint 4, spinLong"), std::string::npos);
  EXPECT_NE(out.find("Program received signal SIGINT"), std::string::npos);
  EXPECT_NE(out.find("$1 = 1"), std::string::npos);
  EXPECT_NE(out.find("reset  reset the machine"), std::string::npos);
  EXPECT_NE(out.find("$2 = 0x8000000"), std::string::npos);
  EXPECT_NE(out.find("$3 = 0"), std::string::npos); // work RAM cleared by the reset
  EXPECT_NE(readText("cli.err").find("client detached"), std::string::npos);
}
