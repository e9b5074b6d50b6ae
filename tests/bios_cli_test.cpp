// Cartridges that rely on the built-in open BIOS, run headless by the runner: the
// interrupt path with VBlankIntrWait from ARM and Thumb, a cartridge that prints its
// results with the Div call, and the demo cartridge played with scripted keys, the last
// two compared with golden pictures.
//
// To regenerate a golden picture after a deliberate change, run the suite with
// VARNEL_UPDATE_GOLDEN=1: the tests then write their PNG files instead of comparing (and
// report themselves as skipped). Look at every rewritten picture before committing it.
#include <gtest/gtest.h>

#include "core/builtin.h"
#include "tests/cli_util.h"
#include "tests/test_util.h"
#include "video/png.h"

#include <cstdlib>

namespace fs = std::filesystem;

namespace {
std::vector<uint32_t> peekWords(const std::string& json) {
  std::vector<uint32_t> words;
  size_t at = json.find("\"words\":[");
  if (at == std::string::npos) return words;
  const char* p = json.c_str() + at + 9;
  while (*p && *p != ']') {
    char* end;
    words.push_back(static_cast<uint32_t>(std::strtoul(p, &end, 10)));
    if (end == p) break;
    p = *end == ',' ? end + 1 : end;
  }
  return words;
}

std::string wordsText(const std::vector<uint32_t>& words) {
  std::string text;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) {
      char c = static_cast<char>(w >> (8 * i));
      if (!c) return text;
      text += c;
    }
  return text;
}

bool updateGoldens() {
  const char* v = std::getenv("VARNEL_UPDATE_GOLDEN");
  return v && std::string(v) == "1";
}

// Compares the screenshot the runner wrote with tests/golden/<name>.png.
void checkGolden(const std::string& shot, const std::string& name) {
  std::string path = std::string(VARNEL_SOURCE_DIR) + "/tests/golden/" + name + ".png";
  if (updateGoldens()) {
    fs::copy_file(shot, path, fs::copy_options::overwrite_existing);
    GTEST_SKIP() << "wrote " << path << "; look at it before committing it";
  }
  std::vector<uint16_t> got, want;
  int w = 0, h = 0, gw = 0, gh = 0;
  std::string error;
  ASSERT_TRUE(pngReadFrame(shot, &got, &w, &h, &error)) << error;
  ASSERT_TRUE(pngReadFrame(path, &want, &gw, &gh, &error))
      << error << " (run with VARNEL_UPDATE_GOLDEN=1 to create it, then check the picture)";
  ASSERT_EQ(w, gw);
  ASSERT_EQ(h, gh);
  int differing = 0, first = -1;
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i] != want[i] && differing++ == 0) first = static_cast<int>(i);
  if (differing) {
    // The scratch directory goes away with the test: keep the picture where it can be seen.
    fs::path actual = fs::temp_directory_path() / (name + ".actual.png");
    fs::copy_file(shot, actual, fs::copy_options::overwrite_existing);
    FAIL() << differing << " pixels differ from " << path << ", the first at (" << first % w << ", "
           << first / w << "); the picture is " << actual;
  }
}

class BiosCli : public ::testing::Test {
protected:
  ScratchDir dir_;
};

TEST_F(BiosCli, VBlankIntrWaitFromArmAndThumbCountsFrames) {
  CliResult r = runCli(
      {"run", romPath("tests/bios/vblank_wait.bin"), "--frames", "30", "--json", "--peek", "0x03000000:6"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  std::vector<uint32_t> w = peekWords(r.out);
  ASSERT_EQ(w.size(), 6u) << r.out;
  EXPECT_EQ(w[0], 30u);       // one interrupt per frame begun
  EXPECT_EQ(w[1], 10u);       // ten waits in ARM state
  EXPECT_EQ(w[2], 30u - 11u); // the rest in Thumb state (one frame went to the discarding wait)
  EXPECT_EQ(w[3], 0u);        // IntrWait(0, 1) cleared the flag it found set
  EXPECT_EQ(w[4], 0u);        // and returned before any interrupt
  EXPECT_EQ(w[5], 1u);        // IntrWait(1, 1) discarded the set flag and waited for one
  EXPECT_NE(r.out.find("\"bios\":\"built-in open BIOS\""), std::string::npos);
}

TEST_F(BiosCli, CartridgePrintingWithDivShowsItsResults) {
  CliResult r = runCli({"run", romPath("tests/bios/div_print.bin"), "--frames", "3", "--json", "--peek",
                        "0x03000100:12", "--screenshot", "div.png"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(wordsText(peekWords(r.out)), "1234567890/-42/0/65535/7/-2147483647/");
  checkGolden("div.png", "bios_div_print");

  // With an empty BIOS area the Div calls run into zeros and nothing is printed.
  CliResult none = runCli({"run", romPath("tests/bios/div_print.bin"), "--frames", "3", "--json", "--no-bios",
                           "--peek", "0x03000100:12"});
  EXPECT_EQ(wordsText(peekWords(none.out)), "") << none.out;
}

TEST_F(BiosCli, DemoPlaysWithScriptedKeys) {
  // The built-in demo is the assembled demo cartridge.
  std::vector<uint8_t> file = readBinary(romPath("demo/demo.bin"));
  std::span<const uint8_t> builtin = builtinDemoRom();
  ASSERT_EQ(file, std::vector<uint8_t>(builtin.begin(), builtin.end()));

  // Up and to the right with the ball, the background turned with A and zoomed out with L.
  CliResult r =
      runCli({"run", "--demo", "--frames", "150", "--hold", "RIGHT+UP@20-60", "--hold", "A@30-80", "--hold",
              "L@60-100", "--json", "--peek", "0x03000400:6", "--screenshot", "demo.png"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  std::vector<uint32_t> w = peekWords(r.out);
  ASSERT_EQ(w.size(), 6u);
  EXPECT_EQ(w[0], 149u);            // the first frame begins while the demo sets up
  EXPECT_EQ(w[1], 112u + 2 * 41);   // the ball went right 41 frames
  EXPECT_EQ(w[2], 100u - 2 * 41);   // and up
  EXPECT_EQ(w[4], 0x100u + 4 * 41); // zoomed out for 41 frames
  checkGolden("demo.png", "demo");
}
} // namespace
