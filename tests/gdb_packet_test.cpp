// The framing of the GDB remote protocol: the byte-fed reader, checksums, escapes and the
// run-length encoding of replies.
#include <gtest/gtest.h>

#include "debugger/gdb_packet.h"

namespace {
std::vector<GdbInput> feed(GdbPacketReader& r, const std::string& bytes) {
  std::vector<GdbInput> out;
  r.feed(bytes.data(), bytes.size(), &out);
  return out;
}

std::vector<GdbInput> feedFresh(const std::string& bytes) {
  GdbPacketReader r;
  return feed(r, bytes);
}

// Expands a reply as the client does: '}' escapes and '*' runs, after the checksum check.
std::string clientDecode(const std::string& framed) {
  EXPECT_EQ(framed.front(), '$');
  size_t hash = framed.rfind('#');
  std::string body = framed.substr(1, hash - 1);
  EXPECT_EQ(std::stoi(framed.substr(hash + 1), nullptr, 16), gdbChecksum(body));
  std::string out;
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '*') {
      int n = body[++i] - 29;
      out.append(size_t(n), out.back());
    } else if (body[i] == '}') {
      out.push_back(char(body[++i] ^ 0x20));
    } else {
      out.push_back(body[i]);
    }
  }
  return out;
}
} // namespace

TEST(GdbPacket, ReaderSplitsPacketsAcksAndInterrupts) {
  auto in = feedFresh("+$g#67-\x03junk$m0,4#fd");
  ASSERT_EQ(in.size(), 5u);
  EXPECT_EQ(in[0].kind, GDB_INPUT_ACK);
  EXPECT_EQ(in[1].kind, GDB_INPUT_PACKET);
  EXPECT_EQ(in[1].body, "g");
  EXPECT_EQ(in[2].kind, GDB_INPUT_NAK);
  EXPECT_EQ(in[3].kind, GDB_INPUT_INTERRUPT);
  EXPECT_EQ(in[4].kind, GDB_INPUT_PACKET);
  EXPECT_EQ(in[4].body, "m0,4");
}

TEST(GdbPacket, ReaderAcceptsAPacketInPiecesAndUpperCaseChecksums) {
  GdbPacketReader r;
  std::string packet = gdbFramePacket("qSupported:swbreak+", false);
  std::vector<GdbInput> all;
  for (char c : packet) {
    auto in = feed(r, std::string(1, c));
    all.insert(all.end(), in.begin(), in.end());
  }
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].body, "qSupported:swbreak+");
  auto upper = feedFresh("$m0,4#FD");
  ASSERT_EQ(upper.size(), 1u);
  EXPECT_EQ(upper[0].kind, GDB_INPUT_PACKET);
}

TEST(GdbPacket, BadChecksumsAreReportedAndDropped) {
  for (const char* bytes : {"$g#00", "$g#68", "$g#zz", "$g#6g", "$g#g7"}) {
    auto in = feedFresh(bytes);
    ASSERT_FALSE(in.empty()) << bytes;
    EXPECT_EQ(in[0].kind, GDB_INPUT_BAD_CHECKSUM) << bytes;
  }
  // The stream goes on with the next packet.
  auto in = feedFresh("$g#00$g#67");
  ASSERT_EQ(in.size(), 2u);
  EXPECT_EQ(in[1].kind, GDB_INPUT_PACKET);
}

TEST(GdbPacket, DollarInsideAPacketStartsANewOne) {
  auto in = feedFresh("$m0,4$g#67");
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0].body, "g");
}

TEST(GdbPacket, EscapesAreUndoneAfterTheChecksum) {
  std::string data("a#b$c}d*e\x03", 10);
  std::string escaped = gdbEscapeBinary(data);
  EXPECT_EQ(escaped, std::string("a}\x03"
                                 "b}\x04"
                                 "c}]d}\x0a"
                                 "e\x03",
                                 14));
  auto in = feedFresh(gdbFramePacket("X0,10:" + escaped, false));
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0].kind, GDB_INPUT_PACKET);
  EXPECT_EQ(in[0].body, "X0,10:" + data);
  // An escape cut off by the end of the packet.
  auto cut = feedFresh(gdbFramePacket("X0,1:}", false));
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].kind, GDB_INPUT_MALFORMED);
}

TEST(GdbPacket, OversizePacketsAreReportedWithoutGrowingTheBuffer) {
  std::string body = "M0,1:" + std::string(GDB_PACKET_SIZE, '0');
  auto in = feedFresh(gdbFramePacket(body, false));
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0].kind, GDB_INPUT_OVERSIZE);
  std::string fits(GDB_PACKET_SIZE, 'a');
  auto ok = feedFresh(gdbFramePacket(fits, false));
  ASSERT_EQ(ok.size(), 1u);
  EXPECT_EQ(ok[0].kind, GDB_INPUT_PACKET);
}

TEST(GdbPacket, RunLengthEncodingOfReplies) {
  struct Case {
    std::string payload;
    std::string encoded;
  };
  const Case cases[] = {
      {"", ""},
      {"000", "000"},                               // too short to gain anything
      {"0000", "0* "},                              // 3 repeats: ' ' is 3 + 29
      {"00000000", "0*\"00"},                       // 7 repeats would be '$': 5, then two plain
      {"0000000", "0*\"0"},                         // 6 would be '#'
      {std::string(99, 'f'), "f*~f"},               // 97 repeats at most, then the rest
      {"12" + std::string(9, '0') + "3", "120*%3"}, // 8 repeats: the count is "%"
  };
  for (const Case& c : cases) {
    std::string e = gdbRunLengthEncode(c.payload);
    EXPECT_EQ(e, c.encoded) << c.payload;
    EXPECT_EQ(e.find_first_of("#$"), std::string::npos) << c.payload;
    EXPECT_EQ(clientDecode(gdbFramePacket(c.payload, true)), c.payload) << c.payload;
  }
  // Every run length up to a few hundred comes back unchanged.
  for (size_t n = 1; n < 300; ++n) {
    std::string s = "x" + std::string(n, '0') + "y";
    EXPECT_EQ(clientDecode(gdbFramePacket(s, true)), s) << n;
  }
}

TEST(GdbPacket, FramingAndHex) {
  EXPECT_EQ(gdbFramePacket("OK", false), "$OK#9a");
  EXPECT_EQ(gdbFramePacket("", false), "$#00");
  EXPECT_EQ(gdbHex32(0x08000039), "39000008");
  uint32_t v = 0;
  EXPECT_TRUE(gdbParseHex32("39000008", &v));
  EXPECT_EQ(v, 0x08000039u);
  for (const char* bad : {"3900000", "390000080", "3900000g", ""})
    EXPECT_FALSE(gdbParseHex32(bad, &v)) << bad;
  EXPECT_TRUE(gdbParseNumber("0008000000", &v));
  EXPECT_EQ(v, 0x08000000u);
  EXPECT_TRUE(gdbParseNumber("ffffffff", &v));
  for (const char* bad : {"", "100000000", "-1", "0x10", "1 "})
    EXPECT_FALSE(gdbParseNumber(bad, &v)) << bad;
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(gdbFromHex("00fFa5", &bytes));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x00, 0xFF, 0xA5}));
  EXPECT_EQ(gdbToHex(bytes.data(), bytes.size()), "00ffa5");
  EXPECT_FALSE(gdbFromHex("0", &bytes));
  EXPECT_FALSE(gdbFromHex("0x", &bytes));
}
