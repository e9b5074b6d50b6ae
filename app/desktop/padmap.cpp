#include "app/desktop/padmap.h"

#include <algorithm>

int g_padDeadZone = PAD_DEAD_ZONE_DEFAULT;

const PadInputs padDefaultMap[KEYPAD_BUTTONS] = {
    padBit(PAD_A),
    padBit(PAD_B),
    padBit(PAD_BACK),
    padBit(PAD_START),
    padBit(PAD_DPAD_RIGHT) | padBit(PAD_LEFT_STICK_RIGHT),
    padBit(PAD_DPAD_LEFT) | padBit(PAD_LEFT_STICK_LEFT),
    padBit(PAD_DPAD_UP) | padBit(PAD_LEFT_STICK_UP),
    padBit(PAD_DPAD_DOWN) | padBit(PAD_LEFT_STICK_DOWN),
    padBit(PAD_RIGHT_SHOULDER),
    padBit(PAD_LEFT_SHOULDER),
};

PadInputs g_padMap[KEYPAD_BUTTONS] = {
    padDefaultMap[0], padDefaultMap[1], padDefaultMap[2], padDefaultMap[3], padDefaultMap[4],
    padDefaultMap[5], padDefaultMap[6], padDefaultMap[7], padDefaultMap[8], padDefaultMap[9],
};

namespace {
struct PadInputNames {
  const char* name;
  const char* label;
};

constexpr PadInputNames padInputNames[PAD_INPUT_COUNT] = {
    {"a", "A"},
    {"b", "B"},
    {"x", "X"},
    {"y", "Y"},
    {"back", "Back"},
    {"guide", "Guide"},
    {"start", "Start"},
    {"leftstick", "Left stick press"},
    {"rightstick", "Right stick press"},
    {"leftshoulder", "Left shoulder"},
    {"rightshoulder", "Right shoulder"},
    {"dpup", "D-pad Up"},
    {"dpdown", "D-pad Down"},
    {"dpleft", "D-pad Left"},
    {"dpright", "D-pad Right"},
    {"misc1", "Misc"},
    {"paddle1", "Paddle 1"},
    {"paddle2", "Paddle 2"},
    {"paddle3", "Paddle 3"},
    {"paddle4", "Paddle 4"},
    {"touchpad", "Touchpad"},
    {"-leftx", "Left stick Left"},
    {"+leftx", "Left stick Right"},
    {"-lefty", "Left stick Up"},
    {"+lefty", "Left stick Down"},
    {"-rightx", "Right stick Left"},
    {"+rightx", "Right stick Right"},
    {"-righty", "Right stick Up"},
    {"+righty", "Right stick Down"},
    {"lefttrigger", "Left trigger"},
    {"righttrigger", "Right trigger"},
};

// Each stick axis gives two directions, each trigger one.
struct PadAxisInputs {
  PadInput minus; // PAD_INPUT_COUNT for none
  PadInput plus;
};
constexpr PadAxisInputs padAxisInputs[PAD_AXIS_COUNT] = {
    {PAD_LEFT_STICK_LEFT, PAD_LEFT_STICK_RIGHT},   {PAD_LEFT_STICK_UP, PAD_LEFT_STICK_DOWN},
    {PAD_RIGHT_STICK_LEFT, PAD_RIGHT_STICK_RIGHT}, {PAD_RIGHT_STICK_UP, PAD_RIGHT_STICK_DOWN},
    {PAD_INPUT_COUNT, PAD_LEFT_TRIGGER},           {PAD_INPUT_COUNT, PAD_RIGHT_TRIGGER},
};

// The names of a binding's inputs in input order, joined by separator.
std::string joinedNames(PadInputs binding, const char* separator, const char* PadInputNames::*field) {
  std::string text;
  for (int i = 0; i < PAD_INPUT_COUNT; ++i)
    if (binding & padBit(PadInput(i))) {
      if (!text.empty()) text += separator;
      text += padInputNames[i].*field;
    }
  return text;
}

std::string trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}
} // namespace

PadInputs padInputsFrom(const PadState& state, int deadZonePercent) {
  const int zone = std::clamp(deadZonePercent, PAD_DEAD_ZONE_MIN, PAD_DEAD_ZONE_MAX);
  const int threshold = zone * 32767 / 100;
  PadInputs inputs = state.buttons & ((PadInputs{1} << PAD_BUTTON_COUNT) - 1);
  for (int a = 0; a < PAD_AXIS_COUNT; ++a) {
    const int v = state.axes[a];
    if (v > threshold) inputs |= padBit(padAxisInputs[a].plus);
    if (v < -threshold && padAxisInputs[a].minus != PAD_INPUT_COUNT) inputs |= padBit(padAxisInputs[a].minus);
  }
  return inputs;
}

uint16_t padHeldButtons(const PadInputs map[KEYPAD_BUTTONS], PadInputs inputs) {
  uint16_t held = 0;
  for (int i = 0; i < KEYPAD_BUTTONS; ++i)
    if (map[i] & inputs) held |= static_cast<uint16_t>(1u << i);
  return held;
}

const char* padInputName(int input) {
  return input >= 0 && input < PAD_INPUT_COUNT ? padInputNames[input].name : "";
}

const char* padInputLabel(int input) {
  return input >= 0 && input < PAD_INPUT_COUNT ? padInputNames[input].label : "";
}

std::string padBindingText(PadInputs binding) {
  return joinedNames(binding, ",", &PadInputNames::name);
}

bool padBindingParse(const std::string& text, PadInputs* binding) {
  PadInputs parsed = 0;
  if (!trimmed(text).empty()) {
    size_t start = 0;
    for (;;) {
      const size_t end = std::min(text.find(',', start), text.size());
      const std::string name = trimmed(text.substr(start, end - start));
      int found = -1;
      for (int i = 0; i < PAD_INPUT_COUNT && found < 0; ++i)
        if (name == padInputNames[i].name) found = i;
      if (found < 0) return false;
      parsed |= padBit(PadInput(found));
      if (end == text.size()) break;
      start = end + 1;
    }
  }
  *binding = parsed;
  return true;
}

std::string padBindingLabel(PadInputs binding) {
  const std::string text = joinedNames(binding, ", ", &PadInputNames::label);
  return text.empty() ? "(none)" : text;
}

void padCaptureStart(PadCapture* capture, PadInputs held) {
  capture->held = held;
  capture->taken = 0;
}

bool padCaptureStep(PadCapture* capture, PadInputs held) {
  const PadInputs before = capture->held;
  const PadInputs pressed = held & ~before;
  capture->held = held;
  if (!pressed) return false;
  // Joins the binding while a part of it is still held; otherwise starts a new one.
  capture->taken = (capture->taken & before) ? capture->taken | pressed : pressed;
  return true;
}
