/*
 * Implements the shared command-line layer. CliArgs walks argv one index at a time, while option,
 * flag and positional each test the current argument; small parsers turn text into addresses,
 * peeks and watchpoints, and cliParseRunOption chains them for every command that runs a ROM. A
 * command then calls cliCheckRunOptions, which also writes the save options into the emulator's
 * globals, and cliLoadRun, which powers on, loads, and only then looks up peek names. After that
 * come cliSetWatchpoints, cliRunFrames, and the exit-code and JSON or text reporters. Names stay
 * as text until the symbols exist, so every lookup waits for the load.
 */
#include "app/cli/cli.h"
#include "core/cartridge.h"
#include "core/cpu.h"
#include "core/debugport.h"
#include "core/idle.h"
#include "core/hw_save_file.h"
#include "core/log.h"
#include "core/memsystem.h"
#include "core/profile.h"
#include "core/sched.h"
#include "core/watch.h"
#include "debugger/symbols.h"

#include <cmath>
#include <cstring>

// index_ starts at -1, so the first call lands on argument 0. Only the first "--" is skipped,
// because optionsEnded_ is set at once: for {"--", "--"} the call moves to index 1 and returns
// true, and that second "--" is then taken as a positional.
bool CliArgs::next() {
  ++index_;
  // The first "--" only ends the options; it is no argument itself, also when nothing
  // follows it.
  if (!optionsEnded_ && index_ < argc_ && std::strcmp(argv_[index_], "--") == 0) {
    optionsEnded_ = true;
    ++index_;
  }
  return index_ < argc_;
}

bool CliArgs::flag(const char* name) {
  return !optionsEnded_ && std::strcmp(current(), name) == 0;
}

// A false return means either "not this option" or "this option lacked its value"; callers tell
// the two apart with failed(). A value given as a separate argument advances index_ past it, so
// the following next() does not see it again.
bool CliArgs::option(const char* name, const char** value) {
  if (optionsEnded_) return false;
  const char* arg = current();
  size_t len = std::strlen(name);
  if (std::strncmp(arg, name, len) != 0) return false;
  // "--frames=10" yields "10"; "--frames=" yields an empty string, which each caller checks in its
  // own way.
  if (arg[len] == '=') {
    *value = arg + len + 1;
    return true;
  }
  // Without this test "--save" would also match "--save-type" or "--saveX".
  if (arg[len] != '\0') return false;
  if (index_ + 1 >= argc_) {
    error(std::string("option '") + name + "' needs a value");
    failed_ = true;
    return false;
  }
  *value = argv_[++index_];
  return true;
}

// After "--" even "-x" counts as positional.
bool CliArgs::positional(const char** value) {
  const char* arg = current();
  // A lone "-" is a name, not an option.
  if (!optionsEnded_ && arg[0] == '-' && arg[1] != '\0') return false;
  *value = arg;
  return true;
}

// It returns CLI_EXIT_USAGE so a command can write "return args.error(...)"; callers that must
// return a CliArgResult ignore the value.
int CliArgs::error(const std::string& message) const {
  std::fprintf(stderr, "varnel-cli %s: %s\nTry 'varnel-cli %s --help' for more information.\n", command_,
               message.c_str(), command_);
  return CLI_EXIT_USAGE;
}

bool cliParseU32(const char* text, uint32_t* value) {
  return text && symbolParseNumber(text, value);
}

// Only the form is checked here; a name keeps value 0 until cliResolveAddress runs. For example,
// "0x100" is a number at once, "main+4" stays text, and "4main" fails because it starts with a
// digit but is no number.
bool cliParseAddress(const char* text, CliAddress* address) {
  if (!text || !*text) return false;
  address->text = text;
  address->value = 0;
  // A name never starts with a digit; what does must be a number.
  if (*text >= '0' && *text <= '9') return cliParseU32(text, &address->value);
  // Text with a colon, space or comma is refused rather than kept as a name.
  for (const char* p = text; *p; ++p)
    if (*p == ':' || *p == ' ' || *p == ',') return false;
  return true;
}

