// A gamepad as the key pad sees it: the pad's inputs (buttons, stick and trigger directions),
// the dead zone that turns the analogue axes into held inputs, the bindings of the
// handheld's buttons to pad inputs with their text form for the settings, and the capture
// of a new binding in the key dialog. Plain data and functions, independent of the pad
// library and of Qt, so that the mapping is tested without a pad.
#pragma once
#include "core/keypad.h"

#include <cstdint>
#include <string>

// The pad's inputs, one bit each in a PadInputs mask. The buttons come first, in the
// game-controller layout (the order of SDL's SDL_GameControllerButton); then each analogue
// axis as one or two directions.
enum PadInput : int {
  PAD_A,
  PAD_B,
  PAD_X,
  PAD_Y,
  PAD_BACK,
  PAD_GUIDE,
  PAD_START,
  PAD_LEFT_STICK,
  PAD_RIGHT_STICK,
  PAD_LEFT_SHOULDER,
  PAD_RIGHT_SHOULDER,
  PAD_DPAD_UP,
  PAD_DPAD_DOWN,
  PAD_DPAD_LEFT,
  PAD_DPAD_RIGHT,
  PAD_MISC1,
  PAD_PADDLE1,
  PAD_PADDLE2,
  PAD_PADDLE3,
  PAD_PADDLE4,
  PAD_TOUCHPAD,
  PAD_BUTTON_COUNT,
  PAD_LEFT_STICK_LEFT = PAD_BUTTON_COUNT,
  PAD_LEFT_STICK_RIGHT,
  PAD_LEFT_STICK_UP,
  PAD_LEFT_STICK_DOWN,
  PAD_RIGHT_STICK_LEFT,
  PAD_RIGHT_STICK_RIGHT,
  PAD_RIGHT_STICK_UP,
  PAD_RIGHT_STICK_DOWN,
  PAD_LEFT_TRIGGER,
  PAD_RIGHT_TRIGGER,
  PAD_INPUT_COUNT,
};
using PadInputs = uint32_t;
static_assert(PAD_INPUT_COUNT <= 32, "one bit per input");

constexpr PadInputs padBit(PadInput input) {
  return PadInputs{1} << input;
}

// The analogue axes in the game-controller layout: the sticks from -32768 (left, up) to
// 32767 (right, down), the triggers from 0 (released) to 32767.
enum PadAxis : int {
  PAD_AXIS_LEFT_X,
  PAD_AXIS_LEFT_Y,
  PAD_AXIS_RIGHT_X,
  PAD_AXIS_RIGHT_Y,
  PAD_AXIS_LEFT_TRIGGER,
  PAD_AXIS_RIGHT_TRIGGER,
  PAD_AXIS_COUNT,
};

// What a pad reports at one moment: bit b of buttons for button b (PAD_A to PAD_TOUCHPAD),
// and the axes' positions.
struct PadState {
  uint32_t buttons = 0;
  int16_t axes[PAD_AXIS_COUNT] = {};
};

// The dead zone in percent of a full deflection: a stick direction or a trigger counts as
// held only beyond it, so a stick resting slightly off centre holds nothing.
constexpr int PAD_DEAD_ZONE_DEFAULT = 30;
constexpr int PAD_DEAD_ZONE_MIN = 5;
constexpr int PAD_DEAD_ZONE_MAX = 90;
extern int g_padDeadZone;

// The inputs a state holds with the given dead zone (clamped to its range).
PadInputs padInputsFrom(const PadState& state, int deadZonePercent);

// The pad inputs bound to each handheld button, in the key input register's order (A, B,
// Select, Start, Right, Left, Up, Down, R, L); a button is held while any of its inputs is.
extern PadInputs g_padMap[KEYPAD_BUTTONS];
// The standard mapping: A, B, Back (Select), Start, the d-pad and the left stick for the
// directions, the shoulders for R and L.
extern const PadInputs padDefaultMap[KEYPAD_BUTTONS];
// The handheld's buttons held for these inputs: bit i for button i, as g_padButtons takes it.
uint16_t padHeldButtons(const PadInputs map[KEYPAD_BUTTONS], PadInputs inputs);

// An input's name in the settings, as SDL's mapping strings write it: "a", "dpright",
// "+leftx", "lefttrigger"; and its name for the user: "A", "D-pad Right", "Left stick Right".
const char* padInputName(int input);
const char* padInputLabel(int input);
// A binding in the settings: its inputs' names joined by ",", "" for none.
std::string padBindingText(PadInputs binding);
// Reads that form back (spaces around names allowed); false, leaving *binding alone, for a
// name it does not know.
bool padBindingParse(const std::string& text, PadInputs* binding);
// A binding for the user: "D-pad Right, Left stick Right"; "(none)" for none.
std::string padBindingLabel(PadInputs binding);

// Taking a new binding in the key dialog: an input pressed while the box has focus becomes
// the binding; inputs pressed while one of it is still held join it, so that the d-pad and
// the stick can be given to one button by holding both.
struct PadCapture {
  PadInputs held = 0;  // the inputs held at the last look
  PadInputs taken = 0; // the binding taken so far
};
// Starts a capture with the inputs held now, which do not count until released.
void padCaptureStart(PadCapture* capture, PadInputs held);
// Looks at the inputs held now; true when the binding taken changed (it is capture->taken).
bool padCaptureStep(PadCapture* capture, PadInputs held);
