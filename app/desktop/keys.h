// The host keyboard as the key pad sees it: Qt keys turned into the Windows virtual-key
// codes the key map stores, and the held state of every key, kept from the key events of
// all the program's windows.
#pragma once
#include <array>
#include <cstdint>
#include <string>

class QKeyEvent;

// The virtual-key code of a key event; 0 for a key without one.
uint32_t keyVirtualCode(const QKeyEvent* event);
// The same from a Qt key number (Qt::Key) and whether it came from the numeric keypad.
uint32_t keyVirtualCodeOf(int qtKey, bool keypad);

// Held keys by virtual-key code.
extern std::array<bool, 256> g_keysDown;
// Releases every key (the program lost the keyboard focus).
void keysReleaseAll();
// Watches the key events of the whole program and the focus; installed once on the
// application by the start-up.
void keysInstallWatcher();
void keysRemoveWatcher();

// Names of the virtual-key codes 0x00-0x7F: "46 (F)", "27 (RIGHT)", "78 (?)".
extern const std::array<const char*, 128> keyNames;
// The name shown for an assigned code: keyNames below 0x80 where that table names the key,
// otherwise the code ("%02X" below 0x80, "%x" above) with the key's name as Qt gives it:
// "78 (F9)", "ba (;)"; "?" for a code no key has.
std::string keyNameText(uint32_t code);
// Qt's name of the key with this virtual-key code ("F9", "Num+5", ";"); empty for none.
std::string keyQtName(uint32_t code);
