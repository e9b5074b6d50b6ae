#include <gtest/gtest.h>

#include "core/cpu.h"
#include "core/emu.h"
#include "core/log.h"
#include "core/memsystem.h"
#include "debugger/trace.h"
#include "platform/headless.h"
#include "tests/test_util.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

void poke16(uint32_t address, uint16_t value) {
  std::memcpy(memHostPtr(address), &value, 2);
}
void poke32(uint32_t address, uint32_t value) {
  std::memcpy(memHostPtr(address), &value, 4);
}

// A clean machine in a scratch directory with the program log open.
class Trace : public ::testing::Test {
protected:
  void SetUp() override {
    freshMachine();
    std::memset(g_cpu->r, 0, sizeof g_cpu->r);
    g_cpu->cpsr = CPU_MODE_SYSTEM;
    logStartup();
  }
  void TearDown() override {
    traceClose();
    logShutdown();
  }
  std::string logText() {
    logFlush();
    return readText(LOG_FILE_NAME);
  }
  // A recorded trace of the given snapshots.
  static void writeTrace(const char* name, const std::vector<std::vector<uint32_t>>& records) {
    FILE* f = std::fopen(name, "wb");
    ASSERT_NE(f, nullptr);
    for (const auto& r : records)
      ASSERT_TRUE(traceWriteRecord(f, r.data()));
    std::fclose(f);
  }
  static std::vector<uint32_t> current() {
    std::vector<uint32_t> words(TRACE_RECORD_WORDS);
    traceSnapshot(words.data());
    return words;
  }
  ScratchDir dir_;
};

TEST_F(Trace, LogRecordText) {
  poke32(0x08000004, 0xE3A00001);
  g_cpu->r[15] = 0x08000008;
  writeBinary(TRACE_LOG_FILE_NAME, {'o', 'l', 'd', '\n'});
  traceLogOpen(TRACE_LOG_FILE_NAME);
  traceLogRecord();
  traceClose();
  EXPECT_EQ(readText(TRACE_LOG_FILE_NAME),
            "Log Trace Begins:\n"
            "ARM: 0x08000004 0xE3A00001 MOV R0, #0x1\n"
            "R 0=0x00000000 R 1=0x00000000 R 2=0x00000000 R 3=0x00000000 R 4=0x00000000 "
            "R 5=0x00000000 R 6=0x00000000 R 7=0x00000000 \n"
            "R 8=0x00000000 R 9=0x00000000 R10=0x00000000 R11=0x00000000 R12=0x00000000 "
            "R13=0x00000000 R14=0x00000000 R15=0x08000008 \n");
}

TEST_F(Trace, ThumbLineNamesTheHalfwordTwoBelowThePc) {
  poke16(0x08000100, 0x4770);
  char line[TRACE_LINE_MAX];
  traceInstructionLine(line, sizeof line, 0x08000102, CPU_MODE_SYSTEM | CPSR_T);
  EXPECT_STREQ(line, "THUMB: 0x08000100 0x4770 BX LR\n");
}

TEST_F(Trace, LogThatCannotBeOpenedSkipsRecords) {
  traceLogOpen("no-such-dir/trace_log.txt");
  EXPECT_EQ(g_traceFile, nullptr);
  traceLogRecord(); // must not fail
  EXPECT_NE(logText().find("Cannot open the trace log \"no-such-dir/trace_log.txt\""), std::string::npos);
  traceLogOpen(TRACE_LOG_FILE_NAME); // a later log works as usual
  traceLogRecord();
  traceClose();
  EXPECT_EQ(readText(TRACE_LOG_FILE_NAME).rfind("Log Trace Begins:\nARM: ", 0), 0u);
}

TEST_F(Trace, RecordsAreLittleEndianWords) {
  std::vector<uint32_t> words(TRACE_RECORD_WORDS);
  for (int i = 0; i < TRACE_RECORD_WORDS; ++i)
    words[i] = 0x01020300u + i;
  writeTrace("t.bin", {words});
  auto bytes = readBinary("t.bin");
  ASSERT_EQ(bytes.size(), static_cast<size_t>(TRACE_RECORD_SIZE));
  EXPECT_EQ(bytes[0], 0x00);
  EXPECT_EQ(bytes[3], 0x01);
  EXPECT_EQ(bytes[64], 0x10); // the CPSR word
  EXPECT_EQ(bytes[67], 0x01);
}

