#include "core/hostfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const char* kindText(mode_t mode) {
  if (S_ISDIR(mode)) return "is a directory";
  if (S_ISFIFO(mode)) return "not a regular file (a named pipe)";
  if (S_ISSOCK(mode)) return "not a regular file (a socket)";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "not a regular file (a device)";
  return "not a regular file";
}

int refuse(int fd, std::string* reason, const std::string& text, int error) {
  if (fd >= 0) ::close(fd);
  if (reason) *reason = text;
  errno = error;
  return -1;
}
} // namespace

int fileOpenRegular(const char* path, FileOpenMode mode, std::string* reason) {
  if (!path || !*path) return refuse(-1, reason, std::strerror(ENOENT), ENOENT);
  // O_TRUNC waits until the file is known to be regular; O_NOCTTY keeps a terminal named
  // here from becoming the process's controlling terminal.
  int flags = O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  switch (mode) {
  case FILE_OPEN_READ: flags |= O_RDONLY; break;
  case FILE_OPEN_WRITE: flags |= O_WRONLY | O_CREAT; break;
  case FILE_OPEN_APPEND: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
  }
  int fd;
  do {
    fd = ::open(path, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    int error = errno;
    // A pipe or socket without a reader refuses a non-waiting open for writing with ENXIO,
    // whose system text ("No such device or address") would mislead: name the kind.
    struct stat st {};
    if ((error == ENXIO || error == EISDIR) && ::stat(path, &st) == 0 && !S_ISREG(st.st_mode))
      return refuse(-1, reason, kindText(st.st_mode), EINVAL);
    return refuse(-1, reason, std::strerror(error), error);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int error = errno;
    return refuse(fd, reason, std::strerror(error), error);
  }
  if (!S_ISREG(st.st_mode)) return refuse(fd, reason, kindText(st.st_mode), EINVAL);
  if (mode == FILE_OPEN_WRITE && st.st_size != 0 && ::ftruncate(fd, 0) != 0) {
    int error = errno;
    return refuse(fd, reason, std::strerror(error), error);
  }
  // A regular file never waits; reads and writes are ordinary blocking ones from here on.
  int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    int error = errno;
    return refuse(fd, reason, std::strerror(error), error);
  }
  return fd;
}

FILE* fileOpenRegularStream(const char* path, FileOpenMode mode, std::string* reason) {
  int fd = fileOpenRegular(path, mode, reason);
  if (fd < 0) return nullptr;
  const char* streamMode = mode == FILE_OPEN_READ ? "rb" : mode == FILE_OPEN_WRITE ? "wb" : "ab";
  FILE* f = ::fdopen(fd, streamMode);
  if (!f) {
    int error = errno;
    refuse(fd, reason, std::strerror(error), error);
    return nullptr;
  }
  return f;
}
