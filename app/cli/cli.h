// Shared pieces of the runner's subcommands: exit codes, argument parsing, loading the
// machine, running it for a number of frames and the JSON output.
#pragma once
#include "core/emu.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Exit codes, the same for every subcommand.
constexpr int CLI_EXIT_OK = 0;               // the run reached its frame count
constexpr int CLI_EXIT_FAILURE = 1;          // an output file could not be written
constexpr int CLI_EXIT_USAGE = 2;            // bad arguments
constexpr int CLI_EXIT_FILE = 3;             // the ROM or BIOS file is unreadable or too large
constexpr int CLI_EXIT_UNDEFINED = 4;        // emulation stopped on an undefined instruction
constexpr int CLI_EXIT_BAD_MODE = 5;         // emulation stopped on a switch to an invalid mode
constexpr int CLI_EXIT_BREAKPOINT = 6;       // emulation stopped on a breakpoint
constexpr int CLI_EXIT_TRACE_DIFFERENCE = 7; // regcmp: the registers differ from the recorded trace
constexpr int CLI_EXIT_TRACE_END = 8;        // regcmp: the recorded trace ended
constexpr int CLI_EXIT_LISTEN = 9;           // gdb: the server cannot listen
constexpr int CLI_EXIT_CYCLE_BUDGET = 10;    // the run used its cycle budget before reaching its end

// No run is unbounded: one that has not reached its frame count (or instruction count)
// after this many cycles ends with CLI_EXIT_CYCLE_BUDGET, so that a program that keeps
// frames from coming cannot hang the runner. A frame count gets its own frames plus a
// margin; an instruction count a display line per instruction plus the margin.
constexpr uint64_t CLI_BUDGET_MARGIN_FRAMES = 2;
uint64_t cliFrameBudget(uint64_t frames);
uint64_t cliInstructionBudget(uint64_t instructions);
// The state name of a run that used its budget up.
constexpr const char* CLI_CYCLE_BUDGET_STATE = "CYCLE_BUDGET";
constexpr int CLI_EXIT_CARTRIDGE = 11;       // the cartridge wrote a non-zero exit value
constexpr int CLI_EXIT_WATCHPOINT = 12;      // emulation stopped on a watchpoint

// Subcommands: each takes the arguments that follow its name and returns the exit code.
int cliRun(int argc, char** argv);
int cliBench(int argc, char** argv);
int cliTrace(int argc, char** argv);
int cliRecord(int argc, char** argv);
int cliRegcmp(int argc, char** argv);
int cliDisasm(int argc, char** argv);
int cliGdb(int argc, char** argv);

// Walks a subcommand's arguments. Options are "--name VALUE" or "--name=VALUE"; "--" ends
// the options; everything else is positional.
class CliArgs {
public:
  CliArgs(const char* command, int argc, char** argv) : command_(command), argc_(argc), argv_(argv) {}
  // Moves to the next argument; false when there is none left.
  bool next();
  // The current argument is the flag --name (no value allowed).
  bool flag(const char* name);
  // The current argument is the option --name; *value receives its value. A missing value
  // is reported through error().
  bool option(const char* name, const char** value);
  // The current argument is positional.
  bool positional(const char** value);
  const char* current() const { return argv_[index_]; }
  // Prints "varnel-cli COMMAND: message" and the hint to --help; returns CLI_EXIT_USAGE.
  int error(const std::string& message) const;
  // Whether an option lacked its value (error() was already printed).
  bool failed() const { return failed_; }

private:
  const char* command_;
  int argc_;
  char** argv_;
  int index_ = -1;
  bool optionsEnded_ = false;
  bool failed_ = false;
};

// A number in decimal or, with a 0x prefix, hexadecimal, that fits 32 bits.
bool cliParseU32(const char* text, uint32_t* value);

// The one form of an address on the command line (--break, --peek, disasm's --address): a
// number (decimal, or hexadecimal with 0x) or a function or object of the loaded program,
// as NAME or NAME+OFFSET (an ELF file's symbols, or those --elf adds). Names are known only
// once the ROM is loaded: an option keeps its text, and names are looked up after
// cliLoadMachine with cliResolveAddress.
struct CliAddress {
  std::string text;
  uint32_t value = 0;
};
// Takes an option's text: false when it is neither a number nor a name. A number takes its
// value at once.
bool cliParseAddress(const char* text, CliAddress* address);
// Looks a name up in the symbols now loaded. When it is unknown, prints the reason with
// the option's name and returns false (exit with CLI_EXIT_USAGE).
bool cliResolveAddress(const CliArgs& args, const char* option, CliAddress* address);
// The help text's paragraph on addresses and the help line of --elf.
#define CLI_ADDRESS_HELP                                                                       \
  "An ADDR is a number, decimal or hexadecimal with a 0x prefix, or the name of a function\n"  \
  "or object of the program, NAME or NAME+OFFSET, when the ROM is an ELF file or --elf\n"     \
  "names one.\n"
