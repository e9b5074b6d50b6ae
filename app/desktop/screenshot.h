// File > Save Screenshot...: the current picture as a 240x160 PNG.
#pragma once
#include <string>

// The name offered: ROMNAME-N.png beside the ROM, with the first N from 1 whose file does not
// exist yet; "varnel-N.png" in the current folder when no ROM file is loaded (the demo).
std::string screenshotDefaultPath(const std::string& romPath);
// Writes the picture the display shows; false with the file and the reason in *error.
bool screenshotSave(const std::string& path, std::string* error);
