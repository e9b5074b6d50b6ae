// varnel-cli disasm: lists instructions from emulated memory as the disassembler window
// shows them.
#include "app/cli/cli.h"
#include "core/cartridge.h"
#include "core/memsystem.h"
#include "debugger/disasm.h"

#include <string>

namespace {

const char* const disasmHelp =
    R"(usage: varnel-cli disasm ROM --address A [options]
       varnel-cli disasm --bios FILE --address A [options]

Powers the emulator on, loads ROM into the cartridge area (and FILE as the BIOS image),
and lists COUNT instructions from address A, one a line: the address, the code and the
disassembly, as the debugger's disassembler window shows them. Memory is read as it
stands after reset, without side effects; addresses wrap at 4 GB.

  08000000  E3A00000  MOV R0, #0x0
  08000040  4801      LDR R0,[r15, #0x4] (=$08000038)      (with --thumb)

options:
  --address A          the first address (required)
  --count N            instructions to list (default 16)
  --thumb              list Thumb halfwords instead of ARM words
  --bios FILE          use FILE as the BIOS image instead of "gba.rom"
  -h, --help           show this help

Numbers are decimal, or hexadecimal with a 0x prefix.

exit status:
  0  the listing was printed
  2  bad arguments
  3  the ROM or BIOS file cannot be read or is larger than the cartridge area
)";

constexpr uint32_t DISASM_DEFAULT_COUNT = 16;

} // namespace

int cliDisasm(int argc, char** argv) {
  CliArgs args("disasm", argc, argv);
  const char* rom = nullptr;
  const char* bios = nullptr;
  const char* value = nullptr;
  uint32_t address = 0;
  bool addressGiven = false;
  uint32_t count = DISASM_DEFAULT_COUNT;
  bool thumb = false;
  while (args.next()) {
    if (args.flag("--help") || args.flag("-h")) {
      std::fputs(disasmHelp, stdout);
      return CLI_EXIT_OK;
    }
    if (args.flag("--thumb")) {
      thumb = true;
    } else if (args.option("--address", &value)) {
      if (!cliParseU32(value, &address)) return args.error(std::string("invalid address '") + value + "'");
      addressGiven = true;
    } else if (args.option("--count", &value)) {
      if (!cliParseU32(value, &count)) return args.error(std::string("invalid count '") + value + "'");
    } else if (args.option("--bios", &value)) {
      bios = value;
    } else if (args.failed()) {
      return CLI_EXIT_USAGE;
    } else if (args.positional(&value)) {
      if (rom) return args.error(std::string("unexpected argument '") + value + "'");
      rom = value;
    } else {
      return args.error(std::string("unknown option '") + args.current() + "'");
    }
  }
  if (!rom && !bios) return args.error("no ROM file given (or --bios FILE)");
  if (!addressGiven) return args.error("--address A is required");

  if (rom) {
    int status = cliLoadMachine(rom, bios);
    if (status != CLI_EXIT_OK) return status;
  } else {
    emuPowerOn();
    std::string error;
    if (!cartLoadBios(bios, &error)) {
      std::fprintf(stderr, "varnel-cli: %s\n", error.c_str());
      return CLI_EXIT_FILE;
    }
  }

  char text[DISASM_ARM_MAX + 1];
  if (thumb) {
    for (uint32_t i = 0; i < count; ++i, address += 2) {
      uint16_t halfword = memRead16(address);
      disasmThumb(text, halfword, address);
      std::printf("%08X  %04X      %s\n", address, halfword, text);
    }
  } else {
    for (uint32_t i = 0; i < count; ++i, address += 4) {
      uint32_t word = memRead32(address);
      disasmArm(text, word, address);
      std::printf("%08X  %08X  %s\n", address, word, text);
    }
  }
  return CLI_EXIT_OK;
}
