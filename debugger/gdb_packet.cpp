#include "debugger/gdb_packet.h"

#include "debugger/hex.h"

namespace {
constexpr int hexDigit(char c) {
  return hexDigitValue(c);
}
constexpr char HEX_DIGITS[] = "0123456789abcdef";
} // namespace

void GdbPacketReader::feed(const char* data, size_t size, std::vector<GdbInput>* out) {
  for (size_t i = 0; i < size; ++i) {
    char c = data[i];
    switch (state_) {
    case STATE_IDLE:
      if (c == '$') {
        state_ = STATE_BODY;
        raw_.clear();
        overflow_ = false;
        sum_ = 0;
      } else if (c == '\x03') {
        out->push_back({GDB_INPUT_INTERRUPT, {}});
      } else if (c == '+') {
        out->push_back({GDB_INPUT_ACK, {}});
      } else if (c == '-') {
        out->push_back({GDB_INPUT_NAK, {}});
      }
      break;
    case STATE_BODY:
      if (c == '#') {
        state_ = STATE_CHECKSUM1;
      } else if (c == '$') {
        // The previous packet was cut short: start over with this one.
        raw_.clear();
        overflow_ = false;
        sum_ = 0;
      } else {
        sum_ = uint8_t(sum_ + uint8_t(c));
        if (raw_.size() < GDB_PACKET_SIZE)
          raw_.push_back(c);
        else
          overflow_ = true;
      }
      break;
    case STATE_CHECKSUM1: {
      int d = hexDigit(c);
      givenValid_ = d >= 0;
      given_ = uint8_t(d < 0 ? 0 : d << 4);
      state_ = STATE_CHECKSUM2;
      break;
    }
    case STATE_CHECKSUM2: {
      int d = hexDigit(c);
      givenValid_ = givenValid_ && d >= 0;
      given_ = uint8_t(given_ | (d < 0 ? 0 : d));
      finish(out);
      state_ = STATE_IDLE;
      break;
    }
    }
  }
}

void GdbPacketReader::finish(std::vector<GdbInput>* out) {
  if (!givenValid_ || given_ != sum_) {
    out->push_back({GDB_INPUT_BAD_CHECKSUM, {}});
  } else if (overflow_) {
    out->push_back({GDB_INPUT_OVERSIZE, {}});
  } else {
    GdbInput input{GDB_INPUT_PACKET, {}};
    if (!gdbUnescapeBinary(raw_, &input.body)) input = {GDB_INPUT_MALFORMED, {}};
    out->push_back(std::move(input));
  }
  raw_.clear();
}

uint8_t gdbChecksum(std::string_view data) {
  uint8_t sum = 0;
  for (char c : data)
    sum = uint8_t(sum + uint8_t(c));
  return sum;
}

std::string gdbRunLengthEncode(std::string_view payload) {
  std::string out;
  out.reserve(payload.size());
  size_t i = 0;
  while (i < payload.size()) {
    char c = payload[i];
    size_t run = 1;
    while (i + run < payload.size() && payload[i + run] == c)
      ++run;
    i += run;
    while (run > 0) {
      out.push_back(c);
      --run;
      size_t k = run < 97 ? run : 97;
      if (k == 6 || k == 7) k = 5; // the counts would read as '#' and '$'
      if (k >= 3) {
        out.push_back('*');
        out.push_back(char(k + 29));
        run -= k;
      }
    }
  }
  return out;
}

std::string gdbFramePacket(std::string_view payload, bool runLength) {
  std::string body = runLength ? gdbRunLengthEncode(payload) : std::string(payload);
  uint8_t sum = gdbChecksum(body);
  std::string out;
  out.reserve(body.size() + 4);
  out.push_back('$');
  out += body;
  out.push_back('#');
  out.push_back(HEX_DIGITS[sum >> 4]);
  out.push_back(HEX_DIGITS[sum & 15]);
  return out;
}

std::string gdbEscapeBinary(std::string_view data) {
  std::string out;
  out.reserve(data.size());
  for (char c : data) {
    if (c == '#' || c == '$' || c == '}' || c == '*') {
      out.push_back('}');
      out.push_back(char(c ^ 0x20));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool gdbUnescapeBinary(std::string_view data, std::string* out) {
  out->clear();
  out->reserve(data.size());
  for (size_t i = 0; i < data.size(); ++i) {
    if (data[i] == '}') {
      if (++i == data.size()) return false;
      out->push_back(char(data[i] ^ 0x20));
    } else {
      out->push_back(data[i]);
    }
  }
  return true;
}

std::string gdbToHex(const uint8_t* data, size_t size) {
  std::string out(size * 2, '0');
  for (size_t i = 0; i < size; ++i) {
    out[2 * i] = HEX_DIGITS[data[i] >> 4];
    out[2 * i + 1] = HEX_DIGITS[data[i] & 15];
  }
  return out;
}

bool gdbFromHex(std::string_view hex, std::vector<uint8_t>* out) {
  if (hex.size() % 2) return false;
  out->clear();
  out->reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = hexDigit(hex[i]), lo = hexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(uint8_t(hi << 4 | lo));
  }
  return true;
}

std::string gdbHex32(uint32_t value) {
  uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  return gdbToHex(bytes, 4);
}

bool gdbParseHex32(std::string_view hex, uint32_t* value) {
  std::vector<uint8_t> bytes;
  if (hex.size() != 8 || !gdbFromHex(hex, &bytes)) return false;
  *value = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
  return true;
}

bool gdbParseNumber(std::string_view text, uint32_t* value) {
  if (text.empty()) return false;
  uint64_t v = 0;
  for (char c : text) {
    int d = hexDigit(c);
    if (d < 0) return false;
    v = v << 4 | uint64_t(d);
    if (v > 0xFFFFFFFFu) return false;
  }
  *value = uint32_t(v);
  return true;
}
