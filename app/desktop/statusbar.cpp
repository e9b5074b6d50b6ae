/*
 * Keeps four labels on the main window's status bar in step with the emulator's globals: run
 * state, stop reason, machine profile and frame rate. statusBarCreate builds the labels and resets
 * the remembered values, so the next statusBarUpdate writes every field. Each later update
 * compares the machine's state, profile and rate with what was last shown and sets a label only
 * when that value changed. The stop text is worked out when the state comes to rest, from r15 and
 * CPSR at that moment, and is kept until the machine runs again or statusBarClearStop forgets it.
 */
#include "app/desktop/statusbar.h"
#include "core/cpu.h"
#include "core/profile.h"
#include "core/sched.h"
#include "debugger/bp_list.h"

#include <cstdio>

#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QStatusBar>

namespace {
// Field indexes: 0 run state, 1 stop reason, 2 profile, 3 rate; setField and statusBarText index
// the label array with them.
constexpr int STATUS_FIELDS = 4;
// QPointer so that the bar and labels read as null once Qt has destroyed them, which turns the
// update into a no-op.
QPointer<QStatusBar> g_statusBar;
QPointer<QLabel> g_statusLabels[STATUS_FIELDS];
// Outlives any one bar; statusBarCreate applies it to each new bar.
bool g_statusVisible = true;

// What the bar shows, so that an update changes a label only when its text changes.
EmuState g_shownState = static_cast<EmuState>(-1);
// Set once the reason has been computed; while false, a resting state gets its text computed even
// when the bar already shows a resting state.
bool g_stopTextValid = false;
std::string g_stopText;
uint32_t g_shownProfile = ~0u;
double g_shownRate = -1;

// States in which the machine stands still and a stop reason is shown.
bool resting(EmuState s) {
  return s == EMU_IDLE || s == EMU_BAD_MODE || s == EMU_HALTED;
}

// States in which the machine runs: the rate is shown and the stop text is dropped. A state in
// neither set keeps the previous text.
bool running(EmuState s) {
  return s == EMU_RUN || s == EMU_RUN_CYCLES || s == EMU_TRACE || s == EMU_LOG_TRACE || s == EMU_REGCMP_TRACE;
}

// Writes only into a label that still exists; callers filter out unchanged text, not this
// function.
void setField(int field, const std::string& text) {
  if (QLabel* l = g_statusLabels[field]) l->setText(QString::fromStdString(text));
}
} // namespace

const char* statusRunStateText(EmuState state) {
  switch (state) {
  case EMU_RUN: return "Running";
  case EMU_RUN_CYCLES: return "Stepping";
  case EMU_TRACE:
  case EMU_LOG_TRACE:
  case EMU_REGCMP_TRACE: return "Tracing";
  default: return "Stopped";
  }
}

// The state is checked first (bad mode, halted, any other non-idle state give fixed texts); only
// an idle state looks at the reason. The CPSR_T bit picks the instruction size used to step back
// from r15.
std::string statusStopText(EmuState state, EmuState reason, uint32_t r15, uint32_t cpsr) {
  char text[64];
  const bool thumb = cpsr & CPSR_T;
  if (state == EMU_BAD_MODE) {
    std::snprintf(text, sizeof text, "Invalid mode 0x%02X", cpsr & 0x1F);
    return text;
  }
  if (state == EMU_HALTED) return "Halted";
  if (state != EMU_IDLE) return "";
  switch (reason) {
  case EMU_IDLE: return "";
  // E.g. ARM r15 0x08000008 gives "Breakpoint at 0x08000004"; Thumb r15 0x08000006 gives the same
  // address.
  case EMU_BREAKPOINT:
    // The stop leaves r15 at the breakpoint plus one instruction.
    std::snprintf(text, sizeof text, "Breakpoint at 0x%08X", r15 - (thumb ? 2 : 4));
    return text;
  // E.g. ARM r15 0x08000010 shows 0x08000008; Thumb with even r15 0x08000010 shows 0x0800000C;
  // Thumb with odd r15 0x08000011 shows it unchanged.
  case EMU_UNDEFINED:
    // An undefined instruction leaves r15 where it stands while the instruction runs; a
    // branch to an odd address in Thumb state stops before fetching.
    std::snprintf(text, sizeof text, "Undefined instruction at 0x%08X",
                  thumb ? ((r15 & 1) ? r15 : r15 - 4) : r15 - 8);
    return text;
  case EMU_STOP: return "Stopped by command";
  // The text comes from the last watchpoint hit, as the breakpoint list keeps it.
  case EMU_WATCHPOINT: return bpListWatchStopText(g_watchHit);
  case EMU_RUN_CYCLES: return "Step done";
  // Reasons with no text of their own fall back to the state's name.
  default: return emuStateName(reason);
  }
}