// Empty text and numbers were settled at parse time, so only names are looked up. The message
// tells apart an unknown name and a load that brought no symbols at all.
bool cliResolveAddress(const CliArgs& args, const char* option, CliAddress* address) {
  const std::string& text = address->text;
  if (text.empty() || (text[0] >= '0' && text[0] <= '9')) return true;
  if (symbolParse(text, &address->value)) return true;
  args.error(std::string("invalid ") + option + " '" + text + "': " +
             (symbolsLoaded() ? "the program has no function or object of that name"
                              : "a name needs the program's symbols (an ELF file, or --elf FILE)"));
  return false;
}

// Only the first colon splits. count is set to 1 before anything else, so a bare ADDR gets one
// word; "ADDR:0" and counts above CLI_PEEK_MAX_WORDS fail.
bool cliParsePeek(const char* text, CliPeek* peek) {
  std::string s = text ? text : "";
  size_t colon = s.find(':');
  std::string address = s.substr(0, colon);
  peek->count = 1;
  if (!cliParseAddress(address.c_str(), &peek->address)) return false;
  if (colon == std::string::npos) return true;
  return cliParseU32(s.c_str() + colon + 1, &peek->count) && peek->count >= 1 &&
         peek->count <= CLI_PEEK_MAX_WORDS;
}

