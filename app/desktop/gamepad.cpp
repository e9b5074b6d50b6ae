#include "app/desktop/gamepad.h"
#include "core/keypad.h"
#include "core/log.h"

#include <algorithm>
#include <vector>

#include <SDL.h>

static_assert(int(SDL_CONTROLLER_BUTTON_MAX) == int(PAD_BUTTON_COUNT), "pad buttons in SDL's order");
static_assert(int(SDL_CONTROLLER_AXIS_MAX) == int(PAD_AXIS_COUNT), "pad axes in SDL's order");

int (*g_gamepadInitSubsystem)(uint32_t flags) = SDL_InitSubSystem;

namespace {
struct OpenPad {
  SDL_GameController* controller;
  SDL_JoystickID id;
  std::string name;
};

bool g_gamepadRunning = false;
// Connected pads, oldest first: the first drives the key pad.
std::vector<OpenPad> g_pads;
PadInputs g_gamepadInputs = 0;
bool g_gamepadPolled = false;
uint32_t g_gamepadLastPoll = 0;

std::string padName(SDL_GameController* controller) {
  const char* name = SDL_GameControllerName(controller);
  return name && *name ? name : "unnamed pad";
}

bool padOpen(SDL_JoystickID id) {
  return std::any_of(g_pads.begin(), g_pads.end(), [id](const OpenPad& p) { return p.id == id; });
}

// Opens the connected pads not open yet, in SDL's device order. Device numbers shift as pads
// go, so a connection event's number is not trusted: the devices are looked over afresh.
void padsTakeNew() {
  const int devices = SDL_NumJoysticks();
  for (int index = 0; index < devices; ++index) {
    if (!SDL_IsGameController(index) || padOpen(SDL_JoystickGetDeviceInstanceID(index))) continue;
    SDL_GameController* controller = SDL_GameControllerOpen(index);
    if (!controller) {
      logMessage("Gamepad %d cannot be opened: %s", index, SDL_GetError());
      continue;
    }
    const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
    if (padOpen(id)) {
      SDL_GameControllerClose(controller);
      continue;
    }
    g_pads.push_back({controller, id, padName(controller)});
    logMessage(g_pads.size() == 1 ? "Gamepad connected: %s; it drives the key pad" : "Gamepad connected: %s",
               g_pads.back().name.c_str());
  }
}

void padRemoved(SDL_JoystickID id) {
  auto it = std::find_if(g_pads.begin(), g_pads.end(), [id](const OpenPad& p) { return p.id == id; });
  if (it == g_pads.end()) return;
  const bool wasDriving = it == g_pads.begin();
  logMessage("Gamepad disconnected: %s", it->name.c_str());
  SDL_GameControllerClose(it->controller);
  g_pads.erase(it);
  if (wasDriving && !g_pads.empty())
    logMessage("Gamepad %s now drives the key pad", g_pads.front().name.c_str());
}

PadInputs readPad(SDL_GameController* controller) {
  PadState state;
  for (int b = 0; b < PAD_BUTTON_COUNT; ++b)
    if (SDL_GameControllerGetButton(controller, static_cast<SDL_GameControllerButton>(b)))
      state.buttons |= 1u << b;
  for (int a = 0; a < PAD_AXIS_COUNT; ++a)
    state.axes[a] = SDL_GameControllerGetAxis(controller, static_cast<SDL_GameControllerAxis>(a));
  return padInputsFrom(state, g_padDeadZone);
}
} // namespace

bool gamepadOpen() {
  if (g_gamepadRunning) return true;
  // The program handles Ctrl+C and SIGTERM itself.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (g_gamepadInitSubsystem(SDL_INIT_GAMECONTROLLER) != 0) {
    logMessage("Gamepads are not available (%s): the keyboard alone drives the key pad", SDL_GetError());
    return false;
  }
  g_gamepadRunning = true;
  g_gamepadPolled = false;
  padsTakeNew();
  gamepadPoll();
  if (g_pads.empty()) logMessage("No gamepad connected: the keyboard drives the key pad until one is");
  return true;
}

void gamepadClose() {
  g_padButtons = 0;
  g_gamepadInputs = 0;
  if (!g_gamepadRunning) return;
  for (const OpenPad& p : g_pads)
    SDL_GameControllerClose(p.controller);
  g_pads.clear();
  // Device events still queued would name pads of this session.
  SDL_FlushEvents(SDL_JOYAXISMOTION, SDL_CONTROLLERSENSORUPDATE);
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  g_gamepadRunning = false;
}

bool gamepadRunning() {
  return g_gamepadRunning;
}

void gamepadPoll() {
  if (!g_gamepadRunning) return;
  // Reads the pads and finds those connected or gone; the news arrives as events. Only the
  // joystick and controller events are taken from SDL's queue, and all of them, so that it
  // never fills.
  SDL_GameControllerUpdate();
  SDL_Event events[32];
  bool added = false;
  int n;
  while ((n = SDL_PeepEvents(events, 32, SDL_GETEVENT, SDL_JOYAXISMOTION, SDL_CONTROLLERSENSORUPDATE)) > 0)
    for (int i = 0; i < n; ++i) {
      if (events[i].type == SDL_CONTROLLERDEVICEADDED)
        added = true;
      else if (events[i].type == SDL_CONTROLLERDEVICEREMOVED)
        padRemoved(events[i].cdevice.which);
    }
  // A pad gone without its event is let go all the same.
  for (size_t i = 0; i < g_pads.size();)
    if (!SDL_GameControllerGetAttached(g_pads[i].controller))
      padRemoved(g_pads[i].id);
    else
      ++i;
  if (added) padsTakeNew();
  g_gamepadInputs = g_pads.empty() ? 0 : readPad(g_pads.front().controller);
}

PadInputs gamepadInputs() {
  return g_gamepadInputs;
}

std::string gamepadName() {
  return g_pads.empty() ? std::string() : g_pads.front().name;
}

int gamepadCount() {
  return static_cast<int>(g_pads.size());
}

void gamepadUpdateKeypad(uint32_t nowMs, bool focused) {
  if (!g_gamepadRunning) return;
  if (g_gamepadPolled && nowMs - g_gamepadLastPoll < GAMEPAD_POLL_MS) return;
  g_gamepadPolled = true;
  g_gamepadLastPoll = nowMs;
  gamepadPoll();
  g_padButtons = focused ? padHeldButtons(g_padMap, g_gamepadInputs) : 0;
}
