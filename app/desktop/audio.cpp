#include "app/desktop/audio.h"
#include "app/desktop/settings.h"
#include "app/desktop/shell.h"
#include "core/hw_sound.h"
#include "core/log.h"
#include "core/profile.h"
#include "core/sched.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <QAction>
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QMenu>

namespace {
constexpr const char* SETTINGS_RATE_KEY = "audio/rate";
constexpr const char* SETTINGS_MUTE_KEY = "audio/mute";
constexpr uint32_t BYTES_PER_FRAME = 4; // 16-bit stereo

uint32_t g_rate = AUDIO_RATES[2];
bool g_muted = false;
bool g_silentLogged = false; // "no audio device" is said once a run
AudioStream g_stream;
std::unique_ptr<QAudioSink> g_sink;
QIODevice* g_device = nullptr; // the sink's, valid while it plays
std::vector<int16_t> g_captured;
std::vector<int16_t> g_out;
uint64_t g_deviceUnderruns = 0;
uint64_t g_underrunsSeen = 0;
bool g_loopHeld = false; // the device's own reports of running dry during paced play

int64_t nowUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void logSilent(const char* reason) {
  if (g_silentLogged) return;
  g_silentLogged = true;
  logMessage("No sound: %s; the program runs silently", reason);
}

void closeDevice() {
  if (g_sink) {
    g_sink->disconnect();
    g_sink->stop();
  }
  g_sink.reset();
  g_device = nullptr;
  hwSoundSetCapture(false);
  audioStreamReset(g_stream, 0);
  pacerSetRateAdjust(shellPacer(), 0);
}

// Opens the default output device at the chosen rate when the machine has sound and it is
// not muted. Any failure leaves the program silent, said once in the log.
void openDevice() {
  closeDevice();
  if (g_machineProfile != MACHINE_HARDWARE || g_muted) return;
  // Virtual platforms (tests, CI) never reach for a sound server.
  const QString platform = QGuiApplication::platformName();
  if (platform == "offscreen" || platform == "minimal") {
    logSilent(("no audio device on the " + platform.toStdString() + " platform").c_str());
    return;
  }
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull()) {
    logSilent("no audio device");
    return;
  }
  QAudioFormat format;
  format.setSampleRate(static_cast<int>(g_rate));
  format.setChannelCount(2);
  format.setSampleFormat(QAudioFormat::Int16);
  const QByteArray name = device.description().toUtf8();
  if (!device.isFormatSupported(format)) {
    logSilent(("the audio device '" + name.toStdString() + "' cannot play 16-bit stereo at " +
               std::to_string(g_rate) + " Hz")
                  .c_str());
    return;
  }
  auto sink = std::make_unique<QAudioSink>(device, format);
  audioStreamReset(g_stream, g_rate);
  // The device holds at most the stream's largest level; the rest waits in the ring.
  sink->setBufferSize(static_cast<qsizetype>(audioStreamFrames(g_stream, AUDIO_MAX_LEVEL_US) * BYTES_PER_FRAME));
  QIODevice* io = sink->start();
  if (!io || sink->error() != QAudio::NoError) {
    sink->stop();
    audioStreamReset(g_stream, 0);
    logSilent(("the audio device '" + name.toStdString() + "' cannot be opened").c_str());
    return;
  }
  QObject::connect(sink.get(), &QAudioSink::stateChanged, sink.get(), [](QAudio::State state) {
    if (state == QAudio::IdleState && g_sink && g_sink->error() == QAudio::UnderrunError && g_stream.playing)
      ++g_deviceUnderruns;
  });
  g_sink = std::move(sink);
  g_device = io;
  g_out.assign(g_stream.ring.size(), 0);
  hwSoundSetCapture(true);
  logMessage("Sound plays on '%s' at %u Hz", name.constData(), g_rate);
}

QMenu* audioMenu() {
  QAction* first = shellAction(CMD_AUDIO_11KHZ);
  return first ? qobject_cast<QMenu*>(first->parent()) : nullptr;
}
} // namespace

void audioStartup() {
  const int rate = settingsInt(SETTINGS_RATE_KEY, static_cast<int>(AUDIO_RATES[2]), 0, 1 << 20);
  g_rate = AUDIO_RATES[2];
  for (uint32_t r : AUDIO_RATES)
    if (static_cast<uint32_t>(rate) == r) g_rate = r;
  g_muted = settingsBool(SETTINGS_MUTE_KEY, false);
  g_silentLogged = false;
  g_deviceUnderruns = 0;
  g_underrunsSeen = 0;
  g_stream.stats = {};
  openDevice();
  audioUpdateMenu();
}

void audioShutdown() {
  closeDevice();
}

