// A started desktop program for each test: main window, back-end, emulator powered on, in
// a scratch directory of its own, with the file dialog and the message boxes replaced.
#pragma once
#include "app/desktop/options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <QSize>
#include <QString>

class QWidget;

struct ShownBox {
  int icon;
  QString caption;
  QString text;
  QString details;
};

// Every box the shell showed, oldest first.
extern std::vector<ShownBox> g_shownBoxes;
// What the next open-file dialog returns (empty: cancelled), and what it was given.
extern QString g_nextDialogFile;
extern QString g_dialogStartPath;
extern QString g_dialogFilters;
extern int g_dialogCalls;

class ScratchDir {
public:
  ScratchDir();
  ~ScratchDir();
  const std::filesystem::path& path() const { return dir_; }

private:
  std::filesystem::path old_;
  std::filesystem::path dir_;
};

std::string romPath(const std::string& relative);
void writeFile(const std::filesystem::path& p, const std::vector<uint8_t>& data);
std::string readText(const std::filesystem::path& p);

class DesktopTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  // Runs before the start-up, with the settings pointed at the scratch folder.
  virtual void prepareSettings() {}
  // Serves the pending window events (as the message loop does) without emulating.
  static void serveEvents();
  // The main window's client area: the size of the display back-end's view.
  static QSize clientSize();

  ScratchDir scratch_;
  DesktopOptions options_;
};
