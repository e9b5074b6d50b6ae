// The desktop tests' entry: a QApplication exists while the tests run, but not when the
// tests are only listed, so that listing them needs no display.
#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <unistd.h>

namespace {
// Keeps the OpenGL driver loaded after the application has closed. Unloaded, the memory it
// still holds at exit shows to the leak checker as lost from an unknown module, though it
// is the driver's and not ours.
void pinOpenGlDrivers() {
  std::vector<std::string> paths;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        const char* name = info->dlpi_name;
        if (name && (std::strstr(name, "/dri/") || std::strstr(name, "libGLX_mesa")))
          static_cast<std::vector<std::string>*>(out)->push_back(name);
        return 0;
      },
      &paths);
  for (const std::string& p : paths)
    dlopen(p.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}
} // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::unique_ptr<QApplication> app;
  QString settingsDir;
  if (!GTEST_FLAG_GET(list_tests)) {
    app = std::make_unique<QApplication>(argc, argv);
    app->setQuitOnLastWindowClosed(false);
    // The settings the program stores go to a folder of the test run, never the user's.
    const QString settings = QDir::temp().filePath(QStringLiteral("varnel-desktop-settings-%1").arg(getpid()));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings);
    settingsDir = settings;
  }
  const int status = RUN_ALL_TESTS();
  if (!settingsDir.isEmpty()) QDir(settingsDir).removeRecursively();
  pinOpenGlDrivers();
  return status;
}
