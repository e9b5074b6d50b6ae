// The main window: menu, commands, client size and scale, viewer windows, the loop.
#include "app/desktop/display.h"
#include "app/desktop/keys.h"
#include "app/desktop/pacer.h"
#include "app/desktop/shell.h"
#include "app/desktop/statusbar.h"
#include "core/cpu.h"
#include "core/emu.h"
#include "core/memsystem.h"
#include "core/profile.h"
#include "core/sched.h"
#include "core/version.h"
#include "core/watch.h"
#include "platform/platform.h"
#include "tests/desktop/desktop_fixture.h"
#include "video/hw_render.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <vector>

namespace {
// Writes the menu tree as text, indenting two spaces per level. Separators print as "---".
// Submenus print as "POPUP" plus their text, then recurse one level deeper. Plain items print the
// command number from the action's data, then their text, then " grayed" and " checked" flags. For
// example, Clear sits two levels down (File, then Recent ROMs), so it prints as "    204 Clear
// grayed".
void dumpMenu(const QList<QAction*>& actions, int depth, std::string* out) {
  for (QAction* a : actions) {
    out->append(static_cast<size_t>(depth) * 2, ' ');
    if (a->isSeparator()) {
      out->append("---\n");
      continue;
    }
    // Submenus are tested before plain items because a popup's own action carries no command
    // number, and a popup never gets a check flag.
    if (QMenu* sub = a->menu()) {
      out->append("POPUP " + a->text().toStdString() + (a->isEnabled() ? "" : " grayed") + "\n");
      dumpMenu(sub->actions(), depth + 1, out);
      continue;
    }
    // data().toInt() yields 0 when an action has no data, so such an item would print the same as
    // the "0 &None" save type.
    out->append(std::to_string(a->data().toInt()) + " " + a->text().toStdString() +
                (a->isEnabled() ? "" : " grayed") + (a->isChecked() ? " checked" : "") + "\n");
  }
}

using DesktopShell = DesktopTest;

// The whole tree is compared as one string, so adding, moving, renaming, enabling or checking any
// item breaks this expectation. The tab before F9, F7 and ESC is the shortcut text shown inside
// the menu.
TEST_F(DesktopShell, MenuTreeAfterStartUp) {
  std::string dump;
  dumpMenu(g_hWnd->menuBar()->actions(), 0, &dump);
  EXPECT_EQ(dump, "POPUP &File\n"
                  "  102 &Open Rom Image...\n"
                  "  POPUP Recent ROMs\n"
                  "    204 Clear grayed\n"
                  "  203 Save Screenshot...\n"
                  "  ---\n"
                  "  122 Output to &Video... grayed\n"
                  "  ---\n"
                  "  103 E&xit\n"
                  "POPUP &Emulation\n"
                  "  104 &Start\tF9\n"
                  "  152 Step Into\tF7\n"
                  "  105 S&top\tESC\n"
                  "  106 &Reset\n"
                  "  161 Trace\n"
                  "  162 Log Trace... grayed\n"
                  "  164 Register Compare Trace grayed\n"
                  "  165 Continue RegCmpTrace grayed\n"
                  "  166 Limit Frame Rate checked\n"
                  "POPUP &Debugging\n"
                  "  117 &Disassembler...\n"
                  "  119 M&ap Viewer...\n"
                  "  116 &Memory Viewer...\n"
                  "  118 &OAM Viewer...\n"
                  "  114 &Palette Viewer...\n"
                  "  115 &Tile Viewer...\n"
                  "  209 I/&O Viewer...\n"
                  "  207 &Breakpoints and Watchpoints...\n"
                  "  ---\n"
                  "  208 Debug O&utput...\n"
                  "POPUP O&ptions\n"
                  "  109 &General Options... grayed\n"
                  "  110 E&mulation Options...\n"
                  "  POPUP &Video Options\n"
                  "    123 1x checked\n"
                  "    124 2x\n"
                  "    125 3x\n"
                  "    126 4x\n"
                  "    201 Integer scaling\n"
                  "    202 Fullscreen\tF11\n"
                  "    ---\n"
                  "    127 GDI\n"
                  "    163 GDI w/ software colorswap checked\n"
                  "    128 DirectDraw grayed\n"
                  "    ---\n"
                  "    155 Enable Video checked\n"
                  "    POPUP Visible Layers grayed\n"
                  "      130 BG0 checked\n"
                  "      131 BG1 checked\n"
                  "      132 BG2 checked\n"
                  "      133 BG3 checked\n"
                  "      134 OAM checked\n"
                  "      135 Window 0 checked\n"
                  "      136 Window 1 checked\n"
                  "      137 OBJ Window checked\n"
                  "      138 Color Special Effects checked\n"
                  "  POPUP &Audio Options grayed\n"
                  "    139 11kHz\n"
                  "    140 22kHz\n"
                  "    141 44kHz checked\n"
                  "    ---\n"
                  "    205 Mute\n"
                  "    POPUP Active Channels\n"
                  "      143 DSound A checked\n"
                  "      144 DSound B checked\n"
                  "      145 GBC 1 checked\n"
                  "      146 GBC 2 checked\n"
                  "      147 GBC 3 checked\n"
                  "      148 GBC 4 checked\n"
                  "  113 &Controller Options...\n"
                  "  200 Status Bar checked\n" "  POPUP Save &Type\n" "    7 &Automatic (from the ROM) checked\n" "    1 &SRAM 32 KB\n"
      "    2 &Flash 64 KB\n" "    3 Flash &128 KB\n" "    4 &EEPROM 512 B\n" "    5 EEPROM &8 KB\n" "    0 &None\n"
                  "POPUP &Help\n"
                  "  121 &Contents grayed\n"
                  "  ---\n"
                  "  120 &About\n");
  EXPECT_EQ(g_hWnd->windowTitle(), "Varnel");
  EXPECT_EQ(g_hWnd->pos(), QPoint(100, 100));
  EXPECT_EQ(shellAction(CMD_START)->shortcut(), QKeySequence(Qt::Key_F9));
  EXPECT_EQ(shellAction(CMD_STEP_INTO)->shortcut(), QKeySequence(Qt::Key_F7));
  EXPECT_EQ(shellAction(CMD_STOP)->shortcut(), QKeySequence(Qt::Key_Escape));
  // Only Stop is checked for an application-wide context here. That is what lets Escape stop the
  // machine while a viewer window has focus.
  EXPECT_EQ(shellAction(CMD_STOP)->shortcutContext(), Qt::ApplicationShortcut);
}

// The screen buffer starts zeroed (black) at 1x. Index 240*160-1 = 38399 is its last pixel.
TEST_F(DesktopShell, StartsWithBlackPictureAndGdiwBackend) {
  EXPECT_EQ(displayBackendKind(), 1);
  EXPECT_EQ(clientSize(), QSize(240, 160));
  EXPECT_EQ(scrnwid, 240);
  EXPECT_EQ(scrnhei, 160);
  ASSERT_NE(g_graphics, nullptr);
  const uint16_t* fb = g_graphics->getFrameBuffer();
  EXPECT_EQ(fb[0], 0);
  EXPECT_EQ(fb[240 * 160 - 1], 0);
  EXPECT_EQ(g_emuState, EMU_IDLE);
}

// The cases run in order, and each expected state follows from the one before. For example, Stop
// after Start gives EMU_STOP, and Reset returns to EMU_IDLE.
TEST_F(DesktopShell, RunCommandsReachTheirStates) {
  struct Case {
    int command;
    EmuState state;
  };
  const Case cases[] = {{CMD_START, EMU_RUN},  {CMD_STOP, EMU_STOP},   {CMD_STEP_INTO, EMU_RUN_CYCLES},
                        {CMD_RESET, EMU_IDLE}, {CMD_TRACE, EMU_TRACE}, {CMD_STOP, EMU_STOP}};
  for (const Case& c : cases) {
    // Cleared before every command, so the check after Step Into sees only what that command set.
    g_stepOverBreakpoint = 0;
    shellAction(c.command)->trigger();
    EXPECT_EQ(g_emuState, c.state) << c.command;
    // Step Into asks for exactly one step and sets the step-over-breakpoint flag to 1.
    if (c.command == CMD_STEP_INTO) {
      EXPECT_EQ(g_stepCycles, 1);
      EXPECT_EQ(g_stepOverBreakpoint, 1u);
    }
  }
  // Grayed and unknown numbers do nothing.
  shellCommand(CMD_OUTPUT_VIDEO);
  shellCommand(999);
  shellCommand(-1);
  EXPECT_EQ(g_emuState, EMU_STOP);
}

TEST_F(DesktopShell, ExitEndsTheLoop) {
  EXPECT_FALSE(shellQuitRequested());
  // Exit only records a quit request; the loop sees it on its next pass and returns false.
  shellCommand(CMD_EXIT);
  EXPECT_TRUE(shellQuitRequested());
  EXPECT_FALSE(shellLoopOnce());
}

TEST_F(DesktopShell, ClosingTheMainWindowEndsTheLoop) {
  // Closing the main window sets the same quit request that Exit sets.
  g_hWnd->close();
  EXPECT_TRUE(shellQuitRequested());
}

TEST_F(DesktopShell, LoopRunsSlicesOnlyWhileRunning) {
  ASSERT_TRUE(shellLoadRom(QString::fromStdString(romPath("tests/smoke.bin")))); // spins forever
  // Frame limiting starts checked, so one toggle turns it off and the loop never waits on real
  // time.
  shellCommand(CMD_LIMIT_FRAME_RATE); // no real-time pacing in a test
  uint64_t before = g_totalCycles;
  // The ROM is loaded but not started: the loop returns true without running any cycles.
  EXPECT_TRUE(shellLoopOnce());
  EXPECT_EQ(g_totalCycles, before);
  shellCommand(CMD_START);
  EXPECT_TRUE(shellLoopOnce());
  // A running loop pass executes at least one slice of SLICE_CYCLES.
  EXPECT_GE(g_totalCycles - before, static_cast<uint64_t>(SLICE_CYCLES));
  shellCommand(CMD_STOP);
  // Stop is a request: the next loop pass settles the machine into EMU_IDLE.
  EXPECT_TRUE(shellLoopOnce());
  EXPECT_EQ(g_emuState, EMU_IDLE);
}

// Supplies a fake clock in microseconds, starting at 5,000,000. Each sleep is recorded and
// advances the clock by its length, so the pacer sees exactly the time it asked to wait. The
// static functions take the object through a void* context, the form PacerClock is built from
// below.
struct FakeClock {
  int64_t now = 5000000;
  std::vector<int64_t> sleeps;
  static int64_t nowUs(void* c) { return static_cast<FakeClock*>(c)->now; }
  static void sleepUs(void* c, int64_t us) {
    auto* self = static_cast<FakeClock*>(c);
    self->sleeps.push_back(us);
    self->now += us;
  }
};

// Runs the loop until `frames` more frames have begun.
void runFrames(uint32_t frames) {
  // Counts are unsigned 32-bit and compared with != rather than <. A target that wraps past zero
  // is still reached.
  const uint32_t end = g_frameCount + frames;
  while (g_frameCount != end)
    ASSERT_TRUE(shellLoopOnce());
}

// Emulation takes no fake time, so each sleep is one whole frame period of about 16742 us. Four
// frames give three sleeps, because the first only sets the schedule.
TEST_F(DesktopShell, LoopPacesFramesUnlessTabOrLimitOff) {
  ASSERT_TRUE(shellLoadRom(QString::fromStdString(romPath("tests/smoke.bin"))));
  FakeClock fake;
  shellSetPacerClock(PacerClock{FakeClock::nowUs, FakeClock::sleepUs, &fake});
  shellCommand(CMD_START);
  runFrames(4); // the first sets the schedule, each further one waits a whole frame
  ASSERT_EQ(fake.sleeps.size(), 3u);
  for (int64_t us : fake.sleeps)
    EXPECT_NEAR(us, 16742, 1);

  // Tab held: unpaced while held.
  g_keysDown[VK_TAB_KEY] = true;
  // While Tab is held, three frames pass with no sleeps.
  runFrames(3);
  EXPECT_EQ(fake.sleeps.size(), 3u);
  g_keysDown[VK_TAB_KEY] = false;
  // After Tab is released, the first frame sets the schedule again. Three frames therefore add
  // only two sleeps, taking the total from 3 to 5.
  runFrames(3);
  EXPECT_EQ(fake.sleeps.size(), 5u);

  // With the limit off, no sleeps are added at all.
  shellCommand(CMD_LIMIT_FRAME_RATE);
  runFrames(3);
  EXPECT_EQ(fake.sleeps.size(), 5u);
  // The system clock goes back before the fake one goes out of scope, so later tests do not pace
  // against a dead object.
  shellSetPacerClock(pacerSystemClock());
}

TEST_F(DesktopShell, OpenMenuPausesEmulation) {
  // Menu bar entry 1 is Emulation, according to the dump above.
  QMenu* menu = g_hWnd->menuBar()->actions().at(1)->menu();
  ASSERT_NE(menu, nullptr);
  menu->popup(g_hWnd->mapToGlobal(QPoint(10, 10)));
  serveEvents();
  ASSERT_EQ(QApplication::activePopupWidget(), menu);
  ASSERT_TRUE(shellLoadRom(QString::fromStdString(romPath("tests/smoke.bin"))));
  shellCommand(CMD_LIMIT_FRAME_RATE);
  emuStart();
  const uint64_t before = g_totalCycles;
  // While a popup is open, the loop blocks waiting for an event. A 1 ms timer wakes it so this
  // pass returns.
  QTimer wake; // the paused loop waits for an event: give it one
  wake.start(1);
  EXPECT_TRUE(shellLoopOnce());
  // No cycles run while the menu is open, even though emuStart set the machine running.
  EXPECT_EQ(g_totalCycles, before);
  menu->hide();
  serveEvents();
  EXPECT_TRUE(shellLoopOnce());
  EXPECT_GT(g_totalCycles, before);
}

TEST_F(DesktopShell, ScaleCommandsGiveExactClientSizes) {
  // Scales run from 4x down to 1x, so every step changes the size. Exactly one of the four
  // consecutive scale commands (123 to 126) is checked each time.
  for (int n = 4; n >= 1; --n) {
    shellAction(CMD_SCALE_1X + n - 1)->trigger();
    serveEvents();
    EXPECT_EQ(clientSize(), QSize(240 * n, 160 * n)) << n;
    EXPECT_EQ(scrnwid, 240 * n);
    EXPECT_EQ(scrnhei, 160 * n);
    for (int m = 1; m <= 4; ++m)
      EXPECT_EQ(shellAction(CMD_SCALE_1X + m - 1)->isChecked(), m == n) << n << " " << m;
  }
}

TEST_F(DesktopShell, DraggedSizeClearsScaleMarksAndMinimisingGivesZero) {
  // Any size that is not a whole multiple of 240x160 leaves every scale unchecked. The screen size
  // follows the client area.
  g_hWnd->resize(333, 251);
  serveEvents();
  EXPECT_EQ(scrnwid, clientSize().width());
  EXPECT_EQ(scrnhei, clientSize().height());
  EXPECT_EQ(scrnwid, 333);
  for (int m = 0; m < 4; ++m)
    EXPECT_FALSE(shellAction(CMD_SCALE_1X + m)->isChecked());

  shellCommand(CMD_SCALE_3X);
  serveEvents();
  EXPECT_EQ(clientSize(), QSize(720, 480));
  EXPECT_TRUE(shellAction(CMD_SCALE_3X)->isChecked());
  EXPECT_FALSE(shellAction(CMD_SCALE_1X)->isChecked());

  // Minimising reports a 0x0 screen and removes the 3x mark.
  g_hWnd->setWindowState(Qt::WindowMinimized);
  serveEvents();
  EXPECT_EQ(scrnwid, 0);
  EXPECT_EQ(scrnhei, 0);
  EXPECT_FALSE(shellAction(CMD_SCALE_3X)->isChecked());
  g_hWnd->setWindowState(Qt::WindowNoState);
  serveEvents();
  // Restoring brings back 720x480, and 3x is checked again because the size matches 3x once more.
  EXPECT_EQ(scrnwid, 720);
  EXPECT_EQ(scrnhei, 480);
  EXPECT_TRUE(shellAction(CMD_SCALE_3X)->isChecked());
}

TEST_F(DesktopShell, EnableVideoAndLimitFrameRateToggle) {
  // Video and frame limiting both start on. The command call and the action trigger toggle them
  // the same way.
  shellCommand(CMD_ENABLE_VIDEO);
  EXPECT_EQ(g_videoEnabled, 0u);
  EXPECT_FALSE(shellAction(CMD_ENABLE_VIDEO)->isChecked());
  shellAction(CMD_ENABLE_VIDEO)->trigger();
  EXPECT_EQ(g_videoEnabled, 1u);
  EXPECT_TRUE(shellAction(CMD_ENABLE_VIDEO)->isChecked());

  shellAction(CMD_LIMIT_FRAME_RATE)->trigger();
  EXPECT_EQ(g_limitFrameRate, 0);
  EXPECT_FALSE(shellAction(CMD_LIMIT_FRAME_RATE)->isChecked());
  shellCommand(CMD_LIMIT_FRAME_RATE);
  EXPECT_EQ(g_limitFrameRate, 1);
  EXPECT_TRUE(shellAction(CMD_LIMIT_FRAME_RATE)->isChecked());
}

TEST_F(DesktopShell, VisibleLayersFollowTheProfileAndHideLayers) {
  auto layersEnabled = [] {
    // The Visible Layers submenu is the parent of the layer actions, and its menuAction carries
    // its enabled state.
    auto* menu = qobject_cast<QMenu*>(shellAction(CMD_LAYER_BG0)->parent());
    return menu && menu->menuAction()->isEnabled();
  };
  // One level further up is Video Options, whose aboutToShow signal rechecks whether the layers
  // submenu is enabled.
  auto* videoOptions = qobject_cast<QMenu*>(qobject_cast<QMenu*>(shellAction(CMD_LAYER_BG0)->parent())->parent());
  ASSERT_NE(videoOptions, nullptr);
  EXPECT_FALSE(layersEnabled()); // the classic profile has no layer switches
  const MachineProfile saved = g_machineProfile;
  g_machineProfile = MACHINE_HARDWARE;
  // Changing the profile alone does not regray the menu; showing Video Options does.
  emit videoOptions->aboutToShow();
  EXPECT_TRUE(layersEnabled());
  // Each item toggles its bit of the viewer's mask and its check mark; registers stay.
  const uint16_t dispcnt = ioGet16(IO_DISPCNT);
  for (int command = CMD_LAYER_BG0; command <= CMD_LAYER_EFFECTS; ++command) {
    // Each command owns one mask bit, counted from BG0. For example, Color Special Effects is 138
    // - 130 = 8, giving bit 0x100.
    const uint32_t bit = 1u << (command - CMD_LAYER_BG0);
    shellAction(command)->trigger();
    EXPECT_EQ(g_hwLayerMask & bit, 0u) << command;
    EXPECT_FALSE(shellAction(command)->isChecked()) << command;
    shellAction(command)->trigger();
    EXPECT_EQ(g_hwLayerMask & bit, bit) << command;
    EXPECT_TRUE(shellAction(command)->isChecked()) << command;
  }
  // Layer switches change only the viewer's mask; the display control register keeps its value.
  EXPECT_EQ(ioGet16(IO_DISPCNT), dispcnt);
  g_machineProfile = saved;
  // The profile is restored and the menu refreshed, so later tests find Visible Layers grayed
  // again.
  emit videoOptions->aboutToShow();
  EXPECT_FALSE(layersEnabled());
}

TEST_F(DesktopShell, ViewerCommandsToggleAndCloseBoxClears) {
  struct Viewer {
    int command;
    int32_t* flag;
    QWidget** handle;
    PlatWindow window;
  };
  // Each viewer is described by its command, its open flag, its window handle and its repaint
  // target.
  const Viewer viewers[] = {{CMD_DISASSEMBLER, &g_disasmOpen, &g_hDisasmDlg, PLAT_WINDOW_DISASM},
                            {CMD_MEMORY_VIEWER, &g_memViewerOpen, &g_hMemoryDlg, PLAT_WINDOW_MEMORY},
                            {CMD_PALETTE_VIEWER, &g_paletteOpen, &g_hPaletteDlg, PLAT_WINDOW_PALETTE}};
  for (const Viewer& v : viewers) {
    shellAction(v.command)->trigger();
    ASSERT_EQ(*v.flag, 1);
    ASSERT_NE(*v.handle, nullptr);
    EXPECT_TRUE((*v.handle)->isVisible());
    // Viewers are child windows of the main window, which is why they close with it.
    EXPECT_EQ((*v.handle)->parentWidget(), g_hWnd);
    EXPECT_TRUE(shellAction(v.command)->isChecked());
    // A repaint is requested once with the window open, and again after close when the handle is
    // null.
    platRequestRepaint(v.window);

    shellCommand(v.command);
    EXPECT_EQ(*v.flag, 0);
    EXPECT_EQ(*v.handle, nullptr);
    EXPECT_FALSE(shellAction(v.command)->isChecked());
    platRequestRepaint(v.window);

    // Its own close box clears the flag and the mark just the same.
    shellCommand(v.command);
    ASSERT_EQ(*v.flag, 1);
    (*v.handle)->close();
    serveEvents();
    EXPECT_EQ(*v.flag, 0);
    EXPECT_EQ(*v.handle, nullptr);
    EXPECT_FALSE(shellAction(v.command)->isChecked());
  }
  // Open viewers at shutdown go with the main window.
  shellCommand(CMD_DISASSEMBLER);
  shellCommand(CMD_PALETTE_VIEWER);
}

TEST_F(DesktopShell, AcceleratorsWorkInViewerWindows) {
  shellCommand(CMD_DISASSEMBLER);
  QWidget* viewer = g_hDisasmDlg;
  ASSERT_NE(viewer, nullptr);
  viewer->activateWindow();
  // Some window managers refuse to activate windows; the test is skipped there rather than failed.
  if (!QTest::qWaitForWindowActive(viewer)) GTEST_SKIP() << "this display cannot activate a window";
  // Keys sent to the viewer still reach the main window's Start, Stop and Step Into actions.
  QTest::keyClick(viewer, Qt::Key_F9);
  EXPECT_EQ(g_emuState, EMU_RUN);
  QTest::keyClick(viewer, Qt::Key_Escape);
  EXPECT_EQ(g_emuState, EMU_STOP);
  QTest::keyClick(viewer, Qt::Key_F7);
  EXPECT_EQ(g_emuState, EMU_RUN_CYCLES);

  g_hWnd->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(g_hWnd));
  // The same keys work with the main window's central widget focused.
  QTest::keyClick(g_hWnd->centralWidget(), Qt::Key_Escape);
  EXPECT_EQ(g_emuState, EMU_STOP);
  QTest::keyClick(g_hWnd->centralWidget(), Qt::Key_F9);
  EXPECT_EQ(g_emuState, EMU_RUN);
}