// Splitting always yields at least one part: "" gives one empty part, which cliParseAddress
// rejects. A kind is recognised only as the last of two or three parts, so a lone "r" is the name
// r. "buf:16:r" gives length 16 and kind read, "buf:rw" gives 4 and access, "buf:8" gives 8 and
// write, and three parts without a kind fail.
bool cliParseWatch(const char* text, CliWatch* watch) {
  std::string s = text ? text : "";
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    size_t colon = s.find(':', start);
    parts.push_back(s.substr(start, colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (parts.size() > 3) return false;
  watch->length = 4;
  watch->kind = WATCH_WRITE;
  const std::string& last = parts.back();
  if (parts.size() > 1 && (last == "r" || last == "w" || last == "rw")) {
    watch->kind = last == "r" ? WATCH_READ : last == "w" ? WATCH_WRITE : WATCH_ACCESS;
    parts.pop_back();
  } else if (parts.size() == 3) {
    return false;
  }
  if (!cliParseAddress(parts[0].c_str(), &watch->address)) return false;
  if (parts.size() == 2 && !cliParseU32(parts[1].c_str(), &watch->length)) return false;
  return watch->length >= 1 && watch->length <= CLI_WATCH_MAX_LENGTH;
}

// Every name is resolved before any watchpoint is added, so an unknown name leaves none of this
// command's watchpoints set.
int cliSetWatchpoints(const CliArgs& args, std::vector<CliWatch>& watches) {
  for (CliWatch& w : watches)
    if (!cliResolveAddress(args, "--watch", &w.address)) return CLI_EXIT_USAGE;
  for (const CliWatch& w : watches)
    watchAdd(w.address.value, w.length, WatchKind(w.kind), WATCH_OWNER_USER);
  return CLI_EXIT_OK;
}

namespace {
// Installed as g_saveReport by cliApplySaveOptions.
void cliSaveReport(SaveReportKind kind, const std::string& message) {
  std::fprintf(stderr, "varnel-cli: %s: %s\n", kind == SAVE_REPORT_ERROR ? "error" : "warning", message.c_str());
}
} // namespace

// Each option is matched in turn; only the first that fits is taken.
CliArgResult cliParseSaveOption(CliArgs& args, CliSaveOptions* options) {
  const char* value = nullptr;
  if (args.option("--save-type", &value)) {
    SaveType type;
    // A parse that yields SAVE_EEPROM is refused as well, so only the types named in the message
    // pass.
    if (!saveTypeParse(value, &type) || type == SAVE_EEPROM) {
      args.error(std::string("invalid --save-type '") + value +
                 "' (sram, flash64, flash128, eeprom512, eeprom8k, none or auto)");
      return CLI_ARG_BAD;
    }
    options->type = value;
  } else if (args.option("--save", &value)) {
    if (!*value) {
      args.error("--save needs a file name");
      return CLI_ARG_BAD;
    }
    options->file = value;
  } else if (args.flag("--no-save")) {
    options->none = true;
  } else if (args.option("--flash-id", &value)) {
    // The flash ID must be 1 to 0xFFFF, because 0 is kept to mean the chip's default; this range
    // also lets cliApplySaveOptions narrow it to 16 bits without loss.
    if (!cliParseU32(value, &options->flashId) || options->flashId == 0 || options->flashId > 0xFFFF) {
      args.error(std::string("invalid --flash-id '") + value + "' (1 to 0xFFFF)");
      return CLI_ARG_BAD;
    }
  } else {
    // When one of these options lacked its value, option() has already printed the error. failed()
    // turns that into CLI_ARG_BAD, so the argument is not handed on as unknown.
    return args.failed() ? CLI_ARG_BAD : CLI_ARG_OTHER;
  }
  return CLI_ARG_TAKEN;
}

// Every save global is written on each call, so an unset --save-type falls back to SAVE_AUTO and
// an unset --save to an empty override. The type text was already checked during parsing, so the
// second saveTypeParse needs no result check.
int cliApplySaveOptions(const CliArgs& args, const CliSaveOptions& options) {
  if (options.file && options.none) return args.error("--save and --no-save exclude each other");
  g_saveForcedType = SAVE_AUTO;
  if (options.type) saveTypeParse(options.type, &g_saveForcedType);
  g_saveFileOverride = options.file ? options.file : "";
  g_saveFilesEnabled = !options.none;
  g_saveFlashId = static_cast<uint16_t>(options.flashId);
  g_saveReport = cliSaveReport;
  return CLI_EXIT_OK;
}

// Help is checked first and the save options next. The failed() check comes before positional, so
// an option here that lacked its value ends as CLI_ARG_BAD instead of falling through to
// CLI_ARG_OTHER.
CliArgResult cliParseRunOption(CliArgs& args, const char* help, CliRunOptions* options) {
  const char* value = nullptr;
  if (args.flag("--help") || args.flag("-h")) {
    std::fputs(help, stdout);
    return CLI_ARG_HELP;
  }
  if (CliArgResult save = cliParseSaveOption(args, &options->save); save != CLI_ARG_OTHER) return save;
  if (args.flag("--json")) {
    options->json = true;
  } else if (args.option("--frames", &value)) {
    // Unlike --max-cycles, --frames accepts 0; such a run ends before its first slice.
    if (!cliParseU32(value, &options->frames)) {
      args.error(std::string("invalid frame count '") + value + "'");
      return CLI_ARG_BAD;
    }
    options->framesGiven = true;
  } else if (CliArgResult machine = cliParseMachineOption(args); machine != CLI_ARG_OTHER) {
    return machine;
  } else if (args.option("--max-cycles", &value)) {
    uint32_t cycles;
    // The cycle count is read as 32 bits and must not be 0, because a maxCycles of 0 stands for
    // the frames' budget.
    if (!cliParseU32(value, &cycles) || cycles == 0) {
      args.error(std::string("invalid cycle count '") + value + "'");
      return CLI_ARG_BAD;
    }
    options->maxCycles = cycles;
  } else if (args.option("--bios", &value)) {
    options->bios = value;
  } else if (args.flag("--no-bios")) {
    options->noBios = true;
  } else if (args.flag("--no-idle-skip")) {
    // The switch is the emulator's own; it holds for the whole run of the command.
    g_idleSkip = 0;
  } else if (args.flag("--demo")) {
    options->demo = true;
  } else if (args.option("--elf", &value)) {
    options->elf = value;
  } else if (args.option("--peek", &value)) {
    CliPeek peek;
    if (!cliParsePeek(value, &peek)) {
      args.error(std::string("invalid --peek '") + value + "'");
      return CLI_ARG_BAD;
    }
    options->peeks.push_back(peek);
  } else if (args.option("--watch", &value)) {
    CliWatch watch;
    if (!cliParseWatch(value, &watch)) {
      args.error(std::string("invalid --watch '") + value + "': ADDR[:LENGTH][:r|w|rw], LENGTH from 1 to 0x1000000");
      return CLI_ARG_BAD;
    }
    options->watches.push_back(watch);
  } else if (args.failed()) {
    return CLI_ARG_BAD;
  } else if (args.positional(&value)) {
    // Only one positional is accepted: a second one is an error, not a second ROM.
    if (options->rom) {
      args.error(std::string("unexpected argument '") + value + "'");
      return CLI_ARG_BAD;
    }
    options->rom = value;
  } else {
    return CLI_ARG_OTHER;
  }
  return CLI_ARG_TAKEN;
}

// The profile is set at parse time, before cliLoadMachine powers on, which is why it needs no
// field in CliRunOptions.
CliArgResult cliParseMachineOption(CliArgs& args) {
  const char* value = nullptr;
  if (!args.option("--machine", &value)) return args.failed() ? CLI_ARG_BAD : CLI_ARG_OTHER;
  MachineProfile profile;
  if (!machineProfileParse(value, &profile)) {
    args.error(std::string("invalid --machine '") + value + "': classic or hardware");
    return CLI_ARG_BAD;
  }
  machineSetProfile(profile);
  return CLI_ARG_TAKEN;
}

void cliLogStartup() {
  logStartup();
  if (!g_logFile)
    std::fprintf(stderr, "varnel-cli: warning: cannot open the program log '%s': %s; nothing is logged\n",
                 LOG_FILE_NAME, logOpenError().c_str());
}

// The save options are applied last, so the globals change only when the other checks have passed.
int cliCheckRunOptions(const CliArgs& args, const CliRunOptions& options) {
  if (options.rom && options.demo)
    return args.error("--demo runs the built-in demo: give no ROM file with it");
  if (!options.rom && !options.demo) return args.error("no ROM file given (or --demo)");
  if (options.bios && options.noBios) return args.error("--bios and --no-bios exclude each other");
  return cliApplySaveOptions(args, options.save);
}

// Power-on comes first, then the ROM. The || chain stops at the first failure, so a failed ROM
// load skips the symbols and the BIOS, and error holds that step's message. The demo load returns
// nothing to check. --no-bios clears the area only after everything else has loaded.
int cliLoadMachine(const char* rom, const char* bios, bool noBios, const char* elf) {
  emuPowerOn();
  std::string error;
  bool loaded = true;
  if (rom)
    loaded = cartLoadFile(rom, &error);
  else
    cartLoadDemo();
  if (!loaded || (elf && !cartLoadSymbols(elf, &error)) || (bios && !cartLoadBios(bios, &error))) {
    std::fprintf(stderr, "varnel-cli: %s\n", error.c_str());
    return CLI_EXIT_FILE;
  }
  if (noBios) memClearBios();
  return CLI_EXIT_OK;
}

// Peek names are resolved here because an ELF ROM's or --elf's symbols exist only after the load;
// watchpoint names wait for cliSetWatchpoints.
int cliLoadRun(const CliArgs& args, CliRunOptions* options) {
  int status = cliLoadMachine(options->rom, options->bios, options->noBios, options->elf);
  if (status != CLI_EXIT_OK) return status;
  for (CliPeek& peek : options->peeks)
    if (!cliResolveAddress(args, "--peek", &peek.address)) return CLI_EXIT_USAGE;
  return CLI_EXIT_OK;
}

// For example, 10 frames give a budget of 12 × SCHED_FRAME_CYCLES.
uint64_t cliFrameBudget(uint64_t frames) {
  return (frames + CLI_BUDGET_MARGIN_FRAMES) * uint64_t(SCHED_FRAME_CYCLES);
}

// For example, 100 instructions give 100 display lines plus two frames of margin.
uint64_t cliInstructionBudget(uint64_t instructions) {
  return instructions * uint64_t(SCHED_LINE_CYCLES) + cliFrameBudget(0);
}

// Every figure is a difference from the global counters taken at entry, so runs can follow each
// other without a reset.
CliRunResult cliRunFrames(uint32_t frames, uint64_t maxCycles, CliSliceHook hook) {
  uint32_t startFrame = g_frameCount;
  uint64_t startCycles = g_totalCycles;
  uint64_t startInstructions = g_instructionCount;
  CliRunResult result;
  // The stop reason is cleared so that a reason left from an earlier run cannot be reported for
  // this one.
  g_emuStopReason = EMU_IDLE;
  emuStart();
  // A run starts from reset, not from a breakpoint it stopped on: a breakpoint on the
  // first instruction stops it like any other.
  g_stepOverBreakpoint = 0;
  const uint64_t budget = maxCycles ? maxCycles : cliFrameBudget(frames);
  while (g_emuState == EMU_RUN && g_frameCount - startFrame < frames) {
    // The budget is checked only between slices, so a run can go past the budget by up to one
    // slice; result.cycles can then exceed it.
    if (g_totalCycles - startCycles >= budget) {
      result.budgetUsed = true;
      std::fprintf(stderr, "varnel-cli: the cycle budget (%llu cycles) ran out after %u of %u frames\n",
                   static_cast<unsigned long long>(budget), g_frameCount - startFrame, frames);
      break;
    }
    // The hook gets a frame number counted from 1: before any frame has begun it sees 1.
    if (hook.call) hook.call(hook.context, g_frameCount - startFrame + 1);
    emuRunSlice();
  }
  result.frames = g_frameCount - startFrame;
  result.cycles = g_totalCycles - startCycles;
  result.instructions = g_instructionCount - startInstructions;
  // A breakpoint, an undefined instruction or a stop comes to rest within its slice.
  result.state = g_emuState == EMU_IDLE ? g_emuStopReason : g_emuState;
  if (result.state == EMU_EXIT) result.exitValue = g_emuExitValue;
  return result;
}

// A used-up budget outranks the state. EMU_HALTED shares the invalid-mode code, and any state not
// listed gives CLI_EXIT_FAILURE.
int cliExitCode(const CliRunResult& result) {
  if (result.budgetUsed) return CLI_EXIT_CYCLE_BUDGET;
  switch (result.state) {
  case EMU_RUN: return CLI_EXIT_OK;
  case EMU_UNDEFINED: return CLI_EXIT_UNDEFINED;
  case EMU_BAD_MODE:
  case EMU_HALTED: return CLI_EXIT_BAD_MODE;
  case EMU_BREAKPOINT: return CLI_EXIT_BREAKPOINT;
  case EMU_EXIT: return result.exitValue == 0 ? CLI_EXIT_OK : CLI_EXIT_CARTRIDGE;
  case EMU_WATCHPOINT: return CLI_EXIT_WATCHPOINT;
  default: return CLI_EXIT_FAILURE;
  }
}

const char* cliStateName(const CliRunResult& result) {
  return result.budgetUsed ? CLI_CYCLE_BUDGET_STATE : emuStateName(result.state);
}

void cliJsonBegin(FILE* out, const CliRunResult& result) {
  std::fprintf(out, "{\"state\":\"%s\",\"machine\":\"%s\",\"frames\":%u,\"cycles\":%llu,\"instructions\":%llu",
               cliStateName(result), machineProfileName(g_machineProfile), result.frames,
               static_cast<unsigned long long>(result.cycles), static_cast<unsigned long long>(result.instructions));
}

void cliJsonString(FILE* out, const char* text) {
  std::fputc('"', out);
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (*p == '"' || *p == '\\')
      std::fprintf(out, "\\%c", *p);
    else if (*p < 0x20 || *p >= 0x7F)
      std::fprintf(out, "\\u%04x", *p);
    else
      std::fputc(*p, out);
  }
  std::fputc('"', out);
}

void cliJsonBios(FILE* out) {
  std::fputs(",\"bios\":", out);
  cliJsonString(out, memBiosName());
}

// Writes r0 to r15 as an array, then cpsr and spsr, all as unsigned decimals.
void cliJsonRegisters(FILE* out) {
  std::fputs(",\"r\":[", out);
  for (int i = 0; i < 16; ++i)
    std::fprintf(out, i ? ",%u" : "%u", g_cpuState.r[i]);
  std::fprintf(out, "],\"cpsr\":%u,\"spsr\":%u", g_cpuState.cpsr, g_cpuState.spsr);
}

// %.10g keeps up to ten significant digits.
void cliJsonNumber(FILE* out, const char* name, double value) {
  // JSON has no infinity or NaN.
  if (std::isfinite(value))
    std::fprintf(out, ",\"%s\":%.10g", name, value);
  else
    std::fprintf(out, ",\"%s\":null", name);
}

// Words are read when this is called, that is, after the run. Each word is 4 bytes past the one
// before it.
void cliJsonPeeks(FILE* out, const std::vector<CliPeek>& peeks) {
  std::fputs(",\"peek\":[", out);
  for (size_t p = 0; p < peeks.size(); ++p) {
    const uint32_t address = peeks[p].address.value;
    std::fprintf(out, "%s{\"address\":%u,\"words\":[", p ? "," : "", address);
    for (uint32_t i = 0; i < peeks[p].count; ++i)
      std::fprintf(out, i ? ",%u" : "%u", memRead32(address + 4 * i));
    std::fputs("]}", out);
  }
  std::fputs("]", out);
}

void cliJsonEnd(FILE* out) {
  std::fputs("}\n", out);
}

// Four words go on each line: a count of 6 from 0x03000000 prints four words after "0x03000000:"
// and two after "0x03000010:".
void cliPrintPeeks(FILE* out, const std::vector<CliPeek>& peeks) {
  for (const CliPeek& p : peeks) {
    for (uint32_t i = 0; i < p.count; ++i) {
      uint32_t address = p.address.value + 4 * i;
      if (i % 4 == 0) std::fprintf(out, i ? "\n0x%08X:" : "0x%08X:", address);
      std::fprintf(out, " 0x%08X", memRead32(address));
    }
    std::fputs("\n", out);
  }
}

// Writes nothing unless the run stopped on a watchpoint, since g_watchHit is read only then.
void cliJsonWatchHit(FILE* out, const CliRunResult& result) {
  if (result.state != EMU_WATCHPOINT) return;
  const WatchHit& h = g_watchHit;
  std::fprintf(out,
               ",\"watchpoint\":{\"address\":%u,\"size\":%u,\"access\":\"%s\",\"old_value\":%u,"
               "\"new_value\":%u,\"pc\":%u,\"thumb\":%u,\"watch_address\":%u,\"watch_length\":%u,"
               "\"watch_kind\":\"%s\"}",
               h.address, h.size, h.access == WATCH_WRITE ? "write" : "read", h.oldValue, h.newValue, h.pc,
               h.thumb, h.watch.address, h.watch.length, watchKindName(h.watch.kind));
}

void cliPrintWatchHit(FILE* out, const CliRunResult& result) {
  if (result.state != EMU_WATCHPOINT) return;
  const WatchHit& h = g_watchHit;
  std::fprintf(out, "watchpoint 0x%08X:%u:%s: %s of %u bytes at 0x%08X by the %s instruction at 0x%08X",
               h.watch.address, h.watch.length, watchKindName(h.watch.kind),
               h.access == WATCH_WRITE ? "write" : "read", h.size, h.address, h.thumb ? "Thumb" : "ARM", h.pc);
  // The field width is two hex digits per byte: a 2-byte access prints 4 digits. A read shows
  // oldValue as the value that was read.
  if (h.access == WATCH_WRITE)
    std::fprintf(out, ", 0x%0*X -> 0x%0*X\n", int(h.size * 2), h.oldValue, int(h.size * 2), h.newValue);
  else
    std::fprintf(out, ", value 0x%0*X\n", int(h.size * 2), h.oldValue);
}
