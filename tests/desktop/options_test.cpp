// The command line.
#include "app/desktop/options.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {
bool parse(std::vector<const char*> args, DesktopOptions* o, std::string* error) {
  args.insert(args.begin(), "varnel");
  return desktopParseOptions(static_cast<int>(args.size()), args.data(), o, error);
}

TEST(DesktopOptions, GoodCommandLines) {
  DesktopOptions o;
  std::string error;
  ASSERT_TRUE(parse({}, &o, &error));
  EXPECT_TRUE(o.rom.empty());
  EXPECT_EQ(o.scale, 1);
  EXPECT_FALSE(o.unthrottled);

  o = {};
  ASSERT_TRUE(parse({"game.gba", "--bios", "open.bin", "--scale", "3", "--unthrottled"}, &o, &error));
  EXPECT_EQ(o.rom, "game.gba");
  EXPECT_EQ(o.bios, "open.bin");
  EXPECT_EQ(o.scale, 3);
  EXPECT_TRUE(o.unthrottled);

  o = {};
  ASSERT_TRUE(parse({"--machine", "hardware"}, &o, &error));
  EXPECT_EQ(o.machine, "hardware");

  o = {};
  ASSERT_TRUE(parse({"--scale", "4", "--", "-odd-name.gba"}, &o, &error));
  EXPECT_EQ(o.rom, "-odd-name.gba");
  EXPECT_EQ(o.scale, 4);

  o = {};
  ASSERT_TRUE(parse({"game.gba", "--gdb", "2345", "--gdb-host", "0.0.0.0"}, &o, &error));
  EXPECT_EQ(o.gdbPort, 2345);
  EXPECT_EQ(o.gdbHost, "0.0.0.0");
  o = {};
  ASSERT_TRUE(parse({"--gdb", "0"}, &o, &error));
  EXPECT_EQ(o.gdbPort, 0);
  EXPECT_EQ(o.gdbHost, "127.0.0.1"); // loopback unless named otherwise

  o = {};
  ASSERT_TRUE(parse({"--help"}, &o, &error));
  EXPECT_TRUE(o.help);
  o = {};
  ASSERT_TRUE(parse({"--version"}, &o, &error));
  EXPECT_TRUE(o.version);
}

TEST(DesktopOptions, BadCommandLines) {
  const std::vector<std::vector<const char*>> bad = {
      {"--bogus"},
      {"--scale"},
      {"--scale", "0"},
      {"--scale", "5"},
      {"--scale", "2x"},
      {"--scale", ""},
      {"--bios"},
      {"--bios", ""},
      {"a.gba", "b.gba"},
      {"--gdb"},
      {"--gdb", "x"},
      {"--gdb", "65536"},
      {"--gdb", "-1"},
      {"--gdb", ""},
      {"--gdb-host", "0.0.0.0"}, // without --gdb
      {"--gdb", "1", "--gdb-host", ""},
      {"-x"},
      {""},
      {"--machine"},
      {"--machine", "arm7"},
      {"--machine", ""},
  };
  for (const auto& args : bad) {
    DesktopOptions o;
    std::string error;
    EXPECT_FALSE(parse(args, &o, &error)) << args[0];
    EXPECT_FALSE(error.empty());
  }
}

// The program itself: a bad option prints the usage to standard error and ends with status
// 2 before any window opens, so it needs no display.
TEST(DesktopOptions, ProgramRefusesBadOptionWithoutDisplay) {
  struct Case {
    const char* args;
    int status;
    const char* inOutput;
  };
  const Case cases[] = {{"--bogus 2>&1 >/dev/null", 2, "usage: varnel"},
                        {"--scale 9 2>&1 >/dev/null", 2, "--scale"},
                        {"--machine gameboy 2>&1 >/dev/null", 2, "--machine"},
                        {"--help 2>/dev/null", 0, "usage: varnel"},
                        {"--version 2>/dev/null", 0, "varnel " VARNEL_VERSION " (" VARNEL_BUILD_NAME ")\n"}};
  for (const Case& c : cases) {
    const std::string cmd =
        std::string("env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb ") + VARNEL_DESKTOP + " " + c.args;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    std::array<char, 256> buf;
    while (size_t n = fread(buf.data(), 1, buf.size(), p))
      out.append(buf.data(), n);
    const int status = pclose(p);
    ASSERT_TRUE(WIFEXITED(status)) << c.args;
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.args;
    EXPECT_NE(out.find(c.inOutput), std::string::npos) << c.args << ": " << out;
  }
}
} // namespace