TEST_F(Trace, MatchingRecordPassesSilently) {
  auto state = current();
  writeTrace(TRACE_RECORDED_FILE_NAME, {state, state});
  traceCompareOpen(TRACE_RECORDED_FILE_NAME);
  EXPECT_EQ(traceCompare(state.data()), 1);
  EXPECT_TRUE(g_platHeadless.messages.empty());
  EXPECT_EQ(logText().find("Invalid reg check"), std::string::npos);
}

TEST_F(Trace, CpsrDifferenceIsReportedAsR16InAllThreeLists) {
  poke32(0x08000000, 0xE3A00001);
  g_cpu->r[15] = 0x08000004;
  auto before = current();
  g_cpu->r[0] = 1; // as if MOV R0, #0x1 had run
  g_cpu->r[15] = 0x08000008;
  auto loaded = current();
  loaded[16] = 0x8000001F;
  writeTrace(TRACE_RECORDED_FILE_NAME, {before, loaded});
  traceCompareOpen(TRACE_RECORDED_FILE_NAME);
  EXPECT_EQ(traceCompare(before.data()), 0);

  auto list = [](const std::vector<uint32_t>& w) {
    std::string s;
    char item[24];
    for (int i = 0; i < TRACE_RECORD_WORDS; ++i) {
      std::snprintf(item, sizeof item, "R%i=0x%08X ", i, w[i]);
      s += item;
    }
    return s;
  };
  std::string report = "Invalid reg check / regcmptrace\n"
                       "ARM: 0x08000000 0xE3A00001 MOV R0, #0x1\n"
                       "Old regs:    " +
                       list(before) + "\nCurrent regs:" + list(current()) + "\nLoaded regs: " + list(loaded) +
                       "\n";
  std::string log = logText();
  EXPECT_NE(log.find(report), std::string::npos) << log;
  EXPECT_NE(log.find("Old regs:    R0=0x00000000 "), std::string::npos);
  EXPECT_NE(log.find("R16=0x0000001F \nCurrent regs:"), std::string::npos);
  EXPECT_NE(log.find("R16=0x0000001F \nLoaded regs: "), std::string::npos);
  EXPECT_NE(log.find("R16=0x8000001F \n"), std::string::npos);
  EXPECT_TRUE(g_platHeadless.messages.empty());
}

TEST_F(Trace, OneRecordTraceEndsAtTheFirstComparison) {
  auto state = current();
  writeTrace(TRACE_RECORDED_FILE_NAME, {state});
  traceCompareOpen(TRACE_RECORDED_FILE_NAME);
  EXPECT_EQ(traceCompare(state.data()), TRACE_COMPARE_END);
  ASSERT_EQ(g_platHeadless.messages.size(), 1u);
  EXPECT_EQ(g_platHeadless.messages[0].caption, "regcmptrace");
  EXPECT_EQ(g_platHeadless.messages[0].text, "End of file");
  EXPECT_EQ(logText().find("Invalid reg check"), std::string::npos);
}

TEST_F(Trace, ShortLastRecordEndsTheTrace) {
  auto state = current();
  writeTrace(TRACE_RECORDED_FILE_NAME, {state, state, state});
  auto bytes = readBinary(TRACE_RECORDED_FILE_NAME);
  bytes.resize(2 * TRACE_RECORD_SIZE + TRACE_RECORD_SIZE - 4); // the CPSR word is missing
  writeBinary(TRACE_RECORDED_FILE_NAME, bytes);
  traceCompareOpen(TRACE_RECORDED_FILE_NAME);
  EXPECT_EQ(traceCompare(state.data()), 1);
  EXPECT_EQ(traceCompare(state.data()), TRACE_COMPARE_END);
  ASSERT_EQ(g_platHeadless.messages.size(), 1u);
  EXPECT_EQ(g_platHeadless.messages[0].text, "End of file");
}

