// The desktop tests' entry: a QApplication exists while the tests run, but not when the
// tests are only listed, so that listing them needs no display.
#include <gtest/gtest.h>

#include <memory>

#include <QApplication>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::unique_ptr<QApplication> app;
  if (!GTEST_FLAG_GET(list_tests)) {
    app = std::make_unique<QApplication>(argc, argv);
    app->setQuitOnLastWindowClosed(false);
  }
  return RUN_ALL_TESTS();
}
