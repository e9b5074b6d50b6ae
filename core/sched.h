// The scanline scheduler: turns executed cycles into display timing, the display
// interrupts, line rendering and the once-per-frame work at the start of V-Blank.
#pragma once
#include <cstddef>
#include <cstdint>

// A line is 2192 cycles: 960 from its start to the start of its H-Blank, then 1232 to the
// start of the next line. 228 lines make a frame, the first 160 of them visible.
constexpr int32_t SCHED_VISIBLE_CYCLES = 960;
constexpr int32_t SCHED_HBLANK_CYCLES = 1232;
constexpr int32_t SCHED_LINE_CYCLES = SCHED_VISIBLE_CYCLES + SCHED_HBLANK_CYCLES;
constexpr uint32_t SCHED_LINES = 228;
constexpr uint32_t SCHED_VISIBLE_LINES = 160;
constexpr int32_t SCHED_FRAME_CYCLES = SCHED_LINE_CYCLES * static_cast<int32_t>(SCHED_LINES);
// One frame-rate stamp is taken every this many frames; the rate covers four stamps.
constexpr uint32_t SCHED_FPS_INTERVAL = 64;
constexpr uint32_t SCHED_FPS_RING = 128;
constexpr uint32_t SCHED_FPS_FRAMES = 4 * SCHED_FPS_INTERVAL;

// Cycles left until the next scanline event.
extern int32_t g_lineCountdown;
// Budget of the next interpreter pass: the cycles until the next scanline event.
extern int32_t g_cycleBudget;
// The "Enable Video" switch: lines are rendered and frames presented only while it is set.
extern uint32_t g_videoEnabled;
// Frames begun (starts of V-Blank) since program start; never reset.
extern uint32_t g_frameCount;
// Millisecond stamps, one every SCHED_FPS_INTERVAL frames, in a ring.
extern uint32_t g_fpsTicks[SCHED_FPS_RING];
// The rate the title shows last, in frames per second; 0 before the first.
extern double g_fpsRate;
// Every cycle handed to schedAdvance since program start; never reset.
extern uint64_t g_totalCycles;

// Takes the cycles of one interpreter pass (EMU_LEAVE_FLAG already removed), runs at most
// one scanline event and sets the next budget.
void schedAdvance(int32_t cycles);
// One scanline event: the start of an H-Blank or of a new line.
void lineEvent();
void schedSyncBudget();
// The window title for frames (256 unless fewer have passed since the measurement began)
// that took elapsedMs milliseconds; returns the rate.
double schedFormatFpsTitle(char* out, size_t size, uint32_t elapsedMs, uint32_t frames = SCHED_FPS_FRAMES);
// Begins a new measurement at the next V-Blank: the first rates then cover the frames
// since it, so that time the machine spent without running frames does not count.
void schedRestartFrameRate();