TEST_F(Trace, MissingRecordedTraceFailsWithoutAReport) {
  // A directory opens on some hosts but holds no records: it is no recorded trace either.
  std::filesystem::create_directory("adir");
  for (const char* name : {"missing.bin", "adir"}) {
    SCOPED_TRACE(name);
    traceCompareOpen(name);
    EXPECT_EQ(g_traceFile, nullptr);
    auto state = current();
    EXPECT_EQ(traceCompare(state.data()), 0);
    EXPECT_TRUE(g_platHeadless.messages.empty());
    std::string log = logText();
    EXPECT_NE(log.find(std::string("Cannot open the recorded trace \"") + name + "\""), std::string::npos);
    EXPECT_EQ(log.find("Invalid reg check"), std::string::npos);
  }
}

TEST_F(Trace, EachTraceUsesOnlyItsOwnStream) {
  auto state = current();
  writeTrace(TRACE_RECORDED_FILE_NAME, {state, state});
  traceCompareOpen(TRACE_RECORDED_FILE_NAME);
  traceLogRecord(); // no log is open: the recorded trace is left as it is
  EXPECT_EQ(traceCompare(state.data()), 1);
  traceLogOpen(TRACE_LOG_FILE_NAME);
  EXPECT_EQ(traceCompare(state.data()), 0); // nothing recorded is open
  EXPECT_EQ(readBinary(TRACE_RECORDED_FILE_NAME).size(), 2u * TRACE_RECORD_SIZE);
}

TEST_F(Trace, StepLimitStopsTheRunAfterItsLastStep) {
  auto state = current();
  writeTrace(TRACE_RECORDED_FILE_NAME, {state, state, state, state});
  traceCompareOpen(TRACE_RECORDED_FILE_NAME);
  traceSetStepLimit(2);
  g_emuState = EMU_REGCMP_TRACE;
  EXPECT_EQ(traceCompare(state.data()), 1);
  EXPECT_EQ(g_emuState, EMU_REGCMP_TRACE);
  EXPECT_EQ(traceCompare(state.data()), 1);
  EXPECT_EQ(g_emuState, EMU_STOP);
  EXPECT_NE(g_traceFile, nullptr); // still open, so the comparison can be continued
  EXPECT_EQ(traceStepCount(), 2u);
  EXPECT_EQ(traceCompare(state.data()), 1);
  EXPECT_EQ(traceCompare(state.data()), TRACE_COMPARE_END); // the end of the trace is not a step
  EXPECT_EQ(traceStepCount(), 3u);

  traceLogOpen(TRACE_LOG_FILE_NAME); // a new trace starts without a limit
  g_emuState = EMU_LOG_TRACE;
  for (int i = 0; i < 3; ++i)
    traceLogRecord();
  EXPECT_EQ(g_emuState, EMU_LOG_TRACE);
  traceSetStepLimit(1);
  traceLogRecord();
  EXPECT_EQ(g_emuState, EMU_STOP);
  traceSetStepLimit(1);
  g_emuState = EMU_UNDEFINED; // the last instruction stopped the machine itself
  traceLogRecord();
  EXPECT_EQ(g_emuState, EMU_UNDEFINED);
}

TEST_F(Trace, FilesThatAreNoRegularFilesAreRefusedWithoutBlocking) {
  // A pipe with no writer (recorded trace) or no reader (trace log) would wait forever.
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  std::filesystem::create_directory("dir");
  alarm(60); // a hang is the fault under test
  for (const char* name : {"pipe", "dir", "missing/x"}) {
    SCOPED_TRACE(name);
    traceCompareOpen(name);
    EXPECT_EQ(g_traceFile, nullptr);
    EXPECT_FALSE(traceOpenError().empty());
    traceLogOpen(name);
    EXPECT_EQ(g_traceFile, nullptr);
    traceLogRecord(); // skipped, not failed
  }
  alarm(0);
  traceCompareOpen("pipe");
  EXPECT_EQ(traceOpenError(), "not a regular file (a named pipe)");
  EXPECT_NE(logText().find("Cannot open the recorded trace \"pipe\": not a regular file (a named pipe)"),
            std::string::npos);
  uint32_t snapshot[17] = {};
  EXPECT_EQ(traceCompare(snapshot), 0);
  traceCompareOpen("missing.bin");
  EXPECT_EQ(traceOpenError(), "No such file or directory");
  traceLogOpen(TRACE_LOG_FILE_NAME);
  EXPECT_NE(g_traceFile, nullptr);
  EXPECT_TRUE(traceOpenError().empty());
}

} // namespace
