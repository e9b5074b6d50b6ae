// Paint time of the debugger windows at 1024x768 with every row filled, as a view refresh
// asks for once a frame. "repaint" cases include the window system's side (the controls and
// the copy to the screen); "render" cases time the window's own drawing alone.
#include "app/desktop/shell.h"
#include "app/desktop/startup.h"
#include "app/desktop/viewers_gfx.h"
#include "core/memsystem.h"
#include "debugger/mem_view.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QWidget>

namespace {

constexpr int BENCH_WIDTH = 1024, BENCH_HEIGHT = 768;

struct Viewer {
  int command;
  QWidget** handle;
};
constexpr Viewer DISASSEMBLER{CMD_DISASSEMBLER, &g_hDisasmDlg};
constexpr Viewer MEMORY_VIEWER{CMD_MEMORY_VIEWER, &g_hMemoryDlg};
constexpr Viewer PALETTE_VIEWER{CMD_PALETTE_VIEWER, &g_hPaletteDlg};
constexpr Viewer TILE_VIEWER{CMD_TILE_VIEWER, &g_hTileDlg};
constexpr Viewer MAP_VIEWER{CMD_MAP_VIEWER, &g_hMapDlg};
constexpr Viewer OAM_VIEWER{CMD_OAM_VIEWER, &g_hOamDlg};
constexpr Viewer IO_VIEWER{CMD_IO_VIEWER, &g_hIoDlg};

// Opens the viewer at the benchmark size over memory that fills every row with text.
QWidget* openViewer(const Viewer& v) {
  romFillPattern(); // every cartridge word decodes to some instruction
  for (uint32_t i = 0; i < 512; ++i)
    memWrite16(0x05000000 + 2 * i, static_cast<uint16_t>(i * 97));
  // Tiles, a 512 x 512 text map and sprites all over the screen for the graphics viewers.
  for (uint32_t i = 0; i < 0x18000; i += 2)
    memWrite16(0x06000000 + i, static_cast<uint16_t>(i * 2654435761u >> 7));
  memWrite16(0x04000000, 0x0100);
  memWrite16(0x04000008, 0xC000 | 8 << 8);
  for (uint32_t i = 0; i < 1024; i += 2)
    memWrite16(0x07000000 + i, static_cast<uint16_t>(i * 40503u));
  shellCommand(v.command);
  QWidget* w = *v.handle;
  w->resize(BENCH_WIDTH, BENCH_HEIGHT);
  // The graphics viewers redraw from memory at every view refresh, then paint.
  viewerRefresh(w);
  memViewGo("0x08000000");
  QCoreApplication::processEvents();
  return w;
}

void repaintViewer(benchmark::State& state, Viewer v) {
  QWidget* w = openViewer(v);
  for (auto _ : state) {
    viewerRefresh(w);
    w->repaint();
  }
  shellCommand(v.command);
}

void renderViewer(benchmark::State& state, Viewer v) {
  QWidget* w = openViewer(v);
  QImage target(BENCH_WIDTH, BENCH_HEIGHT, QImage::Format_RGB32);
  for (auto _ : state)
    w->render(&target, QPoint(), QRegion(), QWidget::RenderFlags());
  shellCommand(v.command);
}

BENCHMARK_CAPTURE(repaintViewer, Disassembler, DISASSEMBLER)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(repaintViewer, MemoryViewer, MEMORY_VIEWER)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(repaintViewer, PaletteViewer, PALETTE_VIEWER)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(repaintViewer, TileViewer, TILE_VIEWER)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(repaintViewer, MapViewer, MAP_VIEWER)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(repaintViewer, OamViewer, OAM_VIEWER)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(repaintViewer, IoViewer, IO_VIEWER)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderViewer, Disassembler, DISASSEMBLER)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderViewer, MemoryViewer, MEMORY_VIEWER)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderViewer, PaletteViewer, PALETTE_VIEWER)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  // Headless unless a platform is named.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  QApplication app(argc, argv);
  shellStartup(DesktopOptions());
  benchmark::RunSpecifiedBenchmarks();
  shellShutdown();
  benchmark::Shutdown();
  return 0;
}
