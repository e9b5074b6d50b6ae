// varnel-cli disasm: lists instructions from emulated memory as the disassembler window
// shows them.
#include "app/cli/cli.h"
#include "core/cartridge.h"
#include "core/memsystem.h"
#include "debugger/disasm.h"
#include "debugger/symbols.h"

#include <string>

namespace {

// The whole help text is printed for --help. CLI_ELF_HELP and CLI_ADDRESS_HELP sit between the raw
// literals and are joined by adjacent-literal concatenation, so each must expand to a string
// literal.
const char* const disasmHelp =
    R"(usage: varnel-cli disasm ROM --address A [options]
       varnel-cli disasm --bios FILE --address A [options]

Powers the emulator on, loads ROM into the cartridge area (and FILE as the BIOS image),
and lists COUNT instructions from address A, one a line: the address, the code and the
disassembly, as the debugger's disassembler window shows them. Memory is read as it
stands after reset, without side effects; addresses wrap at 4 GB.

  08000000  E3A00000  MOV R0, #0x0
  08000040  4801      LDR R0,[r15, #0x4] (=$08000038)      (with --thumb)

With the program's symbols (an ELF file, or --elf), a line "NAME:" stands before the
instruction where a function or object starts, and branch targets are followed by
<NAME+OFFSET>.

options:
  --address A          the first address (required); a name in a Thumb function lists
                       Thumb halfwords
  --count N            instructions to list (default 16)
  --thumb              list Thumb halfwords instead of ARM words
  --bios FILE          use FILE as the BIOS image instead of "gba.rom"
)" CLI_ELF_HELP R"(  -h, --help           show this help

Numbers are decimal, or hexadecimal with a 0x prefix.
)" CLI_ADDRESS_HELP R"(
exit status:
  0  the listing was printed
  2  bad arguments
  3  the ROM or BIOS file cannot be read or is larger than the cartridge area
)";

constexpr uint32_t DISASM_DEFAULT_COUNT = 16;

} // namespace

// Arguments are handled in order, so an error in an argument before --help ends the command before
// the help is shown. The address is parsed first and resolved only after the ROM or BIOS and the
// symbols are loaded, because a name can only be looked up once the symbols are in. The ROM and
// BIOS paths each resolve it separately.
int cliDisasm(int argc, char** argv) {
  CliArgs args("disasm", argc, argv);
  const char* rom = nullptr;
  const char* bios = nullptr;
  const char* elf = nullptr;
  const char* value = nullptr;
  CliAddress start;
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
      if (!cliParseAddress(value, &start)) return args.error(std::string("invalid address '") + value + "'");
      addressGiven = true;
    } else if (args.option("--count", &value)) {
      if (!cliParseU32(value, &count)) return args.error(std::string("invalid count '") + value + "'");
    } else if (args.option("--bios", &value)) {
      bios = value;
    } else if (args.option("--elf", &value)) {
      elf = value;
    } else if (args.failed()) {
      return CLI_EXIT_USAGE;
    } else if (args.positional(&value)) {
      // Only one positional argument is taken as the ROM; a second one is an error.
      if (rom) return args.error(std::string("unexpected argument '") + value + "'");
      rom = value;
    } else {
      return args.error(std::string("unknown option '") + args.current() + "'");
    }
  }
  // Either source is enough. With --bios alone, the listing reads the BIOS image on a freshly
  // powered machine.
  if (!rom && !bios) return args.error("no ROM file given (or --bios FILE)");
  if (!addressGiven) return args.error("--address A is required");

  if (rom) {
    int status = cliLoadMachine(rom, bios, false, elf);
    if (status != CLI_EXIT_OK) return status;
    if (!cliResolveAddress(args, "--address", &start)) return CLI_EXIT_USAGE;
    // An address given by name lists the code in the state of the function it lies in.
    const bool named = !(start.text[0] >= '0' && start.text[0] <= '9');
    // A name that lies in a Thumb symbol turns Thumb listing on even without --thumb, but nothing
    // here turns it off for an ARM symbol.
    if (const ElfSymbol* s = named ? symbolAt(start.value, nullptr) : nullptr; s && s->thumb) thumb = true;
  } else {
    // Without a ROM, the machine is powered on here and only the BIOS (and --elf symbols, if
    // given) is loaded. Either failure prints the error and returns the file status, 3 in the
    // help.
    emuPowerOn();
    std::string error;
    if (!cartLoadBios(bios, &error) || (elf && !cartLoadSymbols(elf, &error))) {
      std::fprintf(stderr, "varnel-cli: %s\n", error.c_str());
      return CLI_EXIT_FILE;
    }
    if (!cliResolveAddress(args, "--address", &start)) return CLI_EXIT_USAGE;
  }

  char text[SYMBOL_DISASM_MAX];
  char label[SYMBOL_TEXT_MAX];
  uint32_t address = start.value;
  // address is 32-bit and wraps. For example, in Thumb state 0xFFFFFFFE is followed by 0x00000000,
  // which is the 4 GB wrap the help describes. The step is 2 bytes for Thumb and 4 for ARM.
  for (uint32_t i = 0; i < count; ++i, address += thumb ? 2 : 4) {
    // A symbol label, when one starts here, goes on its own line before the instruction.
    if (symbolLabel(label, sizeof label, address)) std::printf("%s\n", label);
    const uint32_t code = thumb ? memRead16(address) : memRead32(address);
    symbolDisasm(text, code, address, thumb);
    // "%04X" followed by six spaces is as wide as "%08X" followed by two, so Thumb and ARM
    // listings put the disassembly in the same column.
    if (thumb)
      std::printf("%08X  %04X      %s\n", address, code, text);
    else
      std::printf("%08X  %08X  %s\n", address, code, text);
  }
  return CLI_EXIT_OK;
}
