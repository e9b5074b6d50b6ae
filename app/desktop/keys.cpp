#include "app/desktop/keys.h"

#include <cstdio>
#include <cstring>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

std::array<bool, 256> g_keysDown{};

namespace {
struct KeyCodePair {
  int qtKey;
  uint8_t code;
};

// Keys outside the printable range, and the printable keys whose code differs from their
// character: the punctuation keys (the codes of a US layout's keys, shifted or not) and
// the shifted digits, which belong to their digit keys.
constexpr KeyCodePair keyCodePairs[] = {
    {Qt::Key_Backspace, 0x08},  {Qt::Key_Tab, 0x09},         {Qt::Key_Backtab, 0x09},
    {Qt::Key_Return, 0x0D},     {Qt::Key_Enter, 0x0D},       {Qt::Key_Shift, 0x10},
    {Qt::Key_Control, 0x11},    {Qt::Key_Alt, 0x12},         {Qt::Key_Pause, 0x13},
    {Qt::Key_CapsLock, 0x14},   {Qt::Key_Escape, 0x1B},      {Qt::Key_PageUp, 0x21},
    {Qt::Key_PageDown, 0x22},   {Qt::Key_End, 0x23},         {Qt::Key_Home, 0x24},
    {Qt::Key_Left, 0x25},       {Qt::Key_Up, 0x26},          {Qt::Key_Right, 0x27},
    {Qt::Key_Down, 0x28},       {Qt::Key_Print, 0x2C},       {Qt::Key_Insert, 0x2D},
    {Qt::Key_Delete, 0x2E},     {Qt::Key_Meta, 0x5B},        {Qt::Key_Menu, 0x5D},
    {Qt::Key_NumLock, 0x90},    {Qt::Key_ScrollLock, 0x91},  {Qt::Key_Semicolon, 0xBA},
    {Qt::Key_Colon, 0xBA},      {Qt::Key_Equal, 0xBB},       {Qt::Key_Plus, 0xBB},
    {Qt::Key_Comma, 0xBC},      {Qt::Key_Less, 0xBC},        {Qt::Key_Minus, 0xBD},
    {Qt::Key_Underscore, 0xBD}, {Qt::Key_Period, 0xBE},      {Qt::Key_Greater, 0xBE},
    {Qt::Key_Slash, 0xBF},      {Qt::Key_Question, 0xBF},    {Qt::Key_QuoteLeft, 0xC0},
    {Qt::Key_AsciiTilde, 0xC0}, {Qt::Key_BracketLeft, 0xDB}, {Qt::Key_BraceLeft, 0xDB},
    {Qt::Key_Backslash, 0xDC},  {Qt::Key_Bar, 0xDC},         {Qt::Key_BracketRight, 0xDD},
    {Qt::Key_BraceRight, 0xDD}, {Qt::Key_Apostrophe, 0xDE},  {Qt::Key_QuoteDbl, 0xDE},
    {Qt::Key_Exclam, 0x31},     {Qt::Key_At, 0x32},          {Qt::Key_NumberSign, 0x33},
    {Qt::Key_Dollar, 0x34},     {Qt::Key_Percent, 0x35},     {Qt::Key_AsciiCircum, 0x36},
    {Qt::Key_Ampersand, 0x37},  {Qt::Key_Asterisk, 0x38},    {Qt::Key_ParenLeft, 0x39},
    {Qt::Key_ParenRight, 0x30},
};

// The numeric keypad has codes of its own: 0x60-0x69 for its digits, then * + - . /.
uint32_t keypadCode(int qtKey) {
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return 0x60 + static_cast<uint32_t>(qtKey - Qt::Key_0);
  switch (qtKey) {
  case Qt::Key_Asterisk: return 0x6A;
  case Qt::Key_Plus: return 0x6B;
  case Qt::Key_Minus: return 0x6D;
  case Qt::Key_Period: return 0x6E;
  case Qt::Key_Slash: return 0x6F;
  default: return 0;
  }
}

struct KeyNameTable {
  char text[128][16];
};

constexpr KeyNameTable makeKeyNameTable() {
  KeyNameTable t{};
  constexpr char hex[] = "0123456789ABCDEF";
  for (int code = 0; code < 128; ++code) {
    char name[8] = "?";
    auto set = [&name](const char* s) {
      int i = 0;
      for (; s[i]; ++i)
        name[i] = s[i];
      name[i] = 0;
    };
    if (code == 0x10) set("SHIFT");
    if (code == 0x11) set("CTRL");
    if (code == 0x20) set("SPACE");
    if (code == 0x25) set("LEFT");
    if (code == 0x26) set("UP");
    if (code == 0x27) set("RIGHT");
    if (code == 0x28) set("DOWN");
    if ((code >= 0x30 && code <= 0x39) || (code >= 0x41 && code <= 0x5A)) {
      name[0] = static_cast<char>(code);
      name[1] = 0;
    }
    if (code >= 0x70 && code <= 0x77) {
      name[0] = 'F';
      name[1] = static_cast<char>('1' + code - 0x70);
      name[2] = 0;
    }
    char* out = t.text[code];
    int n = 0;
    out[n++] = hex[code >> 4];
    out[n++] = hex[code & 15];
    out[n++] = ' ';
    out[n++] = '(';
    for (int i = 0; name[i]; ++i)
      out[n++] = name[i];
    out[n++] = ')';
    out[n] = 0;
  }
  return t;
}

constexpr KeyNameTable keyNameTable = makeKeyNameTable();

constexpr std::array<const char*, 128> makeKeyNames() {
  std::array<const char*, 128> a{};
  for (int i = 0; i < 128; ++i)
    a[i] = keyNameTable.text[i];
  return a;
}

// Keys typed into a text field (a viewer's address box, any line edit) are meant for the
// field, not for the game.
bool textInputHasFocus() {
  QWidget* w = QApplication::focusWidget();
  // A window that takes typed text itself (the memory viewer while editing) says so.
  if (w && w->property("varnelTextInput").toBool()) return true;
  if (auto* box = qobject_cast<QComboBox*>(w)) return box->isEditable();
  return w && (qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
               qobject_cast<QAbstractSpinBox*>(w));
}

// Sees every key event of the program before its widget does (including the shortcut
// probe that precedes a shortcut key, so that a key bound to a menu command still counts
// as held), except presses that go into a text field, and releases all keys when the
// program loses the keyboard. Releases always count, wherever the focus has moved.
class KeyWatcher : public QObject {
public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride: {
      if (textInputHasFocus()) break;
      uint32_t code = keyVirtualCode(static_cast<QKeyEvent*>(event));
      if (code) g_keysDown[code] = true;
      break;
    }
    case QEvent::KeyRelease: {
      auto* key = static_cast<QKeyEvent*>(event);
      uint32_t code = keyVirtualCode(key);
      if (code && !key->isAutoRepeat()) g_keysDown[code] = false;
      break;
    }
    case QEvent::ApplicationDeactivate: keysReleaseAll(); break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
  }
};