TEST_F(DesktopShell, AboutBox) {
  // The box is expected to be collected in g_shownBoxes rather than shown on screen.
  shellCommand(CMD_ABOUT);
  ASSERT_EQ(g_shownBoxes.size(), 1u);
  EXPECT_EQ(g_shownBoxes[0].caption, "Varnel - Gameboy Advance Emulator");
  const QStringList lines = g_shownBoxes[0].text.split('\n');
  ASSERT_EQ(lines.size(), 2);
  // Only the first line's prefix is fixed; what follows "build 1, " is not checked.
  EXPECT_TRUE(lines[0].startsWith("Varnel WIP build 1, "));
  EXPECT_EQ(lines[1], "Version " VARNEL_VERSION ", for the Linux desktop");
}

// The reported address depends on the reason and the Thumb bit (0x20 in cpsr). For a breakpoint:
// ARM is r15-4 and Thumb r15-2, so 0x08000102 gives 0x08000100. For an undefined instruction: ARM
// is r15-8 and Thumb r15-4, so 0x0800000C gives 0x08000004. Bad mode shows cpsr itself. A reason
// gives text only while the state is idle: a breakpoint reason during EMU_RUN gives "".
TEST(DesktopStatusTexts, StopReasons) {
  struct Case {
    EmuState state, reason;
    uint32_t r15, cpsr;
    const char* text;
  };
  const Case cases[] = {
      {EMU_IDLE, EMU_BREAKPOINT, 0x08000008, 0x1F, "Breakpoint at 0x08000004"},
      {EMU_IDLE, EMU_BREAKPOINT, 0x08000102, 0x3F, "Breakpoint at 0x08000100"},
      {EMU_IDLE, EMU_UNDEFINED, 0x0800000C, 0x1F, "Undefined instruction at 0x08000004"},
      {EMU_IDLE, EMU_UNDEFINED, 0x08000104, 0x3F, "Undefined instruction at 0x08000100"},
      {EMU_BAD_MODE, EMU_IDLE, 0x08000010, 0x15, "Invalid mode 0x15"},
      {EMU_IDLE, EMU_STOP, 0, 0x1F, "Stopped by command"},
      {EMU_IDLE, EMU_RUN_CYCLES, 0, 0x1F, "Step done"},
      {EMU_IDLE, EMU_IDLE, 0, 0x1F, ""},
      {EMU_RUN, EMU_BREAKPOINT, 0x08000008, 0x1F, ""},
      {EMU_IDLE, EMU_WATCHPOINT, 0x0800006A, 0x3F, "Watchpoint: write of 2 bytes at 0x03000004 by 0x08000064"},
  };
  // The watchpoint text comes from g_watchHit, not from r15. It is reset first so no field is left
  // over from earlier tests.
  g_watchHit = {};
  g_watchHit.address = 0x03000004;
  g_watchHit.size = 2;
  g_watchHit.access = WATCH_WRITE;
  g_watchHit.pc = 0x08000064;
  for (const Case& c : cases)
    EXPECT_EQ(statusStopText(c.state, c.reason, c.r15, c.cpsr), c.text) << c.text;
  // EMU_BREAKPOINT, not a running state, maps to "Stopped".
  EXPECT_STREQ(statusRunStateText(EMU_RUN), "Running");
  EXPECT_STREQ(statusRunStateText(EMU_RUN_CYCLES), "Stepping");
  EXPECT_STREQ(statusRunStateText(EMU_LOG_TRACE), "Tracing");
  EXPECT_STREQ(statusRunStateText(EMU_BREAKPOINT), "Stopped");
}

