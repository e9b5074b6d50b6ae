// Opening files named from outside: only regular files, and never a wait on a pipe.
#include <gtest/gtest.h>

#include "core/hostfile.h"
#include "video/png.h"
#include "tests/test_util.h"

#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// A hang here is the fault under test: end the process instead of waiting forever.
struct HangGuard {
  HangGuard() { alarm(60); }
  ~HangGuard() { alarm(0); }
};

class HostFile : public ::testing::Test {
protected:
  ScratchDir dir_;
  HangGuard guard_;
};

TEST_F(HostFile, RefusesEveryKindButARegularFileWithoutWaiting) {
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  fs::create_directory("dir");
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "sock");
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  struct Case {
    const char* path;
    const char* reason;
  };
  const Case cases[] = {
      {"pipe", "not a regular file (a named pipe)"},
      {"dir", "is a directory"},
      {"sock", "not a regular file (a socket)"},
      {"/dev/null", "not a regular file (a device)"},
  };
  for (const Case& c : cases) {
    for (FileOpenMode mode : {FILE_OPEN_READ, FILE_OPEN_WRITE, FILE_OPEN_APPEND}) {
      SCOPED_TRACE(std::string(c.path) + " mode " + std::to_string(mode));
      std::string reason;
      errno = 0;
      EXPECT_EQ(fileOpenRegular(c.path, mode, &reason), -1);
      EXPECT_EQ(reason, c.reason);
      EXPECT_NE(errno, 0);
      EXPECT_EQ(fileOpenRegularStream(c.path, mode, &reason), nullptr);
    }
  }
  close(sock);

  std::string reason;
  EXPECT_EQ(fileOpenRegular("missing", FILE_OPEN_READ, &reason), -1);
  EXPECT_EQ(reason, "No such file or directory");
  EXPECT_EQ(fileOpenRegular("", FILE_OPEN_READ, &reason), -1);
  EXPECT_EQ(fileOpenRegular("nodir/x", FILE_OPEN_WRITE, &reason), -1);
  EXPECT_EQ(reason, "No such file or directory");
}

TEST_F(HostFile, APipeWithAReaderIsRefusedForWritingToo) {
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  int reader = open("pipe", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::string reason;
  EXPECT_EQ(fileOpenRegular("pipe", FILE_OPEN_APPEND, &reason), -1);
  EXPECT_EQ(reason, "not a regular file (a named pipe)");
  char byte;
  EXPECT_LE(read(reader, &byte, 1), 0); // nothing was written into it
  close(reader);
}

TEST_F(HostFile, RegularFilesOpenInEachModeAndBlockAgain) {
  writeBinary("f", {1, 2, 3});
  std::string reason;
  int fd = fileOpenRegular("f", FILE_OPEN_READ, &reason);
  ASSERT_GE(fd, 0) << reason;
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  close(fd);

  FILE* f = fileOpenRegularStream("f", FILE_OPEN_APPEND, &reason);
  ASSERT_NE(f, nullptr) << reason;
  std::fputc(4, f);
  std::fclose(f);
  EXPECT_EQ(readBinary("f"), (std::vector<uint8_t>{1, 2, 3, 4}));

  f = fileOpenRegularStream("f", FILE_OPEN_WRITE, &reason);
  ASSERT_NE(f, nullptr) << reason;
  std::fputc(9, f);
  std::fclose(f);
  EXPECT_EQ(readBinary("f"), std::vector<uint8_t>{9});

  // Created when missing, through a link to a regular file too.
  f = fileOpenRegularStream("new", FILE_OPEN_APPEND, &reason);
  ASSERT_NE(f, nullptr) << reason;
  std::fclose(f);
  EXPECT_TRUE(fs::is_regular_file("new"));
  fs::create_symlink("f", "link");
  fd = fileOpenRegular("link", FILE_OPEN_READ, &reason);
  EXPECT_GE(fd, 0) << reason;
  close(fd);
}
} // namespace

// An output file appears whole, or not at all: until commit, and after any failure, the
// named file is as it was and no temporary file is left in the folder.
TEST_F(HostFile, AtomicOutputReplacesTheFileWholeOrNotAtAll) {
  writeBinary("out.txt", {'o', 'l', 'd'});
  chmod("out.txt", 0640);
  std::string reason;
  {
    AtomicOutput out;
    ASSERT_TRUE(out.open("out.txt", &reason)) << reason;
    std::fputs("new", out.stream());
    EXPECT_EQ(readText("out.txt"), "old");
    ASSERT_TRUE(out.commit(&reason)) << reason;
  }
  EXPECT_EQ(readText("out.txt"), "new");
  struct stat st {};
  ASSERT_EQ(stat("out.txt", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u); // the file keeps its permissions
  EXPECT_EQ(listDirectory(), std::vector<std::string>{"out.txt"});
  {
    AtomicOutput out; // abandoned: destroyed without commit
    ASSERT_TRUE(out.open("out.txt", &reason));
    std::fputs("partial", out.stream());
  }
  EXPECT_EQ(readText("out.txt"), "new");
  EXPECT_EQ(listDirectory(), std::vector<std::string>{"out.txt"});

  // Through a symbolic link the file it names is replaced; the link stays a link.
  fs::create_symlink("out.txt", "link.txt");
  {
    AtomicOutput out;
    ASSERT_TRUE(out.open("link.txt", &reason));
    std::fputs("linked", out.stream());
    ASSERT_TRUE(out.commit(&reason)) << reason;
  }
  EXPECT_TRUE(fs::is_symlink("link.txt"));
  EXPECT_EQ(readText("out.txt"), "linked");
  fs::remove("link.txt");

  // Refused before a byte moves: a pipe, a folder, a device, a missing folder.
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  fs::create_directory("dir");
  const std::pair<const char*, const char*> refused[] = {{"pipe", "not a regular file (a named pipe)"},
                                                          {"dir", "is a directory"},
                                                          {"/dev/full", "not a regular file (a device)"},
                                                          {"no-dir/x.txt", "No such file or directory"}};
  for (const auto& [path, why] : refused) {
    AtomicOutput out;
    EXPECT_FALSE(out.open(path, &reason)) << path;
    EXPECT_EQ(reason, why) << path;
  }
  fs::remove("pipe");
  fs::remove("dir");

  // A full disk: the write fails, the old file stays, nothing else is left.
  {
    FileSizeLimit full(1000);
    AtomicOutput out;
    ASSERT_TRUE(out.open("out.txt", &reason));
    std::string big(100000, 'x');
    std::fwrite(big.data(), 1, big.size(), out.stream());
    EXPECT_FALSE(out.commit(&reason));
    EXPECT_EQ(reason, std::strerror(EFBIG));
  }
  EXPECT_EQ(readText("out.txt"), "linked");
  EXPECT_EQ(listDirectory(), std::vector<std::string>{"out.txt"});

  // A screenshot on a full disk leaves no file behind, not even an empty one.
  std::vector<uint16_t> noise(240 * 160);
  uint32_t seed = 1;
  for (uint16_t& p : noise)
    p = uint16_t((seed = seed * 1103515245u + 12345u) >> 16);
  {
    FileSizeLimit full(4096);
    EXPECT_FALSE(pngWriteFrame("shot.png", noise.data(), 240, 160, &reason));
    EXPECT_NE(reason.find("'shot.png'"), std::string::npos) << reason;
  }
  EXPECT_EQ(listDirectory(), std::vector<std::string>{"out.txt"});
  EXPECT_TRUE(pngWriteFrame("shot.png", noise.data(), 240, 160, &reason)) << reason;
}
