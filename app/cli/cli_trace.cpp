// varnel-cli trace, record and regcmp: the instruction traces of the debugger, run headless.
// trace writes the text trace log, record writes a register trace of this emulator that a
// later build can be compared with, regcmp compares a run with such a recorded trace.
#include "app/cli/cli.h"
#include "core/debugport.h"
#include "core/hostfile.h"
#include "core/hw_save_file.h"
#include "core/log.h"
#include "core/sched.h"
#include "debugger/trace.h"
#include "platform/headless.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

const char* const traceHelp =
    R"(usage: varnel-cli trace ROM --instructions N [options]

Powers the emulator on, loads ROM and runs it in the log trace state for N
instructions. After every instruction the trace log gets one record: the instruction
that runs next (address, code, disassembly) and r0-r15:

  ARM: 0x08000004 0xE3A00001 MOV R0, #0x1
  R 0=0x00000000 R 1=0x00000000 ... R 7=0x00000000
  R 8=0x00000000 ... R15=0x08000008

When the program's symbols are loaded (an ELF file, or --elf), the instruction line
names the function after the address, and branch targets after the text:

  THUMB: 0x08000040 <thumb_sum+0x10> 0xD1FA BNE $08000038 <thumb_sum+0x8>

options:
  --instructions N     instructions to run (required)
  --out FILE           the trace log (default "trace_log.txt" in the current directory);
                       created or emptied, starting with "Log Trace Begins:"
  --bios FILE          use FILE as the BIOS image instead of "gba.rom"
)" CLI_MACHINE_HELP CLI_SAVE_OPTIONS_HELP CLI_ELF_HELP R"(  -h, --help           show this help

exit status:
  0  N instructions were traced
  1  the trace log could not be written
  2  bad arguments
  3  the ROM or BIOS file cannot be read or is larger than the cartridge area
  4  emulation stopped on an undefined instruction (its record is the last)
  5  emulation stopped on a switch to an invalid processor mode
 10  the cycle budget (2192 cycles per instruction plus two frames' worth) ran out first
)";

// The record layout described here is what regcmp reads back, so the two commands must agree on
// it.
const char* const recordHelp =
    R"(usage: varnel-cli record ROM --instructions N --out FILE [options]

Powers the emulator on, loads ROM, runs N instructions one at a time and writes a
recorded register trace for 'varnel-cli regcmp': the state before the first
instruction, then the state after each one. A record is 68 bytes: r0-r15 and the CPSR
as 17 little-endian 32-bit words; r15 is the address of the next instruction + 4 in
ARM state, + 2 in Thumb state. The file has no header.

options:
  --instructions N     instructions to run (required); the file gets N + 1 records
  --out FILE           the recorded trace to write (required)
  --bios FILE          use FILE as the BIOS image instead of "gba.rom"
)" CLI_MACHINE_HELP CLI_SAVE_OPTIONS_HELP CLI_ELF_HELP R"(  -h, --help           show this help

exit status:
  0  N instructions were recorded
  1  the recorded trace could not be written
  2  bad arguments
  3  the ROM or BIOS file cannot be read or is larger than the cartridge area
  4  emulation stopped on an undefined instruction (its record is the last)
  5  emulation stopped on a switch to an invalid processor mode
 10  the cycle budget (2192 cycles per instruction plus two frames' worth) ran out first
)";

const char* const regcmpHelp =
    R"(usage: varnel-cli regcmp ROM [options]

Powers the emulator on, loads ROM and runs it in the register-compare trace state:
after every instruction r0-r15 and the CPSR are compared with the next record of a
recorded trace (see 'varnel-cli record --help'; its first record, the state before the
first instruction, is skipped). The run ends at the first difference, at the end of
the recorded trace or after N instructions. A difference is reported in the program
log "Varnel.log": the instruction that has just run and three lists of R0-R16 (R16 is
the CPSR) before it, after it, and as recorded.

options:
  --trace FILE         the recorded trace (default "gbatrace.bin" in the current
                       directory)
  --instructions N     compare at most N instructions (default: until a difference or
                       the end of the trace)
  --bios FILE          use FILE as the BIOS image instead of "gba.rom"
)" CLI_MACHINE_HELP CLI_SAVE_OPTIONS_HELP CLI_ELF_HELP R"(  -h, --help           show this help

exit status:
  0  every compared instruction matched and N instructions were compared
  2  bad arguments
  3  the ROM, BIOS or recorded trace cannot be read
  4  emulation stopped on an undefined instruction
  5  emulation stopped on a switch to an invalid processor mode
  7  the registers differ from the recorded trace (report in Varnel.log)
  8  the recorded trace ended (a last record shorter than 68 bytes counts as its end)
 10  the cycle budget (2192 cycles per instruction to compare, or per record of the
     trace, plus two frames' worth) ran out first
)";

// One set of options shared by the three commands. file holds --out or --trace, whichever the
// command asks for. instructionsGiven tells an explicit --instructions 0 apart from no count at
// all.
struct TraceOptions {
  const char* rom = nullptr;
  const char* bios = nullptr;
  const char* elf = nullptr;
  const char* file = nullptr; // --out or --trace
  uint32_t instructions = 0;
  bool instructionsGiven = false;
  CliSaveOptions save;
};

// Parses the options of one trace command; fileOption names its file option. Returns -1
// to go on, otherwise the exit code.
int parseTraceOptions(CliArgs& args, const char* help, const char* fileOption, TraceOptions* options) {
  const char* value = nullptr;
  while (args.next()) {
    if (args.flag("--help") || args.flag("-h")) {
      std::fputs(help, stdout);
      return CLI_EXIT_OK;
    }
    // Save options come after --help here, but before every other option.
    CliArgResult save = cliParseSaveOption(args, &options->save);
    if (save == CLI_ARG_BAD) return CLI_EXIT_USAGE;
    if (save == CLI_ARG_TAKEN) continue;
    if (args.option("--instructions", &value)) {
      if (!cliParseU32(value, &options->instructions))
        return args.error(std::string("invalid instruction count '") + value + "'");
      options->instructionsGiven = true;
    } else if (args.option(fileOption, &value)) {
      options->file = value;
    } else if (args.option("--bios", &value)) {
      options->bios = value;
    } else if (args.option("--elf", &value)) {
      options->elf = value;
    } else if (CliArgResult machine = cliParseMachineOption(args); machine != CLI_ARG_OTHER) {
      if (machine == CLI_ARG_BAD) return CLI_EXIT_USAGE;
    } else if (args.failed()) {
      return CLI_EXIT_USAGE;
    } else if (args.positional(&value)) {
      if (options->rom) return args.error(std::string("unexpected argument '") + value + "'");
      options->rom = value;
    } else {
      return args.error(std::string("unknown option '") + args.current() + "'");
    }
  }
  if (!options->rom) return args.error("no ROM file given");
  if (int bad = cliApplySaveOptions(args, options->save)) return bad;
  return -1;
}

// A traced run's cycle budget: instructions' worth of cycles (cliInstructionBudget).
struct TraceBudget {
  const char* command;
  uint64_t cycles;
  uint64_t start = g_totalCycles;
  bool used = false;
  // Whether the budget has run out; says so on the error stream the first time.
  bool spent() {
    // The difference is taken between two 64-bit cycle counts. For example, with start 1000 and
    // cycles 5000, the budget is spent once g_totalCycles reaches 6000.
    if (!used && g_totalCycles - start >= cycles) {
      used = true;
      std::fprintf(stderr, "varnel-cli %s: the cycle budget (%llu cycles) ran out before the last instruction\n",
                   command, static_cast<unsigned long long>(cycles));
    }
    return used;
  }
};

// Runs slices while the machine stays in the traced state and the budget lasts; returns
// the state it ended in (the reason it came to rest).
EmuState runWhile(EmuState state, TraceBudget& budget) {
  g_emuStopReason = EMU_IDLE;
  while (g_emuState == state && !budget.spent())
    emuRunSlice();
  return g_emuState == EMU_IDLE ? g_emuStopReason : g_emuState;
}

// Exit code of a traced run that ended in `state`; EMU_STOP is the end the step limit set.
int tracedRunExitCode(EmuState state, const TraceBudget& budget) {
  if (budget.used) return CLI_EXIT_CYCLE_BUDGET;
  if (state == EMU_STOP) return CLI_EXIT_OK;
  CliRunResult result;
  result.state = state;
  if (state == EMU_EXIT) result.exitValue = g_emuExitValue;
  return cliExitCode(result);
}

// The records a recorded trace holds (a short last one counted), as its size tells.
uint64_t recordsIn(FILE* file) {
  struct stat st {};
  if (fstat(fileno(file), &st) != 0 || st.st_size < 0) return 0;
  return (uint64_t(st.st_size) + TRACE_RECORD_WORDS * 4 - 1) / (TRACE_RECORD_WORDS * 4);
}

// Whether the emulator showed a message box with this text since message `from`.
bool messageShown(size_t from, const char* text) {
  for (size_t i = from; i < g_platHeadless.messages.size(); ++i)
    if (g_platHeadless.messages[i].text == text) return true;
  return false;
}

// emuLogTrace opens the log and signals failure by leaving g_traceFile null. With --instructions
// 0, nothing runs and the log holds only its start. The step count is read before traceClose, and
// a close failure replaces any run status with 1.
int traceCommand(const TraceOptions& options) {
  const char* file = options.file ? options.file : TRACE_LOG_FILE_NAME;
  emuLogTrace(file);
  if (!g_traceFile) {
    std::fprintf(stderr, "varnel-cli trace: cannot create '%s': %s\n", file, traceOpenError().c_str());
    return CLI_EXIT_FAILURE;
  }
  int status = CLI_EXIT_OK;
  if (options.instructions > 0) {
    // The step limit makes the run end in EMU_STOP, which tracedRunExitCode maps to 0.
    traceSetStepLimit(options.instructions);
    TraceBudget budget{"trace", cliInstructionBudget(options.instructions)};
    status = tracedRunExitCode(runWhile(EMU_LOG_TRACE, budget), budget);
  }
  unsigned long long records = traceStepCount();
  std::string reason;
  if (!traceClose(&reason)) {
    std::fprintf(stderr, "varnel-cli trace: cannot write '%s': %s\n", file, reason.c_str());
    return CLI_EXIT_FAILURE;
  }
  std::printf("%llu instructions traced to '%s'\n", records, file);
  return status;
}

// The first record is the state before any instruction, and then one record follows per slice, so
// N steps give N + 1 records. The loop stops on a write error, a change of state or a spent
// budget. steps counts the slices that ran.
int recordCommand(const TraceOptions& options) {
  std::string reason;
  // Written whole or not at all: a failure leaves no partial trace.
  AtomicOutput output;
  FILE* out = output.open(options.file, &reason) ? output.stream() : nullptr;
  if (!out) {
    std::fprintf(stderr, "varnel-cli record: cannot create '%s': %s\n", options.file, reason.c_str());
    return CLI_EXIT_FAILURE;
  }
  uint32_t words[TRACE_RECORD_WORDS];
  traceSnapshot(words);
  bool written = traceWriteRecord(out, words);
  // The Trace command's state runs exactly one instruction per slice, through the same
  // pass and scheduler steps as the register-compare trace.
  emuTrace();
  EmuState state = EMU_TRACE;
  uint32_t steps = 0;
  TraceBudget budget{"record", cliInstructionBudget(options.instructions)};
  for (; steps < options.instructions && written && state == EMU_TRACE && !budget.spent(); ++steps) {
    emuRunSlice();
    state = g_emuState;
    traceSnapshot(words);
    written = traceWriteRecord(out, words);
  }
  // errno is read right after the failed write, before any later call can change it.
  if (!written) reason = std::strerror(errno);
  // commit runs only when every record was written. Otherwise nothing is committed and the error
  // is reported.
  if (!written || !output.commit(&reason)) {
    std::fprintf(stderr, "varnel-cli record: cannot write '%s': %s\n", options.file, reason.c_str());
    return CLI_EXIT_FAILURE;
  }
  std::printf("%u instructions recorded to '%s'\n", steps, options.file);
  // Still being in EMU_TRACE with the budget unspent means all N instructions ran. Any other end
  // is mapped to the status of its state.
  return state == EMU_TRACE && !budget.used ? CLI_EXIT_OK : tracedRunExitCode(state, budget);
}

// With --instructions 0, the trace file is closed and the command returns without running. Without
// a count, the budget is taken from the records in the file. The headless message boxes shown
// during the run tell how it ended, and the end of the file is checked before a difference.
int regcmpCommand(const TraceOptions& options) {
  const char* file = options.file ? options.file : TRACE_RECORDED_FILE_NAME;
  emuRegCompareTrace(file);
  if (!g_traceFile) {
    std::fprintf(stderr, "varnel-cli regcmp: cannot open '%s': %s\n", file, traceOpenError().c_str());
    return CLI_EXIT_FILE;
  }
  if (options.instructionsGiven && options.instructions == 0) {
    std::puts("0 instructions compared");
    traceClose();
    return CLI_EXIT_OK;
  }
  if (options.instructionsGiven) traceSetStepLimit(options.instructions);
  size_t firstMessage = g_platHeadless.messages.size();
  TraceBudget budget{"regcmp", cliInstructionBudget(options.instructionsGiven ? options.instructions
                                                                               : recordsIn(g_traceFile))};
  EmuState state = runWhile(EMU_REGCMP_TRACE, budget);
  // The report goes to the program log; it is lost when the log is not open, a write to it
  // failed, or this run has already written as much as the log takes.
  bool reportWritten = logWritable();
  unsigned long long steps = traceStepCount();
  traceClose();

  if (messageShown(firstMessage, "End of file")) {
    std::printf("end of the recorded trace '%s' after %llu matching instructions\n", file, steps);
    return CLI_EXIT_TRACE_END;
  }
  if (messageShown(firstMessage, "Invalid reg check!")) {
    std::printf("registers differ from '%s' after instruction %llu; ", file, steps);
    if (reportWritten)
      std::printf("report in %s\n", LOG_FILE_NAME);
    else if (logLimitReached())
      std::printf("the report could not be written: this run reached the size limit of %s\n", LOG_FILE_NAME);
    else if (g_logFile)
      std::printf("the report could not be written: writing %s failed\n", LOG_FILE_NAME);
    else
      std::printf("the report could not be written: cannot open %s: %s\n", LOG_FILE_NAME,
                  logOpenError().c_str());
    return CLI_EXIT_TRACE_DIFFERENCE;
  }
  std::printf("%llu instructions compared, all matched\n", steps);
  return tracedRunExitCode(state, budget);
}

using TraceCommand = int (*)(const TraceOptions&);

// The shared frame of the three commands: options, program log, machine, command.
int runTraceCommand(const char* name, const char* help, const char* fileOption, bool needsCount,
                    bool needsFile, int argc, char** argv, TraceCommand command) {
  CliArgs args(name, argc, argv);
  TraceOptions options;
  int status = parseTraceOptions(args, help, fileOption, &options);
  if (status >= 0) return status;
  if (needsCount && !options.instructionsGiven) return args.error("--instructions N is required");
  if (needsFile && !options.file) return args.error(std::string(fileOption) + " FILE is required");

  cliLogStartup();
  status = cliLoadMachine(options.rom, options.bios, false, options.elf);
  if (status == CLI_EXIT_OK) status = command(options);
  saveFlush();
  logShutdown();
  return status;
}

} // namespace

// trace needs a count, but its --out file falls back to TRACE_LOG_FILE_NAME.
int cliTrace(int argc, char** argv) {
  return runTraceCommand("trace", traceHelp, "--out", true, false, argc, argv, traceCommand);
}

// record needs both the count and the --out file, since it has no default output.
int cliRecord(int argc, char** argv) {
  return runTraceCommand("record", recordHelp, "--out", true, true, argc, argv, recordCommand);
}

// regcmp needs neither: its file option is --trace, which falls back to TRACE_RECORDED_FILE_NAME,
// and the count is optional.
int cliRegcmp(int argc, char** argv) {
  return runTraceCommand("regcmp", regcmpHelp, "--trace", false, false, argc, argv, regcmpCommand);
}
