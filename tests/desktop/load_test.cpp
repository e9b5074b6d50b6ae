// Open Rom Image, the command line's ROM and a dropped file: one load sequence.
#include "app/desktop/shell.h"
#include "app/desktop/startup.h"
#include "core/builtin.h"
#include "core/emu.h"
#include "core/log.h"
#include "core/memsystem.h"
#include "debugger/symbols.h"
#include "tests/desktop/desktop_fixture.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDropEvent>
#include <QMainWindow>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>

namespace fs = std::filesystem;

namespace {
class DesktopLoad : public DesktopTest {
protected:
  void SetUp() override {
    DesktopTest::SetUp();
    logStartup();
    // Something to lose: a cartridge marker, a breakpoint and a running machine.
    memRanges[8][0] = 0xA5;
    bpWrite8(0x08000000, 1);
    emuStart();
  }
  void TearDown() override {
    logShutdown();
    DesktopTest::TearDown();
  }
  // Chooses path in the (fake) open dialog.
  void open(const fs::path& path) {
    g_nextDialogFile = QString::fromStdString(path.string());
    shellCommand(CMD_OPEN_ROM);
  }
  std::string log() {
    logFlush();
    return readText(scratch_.path() / "Varnel.log");
  }
  void expectErrorBox(const std::string& nameInDetails) {
    ASSERT_EQ(g_shownBoxes.size(), 1u);
    EXPECT_EQ(g_shownBoxes[0].caption, "Load Error");
    EXPECT_EQ(g_shownBoxes[0].text, "Error Reading File.");
    EXPECT_EQ(g_shownBoxes[0].icon, QMessageBox::Warning);
    EXPECT_NE(g_shownBoxes[0].details.toStdString().find(nameInDetails), std::string::npos)
        << g_shownBoxes[0].details.toStdString();
  }
  // The machine after any load: reset (idle), no breakpoints.
  void expectReset() {
    EXPECT_EQ(g_emuState, EMU_IDLE);
    EXPECT_EQ(bpRead8(0x08000000), 0);
  }
  static bool romHoldsPattern(uint32_t from, uint32_t count) {
    for (uint32_t i = from; i < from + count; ++i)
      if (memRanges[8][i] != static_cast<uint8_t>(i & 1 ? (i >> 1) >> 8 : i >> 1)) return false;
    return true;
  }
};

TEST_F(DesktopLoad, GoodFileLoadsAndStopsEmulation) {
  const fs::path rom = scratch_.path() / "game.gba";
  writeFile(rom, {1, 2, 3, 4, 5});
  open(rom);
  EXPECT_TRUE(g_shownBoxes.empty());
  EXPECT_EQ(g_romFileName, rom.string());
  EXPECT_EQ(memRanges[8][0], 1);
  EXPECT_EQ(memRanges[8][4], 5);
  EXPECT_TRUE(romHoldsPattern(5, 1000));
  expectReset();
  EXPECT_NE(log().find("Loaded ROM file, '" + rom.string() + "'\n"), std::string::npos);
  // The dialog: the three filters in order, starting from the previous choice.
  EXPECT_EQ(g_dialogFilters,
            "Gameboy Advance Rom (*.gba *.agb *.bin);;Gameboy Advance ELF File (*.elf);;All Files (*.*)");
  open(rom);
  EXPECT_EQ(g_dialogStartPath.toStdString(), rom.string());
}

TEST_F(DesktopLoad, EmptyFileLoadsAsPatternOnly) {
  const fs::path rom = scratch_.path() / "empty.gba";
  writeFile(rom, {});
  open(rom);
  EXPECT_TRUE(g_shownBoxes.empty());
  EXPECT_TRUE(romHoldsPattern(0, 4096));
  expectReset();
}

TEST_F(DesktopLoad, MissingFileReportsAndResetsKeepingTheCartridge) {
  const fs::path rom = scratch_.path() / "missing.gba";
  open(rom);
  expectErrorBox("missing.gba");
  EXPECT_EQ(memRanges[8][0], 0xA5);
  expectReset();
  EXPECT_NE(log().find("Loaded ROM file, '" + rom.string() + "'\n"), std::string::npos);
}

TEST_F(DesktopLoad, DirectoryAndFifoFailAtOnce) {
  const fs::path dir = scratch_.path() / "folder.gba";
  fs::create_directory(dir);
  open(dir);
  expectErrorBox("folder.gba");
  expectReset();

  g_shownBoxes.clear();
  const fs::path fifo = scratch_.path() / "pipe.gba";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  open(fifo); // must not block
  expectErrorBox("pipe.gba");
}

TEST_F(DesktopLoad, OversizedFileFailsLeavingThePattern) {
  const fs::path rom = scratch_.path() / "huge.gba";
  writeFile(rom, {});
  fs::resize_file(rom, MEM_ROM_SIZE + 1ull);
  open(rom);
  expectErrorBox("huge.gba");
  EXPECT_TRUE(romHoldsPattern(0, 4096));
  expectReset();
}

TEST_F(DesktopLoad, CancelChangesNothing) {
  const std::string before = log();
  g_nextDialogFile.clear();
  shellCommand(CMD_OPEN_ROM);
  EXPECT_EQ(g_dialogCalls, 1);
  EXPECT_TRUE(g_shownBoxes.empty());
  EXPECT_EQ(log(), before);
  EXPECT_EQ(g_emuState, EMU_RUN);
  EXPECT_EQ(bpRead8(0x08000000), 1);
  EXPECT_EQ(memRanges[8][0], 0xA5);
}

TEST_F(DesktopLoad, DroppedFileLoads) {
  const fs::path rom = scratch_.path() / "dropped.gba";
  writeFile(rom, {7, 7, 7});
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(rom.string()))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(g_hWnd, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(g_hWnd, &drop);
  serveEvents();
  EXPECT_EQ(memRanges[8][0], 7);
  EXPECT_EQ(g_romFileName, rom.string());
  expectReset();
}

TEST_F(DesktopLoad, DragWithoutLocalFileIsRefused) {
  QMimeData mime;
  mime.setText("not a file");
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  enter.setAccepted(false);
  QCoreApplication::sendEvent(g_hWnd, &enter);
  EXPECT_FALSE(enter.isAccepted());
}

// The command line's ROM goes through the same sequence and then runs.
class DesktopStartupRom : public DesktopTest {
protected:
  void SetUp() override {
    writeFile(scratch_.path() / "start.gba", {9, 8, 7});
    options_.rom = (scratch_.path() / "start.gba").string();
    options_.scale = 2;
    options_.unthrottled = true;
    DesktopTest::SetUp();
  }
};

TEST_F(DesktopStartupRom, LoadsRunsAndAppliesOptions) {
  EXPECT_EQ(memRanges[8][0], 9);
  EXPECT_EQ(g_romFileName, options_.rom);
  EXPECT_EQ(g_emuState, EMU_RUN);
  EXPECT_EQ(clientSize(), QSize(480, 320));
  EXPECT_EQ(g_limitFrameRate, 0);
  EXPECT_FALSE(shellAction(CMD_LIMIT_FRAME_RATE)->isChecked());
}

class DesktopStartupBadRom : public DesktopTest {
protected:
  void SetUp() override {
    options_.rom = "no-such-file.gba";
    testing::internal::CaptureStderr();
    DesktopTest::SetUp();
    stderr_ = testing::internal::GetCapturedStderr();
  }
  std::string stderr_;
};

TEST_F(DesktopStartupBadRom, ReportsAndStaysIdle) {
  // On standard error too, with the file and the reason.
  EXPECT_NE(stderr_.find("varnel: cannot open ROM file 'no-such-file.gba': No such file or directory\n"),
            std::string::npos)
      << stderr_;
  ASSERT_EQ(g_shownBoxes.size(), 1u);
  EXPECT_EQ(g_shownBoxes[0].caption, "Load Error");
  EXPECT_EQ(g_emuState, EMU_IDLE);
}
} // namespace

