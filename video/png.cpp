#include "video/png.h"
#include "core/hostfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <png.h>

namespace {
struct FileCloser {
  FILE* f;
  ~FileCloser() {
    if (f) std::fclose(f);
  }
};

uint8_t expand5(uint16_t c) {
  return static_cast<uint8_t>((c << 3) | (c >> 2));
}
} // namespace

bool pngWriteFrame(const std::string& path, const uint16_t* pixels, int w, int h, std::string* error) {
  // Only a regular file is written, and only whole: a failure leaves no partial picture.
  std::string reason;
  AtomicOutput file;
  if (!file.open(path.c_str(), &reason)) {
    if (error) *error = "cannot write '" + path + "': " + reason;
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    if (error) *error = "cannot write '" + path + "': out of memory";
    return false;
  }
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (error) *error = "cannot write '" + path + "': PNG encoding failed";
    return false;
  }
  png_init_io(png, file.stream());
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint16_t c = pixels[y * w + x];
      row[x * 3 + 0] = expand5(c & 31);
      row[x * 3 + 1] = expand5((c >> 5) & 31);
      row[x * 3 + 2] = expand5((c >> 10) & 31);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Some write errors (a full disk, a network file system) only show when the file closes.
  if (!file.commit(&reason)) {
    if (error) *error = "cannot write '" + path + "': " + reason;
    return false;
  }
  return true;
}

bool pngReadFrame(const std::string& path, std::vector<uint16_t>* pixels, int* w, int* h,
                  std::string* error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  std::string reason;
  FileCloser file{fileOpenRegularStream(path.c_str(), FILE_OPEN_READ, &reason)};
  if (!file.f) {
    if (error) *error = "cannot read '" + path + "': " + reason;
    return false;
  }
  if (!png_image_begin_read_from_stdio(&image, file.f)) {
    if (error) *error = "cannot read '" + path + "': " + image.message;
    return false;
  }
  // Goldens and screenshots are small; refuse anything that would need a huge buffer.
  constexpr png_uint_32 MAX_SIDE = 4096;
  if (image.width > MAX_SIDE || image.height > MAX_SIDE) {
    if (error) *error = "cannot read '" + path + "': image larger than 4096x4096";
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    if (error) *error = "cannot read '" + path + "': " + image.message;
    png_image_free(&image);
    return false;
  }
  *w = static_cast<int>(image.width);
  *h = static_cast<int>(image.height);
  pixels->resize(static_cast<size_t>(*w) * *h);
  for (size_t i = 0; i < pixels->size(); ++i) {
    (*pixels)[i] =
        static_cast<uint16_t>((rgb[i * 3] >> 3) | (rgb[i * 3 + 1] >> 3) << 5 | (rgb[i * 3 + 2] >> 3) << 10);
  }
  return true;
}
