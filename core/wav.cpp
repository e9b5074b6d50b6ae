#include "core/wav.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr uint32_t HEADER_BYTES = 44;
// The data chunk's size is a 32-bit field.
constexpr uint64_t MAX_DATA_BYTES = 0xFFFFFFFFull - HEADER_BYTES;

void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, static_cast<uint16_t>(v));
  put16(p + 2, static_cast<uint16_t>(v >> 16));
}
} // namespace

WavWriter::~WavWriter() {
  discard();
}

void WavWriter::discard() {
  out_.abandon();
  file_ = nullptr;
}

bool WavWriter::fail(const std::string& what, std::string* error) {
  if (error) *error = "cannot write \"" + path_ + "\": " + what;
  discard();
  return false;
}

bool WavWriter::open(const std::string& path, uint32_t rate, std::string* error) {
  discard();
  path_ = path;
  rate_ = rate;
  dataBytes_ = 0;
  std::string reason;
  if (!out_.open(path.c_str(), &reason)) return fail(reason, error);
  file_ = out_.stream();
  uint8_t header[HEADER_BYTES] = {};
  if (std::fwrite(header, 1, HEADER_BYTES, file_) != HEADER_BYTES) return fail(std::strerror(errno), error);
  return true;
}

bool WavWriter::write(const std::vector<int16_t>& samples, std::string* error) {
  if (!file_) return fail("not open", error);
  uint64_t bytes = samples.size() * 2;
  if (dataBytes_ + bytes > MAX_DATA_BYTES) return fail("longer than a WAV file can hold", error);
  std::vector<uint8_t> out(bytes);
  for (size_t i = 0; i < samples.size(); ++i)
    put16(&out[2 * i], static_cast<uint16_t>(samples[i]));
  if (bytes && std::fwrite(out.data(), 1, bytes, file_) != bytes) return fail(std::strerror(errno), error);
  dataBytes_ += bytes;
  return true;
}

bool WavWriter::finish(std::string* error) {
  if (!file_) return fail("not open", error);
  uint8_t h[HEADER_BYTES];
  std::memcpy(h, "RIFF", 4);
  put32(h + 4, static_cast<uint32_t>(36 + dataBytes_));
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, 16);
  put16(h + 20, 1); // PCM
  put16(h + 22, 2); // stereo
  put32(h + 24, rate_);
  put32(h + 28, rate_ * 4);
  put16(h + 32, 4);
  put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, static_cast<uint32_t>(dataBytes_));
  if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(h, 1, HEADER_BYTES, file_) != HEADER_BYTES)
    return fail(std::strerror(errno), error);
  file_ = nullptr;
  std::string reason;
  if (!out_.commit(&reason)) return fail(reason, error);
  return true;
}
