#include "core/hostfile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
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
bool refuseOutput(std::string* reason, const std::string& text, int error) {
  refuse(-1, reason, text, error);
  return false;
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

bool AtomicOutput::open(const char* path, std::string* reason) {
  abandon();
  if (!path || !*path) return refuseOutput(reason, std::strerror(ENOENT), ENOENT);
  target_ = path;
  mode_t mode = 0;
  struct stat st {};
  if (::stat(path, &st) == 0) {
    if (!S_ISREG(st.st_mode)) return refuseOutput(reason, kindText(st.st_mode), EINVAL);
    mode = st.st_mode & 07777;
    // Through a symbolic link: the file it names is replaced, the link stays.
    struct stat link {};
    if (::lstat(path, &link) == 0 && S_ISLNK(link.st_mode)) {
      char resolved[PATH_MAX];
      if (::realpath(path, resolved)) target_ = resolved;
    }
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  size_t slash = target_.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  temp_ = folder + "." + name + ".partial-XXXXXX";
  int fd = ::mkostemp(temp_.data(), O_CLOEXEC);
  if (fd < 0) {
    int error = errno;
    temp_.clear();
    return refuseOutput(reason, std::strerror(error), error);
  }
  ::fchmod(fd, mode);
  stream_ = ::fdopen(fd, "wb");
  if (!stream_) {
    int error = errno;
    ::close(fd);
    ::unlink(temp_.c_str());
    temp_.clear();
    return refuseOutput(reason, std::strerror(error), error);
  }
  return true;
}

bool AtomicOutput::commit(std::string* reason) {
  if (!stream_) {
    if (reason) *reason = std::strerror(EBADF);
    return false;
  }
  int error = 0;
  if (std::fflush(stream_) != 0 || std::ferror(stream_)) error = errno ? errno : EIO;
  if (!error && ::fsync(fileno(stream_)) != 0) error = errno;
  if (std::fclose(stream_) != 0 && !error) error = errno;
  stream_ = nullptr;
  if (!error && ::rename(temp_.c_str(), target_.c_str()) != 0) error = errno;
  if (error) {
    ::unlink(temp_.c_str());
    temp_.clear();
    if (reason) *reason = std::strerror(error);
    errno = error;
    return false;
  }
  temp_.clear();
  return true;
}

void AtomicOutput::abandon() {
  if (stream_) std::fclose(stream_);
  stream_ = nullptr;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}
