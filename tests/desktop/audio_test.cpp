// Options > Audio Options and the sound device on the offscreen platform, where the
// program always runs silently.
#include "app/desktop/audio.h"
#include "app/desktop/settings.h"
#include "app/desktop/shell.h"
#include "app/desktop/startup.h"
#include "core/emu.h"
#include "core/hw_sound.h"
#include "core/log.h"
#include "core/profile.h"
#include "core/sched.h"
#include "tests/desktop/desktop_fixture.h"

#include <QAction>
#include <QMenu>
#include <QSettings>

namespace {
// Starts the shell in the hardware profile, where the audio options are live, and restores
// afterwards the globals its commands change.
class DesktopAudioOptions : public DesktopTest {
protected:
  void SetUp() override {
    // options_ is what the shell is started with, as the restarts below show, so it is set before
    // the base SetUp.
    options_.machine = "hardware";
    DesktopTest::SetUp();
  }
  // The log is open before the start-up, which reports the missing device.
  void prepareSettings() override { logStartup(); }
  void TearDown() override {
    DesktopTest::TearDown();
    logShutdown();
    machineSetProfile(MACHINE_CLASSIC);
    g_hwSoundChannelMask = HW_SOUND_ALL_CHANNELS;
    g_frameCount = 0; // the pacing tests that follow count frames from the start
  }
  // The Audio menu is reached as the parent of its 11 kHz action; if that parent is no QMenu the
  // result is false.
  static bool menuEnabled() {
    auto* menu = qobject_cast<QMenu*>(shellAction(CMD_AUDIO_11KHZ)->parent());
    return menu && menu->menuAction()->isEnabled();
  }
  static bool checked(int command) { return shellAction(command)->isChecked(); }
  // Flushing first puts buffered lines into the file before it is read.
  std::string log() {
    logFlush();
    return readText(scratch_.path() / "Varnel.log");
  }
  static size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // Each search resumes one past the last match, so overlapping occurrences count too.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
      ++n;
    return n;
  }
};

TEST_F(DesktopAudioOptions, LiveInTheHardwareProfileAndGrayedInTheClassicOne) {
  EXPECT_TRUE(menuEnabled());
  // The default rate is 44.1 kHz, with mute off.
  EXPECT_TRUE(checked(CMD_AUDIO_44KHZ));
  EXPECT_FALSE(checked(CMD_AUDIO_11KHZ) || checked(CMD_AUDIO_22KHZ) || checked(CMD_AUDIO_MUTE));
  shellChangeMachine(MACHINE_CLASSIC);
  EXPECT_FALSE(menuEnabled());
  shellChangeMachine(MACHINE_HARDWARE);
  EXPECT_TRUE(menuEnabled());
}

TEST_F(DesktopAudioOptions, WithoutADeviceTheProgramRunsSilentlyAndSaysSoOnce) {
  EXPECT_FALSE(audioPlaying());
  ASSERT_TRUE(shellLoadRom(QString::fromStdString(romPath("tests/hw/sound_tone.bin"))));
  emuStart();
  for (int i = 0; i < 50; ++i)
    shellLoopOnce();
  EXPECT_GT(g_frameCount, 0u);
  // Every way of opening the device again stays silent without another line.
  shellCommand(CMD_AUDIO_22KHZ);
  shellCommand(CMD_AUDIO_MUTE);
  shellCommand(CMD_AUDIO_MUTE);
  shellChangeMachine(MACHINE_CLASSIC);
  shellChangeMachine(MACHINE_HARDWARE);
  EXPECT_FALSE(audioPlaying());
  EXPECT_EQ(count(log(), "No sound: no audio device on the offscreen platform; the program runs silently"), 1u)
      << log();
  // Nothing is captured for a device that is not there.
  std::vector<int16_t> captured;
  hwSoundTakeCapture(&captured);
  EXPECT_TRUE(captured.empty());
}

// Rate and mute are kept in QSettings and read back by each shellStartup.
TEST_F(DesktopAudioOptions, RateAndMuteAreRememberedBetweenRuns) {
  shellCommand(CMD_AUDIO_22KHZ);
  shellCommand(CMD_AUDIO_MUTE);
  EXPECT_TRUE(checked(CMD_AUDIO_22KHZ));
  EXPECT_FALSE(checked(CMD_AUDIO_44KHZ));
  EXPECT_TRUE(checked(CMD_AUDIO_MUTE));
  shellShutdown();
  shellStartup(options_);
  EXPECT_EQ(audioRate(), 22050u);
  EXPECT_TRUE(audioMuted());
  EXPECT_TRUE(checked(CMD_AUDIO_22KHZ));
  EXPECT_TRUE(checked(CMD_AUDIO_MUTE));
  shellCommand(CMD_AUDIO_11KHZ);
  shellCommand(CMD_AUDIO_MUTE);
  shellShutdown();
  shellStartup(options_);
  EXPECT_EQ(audioRate(), 11025u);
  EXPECT_FALSE(audioMuted());
  // A rate the menu does not offer gives the default.
  shellShutdown();
  // The settings are written directly, since the menu cannot pick this rate.
  QSettings("Varnel", "Varnel").setValue("audio/rate", 12345);
  shellStartup(options_);
  EXPECT_EQ(audioRate(), 44100u);
  EXPECT_TRUE(checked(CMD_AUDIO_44KHZ));
}

TEST_F(DesktopAudioOptions, ActiveChannelsLeaveChannelsOutOfTheMix) {
  // The loop takes the channel commands from DSound A to GBC4 as consecutive.
  for (int command = CMD_CHANNEL_DSOUND_A; command <= CMD_CHANNEL_GBC4; ++command)
    EXPECT_TRUE(checked(command)) << command;
  shellCommand(CMD_CHANNEL_DSOUND_A + 1); // DSound B
  shellCommand(CMD_CHANNEL_GBC4);
  // Turning off DSound B and GBC4 clears bits 0x02 and 0x20; turning GBC4 back on below restores
  // 0x20, so DSound B is 0x02.
  EXPECT_EQ(g_hwSoundChannelMask, HW_SOUND_ALL_CHANNELS & ~0x22u);
  EXPECT_FALSE(checked(CMD_CHANNEL_DSOUND_A + 1));
  EXPECT_FALSE(checked(CMD_CHANNEL_GBC4));
  EXPECT_TRUE(checked(CMD_CHANNEL_DSOUND_A));
  shellCommand(CMD_CHANNEL_GBC4);
  EXPECT_EQ(g_hwSoundChannelMask, HW_SOUND_ALL_CHANNELS & ~0x02u);
  EXPECT_TRUE(checked(CMD_CHANNEL_GBC4));
}
} // namespace
