#include "app/desktop/options.h"
#include "core/profile.h"

#include <cstdlib>
#include <cstring>

void desktopPrintUsage(FILE* out) {
  std::fputs(
      "usage: varnel [ROM] [--bios FILE] [--machine PROFILE] [--scale N] [--unthrottled]\n"
      "              [--gdb PORT [--gdb-host ADDRESS]]\n"
      "       varnel --help | --version\n\n"
      "Varnel, a Game Boy Advance emulator with a built-in debugger. With a ROM it loads the\n"
      "cartridge image (or ELF executable, with its symbols) and starts running it; without\n"
      "one it runs the built-in demo cartridge. Without \"gba.rom\" in the current folder\n"
      "Varnel's own open BIOS runs.\n\n"
      "  --bios FILE    use FILE as the BIOS image instead of \"gba.rom\" in the current folder\n"
      "  --machine PROFILE  run the classic machine or the hardware one, the handheld as it\n"
      "                 is (processor, memory, timing), for this run; without it the choice\n"
      "                 of Options > Emulation Options... holds (classic at first)\n"
      "  --scale N      start with the picture N times its size, N = 1 to 4 (default 1)\n"
      "  --unthrottled  start with \"Limit Frame Rate\" off: run as fast as the host allows\n"
      "  --gdb PORT     serve the GNU debugger's remote protocol on TCP port PORT; the ROM\n"
      "                 then waits, stopped, for the debugger or for Start\n"
      "  --gdb-host ADDRESS  listen on ADDRESS instead of 127.0.0.1. The protocol has no\n"
      "                 authentication: whoever reaches the port controls the machine\n"
      "  --help         show this text\n"
      "  --version      show the program's version\n\n"
      "Keys: F9 start, F7 step into, Esc stop; hold Tab to run unthrottled.\n",
      out);
}

bool desktopParseOptions(int argc, const char* const* argv, DesktopOptions* options, std::string* error) {
  bool optionsEnded = false;
  bool gdbHostGiven = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    auto value = [&](const char* name, std::string* out) {
      if (i + 1 >= argc) {
        *error = std::string("option ") + name + " needs a value";
        return false;
      }
      *out = argv[++i];
      return true;
    };
    if (!optionsEnded && arg[0] == '-' && arg[1] != 0) {
      std::string text;
      if (std::strcmp(arg, "--") == 0) {
        optionsEnded = true;
      } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
        options->help = true;
      } else if (std::strcmp(arg, "--version") == 0) {
        options->version = true;
      } else if (std::strcmp(arg, "--unthrottled") == 0) {
        options->unthrottled = true;
      } else if (std::strcmp(arg, "--bios") == 0) {
        if (!value("--bios", &options->bios)) return false;
        if (options->bios.empty()) {
          *error = "option --bios needs a file name";
          return false;
        }
      } else if (std::strcmp(arg, "--machine") == 0) {
        MachineProfile profile;
        if (!value("--machine", &options->machine)) return false;
        if (!machineProfileParse(options->machine.c_str(), &profile)) {
          *error = "option --machine takes classic or hardware, not '" + options->machine + "'";
          return false;
        }
      } else if (std::strcmp(arg, "--scale") == 0) {
        if (!value("--scale", &text)) return false;
        if (text.size() != 1 || text[0] < '1' || text[0] > '4') {
          *error = "option --scale takes 1, 2, 3 or 4, not '" + text + "'";
          return false;
        }
        options->scale = text[0] - '0';
        options->scaleGiven = true;
      } else if (std::strcmp(arg, "--gdb") == 0) {
        if (!value("--gdb", &text)) return false;
        char* end = nullptr;
        long port = std::strtol(text.c_str(), &end, 10);
        if (text.empty() || *end != 0 || port < 0 || port > 65535) {
          *error = "option --gdb takes a port number from 0 to 65535, not '" + text + "'";
          return false;
        }
        options->gdbPort = static_cast<int>(port);
      } else if (std::strcmp(arg, "--gdb-host") == 0) {
        if (!value("--gdb-host", &options->gdbHost)) return false;
        if (options->gdbHost.empty()) {
          *error = "option --gdb-host needs an address";
          return false;
        }
        gdbHostGiven = true;
      } else {
        *error = std::string("unknown option '") + arg + "'";
        return false;
      }
      continue;
    }
    if (!options->rom.empty()) {
      *error = std::string("more than one ROM given: '") + options->rom + "' and '" + arg + "'";
      return false;
    }
    options->rom = arg;
    if (options->rom.empty()) {
      *error = "the ROM name is empty";
      return false;
    }
  }
  if (gdbHostGiven && options->gdbPort < 0) {
    *error = "option --gdb-host needs --gdb PORT";
    return false;
  }
  return true;
}
