#include "app/desktop/screenshot.h"
#include "video/framebuffer.h"
#include "video/png.h"

#include <filesystem>
#include <system_error>

std::string screenshotDefaultPath(const std::string& romPath) {
  namespace fs = std::filesystem;
  fs::path folder, stem = "varnel";
  if (!romPath.empty()) {
    const fs::path rom(romPath);
    folder = rom.parent_path();
    if (!rom.stem().empty()) stem = rom.stem();
  }
  for (int n = 1;; ++n) {
    const fs::path candidate = folder / (stem.string() + "-" + std::to_string(n) + ".png");
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(candidate, ec)) || n >= 100000) return candidate.string();
  }
}

bool screenshotSave(const std::string& path, std::string* error) {
  return pngWriteFrame(path, frameBuffer, SCREEN_WIDTH, SCREEN_HEIGHT, error);
}