#define CLI_ELF_HELP                                                                          \
  "  --elf FILE           add the symbols (functions and objects) of the ELF file FILE, for a\n" \
  "                       ROM that is the binary image linked from it\n"

// Words to report at the end: COUNT 32-bit words from ADDR, read without side effects.
struct CliPeek {
  CliAddress address;
  uint32_t count;
};
constexpr uint32_t CLI_PEEK_MAX_WORDS = 65536;
// "ADDR" or "ADDR:COUNT".
bool cliParsePeek(const char* text, CliPeek* peek);

// A watchpoint to set before the run: LENGTH bytes from ADDR, stopping after an instruction
// that reads (r), writes (w) or does either (rw) there.
struct CliWatch {
  CliAddress address; // a number, or a name resolved once the program is loaded
  uint32_t length;
  uint8_t kind; // a WatchKind
};
// At most this many bytes: one region's window.
constexpr uint32_t CLI_WATCH_MAX_LENGTH = 0x01000000;
// "ADDR", "ADDR:LENGTH", "ADDR:KIND" or "ADDR:LENGTH:KIND"; KIND is r, w or rw. LENGTH is 4
// (a word) and KIND w unless given.
bool cliParseWatch(const char* text, CliWatch* watch);
// Its help lines.
#define CLI_WATCH_HELP                                                                           \
  "  --watch ADDR[:LENGTH][:r|w|rw]\n"                                                          \
  "                       stop after an instruction that reads (r), writes (w, the default)\n" \
  "                       or does either (rw) any of LENGTH bytes (default 4) from ADDR.\n"    \
  "                       Repeatable. Only the processor's accesses count, not DMA.\n"
// Sets the watchpoints of --watch (the emulator's own), once their names are looked up.
// CLI_EXIT_USAGE, with the reason printed, when a name is unknown.
int cliSetWatchpoints(const CliArgs& args, std::vector<CliWatch>& watches);

// The save memory options of every command that runs a machine (the hardware profile's
// save memory; the classic machine has no save file):
//   --save-type TYPE   force the save type instead of the ROM's ID string
//   --save FILE        the save file instead of ROMNAME.sav beside the ROM
//   --no-save          no save file is read or written
//   --flash-id ID      what the Flash chip answers in ID mode
struct CliSaveOptions {
  const char* type = nullptr;
  const char* file = nullptr;
  bool none = false;
  uint32_t flashId = 0; // 0: the chip's default
};
// Their lines for the help texts.
#define CLI_SAVE_OPTIONS_HELP                                                                    \
  "  --save-type TYPE     save memory (hardware profile): sram, flash64, flash128, eeprom512,\n"   \
  "                       eeprom8k or none (default: auto, from the ROM's ID string)\n"        \
  "  --save FILE          keep the save memory in FILE instead of ROMNAME.sav beside the ROM\n" \
  "  --no-save            read and write no save file (the save memory starts blank)\n"     \
  "  --flash-id ID        what a Flash chip answers in ID mode, e.g. 0x09C2 (default 0x1B32\n" \
  "                       for 64 KB, 0x1362 for 128 KB; the command set stays the same)\n"
// Takes the current argument when it is one of the save options: CLI_ARG_TAKEN, CLI_ARG_BAD
// (after printing the reason) or CLI_ARG_OTHER.
enum CliArgResult : int;
CliArgResult cliParseSaveOption(CliArgs& args, CliSaveOptions* options);
// Checks --save against --no-save and hands the options to the machine's settings; also
// installs the runner's reporter of save file warnings and errors. CLI_EXIT_OK or, after
// printing the reason, CLI_EXIT_USAGE.
int cliApplySaveOptions(const CliArgs& args, const CliSaveOptions& options);

// The options every command that runs a ROM takes: the ROM itself (or --demo), --frames,
// --max-cycles, --bios, --no-bios, --json, --peek, the save options, and --help with the
// command's own text.
struct CliRunOptions {
  const char* rom = nullptr;
  const char* elf = nullptr; // --elf: symbols for a binary image
  const char* bios = nullptr;
  bool noBios = false;
  bool demo = false;
  uint32_t frames = 0;
  bool framesGiven = false;
  bool json = false;
  uint64_t maxCycles = 0; // --max-cycles; 0: the frames' budget (cliFrameBudget)
  std::vector<CliPeek> peeks;
  std::vector<CliWatch> watches;
  CliSaveOptions save;
};

