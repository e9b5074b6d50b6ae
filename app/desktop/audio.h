// The desktop program's sound: the audio device (Qt Multimedia's QAudioSink, written to
// from the loop), Options > "Audio Options" (11, 22 or 44 kHz and Mute, remembered in the
// settings; Active Channels) and the counts printed with the pacer's. Sound plays in the hardware profile
// only; the classic machine is silent and its menu stays grayed. Without an audio device
// (a headless box, the offscreen platform) the program runs silently and says so once in
// the log.
#pragma once
#include "app/desktop/audiostream.h"

// The output rates of the menu's items 11kHz, 22kHz and 44kHz.
constexpr uint32_t AUDIO_RATES[3] = {11025, 22050, 44100};

// Reads the settings and opens the device when the profile has sound. After the menu
// exists and the machine profile is chosen.
void audioStartup();
// Closes the device (the counts stay for printing).
void audioShutdown();
// The machine profile changed: opens or closes the device and updates the menu.
void audioProfileChanged();
// One turn of the loop, after the slice: moves the new sound to the device (paced) or drops
// it, and gives the pacer its rate adjustment.
void audioAfterSlice(bool paced);
// The loop was held (events took long, a menu is open, the machine rests): the device
// running dry meanwhile is no underrun.
void audioLoopHeld();
// The menu's commands: a rate item, Mute, or an item of Active Channels (which leaves a
// channel out of what is heard, for this run).
void audioCommand(int command);
// Enables Options > Audio Options in the hardware profile and sets its check marks.
void audioUpdateMenu();

// The current output rate (one of AUDIO_RATES), Mute, and whether a device plays now.
uint32_t audioRate();
bool audioMuted();
bool audioPlaying();
const AudioStream& audioStream();
// With VARNEL_PACER_STATS: one line with the underruns and the latency on standard error.
void audioPrintStats();
