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

// The display status flags and interrupt enables (DISPSTAT).
constexpr uint16_t DISPSTAT_VBLANK = 0x0001;
constexpr uint16_t DISPSTAT_HBLANK = 0x0002;
constexpr uint16_t DISPSTAT_VCOUNTER = 0x0004;
constexpr uint16_t DISPSTAT_VBLANK_IRQ = 0x0008;
constexpr uint16_t DISPSTAT_HBLANK_IRQ = 0x0010;
constexpr uint16_t DISPSTAT_VCOUNTER_IRQ = 0x0020;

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
// Runs the machine on while its processor waits, one pass and then the scanline event it
// reaches at a time, exactly as the run loop would, but with `pass` standing in for the
// interpreter: it takes a pass's budget and returns the cycles used (as emuRunPass).
// Before each pass `waiting` says whether the wait still holds: the first event that
// ended it (an interrupt taken, a register the loop reads changed) stops the run, and the
// interpreter takes over from exactly that state. Also stops once `limit` cycles have run
// (a slice's bound). Returns the cycles run. Shared by every kind of wait: a proven idle
// loop (core/idle.h) or a halted processor.
int32_t schedRunWaiting(int32_t limit, int32_t (*pass)(int32_t budget), bool (*waiting)());
// One scanline event: the start of an H-Blank or of a new line.
void lineEvent();
void schedSyncBudget();
// The once-per-frame work at the start of V-Blank, shared by both profiles' schedulers:
// the view refresh (while video is enabled), the key pad sample into the key input
// register and the frame count with its frame-rate title.
void schedFrameWork();
// The window title for frames (256 unless fewer have passed since the measurement began)
// that took elapsedMs milliseconds; returns the rate.
double schedFormatFpsTitle(char* out, size_t size, uint32_t elapsedMs, uint32_t frames = SCHED_FPS_FRAMES);
// Begins a new measurement at the next V-Blank: the first rates then cover the frames
// since it, so that time the machine spent without running frames does not count.
void schedRestartFrameRate();
