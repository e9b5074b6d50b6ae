// varnel-cli gdb: serves a ROM to the GNU debugger over its remote protocol.
#include "app/cli/cli.h"
#include "core/cartridge.h"
#include "core/hw_save_file.h"
#include "core/log.h"
#include "debugger/gdb_server.h"

#include <cstring>

namespace {
const char* const gdbHelp =
    R"(usage: varnel-cli gdb ROM [options]

Powers the emulator on, loads ROM into the cartridge area and waits, stopped at the
first instruction, for the GNU debugger (gdb-multiarch or arm-none-eabi-gdb) to connect
over TCP with its remote protocol:

    varnel-cli gdb game.gba --port 2345
    gdb-multiarch game.elf -ex 'target remote 127.0.0.1:2345'

One client at a time is served. A client that disconnects without detaching leaves the
machine stopped, and the next one can connect. Detaching (gdb's 'detach') or killing
('kill') ends the command. "listening on HOST:PORT" is printed on standard error once
the server listens.

The client's watchpoints (watch, rwatch, awatch) stop after the accessing instruction.
"monitor reset" resets the machine (the BIOS file is read again), "monitor help" lists
the monitor commands.

One client is served at a time; a client that connects meanwhile waits until the first
has gone. A client that sends faster than it reads has its input held back, and one
that keeps it so for 5 seconds is dropped.

The protocol has no authentication: whoever reaches the port controls the emulated
machine and can read and write its memory. The server therefore listens on 127.0.0.1
only, unless --gdb-host names another address; it then prints a warning on standard
error.

options:
  --port N             TCP port to listen on (default 2345; 0 picks a free one)
  --gdb-host ADDRESS   address to listen on instead of 127.0.0.1
  --bios FILE          use FILE as the BIOS image instead of "gba.rom"
)" CLI_MACHINE_HELP CLI_SAVE_OPTIONS_HELP R"(  -h, --help           show this help

exit status:
  0  the client detached or killed the program
  2  bad arguments
  3  the ROM or BIOS file cannot be read or is larger than the cartridge area
  9  the server cannot listen on the address and port
)";

// The --bios path is kept for resetMachine, which has no other way to reach it. It is null when no
// --bios was given, and then a reset reads no BIOS file here.
const char* g_gdbBios = nullptr;

// "monitor reset": the machine's reset, with the BIOS file of --bios read again.
void resetMachine() {
  // The reset happens first. A failed BIOS reload is only reported, so the machine stays reset and
  // the session goes on.
  emuReset();
  std::string error;
  if (g_gdbBios && !cartLoadBios(g_gdbBios, &error)) std::fprintf(stderr, "varnel-cli gdb: %s\n", error.c_str());
}
} // namespace

// Parses the options, loads the machine and installs the reset hook. It then opens the server and
// polls it in a loop, running emulation slices between polls, until a client detaches or kills.
// Returns 0 after a detach or kill, the usage status for bad arguments, the load status when
// loading fails, and CLI_EXIT_LISTEN when the server cannot open.
int cliGdb(int argc, char** argv) {
  CliArgs args("gdb", argc, argv);
  const char* rom = nullptr;
  const char* bios = nullptr;
  const char* host = GDB_DEFAULT_HOST;
  uint32_t port = GDB_DEFAULT_PORT;
  const char* value = nullptr;
  CliSaveOptions save;
  while (args.next()) {
    // Each argument is offered to the save options before any other matcher: a taken one skips the
    // rest of the loop, and a bad one ends the command.
    CliArgResult saveOption = cliParseSaveOption(args, &save);
    if (saveOption == CLI_ARG_BAD) return CLI_EXIT_USAGE;
    if (saveOption == CLI_ARG_TAKEN) continue;
    if (args.flag("--help") || std::strcmp(args.current(), "-h") == 0) {
      std::fputs(gdbHelp, stdout);
      return CLI_EXIT_OK;
    } else if (args.option("--port", &value)) {
      // 0 to 65535 is accepted, which also lets the uint16_t conversion in gdbServerOpen keep
      // every value. 0 asks for a free port.
      if (!cliParseU32(value, &port) || port > 65535)
        return args.error(std::string("bad port '") + value + "'");
    } else if (args.option("--gdb-host", &value)) {
      // An empty --gdb-host is rejected instead of being passed on to the server.
      if (!*value) return args.error("--gdb-host needs an address");
      host = value;
    } else if (args.option("--bios", &value)) {
      bios = value;
    } else if (CliArgResult machine = cliParseMachineOption(args); machine != CLI_ARG_OTHER) {
      if (machine == CLI_ARG_BAD) return CLI_EXIT_USAGE;
    } else if (args.failed()) {
      return CLI_EXIT_USAGE;
    } else if (args.positional(&value)) {
      if (rom) return args.error(std::string("more than one ROM given ('") + value + "')");
      rom = value;
    } else {
      return args.error(std::string("unknown option '") + args.current() + "'");
    }
  }
  if (!rom) return args.error("no ROM file given");
  // cliApplySaveOptions returns a non-zero exit status on failure, and that status is returned as
  // it is.
  if (int bad = cliApplySaveOptions(args, save)) return bad;

  int status = cliLoadMachine(rom, bios);
  if (status != CLI_EXIT_OK) return status;
  g_gdbBios = bios;
  // The reset hook is installed only after the load has succeeded and g_gdbBios is set, so
  // "monitor reset" always sees the BIOS path.
  g_gdbMachineReset = resetMachine;
  std::string error;
  if (!gdbServerOpen(host, uint16_t(port), &error)) {
    std::fprintf(stderr, "varnel-cli gdb: %s\n", error.c_str());
    return CLI_EXIT_LISTEN;
  }
  // The port comes from gdbServerPort() rather than from `port`, so with --port 0 the line shows
  // the port that was actually picked.
  std::fprintf(stderr, "varnel-cli gdb: listening on %s:%u\n", host, unsigned(gdbServerPort()));
  if (!gdbServerLoopbackOnly()) std::fprintf(stderr, "varnel-cli gdb: %s\n", GDB_EXPOSED_WARNING);
  logStartup();
  for (;;) {
    EmuState s = g_emuState;
    // Slices run while the machine runs or has a stop to come to rest from; otherwise the
    // loop waits on the sockets.
    bool busy = s != EMU_IDLE && s != EMU_BAD_MODE && s != EMU_HALTED;
    GdbServerEvent event = gdbServerPoll(busy ? 0 : 100);
    if (event == GDB_EVENT_CONNECTED) std::fprintf(stderr, "varnel-cli gdb: client connected\n");
    // After a disconnect the loop goes on, leaving the machine in whatever state the client left
    // it, so the next client can connect.
    if (event == GDB_EVENT_DISCONNECTED)
      std::fprintf(stderr, "varnel-cli gdb: client disconnected; waiting for the next one\n");
    if (event == GDB_EVENT_DETACHED || event == GDB_EVENT_KILLED) {
      std::fprintf(stderr, "varnel-cli gdb: client %s\n",
                   event == GDB_EVENT_DETACHED ? "detached" : "killed the program");
      break;
    }
    if (busy) emuRunSlice();
  }
  // The server is closed before the hook is cleared. Save memory is then flushed and the log is
  // closed last, so nothing written during the session is lost.
  gdbServerClose();
  g_gdbMachineReset = nullptr;
  saveFlush();
  logShutdown();
  return CLI_EXIT_OK;
}
