// File > Save Screenshot...: the offered name and the PNG written.
#include "app/desktop/screenshot.h"
#include "app/desktop/shell.h"
#include "tests/desktop/desktop_fixture.h"
#include "video/framebuffer.h"
#include "video/png.h"

#include <QMessageBox>

namespace fs = std::filesystem;

namespace {
QString g_offered;
QString g_answer;
QString fakeSaveDialog(QWidget*, const QString& start, const QString&) {
  g_offered = start;
  return g_answer;
}

class DesktopScreenshot : public DesktopTest {
protected:
  void SetUp() override {
    DesktopTest::SetUp();
    saved_ = g_shellSaveFileDialog;
    g_shellSaveFileDialog = fakeSaveDialog;
    g_offered.clear();
    g_answer.clear();
  }
  void TearDown() override {
    g_shellSaveFileDialog = saved_;
    DesktopTest::TearDown();
  }
  QString (*saved_)(QWidget*, const QString&, const QString&) = nullptr;
};

TEST_F(DesktopScreenshot, OffersRomNameNBesideTheRom) {
  const fs::path dir = scratch_.path();
  EXPECT_EQ(screenshotDefaultPath((dir / "game.gba").string()), (dir / "game-1.png").string());
  writeFile(dir / "game-1.png", {1});
  writeFile(dir / "game-2.png", {1});
  EXPECT_EQ(screenshotDefaultPath((dir / "game.gba").string()), (dir / "game-3.png").string());
  EXPECT_EQ(screenshotDefaultPath(""), "varnel-1.png");
}

TEST_F(DesktopScreenshot, WritesThePictureAsPng) {
  const fs::path rom = scratch_.path() / "game.gba";
  writeFile(rom, {0, 0, 0, 0});
  g_romFileName = rom.string();
  for (int i = 0; i < SCREEN_WIDTH * SCREEN_HEIGHT; ++i)
    frameBuffer[i] = static_cast<uint16_t>(i * 7 & 0x7FFF);
  // Cancelled: nothing written.
  shellCommand(CMD_SAVE_SCREENSHOT);
  EXPECT_EQ(g_offered.toStdString(), (scratch_.path() / "game-1.png").string());
  EXPECT_FALSE(fs::exists(scratch_.path() / "game-1.png"));

  g_answer = QString::fromStdString((scratch_.path() / "shot").string()); // ".png" is added
  shellCommand(CMD_SAVE_SCREENSHOT);
  std::vector<uint16_t> pixels;
  int w = 0, h = 0;
  std::string error;
  ASSERT_TRUE(pngReadFrame((scratch_.path() / "shot.png").string(), &pixels, &w, &h, &error)) << error;
  ASSERT_EQ(w, SCREEN_WIDTH);
  ASSERT_EQ(h, SCREEN_HEIGHT);
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), frameBuffer));
  EXPECT_TRUE(g_shownBoxes.empty());

  // A folder that does not exist: a box names the file and the reason.
  g_answer = QString::fromStdString((scratch_.path() / "no" / "such.png").string());
  shellCommand(CMD_SAVE_SCREENSHOT);
  ASSERT_EQ(g_shownBoxes.size(), 1u);
  EXPECT_EQ(g_shownBoxes[0].caption, "Save Screenshot");
  EXPECT_TRUE(g_shownBoxes[0].details.contains("such.png")) << g_shownBoxes[0].details.toStdString();
}
} // namespace