enum CliArgResult : int {
  CLI_ARG_TAKEN, // the argument was one of the shared options
  CLI_ARG_OTHER, // not one of them: the command looks at it
  CLI_ARG_HELP,  // the help text was printed: exit with CLI_EXIT_OK
  CLI_ARG_BAD,   // a usage error was printed: exit with CLI_EXIT_USAGE
};
CliArgResult cliParseRunOption(CliArgs& args, const char* help, CliRunOptions* options);
// The current argument is --machine classic|hardware: chooses the machine profile for the
// coming power-on. CLI_ARG_TAKEN, CLI_ARG_OTHER, or CLI_ARG_BAD after printing the reason.
CliArgResult cliParseMachineOption(CliArgs& args);
// The help line of --machine, shared by every command that runs a machine.
#define CLI_MACHINE_HELP                                                                    \
  "  --machine PROFILE    the machine profile: classic (default) or hardware, the handheld\n" \
  "                       as it is (processor, memory and timing; see README)\n"
// Checks the combination of the options: a ROM or --demo, not both; not --bios with
// --no-bios; the save options (cliApplySaveOptions, which it applies). Returns CLI_EXIT_OK
// or, after printing the reason, CLI_EXIT_USAGE.
int cliCheckRunOptions(const CliArgs& args, const CliRunOptions& options);

// Opens the program log with its start banner; when it cannot be opened, says so on the
// error stream and runs on without it.
void cliLogStartup();

// Powers the machine on and loads the ROM through the Open command's load sequence (the
// built-in demo cartridge when rom is null), then the symbols of an ELF file when elf names
// one, then the BIOS file when one is given, or empties the BIOS area for noBios. Returns
// CLI_EXIT_OK or, after printing the reason, CLI_EXIT_FILE.
int cliLoadMachine(const char* rom, const char* bios, bool noBios = false, const char* elf = nullptr);
// cliLoadMachine with the run options, then their --peek addresses resolved: CLI_EXIT_OK,
// CLI_EXIT_FILE or CLI_EXIT_USAGE, the reason printed.
int cliLoadRun(const CliArgs& args, CliRunOptions* options);

// What a run did: frames begun (starts of V-Blank), cycles and instructions, the run state
// it ended in.
struct CliRunResult {
  uint32_t frames = 0;
  uint64_t cycles = 0;
  uint64_t instructions = 0;
  EmuState state = EMU_IDLE;
  bool budgetUsed = false; // the cycle budget ran out first
  // What the cartridge wrote to the exit register, when state is EMU_EXIT.
  uint32_t exitValue = 0;
};

// A hook called before every slice with the number of the frame that begins next
// (counting from 1); a slice is shorter than a frame, so it sees every frame start.
struct CliSliceHook {
  void (*call)(void* context, uint32_t nextFrame) = nullptr;
  void* context = nullptr;
};

// Starts emulation and runs slices until `frames` frames have begun, the run state has
// left EMU_RUN (breakpoint, undefined instruction, invalid mode) or the frames' cycle
// budget (maxCycles, or cliFrameBudget when 0) is used up.
CliRunResult cliRunFrames(uint32_t frames, uint64_t maxCycles, CliSliceHook hook = {});

// The exit code for the state a run ended in, and the name of that state.
int cliExitCode(const CliRunResult& result);
const char* cliStateName(const CliRunResult& result);

// JSON output, one object per run.
void cliJsonBegin(FILE* out, const CliRunResult& result);
// ,"bios":"NAME" with the name of what the BIOS area holds (memBiosName).
void cliJsonBios(FILE* out);
// A JSON string: quotes, backslashes, control characters and bytes past ASCII escaped
// (a byte past ASCII as the character of the same number), so any text stays valid JSON.
void cliJsonString(FILE* out, const char* text);
void cliJsonRegisters(FILE* out);
void cliJsonNumber(FILE* out, const char* name, double value);
void cliJsonPeeks(FILE* out, const std::vector<CliPeek>& peeks);
void cliJsonEnd(FILE* out);
// The peeked words as text, one line per peek: "0x03000000: 0x00000001 ...".
void cliPrintPeeks(FILE* out, const std::vector<CliPeek>& peeks);
// After a run that stopped on a watchpoint: ,"watchpoint":{...} with the access that hit
// (address, size, access "read" or "write", old_value, new_value, pc, thumb) and the
// watchpoint (watch_address, watch_length, watch_kind).
void cliJsonWatchHit(FILE* out, const CliRunResult& result);
// The same as one line of text.
void cliPrintWatchHit(FILE* out, const CliRunResult& result);
