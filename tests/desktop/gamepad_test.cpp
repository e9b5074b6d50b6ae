// The key pad from a gamepad: the mapping (dead zone, bindings, their text form, the
// dialog's capture) on tables, and the SDL adapter on SDL's virtual game controllers:
// buttons and axes reaching the key pad, pads connected and disconnected, the key dialog's
// gamepad boxes.
#include "app/desktop/gamepad.h"
#include "app/desktop/keydialog.h"
#include "app/desktop/keys.h"
#include "app/desktop/padmap.h"
#include "app/desktop/settings.h"
#include "app/desktop/shell.h"
#include "app/desktop/startup.h"
#include "core/keypad.h"
#include "core/log.h"
#include "tests/desktop/desktop_fixture.h"

#include <cstdlib>
#include <functional>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTest>

#include <SDL.h>

namespace {
constexpr PadInputs bit(PadInput input) {
  return padBit(input);
}

PadState stateWithAxis(PadAxis axis, int16_t value) {
  PadState s;
  s.axes[axis] = value;
  return s;
}

TEST(DesktopPadMap, DeadZoneTurnsAxesIntoInputs) {
  struct Case {
    PadAxis axis;
    int16_t value;
    int deadZone;
    PadInputs inputs;
  };
  // 30 % of a full deflection is 9830.
  const Case cases[] = {
      {PAD_AXIS_LEFT_X, 0, 30, 0},
      {PAD_AXIS_LEFT_X, 9830, 30, 0},
      {PAD_AXIS_LEFT_X, 9831, 30, bit(PAD_LEFT_STICK_RIGHT)},
      {PAD_AXIS_LEFT_X, -9831, 30, bit(PAD_LEFT_STICK_LEFT)},
      {PAD_AXIS_LEFT_X, -32768, 30, bit(PAD_LEFT_STICK_LEFT)},
      {PAD_AXIS_LEFT_Y, -20000, 30, bit(PAD_LEFT_STICK_UP)},
      {PAD_AXIS_LEFT_Y, 32767, 30, bit(PAD_LEFT_STICK_DOWN)},
      {PAD_AXIS_RIGHT_X, 20000, 30, bit(PAD_RIGHT_STICK_RIGHT)},
      {PAD_AXIS_RIGHT_Y, -20000, 30, bit(PAD_RIGHT_STICK_UP)},
      {PAD_AXIS_LEFT_TRIGGER, 20000, 30, bit(PAD_LEFT_TRIGGER)},
      {PAD_AXIS_RIGHT_TRIGGER, 32767, 30, bit(PAD_RIGHT_TRIGGER)},
      // A trigger has no negative direction.
      {PAD_AXIS_RIGHT_TRIGGER, -32768, 30, 0},
      // A wider zone, and zones out of range held to 5-90 %.
      {PAD_AXIS_LEFT_X, 20000, 70, 0},
      {PAD_AXIS_LEFT_X, 23000, 70, bit(PAD_LEFT_STICK_RIGHT)},
      {PAD_AXIS_LEFT_X, 1000, 0, 0},
      {PAD_AXIS_LEFT_X, 1700, 0, bit(PAD_LEFT_STICK_RIGHT)},
      {PAD_AXIS_LEFT_X, 29490, 100, 0},
      {PAD_AXIS_LEFT_X, 29491, 100, bit(PAD_LEFT_STICK_RIGHT)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(padInputsFrom(stateWithAxis(c.axis, c.value), c.deadZone), c.inputs)
        << c.axis << " " << c.value << " " << c.deadZone;
  // Buttons pass through, bits beyond the last button do not.
  PadState s;
  s.buttons = bit(PAD_A) | bit(PAD_TOUCHPAD) | 0xFFE00000u;
  s.axes[PAD_AXIS_LEFT_Y] = 30000;
  EXPECT_EQ(padInputsFrom(s, 30), bit(PAD_A) | bit(PAD_TOUCHPAD) | bit(PAD_LEFT_STICK_DOWN));
}

TEST(DesktopPadMap, StandardMappingToKeyPadBits) {
  struct Case {
    PadInputs inputs;
    uint16_t held; // bit i: button i (A, B, Select, Start, Right, Left, Up, Down, R, L)
  };
  const Case cases[] = {
      {0, 0},
      {bit(PAD_A), 0x001},
      {bit(PAD_B), 0x002},
      {bit(PAD_BACK), 0x004},
      {bit(PAD_START), 0x008},
      {bit(PAD_DPAD_RIGHT), 0x010},
      {bit(PAD_LEFT_STICK_RIGHT), 0x010},
      {bit(PAD_DPAD_LEFT), 0x020},
      {bit(PAD_LEFT_STICK_LEFT), 0x020},
      {bit(PAD_DPAD_UP) | bit(PAD_LEFT_STICK_UP), 0x040},
      {bit(PAD_LEFT_STICK_DOWN), 0x080},
      {bit(PAD_RIGHT_SHOULDER), 0x100},
      {bit(PAD_LEFT_SHOULDER), 0x200},
      // Inputs the standard mapping leaves free.
      {bit(PAD_X) | bit(PAD_Y) | bit(PAD_GUIDE) | bit(PAD_RIGHT_STICK_LEFT) | bit(PAD_LEFT_TRIGGER), 0},
      // A diagonal and a chord.
      {bit(PAD_LEFT_STICK_UP) | bit(PAD_LEFT_STICK_RIGHT) | bit(PAD_A) | bit(PAD_B), 0x053},
  };
  for (const Case& c : cases)
    EXPECT_EQ(padHeldButtons(padDefaultMap, c.inputs), c.held) << std::hex << c.inputs;
  // One input on two buttons holds both.
  PadInputs map[KEYPAD_BUTTONS] = {};
  map[0] = bit(PAD_X);
  map[8] = bit(PAD_X) | bit(PAD_RIGHT_TRIGGER);
  EXPECT_EQ(padHeldButtons(map, bit(PAD_X)), 0x101);
  EXPECT_EQ(padHeldButtons(map, bit(PAD_RIGHT_TRIGGER)), 0x100);
}

TEST(DesktopPadMap, BindingTextForm) {
  struct Case {
    PadInputs binding;
    const char* text;
    const char* label;
  };
  const Case cases[] = {
      {0, "", "(none)"},
      {bit(PAD_A), "a", "A"},
      {bit(PAD_BACK), "back", "Back"},
      {bit(PAD_DPAD_RIGHT) | bit(PAD_LEFT_STICK_RIGHT), "dpright,+leftx", "D-pad Right, Left stick Right"},
      {bit(PAD_LEFT_STICK_UP), "-lefty", "Left stick Up"},
      {bit(PAD_RIGHT_STICK_DOWN) | bit(PAD_RIGHT_TRIGGER), "+righty,righttrigger",
       "Right stick Down, Right trigger"},
      {bit(PAD_LEFT_SHOULDER) | bit(PAD_TOUCHPAD), "leftshoulder,touchpad", "Left shoulder, Touchpad"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(padBindingText(c.binding), c.text);
    EXPECT_EQ(padBindingLabel(c.binding), c.label);
    PadInputs parsed = 0xDEAD;
    EXPECT_TRUE(padBindingParse(c.text, &parsed)) << c.text;
    EXPECT_EQ(parsed, c.binding) << c.text;
  }
  // Every input's name reads back as that input.
  for (int i = 0; i < PAD_INPUT_COUNT; ++i) {
    PadInputs parsed = 0;
    EXPECT_TRUE(padBindingParse(padInputName(i), &parsed)) << i;
    EXPECT_EQ(parsed, padBit(PadInput(i))) << i;
  }
  PadInputs parsed = 0;
  EXPECT_TRUE(padBindingParse("  start , dpup ", &parsed));
  EXPECT_EQ(parsed, bit(PAD_START) | bit(PAD_DPAD_UP));
  EXPECT_TRUE(padBindingParse("  ", &parsed));
  EXPECT_EQ(parsed, 0u);
  // Damaged text leaves the binding as it was.
  for (const char* bad : {"A", "leftx", "a,", ",a", "a,,b", "a;b", "dpright+leftx", "+leftx ,x,bogus"}) {
    PadInputs kept = bit(PAD_Y);
    EXPECT_FALSE(padBindingParse(bad, &kept)) << bad;
    EXPECT_EQ(kept, bit(PAD_Y)) << bad;
  }
}

TEST(DesktopPadMap, CaptureTakesPressesAndChords) {
  struct Step {
    PadInputs held;
    bool changed;
    PadInputs taken;
  };
  const PadInputs right = bit(PAD_DPAD_RIGHT), stick = bit(PAD_LEFT_STICK_RIGHT), a = bit(PAD_A);
  // The capture starts while A is held: A counts only once pressed again.
  const Step steps[] = {
      {a, false, 0},
      {0, false, 0},
      {right, true, right},                 // a press is the binding
      {right | stick, true, right | stick}, // pressed while it is held: joins it
      {stick, false, right | stick},        // releases change nothing
      {0, false, right | stick},
      {a, true, a}, // after all are released, a new press starts anew
      {a | right, true, a | right},
      {right, false, a | right},
      {right | stick, true, a | right | stick},
  };
  PadCapture capture;
  padCaptureStart(&capture, a);
  for (const Step& s : steps) {
    EXPECT_EQ(padCaptureStep(&capture, s.held), s.changed) << std::hex << s.held;
    EXPECT_EQ(capture.taken, s.taken) << std::hex << s.held;
  }
}

TEST(DesktopPadMap, PadButtonsJoinTheKeys) {
  keysReleaseAll();
  g_padButtons = 0;
  EXPECT_EQ(readKeypad(), 0x03FF);
  g_padButtons = 0x0041; // A and Up on the pad
  EXPECT_EQ(readKeypad(), 0x03BE);
  g_keysDown[g_keyMap[0]] = true; // A on the keyboard too
  g_keysDown[g_keyMap[1]] = true; // and B
  EXPECT_EQ(readKeypad(), 0x03BC);
  g_padButtons = 0xFC00; // bits past the ten buttons never reach the register
  EXPECT_EQ(readKeypad(), 0x03FC);
  g_padButtons = 0;
  keysReleaseAll();
  EXPECT_EQ(readKeypad(), 0x03FF);
}

// The gamepad bindings and the dead zone are kept with the other settings; a damaged entry
// gives that button its standard binding.
using DesktopPadSettings = DesktopTest;

TEST_F(DesktopPadSettings, BindingsComeBackAtTheNextStart) {
  const auto restart = [this](const std::function<void()>& between) {
    shellShutdown();
    serveEvents();
    std::copy(std::begin(padDefaultMap), std::end(padDefaultMap), g_padMap);
    g_padDeadZone = PAD_DEAD_ZONE_DEFAULT;
    between();
    shellStartup(options_);
    serveEvents();
  };
  g_padMap[0] = bit(PAD_X) | bit(PAD_Y);
  g_padMap[4] = 0;
  g_padMap[9] = bit(PAD_LEFT_TRIGGER);
  g_padDeadZone = 45;
  restart([] {});
  EXPECT_EQ(g_padMap[0], bit(PAD_X) | bit(PAD_Y));
  EXPECT_EQ(g_padMap[4], 0u);
  EXPECT_EQ(g_padMap[9], bit(PAD_LEFT_TRIGGER));
  EXPECT_EQ(g_padMap[1], padDefaultMap[1]);
  EXPECT_EQ(g_padDeadZone, 45);

  const QString file = settingsFileName();
  restart([&file] {
    QSettings edit(file, QSettings::IniFormat);
    EXPECT_EQ(edit.value("pad/A").toString(), "x,y");
    EXPECT_EQ(edit.value("pad/Right").toString(), "");
    edit.setValue("pad/A", "x,bogus");
    edit.setValue("pad/deadZone", 500);
    edit.remove("pad/L");
  });
  EXPECT_EQ(g_padMap[0], padDefaultMap[0]);
  EXPECT_EQ(g_padMap[4], 0u);
  EXPECT_EQ(g_padMap[9], padDefaultMap[9]);
  EXPECT_EQ(g_padDeadZone, PAD_DEAD_ZONE_DEFAULT);
}

// A virtual game controller with every button and axis, attached to SDL until detached.
class VirtualPad {
public:
  explicit VirtualPad(const char* name) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
    desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    desc.name = name;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    EXPECT_GE(index, 0) << SDL_GetError();
    joystick_ = SDL_JoystickOpen(index);
    EXPECT_NE(joystick_, nullptr) << SDL_GetError();
    id_ = SDL_JoystickInstanceID(joystick_);
  }
  ~VirtualPad() { detach(); }
  void button(PadInput b, bool down) { SDL_JoystickSetVirtualButton(joystick_, b, down ? 1 : 0); }
  void axis(PadAxis a, int16_t value) { SDL_JoystickSetVirtualAxis(joystick_, a, value); }
  void detach() {
    if (!joystick_) return;
    SDL_JoystickClose(joystick_);
    joystick_ = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
      if (SDL_JoystickGetDeviceInstanceID(i) == id_) SDL_JoystickDetachVirtual(i);
  }

private:
  SDL_Joystick* joystick_ = nullptr;
  SDL_JoystickID id_ = -1;
};

// The program with the gamepad subsystem running, as the desktop program starts it, and its
// log; SDL looks for no real pads (no udev, no HID devices).
class DesktopGamepad : public DesktopTest {
protected:
  void SetUp() override {
    setenv("SDL_JOYSTICK_DISABLE_UDEV", "1", 1);
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
    logStartup();
    DesktopTest::SetUp();
    ASSERT_TRUE(gamepadOpen());
  }
  void TearDown() override {
    gamepadClose();
    DesktopTest::TearDown();
    logShutdown();
  }
  // The frame loop's next look.
  void look(bool focused = true) {
    now_ += GAMEPAD_POLL_MS;
    gamepadUpdateKeypad(now_, focused);
  }
  static std::string log() {
    if (g_logFile) std::fflush(g_logFile);
    return readText("Varnel.log");
  }
  uint32_t now_ = 1000;
};

TEST_F(DesktopGamepad, ButtonsAndAxesReachTheKeyPad) {
  look();
  EXPECT_EQ(gamepadCount(), 0);
  EXPECT_EQ(readKeypad(), 0x03FF);
  EXPECT_NE(log().find("No gamepad connected"), std::string::npos);

  VirtualPad pad("Virtual Pad One");
  look();
  ASSERT_EQ(gamepadCount(), 1);
  EXPECT_EQ(gamepadName(), "Virtual Pad One");
  EXPECT_NE(log().find("Gamepad connected: Virtual Pad One; it drives the key pad"), std::string::npos);

  struct ButtonCase {
    PadInput button;
    uint16_t keypad;
  };
  const ButtonCase buttons[] = {
      {PAD_A, 0x3FE},
      {PAD_B, 0x3FD},
      {PAD_BACK, 0x3FB},
      {PAD_START, 0x3F7},
      {PAD_DPAD_RIGHT, 0x3EF},
      {PAD_DPAD_LEFT, 0x3DF},
      {PAD_DPAD_UP, 0x3BF},
      {PAD_DPAD_DOWN, 0x37F},
      {PAD_RIGHT_SHOULDER, 0x2FF},
      {PAD_LEFT_SHOULDER, 0x1FF},
      {PAD_X, 0x3FF},
      {PAD_GUIDE, 0x3FF},
  };
  for (const ButtonCase& c : buttons) {
    pad.button(c.button, true);
    look();
    EXPECT_EQ(readKeypad(), c.keypad) << c.button;
    pad.button(c.button, false);
    look();
    EXPECT_EQ(readKeypad(), 0x03FF) << c.button;
  }
  struct AxisCase {
    PadAxis axis;
    int16_t value;
    uint16_t keypad;
  };
  const AxisCase axes[] = {
      {PAD_AXIS_LEFT_X, 20000, 0x3EF},  {PAD_AXIS_LEFT_X, -20000, 0x3DF},
      {PAD_AXIS_LEFT_Y, -20000, 0x3BF}, {PAD_AXIS_LEFT_Y, 20000, 0x37F},
      {PAD_AXIS_LEFT_X, 5000, 0x3FF},   {PAD_AXIS_LEFT_Y, -5000, 0x3FF},
      {PAD_AXIS_RIGHT_X, 30000, 0x3FF}, {PAD_AXIS_LEFT_TRIGGER, 30000, 0x3FF},
  };
  for (const AxisCase& c : axes) {
    pad.axis(c.axis, c.value);
    look();
    EXPECT_EQ(readKeypad(), c.keypad) << c.axis << " " << c.value;
    pad.axis(c.axis, 0);
    look();
  }
  EXPECT_EQ(readKeypad(), 0x03FF);

  // The pad and the keyboard together: A on the pad, B on its key.
  pad.button(PAD_A, true);
  look();
  g_keysDown[g_keyMap[1]] = true;
  EXPECT_EQ(readKeypad(), 0x03FC);
  keysReleaseAll();
  // A remapped button, and a wider dead zone.
  g_padMap[0] = bit(PAD_X);
  look();
  EXPECT_EQ(readKeypad(), 0x03FF);
  pad.button(PAD_X, true);
  look();
  EXPECT_EQ(readKeypad(), 0x03FE);
  pad.button(PAD_X, false);
  g_padDeadZone = 70;
  pad.axis(PAD_AXIS_LEFT_X, 20000);
  look();
  EXPECT_EQ(readKeypad(), 0x03FF);
  pad.axis(PAD_AXIS_LEFT_X, 25000);
  look();
  EXPECT_EQ(readKeypad(), 0x03EF);
  // Without the focus the pad holds nothing; with it again, what is held counts.
  look(false);
  EXPECT_EQ(readKeypad(), 0x03FF);
  look(true);
  EXPECT_EQ(readKeypad(), 0x03EF);
  // The frame loop looks again only after GAMEPAD_POLL_MS.
  pad.axis(PAD_AXIS_LEFT_X, 0);
  gamepadUpdateKeypad(now_ + GAMEPAD_POLL_MS - 1, true);
  EXPECT_EQ(readKeypad(), 0x03EF);
  gamepadUpdateKeypad(now_ + GAMEPAD_POLL_MS, true);
  EXPECT_EQ(readKeypad(), 0x03FF);
}

TEST_F(DesktopGamepad, PadsComeAndGoTheNextTakesOver) {
  auto one = std::make_unique<VirtualPad>("Pad One");
  auto two = std::make_unique<VirtualPad>("Pad Two");
  one->button(PAD_A, true);
  two->button(PAD_B, true);
  look();
  ASSERT_EQ(gamepadCount(), 2);
  // Only the first connected drives the key pad.
  EXPECT_EQ(gamepadName(), "Pad One");
  EXPECT_EQ(readKeypad(), 0x03FE);

  // The driving pad goes while its button is held: the button is released, the second
  // pad takes over.
  one->detach();
  look();
  EXPECT_EQ(gamepadCount(), 1);
  EXPECT_EQ(gamepadName(), "Pad Two");
  EXPECT_EQ(readKeypad(), 0x03FD);
  const std::string text = log();
  EXPECT_NE(text.find("Gamepad disconnected: Pad One"), std::string::npos);
  EXPECT_NE(text.find("Gamepad Pad Two now drives the key pad"), std::string::npos);

  // A pad connected now waits behind the driving one.
  auto three = std::make_unique<VirtualPad>("Pad Three");
  three->button(PAD_START, true);
  look();
  EXPECT_EQ(gamepadCount(), 2);
  EXPECT_EQ(readKeypad(), 0x03FD);

  two->detach();
  three->detach();
  look();
  EXPECT_EQ(gamepadCount(), 0);
  EXPECT_EQ(gamepadName(), "");
  EXPECT_EQ(readKeypad(), 0x03FF);

  // Connected again, the first pad drives once more.
  one = std::make_unique<VirtualPad>("Pad One");
  one->button(PAD_DPAD_UP, true);
  look();
  EXPECT_EQ(gamepadName(), "Pad One");
  EXPECT_EQ(readKeypad(), 0x03BF);
  // Closing the subsystem lets go of everything.
  gamepadClose();
  EXPECT_EQ(readKeypad(), 0x03FF);
  EXPECT_FALSE(gamepadRunning());
}

TEST_F(DesktopGamepad, PadsPresentAtStartAndChangesBetweenLooks) {
  // A pad connected before the subsystem starts is taken at once.
  gamepadClose();
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
  {
    VirtualPad early("Early Pad");
    ASSERT_TRUE(gamepadOpen());
    EXPECT_EQ(gamepadName(), "Early Pad");
    // Two pads come and the first goes again before the loop looks: the one that stays is
    // taken, and nothing fails on the way.
    auto a = std::make_unique<VirtualPad>("Pad A");
    auto b = std::make_unique<VirtualPad>("Pad B");
    a->detach();
    look();
    EXPECT_EQ(gamepadCount(), 2);
    EXPECT_EQ(gamepadName(), "Early Pad");
    early.detach();
    look();
    EXPECT_EQ(gamepadName(), "Pad B");
  }
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  const std::string text = log();
  const size_t start = text.find("Gamepad connected: Early Pad; it drives the key pad");
  EXPECT_NE(start, std::string::npos);
  EXPECT_EQ(text.find("No gamepad connected", start), std::string::npos);
  EXPECT_EQ(text.find("cannot be opened"), std::string::npos);
  EXPECT_EQ(text.find("Pad A"), std::string::npos);
}

class DesktopGamepadDialog : public DesktopGamepad {
protected:
  void SetUp() override {
    DesktopGamepad::SetUp();
    pad_ = std::make_unique<VirtualPad>("Dialog Pad");
    dialog_ = keyDialogCreate(g_hWnd);
    dialog_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_));
  }
  void TearDown() override {
    delete dialog_;
    pad_.reset();
    DesktopGamepad::TearDown();
  }
  QLineEdit* padBox(int index) {
    return dialog_->findChild<QLineEdit*>(QStringLiteral("pad%1").arg(KEY_DIALOG_FIRST_BOX + index));
  }
  // Presses (or releases) a pad button and lets the dialog look.
  void press(PadInput b, bool down = true) {
    pad_->button(b, down);
    keyDialogPollPad(dialog_);
  }
  std::unique_ptr<VirtualPad> pad_;
  QDialog* dialog_ = nullptr;
};

TEST_F(DesktopGamepadDialog, GamepadBoxesTakePressedInputs) {
  const char* shown[] = {"A",
                         "B",
                         "Back",
                         "Start",
                         "D-pad Right, Left stick Right",
                         "D-pad Left, Left stick Left",
                         "D-pad Up, Left stick Up",
                         "D-pad Down, Left stick Down",
                         "Right shoulder",
                         "Left shoulder"};
  for (int i = 0; i < KEYPAD_BUTTONS; ++i) {
    ASSERT_NE(padBox(i), nullptr) << i;
    EXPECT_EQ(padBox(i)->text().toStdString(), shown[i]) << i;
  }
  keyDialogPollPad(dialog_);
  EXPECT_EQ(dialog_->findChild<QLabel*>("padStatus")->text(), "Gamepad: Dialog Pad");

  // Without the focus on a gamepad box, presses assign nothing.
  press(PAD_Y);
  press(PAD_Y, false);
  EXPECT_EQ(g_padMap[0], bit(PAD_A));
  // A held when the box gets the focus counts only once pressed again.
  press(PAD_X);
  padBox(0)->setFocus();
  keyDialogPollPad(dialog_);
  press(PAD_Y, false);
  EXPECT_EQ(g_padMap[0], bit(PAD_A));
  press(PAD_X, false);
  press(PAD_Y);
  EXPECT_EQ(g_padMap[0], bit(PAD_Y));
  EXPECT_EQ(padBox(0)->text(), "Y");
  press(PAD_Y, false);
  // Two held together go to one button; typing changes nothing, Delete clears.
  padBox(4)->setFocus();
  keyDialogPollPad(dialog_);
  press(PAD_RIGHT_SHOULDER);
  press(PAD_LEFT_STICK);
  EXPECT_EQ(g_padMap[4], bit(PAD_LEFT_STICK) | bit(PAD_RIGHT_SHOULDER));
  EXPECT_EQ(padBox(4)->text(), "Left stick press, Right shoulder");
  press(PAD_RIGHT_SHOULDER, false);
  press(PAD_LEFT_STICK, false);
  QTest::keyClicks(padBox(4), "x");
  EXPECT_EQ(padBox(4)->text(), "Left stick press, Right shoulder");
  QTest::keyClick(padBox(4), Qt::Key_Delete);
  EXPECT_EQ(g_padMap[4], 0u);
  EXPECT_EQ(padBox(4)->text(), "(none)");
  // A pad button pressed here never reaches the key pad of the game.
  EXPECT_EQ(readKeypad(), 0x03FF);

  // Gamepad Defaults, the dead zone, then Cancel: all as before the dialog.
  g_padMap[9] = 0;
  QTest::mouseClick(dialog_->findChild<QPushButton*>("padDefaults"), Qt::LeftButton);
  EXPECT_EQ(g_padMap[4], padDefaultMap[4]);
  EXPECT_EQ(g_padMap[9], padDefaultMap[9]);
  EXPECT_EQ(padBox(9)->text(), "Left shoulder");
  padBox(4)->setFocus();
  keyDialogPollPad(dialog_);
  press(PAD_Y);
  press(PAD_Y, false);
  EXPECT_EQ(g_padMap[4], bit(PAD_Y));
  dialog_->findChild<QSpinBox*>("deadZone")->setValue(55);
  EXPECT_EQ(g_padDeadZone, 55);
  QTest::mouseClick(dialog_->findChild<QPushButton*>("cancel"), Qt::LeftButton);
  EXPECT_EQ(g_padMap[0], bit(PAD_A));
  EXPECT_EQ(g_padMap[4], padDefaultMap[4]);
  EXPECT_EQ(g_padDeadZone, PAD_DEAD_ZONE_DEFAULT);
}

TEST_F(DesktopGamepadDialog, OkKeepsTheGamepadBindings) {
  padBox(2)->setFocus();
  keyDialogPollPad(dialog_);
  press(PAD_GUIDE);
  QTest::mouseClick(dialog_->findChild<QPushButton*>("ok"), Qt::LeftButton);
  EXPECT_EQ(dialog_->result(), QDialog::Accepted);
  EXPECT_EQ(g_padMap[2], bit(PAD_GUIDE));
  // Disconnected, the dialog says so.
  pad_->detach();
  keyDialogPollPad(dialog_);
  EXPECT_EQ(dialog_->findChild<QLabel*>("padStatus")->text(), "No gamepad connected.");
}
// SDL that cannot start: one log line, and the keyboard plays as before.
class DesktopGamepadUnavailable : public DesktopTest {
protected:
  void SetUp() override {
    logStartup();
    DesktopTest::SetUp();
  }
  void TearDown() override {
    g_gamepadInitSubsystem = SDL_InitSubSystem;
    gamepadClose();
    DesktopTest::TearDown();
    logShutdown();
  }
};

TEST_F(DesktopGamepadUnavailable, KeyboardAloneWithOneLogLine) {
  g_gamepadInitSubsystem = [](uint32_t) { return SDL_SetError("no input devices here"); };
  EXPECT_FALSE(gamepadOpen());
  EXPECT_FALSE(gamepadRunning());
  gamepadUpdateKeypad(1000, true);
  gamepadPoll();
  EXPECT_EQ(gamepadInputs(), 0u);
  EXPECT_EQ(gamepadCount(), 0);
  g_keysDown[g_keyMap[3]] = true;
  EXPECT_EQ(readKeypad(), 0x03F7);
  keysReleaseAll();
  if (g_logFile) std::fflush(g_logFile);
  const std::string text = readText("Varnel.log");
  const std::string line =
      "Gamepads are not available (no input devices here): the keyboard alone drives the key pad";
  EXPECT_NE(text.find(line), std::string::npos);
  EXPECT_EQ(text.find("Gamepad", text.find(line) + line.size()), std::string::npos);
  // The key dialog works without the pad and says why.
  QDialog* dialog = keyDialogCreate(g_hWnd);
  EXPECT_EQ(dialog->findChild<QLabel*>("padStatus")->text(), "Gamepads are not available.");
  keyDialogPollPad(dialog);
  EXPECT_EQ(g_padMap[0], bit(PAD_A));
  delete dialog;
}
} // namespace