void audioProfileChanged() {
  openDevice();
  audioUpdateMenu();
}

void audioAfterSlice(bool paced) {
  if (!g_sink) return;
  g_captured.clear();
  hwSoundTakeCapture(&g_captured);
  if (g_loopHeld) audioStreamPause(g_stream);
  g_loopHeld = false;
  // What the device holds, as far as it tells: its buffer less what it asks for. The device
  // asks in blocks, so this is at most one block above the truth; it is 0 only when the
  // device has played everything.
  const qsizetype freeBytes = g_sink->bytesFree();
  const qsizetype held = g_sink->bufferSize() - freeBytes;
  const uint32_t deviceFrames = held > 0 ? static_cast<uint32_t>(held / BYTES_PER_FRAME) : 0;
  audioStreamFeed(g_stream, g_captured, paced, nowUs(), deviceFrames);
  // The device takes what it asks for; the rest waits in the ring for the next turn.
  const uint32_t room = freeBytes > 0 ? static_cast<uint32_t>(freeBytes / BYTES_PER_FRAME) : 0;
  const uint32_t n = audioStreamTake(g_stream, g_out.data(), std::min<uint32_t>(room, g_out.size() / 2));
  // Measuring: each underrun on standard error as it happens, with its frame.
  if (g_stream.stats.underruns != g_underrunsSeen) {
    g_underrunsSeen = g_stream.stats.underruns;
    if (std::getenv("VARNEL_PACER_STATS")) std::fprintf(stderr, "varnel: audio underrun at frame %u\n", g_frameCount);
  }
  if (n) g_device->write(reinterpret_cast<const char*>(g_out.data()), static_cast<qint64>(n) * BYTES_PER_FRAME);
  pacerSetRateAdjust(shellPacer(), g_stream.adjustPpm);
}

void audioLoopHeld() {
  g_loopHeld = true;
}

void audioCommand(int command) {
  if (command >= CMD_AUDIO_11KHZ && command <= CMD_AUDIO_44KHZ) {
    const uint32_t rate = AUDIO_RATES[command - CMD_AUDIO_11KHZ];
    settingsSet(SETTINGS_RATE_KEY, static_cast<int>(rate));
    if (rate != g_rate) {
      g_rate = rate;
      openDevice();
    }
  } else if (command >= CMD_CHANNEL_DSOUND_A && command <= CMD_CHANNEL_GBC4) {
    g_hwSoundChannelMask ^= 1u << (command - CMD_CHANNEL_DSOUND_A);
  } else if (command == CMD_AUDIO_MUTE) {
    g_muted = !g_muted;
    settingsSet(SETTINGS_MUTE_KEY, g_muted);
    openDevice();
  }
  audioUpdateMenu();
}

void audioUpdateMenu() {
  if (QMenu* menu = audioMenu()) menu->menuAction()->setEnabled(g_machineProfile == MACHINE_HARDWARE);
  for (int i = 0; i < 3; ++i)
    shellSetChecked(CMD_AUDIO_11KHZ + i, AUDIO_RATES[i] == g_rate);
  shellSetChecked(CMD_AUDIO_MUTE, g_muted);
  for (int command = CMD_CHANNEL_DSOUND_A; command <= CMD_CHANNEL_GBC4; ++command)
    shellSetChecked(command, (g_hwSoundChannelMask >> (command - CMD_CHANNEL_DSOUND_A)) & 1);
}

uint32_t audioRate() {
  return g_rate;
}

bool audioMuted() {
  return g_muted;
}

bool audioPlaying() {
  return g_sink != nullptr;
}

const AudioStream& audioStream() {
  return g_stream;
}

void audioPrintStats() {
  if (!std::getenv("VARNEL_PACER_STATS")) return;
  const AudioStats& s = g_stream.stats;
  if (!s.levels) {
    std::fprintf(stderr, "varnel: audio: no paced sound played\n");
    return;
  }
  std::fprintf(stderr,
               "varnel: audio: %llu underruns (%llu reported by the device), latency mean %.1f ms (min %.1f, max "
               "%.1f), rate adjustment %+.2f%% to %+.2f%%, %llu starts (%llu after the loop was held), %llu frames dropped\n",
               static_cast<unsigned long long>(s.underruns), static_cast<unsigned long long>(g_deviceUnderruns),
               s.levelSum / static_cast<double>(s.levels) / 1000.0, static_cast<double>(s.levelMinUs) / 1000.0,
               static_cast<double>(s.levelMaxUs) / 1000.0, s.adjustMinPpm / 10000.0, s.adjustMaxPpm / 10000.0,
               static_cast<unsigned long long>(s.starts), static_cast<unsigned long long>(s.holds),
               static_cast<unsigned long long>(s.framesDropped));
}
