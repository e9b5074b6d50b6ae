// varnel-cli run: runs a ROM headless for a number of frames and reports the result.
#include "app/cli/cli.h"
#include "core/cpu.h"
#include "core/hw_save_file.h"
#include "core/hw_sound.h"
#include "core/debugport.h"
#include "core/keypad.h"
#include "core/log.h"
#include "core/memsystem.h"
#include "core/profile.h"
#include "core/wav.h"
#include "platform/headless.h"
#include "video/framebuffer.h"
#include "video/png.h"

#include <strings.h>

namespace {
const char* const runHelp =
    R"(usage: varnel-cli run ROM [options]
       varnel-cli run --demo [options]

Powers the emulator on, loads ROM into the cartridge area, starts emulation and runs
until N frames have begun (a frame begins at the start of V-Blank) or emulation stops
on an undefined instruction, a switch to an invalid processor mode or a breakpoint, or
the cartridge writes the exit register or sends a fatal debug message.
The BIOS image is read from "gba.rom" in the current directory when present, else
Varnel's built-in open BIOS runs; the program log is appended to "Varnel.log" there.
The result names the BIOS that ran.

options:
  --frames N           frames to run (default 60)
  --max-cycles N       end the run after at most N cycles (default: the cycles of N + 2
                       frames), with status 10 if the frames were not reached by then
  --demo               run the built-in demo cartridge instead of a ROM file
  --bios FILE          use FILE as the BIOS image instead of "gba.rom"
)" CLI_MACHINE_HELP R"(  --no-bios            leave the BIOS area empty (zeros) instead of the built-in BIOS
  --no-idle-skip       interpret every turn of a waiting loop (results are the same;
                       for comparison and for anyone who suspects the shortcut)
)" CLI_SAVE_OPTIONS_HELP R"(  --hold KEYS@FROM-TO  hold key pad buttons during frames FROM to TO (frames count from
                       1; "@N" is frame N alone). KEYS: one or more of A, B, SELECT,
                       START, RIGHT, LEFT, UP, DOWN, R, L joined by '+', e.g. A+UP@10-20.
                       Repeatable.
  --break ADDR         stop before the ARM instruction at ADDR runs. Repeatable. The
                       classic machine passes over Thumb code (one warning when met).
)" CLI_ELF_HELP R"(
  --screenshot FILE    write the 240x160 picture at the end as a PNG file
  --audio FILE         write the sound as a 16-bit stereo PCM WAV file (hardware
                       machine profile only; the classic machine has no sound)
  --audio-rate N       the WAV file's sample rate, 8000-192000 (default 32768, the
                       handheld's mixer rate; other rates are resampled)
  --json               print the result as one JSON object
  --peek ADDR[:COUNT]  report COUNT (default 1, at most 65536) 32-bit words from ADDR,
                       read without side effects. Repeatable.
)" CLI_WATCH_HELP R"(  -h, --help           show this help

Numbers are decimal, or hexadecimal with a 0x prefix.
)" CLI_ADDRESS_HELP R"(
The cartridge's debug messages (see README, "Debug output and exit from the cartridge")
are printed as "[debug] LEVEL: text" lines as they come.

JSON fields: state (run state name: "EMU_RUN" when the frames were reached,
"CYCLE_BUDGET" when the cycle budget ran out first), machine ("classic" or "hardware"),
frames (frames begun), cycles, instructions, bios ("built-in open BIOS", "empty" or the
BIOS file's name), r (r0-r15), cpsr, spsr, peek (a list of {"address", "words"}),
messages (when the cartridge printed: its debug messages, a list of {"level", "text"},
not printed as lines with --json; the first 10000, messages_dropped counts the rest),
exit_value (after EMU_EXIT only), watchpoint (after EMU_WATCHPOINT only: the access
that hit, {"address", "size", "access" ("read" or "write"), "old_value", "new_value", "pc"
(the instruction's address), "thumb" (1 for a Thumb instruction), "watch_address",
"watch_length", "watch_kind" ("r", "w" or "rw")}). All numbers are unsigned decimal
integers.

exit status:
  0  the run reached its frame count
  1  the screenshot or the WAV file could not be written
  2  bad arguments
  3  the ROM or BIOS file cannot be read or is larger than the cartridge area
  4  emulation stopped on an undefined instruction
  5  emulation stopped on a switch to an invalid processor mode
  6  emulation stopped on a breakpoint (a fatal debug message included)
 10  the cycle budget (--max-cycles, by default N + 2 frames' worth) ran out before
     N frames had begun
 11  the cartridge wrote a non-zero value to the exit register (0 gives status 0)
 12  emulation stopped on a watchpoint
)";

// The frame count used when --frames is not given.
constexpr uint32_t RUN_DEFAULT_FRAMES = 60;

// Buttons held during a range of frames, as a key input register mask (bit = button).
struct Hold {
  uint16_t buttons;
  uint32_t from;
  uint32_t to;
};

// Compares the name with keypadButtonNames ignoring case, and ORs bit i into *buttons for the
// button at index i. Naming a button twice leaves the mask unchanged, and a name with no match
// returns false and leaves the mask as it was.
bool parseButton(const std::string& name, uint16_t* buttons) {
  for (int i = 0; i < KEYPAD_BUTTONS; ++i) {
    if (strcasecmp(name.c_str(), keypadButtonNames[i]) == 0) {
      *buttons = static_cast<uint16_t>(*buttons | (1u << i));
      return true;
    }
  }
  return false;
}

// The text is split at its last '@'. Key names before it are separated by '+', and the range after
// it is FROM or FROM-TO. For example, "A+UP@10-20" gives the keys "A" and "UP" with from 10 and to
// 20, while "B@5" gives from 5 and to 5. On failure *reason holds the message and *hold may be
// partly filled.
bool parseHold(const char* text, Hold* hold, std::string* reason) {
  std::string s = text;
  size_t at = s.rfind('@');
  if (at == std::string::npos) {
    *reason = "needs KEYS@FROM-TO";
    return false;
  }
  // Buttons are cleared first because parseButton only ORs bits in.
  hold->buttons = 0;
  std::string keys = s.substr(0, at);
  size_t start = 0;
  while (true) {
    size_t end = keys.find('+', start);
    // Without another '+', the name runs to the end of the key list; otherwise it takes the end -
    // start characters between separators.
    std::string name = keys.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!parseButton(name, &hold->buttons)) {
      *reason = "unknown button '" + name + "'";
      return false;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::string range = s.substr(at + 1);
  size_t dash = range.find('-');
  std::string from = range.substr(0, dash);
  // Without a dash, the range is the single frame FROM.
  std::string to = dash == std::string::npos ? from : range.substr(dash + 1);
  if (!cliParseU32(from.c_str(), &hold->from) || !cliParseU32(to.c_str(), &hold->to) || hold->from == 0 ||
      hold->to < hold->from) {
    *reason = "the frame range must be FROM-TO with 1 <= FROM <= TO";
    return false;
  }
  return true;
}

// The sound captured during a run, resampled and streamed into the WAV file.
struct AudioOut {
  WavWriter wav;
  // The resampler starts at the mixer rate and is replaced in cliRun when a WAV file is opened at
  // --audio-rate.
  HwSoundResampler resampler{HW_SOUND_RATE};
  std::vector<int16_t> captured, converted;
  std::string error;
  bool on = false;
  bool failed = false;

  void drain() {
    if (!on || failed) return;
    // Both buffers are reused between drains and must be emptied so that nothing is written twice.
    captured.clear();
    converted.clear();
    hwSoundTakeCapture(&captured);
    resampler.convert(captured, &converted);
    if (!wav.write(converted, &error)) failed = true;
  }
};

// The context handed to beforeSlice as a void pointer, since the slice callback takes no typed
// argument.
struct SliceContext {
  std::vector<Hold> holds;
  AudioOut audio;
};

// Before each slice: the buttons held in the frame that begins next, as host keys of the
// key map, so that the key pad sample at the start of that frame sees them.
void beforeSlice(void* context, uint32_t nextFrame) {
  auto& slice = *static_cast<SliceContext*>(context);
  slice.audio.drain();
  const std::vector<Hold>& holds = slice.holds;
  uint16_t held = 0;
  for (const Hold& h : holds)
    if (nextFrame >= h.from && nextFrame <= h.to) held = static_cast<uint16_t>(held | h.buttons);
  for (int i = 0; i < KEYPAD_BUTTONS; ++i)
    platHeadlessSetKey(g_keyMap[i], false);
  for (int i = 0; i < KEYPAD_BUTTONS; ++i)
    if (held & (1u << i)) platHeadlessSetKey(g_keyMap[i], true);
}

// One debug message as the cartridge sent it: the level number and its text.
struct DebugMessage {
  int level;
  std::string text;
};

// A cartridge that prints in a loop must not fill the host's memory: the JSON result keeps
// this many messages and counts the rest.
constexpr size_t RUN_JSON_MESSAGES_MAX = 10000;

// Where the debug messages of the run go: kept for the JSON result, or printed at once.
struct DebugOutput {
  bool json = false;
  std::vector<DebugMessage> messages;
  uint64_t dropped = 0;
};
// The debug print sink is a plain function without a context argument, so the sink's state lives
// in this global.
DebugOutput g_debugOutput;

// In JSON mode, messages are kept up to RUN_JSON_MESSAGES_MAX and the rest are only counted.
// Otherwise each message is printed at once and stdout is flushed, so the lines show as they come.
void takeDebugMessage(int level, const char* text) {
  if (g_debugOutput.json) {
    if (g_debugOutput.messages.size() < RUN_JSON_MESSAGES_MAX)
      g_debugOutput.messages.push_back({level, text});
    else
      ++g_debugOutput.dropped;
    return;
  }
  std::printf("[debug] %s: %s\n", debugLevelName(level), text);
  std::fflush(stdout);
}

// Only a run that printed has the field, so the result of every other run stays as it was.
void jsonMessages(FILE* out) {
  if (g_debugOutput.messages.empty()) return;
  std::fputs(",\"messages\":[", out);
  bool first = true;
  for (const DebugMessage& m : g_debugOutput.messages) {
    std::fprintf(out, "%s{\"level\":\"%s\",\"text\":", first ? "" : ",", debugLevelName(m.level));
    cliJsonString(out, m.text.c_str());
    std::fputs("}", out);
    first = false;
  }
  std::fputs("]", out);
  if (g_debugOutput.dropped)
    std::fprintf(out, ",\"messages_dropped\":%llu", static_cast<unsigned long long>(g_debugOutput.dropped));
}

// Once per run: a --break in Thumb code is passed over by the classic machine.
void warnThumbBreakpoint(uint32_t address) {
  std::fprintf(stderr,
               "varnel-cli run: warning: the breakpoint at 0x%08X was met in Thumb state and passed over: "
               "the classic machine stops only in ARM code\n",
               address);
  g_thumbBreakpointPassed = nullptr;
}

// The summary line, the exit value and the watchpoint hit are printed first. Registers follow four
// to a line: a two-space gap before every one except r0, r4, r8 and r12, and a newline after r3,
// r7, r11 and r15.
void printText(const CliRunResult& result, const std::vector<CliPeek>& peeks) {
  std::printf("%s after %u frames, %llu cycles, %llu instructions\n", cliStateName(result),
              result.frames, static_cast<unsigned long long>(result.cycles),
              static_cast<unsigned long long>(result.instructions));
  if (result.state == EMU_EXIT) std::printf("exit value: %u\n", result.exitValue);
  cliPrintWatchHit(stdout, result);
  for (int i = 0; i < 16; ++i)
    std::printf("%sr%-2d = 0x%08X%s", i % 4 ? "  " : "", i, g_cpuState.r[i], i % 4 == 3 ? "\n" : "");
  std::printf("cpsr = 0x%08X  spsr = 0x%08X\n", g_cpuState.cpsr, g_cpuState.spsr);
  std::printf("BIOS: %s\n", memBiosName());
  cliPrintPeeks(stdout, peeks);
}
} // namespace

// Parses the options, loads the machine, sets breakpoints and watchpoints, and runs the frames
// with beforeSlice before each slice. It then writes the audio and the screenshot and prints the
// result. Every path after cliLogStartup ends with logShutdown.
int cliRun(int argc, char** argv) {
  CliArgs args("run", argc, argv);
  CliRunOptions options;
  options.frames = RUN_DEFAULT_FRAMES;
  const char* screenshot = nullptr;
  const char* value = nullptr;
  SliceContext slice;
  std::vector<Hold>& holds = slice.holds;
  std::vector<CliAddress> breakpoints;
  const char* audio = nullptr;
  uint32_t audioRate = HW_SOUND_RATE;

  while (args.next()) {
    // The shared run options are tried first. CLI_ARG_HELP means the help has already been printed
    // from runHelp, so the command ends with status 0.
    CliArgResult shared = cliParseRunOption(args, runHelp, &options);
    if (shared == CLI_ARG_HELP) return CLI_EXIT_OK;
    if (shared == CLI_ARG_BAD) return CLI_EXIT_USAGE;
    if (shared == CLI_ARG_TAKEN) continue;
    if (args.option("--screenshot", &value)) {
      screenshot = value;
    } else if (args.option("--audio", &value)) {
      audio = value;
    } else if (args.option("--audio-rate", &value)) {
      if (!cliParseU32(value, &audioRate) || audioRate < 8000 || audioRate > 192000)
        return args.error(std::string("invalid --audio-rate '") + value + "': a rate from 8000 to 192000");
    } else if (args.option("--hold", &value)) {
      Hold hold;
      std::string reason;
      if (!parseHold(value, &hold, &reason))
        return args.error(std::string("invalid --hold '") + value + "': " + reason);
      holds.push_back(hold);
    } else if (args.option("--break", &value)) {
      CliAddress address;
      if (!cliParseAddress(value, &address)) return args.error(std::string("invalid address '") + value + "'");
      breakpoints.push_back(address);
    } else if (args.failed()) {
      return CLI_EXIT_USAGE;
    } else {
      return args.error(std::string("unknown option '") + args.current() + "'");
    }
  }
  if (int bad = cliCheckRunOptions(args, options)) return bad;
  // The machine profile is checked once all arguments are parsed.
  if (audio && g_machineProfile != MACHINE_HARDWARE)
    return args.error("--audio needs --machine hardware: the classic machine has no sound");

  cliLogStartup();
  // Breakpoint addresses are resolved only after loading, so names can use the loaded symbols. The
  // first one that fails sets the usage status, and the condition skips resolving the rest.
  int status = cliLoadRun(args, &options);
  for (CliAddress& address : breakpoints)
    if (status == CLI_EXIT_OK && !cliResolveAddress(args, "--break", &address)) status = CLI_EXIT_USAGE;
  if (status == CLI_EXIT_OK) {
    for (const CliAddress& address : breakpoints)
      bpWrite8(address.value, BP_USER);
    status = cliSetWatchpoints(args, options.watches);
  }
  if (status == CLI_EXIT_OK) {
    AudioOut& sound = slice.audio;
    if (audio) {
      // If the WAV file cannot be opened, on stays false and failed is set. Drains then do
      // nothing, capture is not switched on, and the open error is reported after the run.
      sound.resampler = HwSoundResampler(audioRate);
      sound.on = sound.wav.open(audio, audioRate, &sound.error);
      sound.failed = !sound.on;
      hwSoundSetCapture(sound.on);
    }
    // The Thumb warning hook is installed only for the classic machine with breakpoints, since
    // only then can one be passed over.
    if (g_machineProfile == MACHINE_CLASSIC && !breakpoints.empty()) g_thumbBreakpointPassed = warnThumbBreakpoint;
    g_debugOutput.json = options.json;
    g_debugPrintSink = takeDebugMessage;
    // The sink and the hook are set only for the run and are cleared right after it, so they
    // cannot fire later.
    CliRunResult result = cliRunFrames(options.frames, options.maxCycles, {beforeSlice, &slice});
    g_debugPrintSink = nullptr;
    g_thumbBreakpointPassed = nullptr;
    // The status from the run state can still be replaced by 1 if the WAV file or the screenshot
    // fails. Such a failure then hides, for example, a breakpoint status.
    status = cliExitCode(result);
    // The run ends here: save memory the program changed goes to its file.
    saveFlush();
    if (audio) {
      // This last drain picks up the sound of the final slice, which no later beforeSlice will
      // take. The file is finished only if nothing has failed so far.
      sound.drain();
      hwSoundSetCapture(false);
      if (!sound.failed && !sound.wav.finish(&sound.error)) sound.failed = true;
      if (sound.failed) {
        std::fprintf(stderr, "varnel-cli: %s\n", sound.error.c_str());
        status = CLI_EXIT_FAILURE;
      }
    }
    if (screenshot) {
      std::string error;
      if (!pngWriteFrame(screenshot, frameBuffer, SCREEN_WIDTH, SCREEN_HEIGHT, &error)) {
        std::fprintf(stderr, "varnel-cli: %s\n", error.c_str());
        status = CLI_EXIT_FAILURE;
      }
    }
    // The field order is fixed: begin, bios, registers, peeks, messages, exit value, watchpoint,
    // end. jsonMessages depends on the object already being open.
    if (options.json) {
      cliJsonBegin(stdout, result);
      cliJsonBios(stdout);
      cliJsonRegisters(stdout);
      cliJsonPeeks(stdout, options.peeks);
      jsonMessages(stdout);
      if (result.state == EMU_EXIT) std::printf(",\"exit_value\":%u", result.exitValue);
      cliJsonWatchHit(stdout, result);
      cliJsonEnd(stdout);
    } else {
      printText(result, options.peeks);
    }
  }
  // Reached on every path after cliLogStartup, including a failed load or a bad breakpoint.
  logShutdown();
  return status;
}