TEST_F(DesktopShell, StatusBarShowsWhyTheMachineStoppedAndHides) {
  EXPECT_EQ(clientSize(), QSize(240, 160));
  // Field 0 holds the run state, field 1 the stop reason and field 2 the profile name.
  EXPECT_EQ(statusBarText(0), "Stopped");
  EXPECT_EQ(statusBarText(2), "classic");
  ASSERT_TRUE(shellLoadRom(QString::fromStdString(romPath("tests/emu_undefined.bin"))));
  shellCommand(CMD_START);
  EXPECT_TRUE(shellLoopOnce());
  // The loop runs at most ten passes waiting for the undefined instruction to idle the machine.
  // The extra pass after it lets the status bar show the result.
  for (int i = 0; i < 10 && g_emuState != EMU_IDLE; ++i)
    EXPECT_TRUE(shellLoopOnce());
  EXPECT_TRUE(shellLoopOnce());
  EXPECT_EQ(statusBarText(0), "Stopped");
  EXPECT_EQ(statusBarText(1), "Undefined instruction at 0x08000004");
  // A reset forgets it.
  shellCommand(CMD_RESET);
  EXPECT_TRUE(shellLoopOnce());
  EXPECT_EQ(statusBarText(1), "");

  // Hiding the bar keeps the picture's size; so does every scale.
  shellCommand(CMD_SCALE_2X);
  serveEvents();
  EXPECT_EQ(clientSize(), QSize(480, 320));
  const int height = g_hWnd->height();
  // Hiding the bar shrinks the window instead of the picture, so the client stays 480x320.
  shellCommand(CMD_STATUS_BAR);
  serveEvents();
  EXPECT_FALSE(shellAction(CMD_STATUS_BAR)->isChecked());
  EXPECT_FALSE(g_hWnd->statusBar()->isVisible());
  EXPECT_EQ(clientSize(), QSize(480, 320));
  EXPECT_LT(g_hWnd->height(), height);
  shellCommand(CMD_STATUS_BAR);
  serveEvents();
  EXPECT_TRUE(g_hWnd->statusBar()->isVisible());
  EXPECT_EQ(clientSize(), QSize(480, 320));
}

TEST_F(DesktopShell, TitleFollowsThePlatformLayer) {
  // platSetTitle sets the main window's title directly.
  platSetTitle("Varnel - 59.7 fps");
  EXPECT_EQ(g_hWnd->windowTitle(), "Varnel - 59.7 fps");
}

TEST_F(DesktopShell, WindowHasAnIcon) {
  EXPECT_FALSE(g_hWnd->windowIcon().isNull());
  // The icon must really render at 32x32, not just exist as an empty object.
  EXPECT_FALSE(g_hWnd->windowIcon().pixmap(32, 32).isNull());
}
} // namespace