// Until this runs g_statusBar is null and every update returns at once. The labels are children of
// the bar, so Qt deletes them with it.
void statusBarCreate(QMainWindow* window) {
  g_statusBar = window->statusBar();
  g_statusBar->setSizeGripEnabled(false);
  for (int i = 0; i < STATUS_FIELDS; ++i) {
    auto* label = new QLabel(g_statusBar);
    label->setObjectName(QStringLiteral("status%1").arg(i));
    // State and reason from the left, profile and rate on the right.
    if (i < 2)
      g_statusBar->addWidget(label, i);
    else
      g_statusBar->addPermanentWidget(label);
    g_statusLabels[i] = label;
  }
  // Forget what the old labels showed so the update below writes every field into the new ones.
  g_shownState = static_cast<EmuState>(-1);
  g_shownProfile = ~0u;
  g_shownRate = -1;
  g_statusBar->setVisible(g_statusVisible);
  statusBarUpdate();
}

void statusBarUpdate() {
  if (!g_statusBar) return;
  const EmuState state = g_emuState;
  if (state != g_shownState) {
    // The reason is taken when the machine comes to rest, from the registers as the stop
    // left them.
    if (resting(state) && (!resting(g_shownState) || !g_stopTextValid)) {
      g_stopText = statusStopText(state, g_emuStopReason, g_cpuState.r[15], g_cpuState.cpsr);
      g_stopTextValid = true;
    }
    // Running drops the reason; a state that is neither resting nor running keeps it.
    if (running(state)) g_stopText.clear();
    g_shownState = state;
    setField(0, statusRunStateText(state));
    setField(1, g_stopText);
  }
  if (g_machineProfile != g_shownProfile) {
    g_shownProfile = g_machineProfile;
    setField(2, machineProfileName(g_machineProfile));
  }
  // While not running the rate counts as 0, which leaves field 3 empty; e.g. 59.73 reads "59.7
  // fps".
  const double rate = running(state) ? g_fpsRate : 0;
  if (rate != g_shownRate) {
    g_shownRate = rate;
    char text[32] = "";
    if (rate > 0) std::snprintf(text, sizeof text, "%.1f fps", rate);
    setField(3, text);
  }
}

// Resets the stop reason itself and marks the shown state unknown, so the update rewrites fields 0
// and 1 at once; in the idle state the recomputed reason is empty.
void statusBarClearStop() {
  g_emuStopReason = EMU_IDLE;
  g_stopText.clear();
  g_stopTextValid = false;
  g_shownState = static_cast<EmuState>(-1);
  statusBarUpdate();
}

bool statusBarVisible() {
  return g_statusVisible;
}

void statusBarSetVisible(bool visible) {
  g_statusVisible = visible;
  if (g_statusBar) g_statusBar->setVisible(visible);
}

// Uses the bar's size hint, not its current geometry.
int statusBarHeight() {
  if (!g_statusBar || !g_statusVisible) return 0;
  return g_statusBar->sizeHint().height();
}

// Empty for an index outside 0..3 or a label that no longer exists.
std::string statusBarText(int field) {
  if (field < 0 || field >= STATUS_FIELDS || !g_statusLabels[field]) return "";
  return g_statusLabels[field]->text().toStdString();
}
