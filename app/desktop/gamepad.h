// Gamepads through SDL's game-controller subsystem (no SDL video or audio): the first pad
// connected drives the key pad through the bindings of padmap.h, alongside the keyboard.
// Pads may come and go while the program runs; when the driving pad goes, the next one
// connected takes over. Everything runs on the caller's thread, polled by the frame loop.
#pragma once
#include "app/desktop/padmap.h"

#include <cstdint>
#include <string>

// How often the frame loop looks at the pads, at most.
constexpr uint32_t GAMEPAD_POLL_MS = 4;

// Starts the subsystem and takes the pads already connected. When it cannot start, or no
// pad is connected, one line in the program log says so and the key pad stays with the
// keyboard. Returns whether the subsystem runs.
bool gamepadOpen();
// Starts SDL's subsystem (SDL_InitSubSystem): 0 on success, otherwise negative with
// SDL_GetError telling why. Replaceable for the tests.
extern int (*g_gamepadInitSubsystem)(uint32_t flags);
// Closes the pads and the subsystem; g_padButtons becomes 0.
void gamepadClose();
bool gamepadRunning();

// Takes the pads connected and disconnected since the last look and reads the driving pad.
void gamepadPoll();
// The inputs held on the driving pad at the last look; 0 without a pad.
PadInputs gamepadInputs();
// The driving pad's name; empty without one.
std::string gamepadName();
// How many pads are connected.
int gamepadCount();

// The frame loop's look, at most every GAMEPAD_POLL_MS (by the tick count nowMs): polls and
// sets g_padButtons through g_padMap. While the program does not have the focus the pad
// holds nothing, as the keyboard does.
void gamepadUpdateKeypad(uint32_t nowMs, bool focused);
