// A 16-bit stereo PCM WAV file written as a stream: the samples go to a temporary file in
// the same folder, and finish() fixes the header and renames it onto the name asked for,
// so that a failed or interrupted run never leaves a half-written file under that name.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/hostfile.h"

class WavWriter {
public:
  WavWriter() = default;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  ~WavWriter(); // a writer not finished removes its temporary file

  // Creates the temporary file. False with *error naming the file and the reason.
  bool open(const std::string& path, uint32_t rate, std::string* error);
  // Appends interleaved left, right frames.
  bool write(const std::vector<int16_t>& samples, std::string* error);
  // Writes the header and renames the file into place.
  bool finish(std::string* error);

private:
  bool fail(const std::string& what, std::string* error);
  void discard();
  std::string path_;
  AtomicOutput out_; // the temporary file, put in place by finish
  FILE* file_ = nullptr;
  uint32_t rate_ = 0;
  uint64_t dataBytes_ = 0;
};
