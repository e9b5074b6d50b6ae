// varnel-cli bench: how fast the emulator runs a ROM.
#include "app/cli/cli.h"
#include "core/hw_save_file.h"
#include "core/idle.h"

#include <chrono>
#include <ctime>

namespace {
// The help is raw strings joined with the shared help macros by literal concatenation, so the
// shared options read the same in every command. Each macro ends its own lines, so the raw piece
// that follows it starts a fresh line.
const char* const benchHelp =
    R"(usage: varnel-cli bench ROM --frames N [options]
       varnel-cli bench --demo --frames N [options]

Runs ROM like 'varnel-cli run' for N frames, without a display and without the program
log, and prints how fast it ran: emulated frames per second, emulated instructions per
second and the real-time factor (59.73 emulated frames per second is real time). Only
the emulation is timed, not the loading.

options:
  --frames N           frames to run (required)
  --max-cycles N       end the run after at most N cycles (default: the cycles of N + 2
                       frames), with status 10 if the frames were not reached by then
  --demo               run the built-in demo cartridge instead of a ROM file
  --bios FILE          use FILE as the BIOS image instead of "gba.rom"
)" CLI_MACHINE_HELP R"(  --no-bios            leave the BIOS area empty (zeros) instead of the built-in BIOS
  --no-idle-skip       interpret every turn of a waiting loop (results are the same;
                       for comparison and for anyone who suspects the shortcut)
)" CLI_SAVE_OPTIONS_HELP R"(  --json               print the figures as one JSON object
  --peek ADDR[:COUNT]  report COUNT (default 1, at most 65536) 32-bit words from ADDR,
                       read without side effects. Repeatable.
)" CLI_WATCH_HELP R"(                       (to time a run with watchpoints set)
)" CLI_ELF_HELP R"(  -h, --help           show this help

)" CLI_ADDRESS_HELP R"(
JSON fields: state, machine, frames, cycles, instructions, skipped_instructions (those of
the instructions that waiting loops counted without interpreting them), seconds,
cpu_seconds (the process's processor time for the run), frames_per_second,
instructions_per_second, realtime_factor, peek (a list of {"address", "words"}).

exit status: as for 'varnel-cli run' (0 when the frames were reached).
)";

// The handheld's frame rate: 16.78 MHz / 280896 cycles per frame.
constexpr double BENCH_REALTIME_FPS = 59.73;
} // namespace

// All arguments are parsed and checked before the machine is touched, so the save settings are in
// place before the load. The load and the watchpoints come before the clocks start, so only
// cliRunFrames is timed.
int cliBench(int argc, char** argv) {
  CliArgs args("bench", argc, argv);
  CliRunOptions options;
  while (args.next()) {
    CliArgResult shared = cliParseRunOption(args, benchHelp, &options);
    if (shared == CLI_ARG_HELP) return CLI_EXIT_OK;
    if (shared == CLI_ARG_BAD) return CLI_EXIT_USAGE;
    // Bench has no options of its own, so anything the shared parser leaves over is an error.
    if (shared == CLI_ARG_OTHER) return args.error(std::string("unknown option '") + args.current() + "'");
  }
  if (int bad = cliCheckRunOptions(args, options)) return bad;
  // --frames has no default here: without it there would be nothing to time.
  if (!options.framesGiven) return args.error("--frames N is required");

  int status = cliLoadRun(args, &options);
  if (status != CLI_EXIT_OK) return status;
  if (int bad = cliSetWatchpoints(args, options.watches)) return bad;

  // steady_clock gives the wall time for the rate; std::clock gives the process's processor time
  // for cpu_seconds.
  auto start = std::chrono::steady_clock::now();
  std::clock_t cpuStart = std::clock();
  // g_idleSkippedInstructions is a running total, so this run's share is the difference across the
  // run.
  uint64_t skippedBefore = g_idleSkippedInstructions;
  CliRunResult result = cliRunFrames(options.frames, options.maxCycles);
  double cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // saveFlush comes after both clock readings, so it stays outside the timed figures.
  saveFlush();
  // A run too short for the clock reports no rate rather than an infinite one.
  double fps = seconds > 0 ? result.frames / seconds : 0;
  double ips = seconds > 0 ? static_cast<double>(result.instructions) / seconds : 0;
  // For example, 597.3 emulated frames per second over 59.73 gives a factor of 10.00; a zero rate
  // gives 0.
  double factor = fps / BENCH_REALTIME_FPS;

  if (options.json) {
    cliJsonBegin(stdout, result);
    cliJsonNumber(stdout, "skipped_instructions", static_cast<double>(g_idleSkippedInstructions - skippedBefore));
    cliJsonNumber(stdout, "seconds", seconds);
    cliJsonNumber(stdout, "cpu_seconds", cpuSeconds);
    cliJsonNumber(stdout, "frames_per_second", fps);
    cliJsonNumber(stdout, "instructions_per_second", ips);
    cliJsonNumber(stdout, "realtime_factor", factor);
    cliJsonPeeks(stdout, options.peeks);
    cliJsonWatchHit(stdout, result);
    cliJsonEnd(stdout);
  } else {
    // The text form gives the same figures as the JSON one, except the skipped instructions and
    // cpu_seconds.
    std::printf("%s after %u frames, %llu cycles, %llu instructions in %.3f s\n", cliStateName(result),
                result.frames, static_cast<unsigned long long>(result.cycles),
                static_cast<unsigned long long>(result.instructions), seconds);
    std::printf("emulated frames per second:       %.1f\n", fps);
    std::printf("emulated instructions per second: %.0f (%.1f million)\n", ips, ips / 1e6);
    std::printf("real-time factor:                 %.2f\n", factor);
    cliPrintPeeks(stdout, options.peeks);
    cliPrintWatchHit(stdout, result);
  }
  // The figures are printed whatever the state, so a run cut short by a breakpoint, watchpoint or
  // used-up budget still reports its rates before the matching exit code.
  return cliExitCode(result);
}
