// Writing and reading the picture as PNG (screenshots, golden frames).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Writes w x h pixels in the handheld's 15-bit format as an 8-bit RGB PNG. Each 5-bit
// channel c becomes (c << 3) | (c >> 2), so that 0x7FFF is pure white.
// Returns false and sets *error to a sentence naming the file and the reason on failure.
bool pngWriteFrame(const std::string& path, const uint16_t* pixels, int w, int h, std::string* error);

// Reads an 8-bit RGB or RGBA PNG back into 15-bit pixels (the top 5 bits of each channel).
bool pngReadFrame(const std::string& path, std::vector<uint16_t>* pixels, int* w, int* h, std::string* error);