namespace {
// A BIOS named on the command line stays through resets and loads.
class DesktopStartupBios : public DesktopTest {
protected:
  void SetUp() override {
    writeFile(scratch_.path() / "open.bios", {0x12, 0x34, 0x56, 0x78});
    writeFile(scratch_.path() / "gba.rom", {0xEE, 0xEE, 0xEE, 0xEE});
    options_.bios = (scratch_.path() / "open.bios").string();
    DesktopTest::SetUp();
  }
};

TEST_F(DesktopStartupBios, SurvivesResetAndLoad) {
  EXPECT_EQ(memRanges[0][0], 0x12);
  shellCommand(CMD_RESET);
  EXPECT_EQ(memRanges[0][0], 0x12);
  writeFile(scratch_.path() / "game.gba", {1});
  g_nextDialogFile = QString::fromStdString((scratch_.path() / "game.gba").string());
  shellCommand(CMD_OPEN_ROM);
  EXPECT_EQ(memRanges[0][3], 0x78);
  EXPECT_TRUE(g_shownBoxes.empty());
}
} // namespace

namespace {
// Without a ROM the program starts the built-in demo cartridge, running.
class DesktopStartupDemo : public DesktopTest {
protected:
  void SetUp() override {
    options_.demo = true;
    DesktopTest::SetUp();
  }
};

TEST_F(DesktopStartupDemo, LoadsTheDemoAndRunsIt) {
  EXPECT_TRUE(g_shownBoxes.empty());
  EXPECT_EQ(g_emuState, EMU_RUN);
  std::span<const uint8_t> demo = builtinDemoRom();
  ASSERT_GT(demo.size(), 0u);
  EXPECT_EQ(std::memcmp(memRanges[8], demo.data(), demo.size()), 0);
  EXPECT_EQ(bpRead8(0x08000000), 0);
  EXPECT_EQ(memBiosSource(), MEM_BIOS_BUILTIN);
}
} // namespace

// An ELF file through Open: its segments and symbols come, whatever its name; a damaged one
// shows the box with the file and the reason, and nothing of it stays.
TEST_F(DesktopLoad, ElfFilesLoadByTheirContent) {
  const std::vector<uint8_t> elf = [] {
    std::ifstream in(romPath("tests/elf_program.elf"), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }();
  const fs::path program = scratch_.path() / "program.gba";
  writeFile(program, elf);
  open(program);
  EXPECT_TRUE(g_shownBoxes.empty());
  EXPECT_EQ(memRead32(0x03000000), 1u) << "the work RAM segment";
  EXPECT_EQ(memRead32(0x08000000), 0xE59FD01Cu) << "the cartridge segment";
  ASSERT_NE(symbolFind("thumb_sum"), nullptr);
  expectReset();

  std::vector<uint8_t> bad = elf;
  bad[4] = 2; // 64-bit
  const fs::path damaged = scratch_.path() / "damaged.elf";
  writeFile(damaged, bad);
  open(damaged);
  expectErrorBox("damaged.elf': it is no 32-bit ELF file");
  EXPECT_EQ(memRead32(0x03000000), 0u);
  EXPECT_EQ(symbolCount(), 0u);
  EXPECT_TRUE(romHoldsPattern(0, 256));
}
