// The key pad: one host key per handheld button, sampled into the key input register.
#pragma once
#include <cstdint>

constexpr int KEYPAD_BUTTONS = 10;

// Host virtual-key codes (Windows numbering) in the bit order of the key input register:
// A, B, Select, Start, Right, Left, Up, Down, R, L.
extern uint32_t g_keyMap[KEYPAD_BUTTONS];

// The buttons' names in the same order: "A", "B", "SELECT", "START", "RIGHT", "LEFT", "UP",
// "DOWN", "R", "L".
extern const char* const keypadButtonNames[KEYPAD_BUTTONS];

// Buttons held on another input device (the desktop's gamepad), bit i for button i in the
// same order; readKeypad counts them as held keys. 0 where nothing sets it.
extern uint16_t g_padButtons;

// The key input register value: bit i is 0 while the key of button i is held (or the button
// on the gamepad), 1 while it is released; bits 10-15 are 0. 0x03FF with nothing held.
uint16_t readKeypad();
