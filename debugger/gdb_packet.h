// The framing of GDB's remote serial protocol: "$body#xx" packets with a two-digit checksum,
// '+'/'-' acknowledgements, the 0x03 interrupt byte, '}' escapes in binary data and
// run-length encoding of replies. Pure functions and a byte-fed reader, no sockets.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Largest packet body the stub accepts, as announced in qSupported (PacketSize, hex).
constexpr size_t GDB_PACKET_SIZE = 0x4000;

enum GdbInputKind {
  GDB_INPUT_PACKET,       // a complete packet with a good checksum; body holds it unescaped
  GDB_INPUT_BAD_CHECKSUM, // a packet whose checksum does not match: answer '-', drop it
  GDB_INPUT_OVERSIZE,     // a packet longer than GDB_PACKET_SIZE with a good checksum
  GDB_INPUT_MALFORMED,    // a packet with a good checksum that cannot be unescaped
  GDB_INPUT_INTERRUPT,    // the 0x03 byte outside a packet
  GDB_INPUT_ACK,          // '+'
  GDB_INPUT_NAK,          // '-': the peer asks for the last reply again
};

struct GdbInput {
  GdbInputKind kind;
  std::string body;
};

// Splits the byte stream from the client into inputs. Bytes outside packets other than
// '+', '-' and 0x03 are ignored; a '$' inside a packet starts a new one.
class GdbPacketReader {
public:
  void feed(const char* data, size_t size, std::vector<GdbInput>* out);
  // Forgets a packet cut short and gives back the memory of a large one.
  void reset() {
    state_ = STATE_IDLE;
    std::string().swap(raw_);
  }

private:
  enum State { STATE_IDLE, STATE_BODY, STATE_CHECKSUM1, STATE_CHECKSUM2 };
  void finish(std::vector<GdbInput>* out);
  State state_ = STATE_IDLE;
  std::string raw_;
  bool overflow_ = false;
  uint8_t sum_ = 0;
  uint8_t given_ = 0;
  bool givenValid_ = true;
};

// Sum of the bytes modulo 256.
uint8_t gdbChecksum(std::string_view data);
// "$" payload "#" checksum. With runLength, runs of one character are encoded as c*n
// (the payload must not hold escaped binary data then).
std::string gdbFramePacket(std::string_view payload, bool runLength);
// Run-length encoding of a reply: a run of k + 1 equal characters becomes the character,
// '*' and the character k + 29, for 3 <= k <= 97 except 6 and 7 ('#', '$').
std::string gdbRunLengthEncode(std::string_view payload);
// Escapes '#', '$', '}' and '*' as '}' followed by the byte XOR 0x20.
std::string gdbEscapeBinary(std::string_view data);
// Undoes gdbEscapeBinary; false when the data ends inside an escape.
bool gdbUnescapeBinary(std::string_view data, std::string* out);

// Lower-case hex of bytes, and back. gdbFromHex fails on an odd length or a non-hex digit.
std::string gdbToHex(const uint8_t* data, size_t size);
bool gdbFromHex(std::string_view hex, std::vector<uint8_t>* out);
// A 32-bit value as 8 hex digits in target (little-endian) byte order, and back.
std::string gdbHex32(uint32_t value);
bool gdbParseHex32(std::string_view hex, uint32_t* value);
// A big-endian hex number (1 to 8 digits, as in addresses and lengths) that fits 32 bits.
bool gdbParseNumber(std::string_view text, uint32_t* value);
