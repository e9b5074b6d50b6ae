// The "Breakpoints and Watchpoints" window's logic: rows, adding and removing.
#include <gtest/gtest.h>

#include "core/memsystem.h"
#include "core/watch.h"
#include "debugger/bp_list.h"
#include "tests/test_util.h"

namespace {
// Fixture that starts every test on a fresh machine and clears all watchpoints and breakpoints
// afterwards, so rows added in one test never show up in the next.
class BpList : public ::testing::Test {
protected:
  void SetUp() override { freshMachine(); }
  void TearDown() override {
    watchClearAll();
    bpClearAll();
  }
  // Keeps only each row's display text, so a whole list can be compared in one check.
  static std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const BpListRow& r : bpListRows())
      out.push_back(r.text);
    return out;
  }
};
} // namespace

TEST_F(BpList, ListsBothAddsAndRemovesOnlyTheEmulatorsOwn) {
  EXPECT_TRUE(bpListRows().empty());
  std::string error;
  ASSERT_TRUE(bpListAdd(BP_LIST_ADD_BREAKPOINT, "0x0C000100", "", &error));
  EXPECT_EQ(bpRead8(0x08000100), BP_USER); // a mirror: listed at its first address
  bpWrite8(0x08000100, BP_USER | BP_GDB);
  bpWrite8(0x03007FFF, BP_GDB_HARDWARE); // the last byte of a buffer
  ASSERT_TRUE(bpListAdd(BP_LIST_ADD_WRITE, "$3000010", "", &error));
  ASSERT_TRUE(bpListAdd(BP_LIST_ADD_ACCESS, "2000000", "0x10", &error));
  watchAdd(0x03000020, 1, WATCH_READ, WATCH_OWNER_GDB);
  // Breakpoints come first in ascending address, then watchpoints in the order they were added; an
  // empty length gives 4 bytes, and addresses with "$" or no prefix read as hex.
  EXPECT_EQ(texts(), (std::vector<std::string>{
                         "Breakpoint  0x03007FFF (GDB)",
                         "Breakpoint  0x08000100 (also GDB)",
                         "Watchpoint  0x03000010  4 bytes  write",
                         "Watchpoint  0x02000000  16 bytes  read/write",
                         "Watchpoint  0x03000020  1 byte  read (GDB)",
                     }));

  std::vector<BpListRow> rows = bpListRows();
  // Rows owned only by GDB are refused.
  EXPECT_FALSE(bpListRemove(rows[0])); // the client's
  EXPECT_FALSE(bpListRemove(rows[4]));
  // The shared row loses only the BP_USER bit.
  EXPECT_TRUE(bpListRemove(rows[1]));
  EXPECT_EQ(bpRead8(0x08000100), BP_GDB); // the client's bit stays
  EXPECT_TRUE(bpListRemove(rows[2]));
  // Five rows minus the removed write watchpoint leaves four, because 0x08000100 stays listed
  // while GDB's bit remains.
  EXPECT_EQ(bpListRows().size(), 4u);

  // Zero, negative, too-large and trailing-garbage lengths are each rejected with an error that
  // mentions the length.
  for (const char* bad : {"0", "-1", "0x1000001", "4x"}) {
    EXPECT_FALSE(bpListAdd(BP_LIST_ADD_READ, "3000000", bad, &error)) << bad;
    EXPECT_NE(error.find("length"), std::string::npos);
  }
  EXPECT_FALSE(bpListAdd(BP_LIST_ADD_BREAKPOINT, "", "", &error));
}

TEST_F(BpList, TheStopTextNamesTheAccess) {
  WatchHit hit{};
  hit.address = 0x03000004;
  hit.size = 4;
  hit.access = WATCH_WRITE;
  hit.pc = 0x08000068;
  EXPECT_EQ(bpListWatchStopText(hit), "Watchpoint: write of 4 bytes at 0x03000004 by 0x08000068");
  hit.size = 1;
  hit.access = WATCH_READ;
  // A size of 1 gives the singular "byte".
  EXPECT_EQ(bpListWatchStopText(hit), "Watchpoint: read of 1 byte at 0x03000004 by 0x08000068");
}
