#include "core/keypad.h"
#include "platform/platform.h"

// F, D, S, A for the four face buttons, the arrows for the pad, R and E for the shoulders.
uint32_t g_keyMap[KEYPAD_BUTTONS] = {0x46, 0x44, 0x53, 0x41, 0x27, 0x25, 0x26, 0x28, 0x52, 0x45};

uint16_t g_padButtons = 0;

const char* const keypadButtonNames[KEYPAD_BUTTONS] = {"A",    "B",  "SELECT", "START", "RIGHT",
                                                       "LEFT", "UP", "DOWN",   "R",     "L"};

uint16_t readKeypad() {
  uint16_t value = 0;
  for (int i = 0; i < KEYPAD_BUTTONS; ++i)
    if (!platKeyDown(g_keyMap[i])) value |= static_cast<uint16_t>(1u << i);
  return static_cast<uint16_t>(value & ~g_padButtons & 0x03FF);
}