KeyWatcher* g_keyWatcher = nullptr;
} // namespace

const std::array<const char*, 128> keyNames = makeKeyNames();

uint32_t keyVirtualCodeOf(int qtKey, bool keypad) {
  if (keypad) {
    if (uint32_t code = keypadCode(qtKey)) return code;
  }
  if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) ||
      qtKey == Qt::Key_Space)
    return static_cast<uint32_t>(qtKey);
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return 0x70 + static_cast<uint32_t>(qtKey - Qt::Key_F1);
  for (const KeyCodePair& p : keyCodePairs)
    if (p.qtKey == qtKey) return p.code;
  return 0;
}

uint32_t keyVirtualCode(const QKeyEvent* event) {
  return keyVirtualCodeOf(event->key(), event->modifiers() & Qt::KeypadModifier);
}

void keysReleaseAll() {
  g_keysDown.fill(false);
}

void keysInstallWatcher() {
  if (g_keyWatcher || !qApp) return;
  g_keyWatcher = new KeyWatcher;
  qApp->installEventFilter(g_keyWatcher);
  // Key releases that happen while another program has the keyboard never arrive.
  QObject::connect(qApp, &QGuiApplication::applicationStateChanged, g_keyWatcher, [](Qt::ApplicationState s) {
    if (s != Qt::ApplicationActive) keysReleaseAll();
  });
}

void keysRemoveWatcher() {
  delete g_keyWatcher;
  g_keyWatcher = nullptr;
  keysReleaseAll();
}

std::string keyQtName(uint32_t code) {
  int qtKey = 0;
  Qt::KeyboardModifiers mods = Qt::NoModifier;
  if ((code >= 0x30 && code <= 0x39) || (code >= 0x41 && code <= 0x5A) || code == 0x20) {
    qtKey = static_cast<int>(code);
  } else if (code >= 0x70 && code <= 0x87) {
    qtKey = Qt::Key_F1 + static_cast<int>(code - 0x70);
  } else if (code >= 0x60 && code <= 0x6F) {
    static constexpr int keypadKeys[16] = {Qt::Key_0,     Qt::Key_1,    Qt::Key_2, Qt::Key_3,     Qt::Key_4,
                                           Qt::Key_5,     Qt::Key_6,    Qt::Key_7, Qt::Key_8,     Qt::Key_9,
                                           Qt::Key_Asterisk, Qt::Key_Plus, 0,      Qt::Key_Minus, Qt::Key_Period,
                                           Qt::Key_Slash};
    qtKey = keypadKeys[code - 0x60];
    mods = Qt::KeypadModifier;
  } else {
    // The first key of a code is its unshifted one.
    for (const KeyCodePair& p : keyCodePairs)
      if (p.code == code) {
        qtKey = p.qtKey;
        break;
      }
  }
  if (!qtKey) return "";
  return QKeySequence(QKeyCombination(mods, static_cast<Qt::Key>(qtKey))).toString(QKeySequence::NativeText).toStdString();
}

std::string keyNameText(uint32_t code) {
  if (code < 0x80 && std::strstr(keyNames[code], "(?)") == nullptr) return keyNames[code];
  const std::string name = keyQtName(code);
  char text[24];
  std::snprintf(text, sizeof text, code < 0x80 ? "%02X" : "%x", code);
  return std::string(text) + " (" + (name.empty() ? "?" : name) + ")";
}
