#include "core/hw_save_file.h"

#include "core/emu.h"
#include "core/hostfile.h"
#include "core/log.h"
#include "core/memsystem.h"
#include "core/sched.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

SaveType g_saveForcedType = SAVE_AUTO;
std::string g_saveFileOverride;
bool g_saveFilesEnabled = true;

namespace {
void defaultReport(SaveReportKind kind, const std::string& message) {
  std::fprintf(stderr, "varnel: %s: %s\n", kind == SAVE_REPORT_ERROR ? "error" : "warning", message.c_str());
}

// The cartridge in the cartridge area and the file its memory is kept in.
struct SaveSession {
  std::string romPath; // empty: no file beside a ROM (demo, failed load, nothing loaded)
  size_t romSize = 0;
  std::string filePath; // empty: no file
  bool writable = false;
};
SaveSession session;

void report(SaveReportKind kind, const std::string& message) {
  logMessage("%s", message.c_str());
  g_saveReport(kind, message);
}

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string quoted(const std::string& path) {
  return "'" + path + "'";
}

// What stands at a path where a save file belongs, when it is not a regular file.
const char* notRegularText(mode_t mode) {
  if (S_ISDIR(mode)) return "is a directory";
  if (S_ISFIFO(mode)) return "not a regular file (a named pipe)";
  return "not a regular file";
}

bool writeAll(int fd, const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool failWith(std::string* reason, const std::string& text) {
  if (reason) *reason = text;
  return false;
}

bool runningState(EmuState state) {
  return state == EMU_RUN || state == EMU_RUN_CYCLES || state == EMU_TRACE || state == EMU_LOG_TRACE ||
         state == EMU_REGCMP_TRACE || state == EMU_HALTED;
}

void noSaving(const std::string& reason) {
  session.writable = false;
  report(SAVE_REPORT_ERROR, reason + "; the run goes on without saving");
}
} // namespace

void (*g_saveReport)(SaveReportKind kind, const std::string& message) = defaultReport;

std::string saveFileNameFor(const std::string& romPath) {
  size_t slash = romPath.rfind('/');
  size_t dot = romPath.rfind('.');
  size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  // A leading dot ("dir/.hidden") starts a name, not an extension.
  if (dot == std::string::npos || dot <= nameStart) return romPath + ".sav";
  return romPath.substr(0, dot) + ".sav";
}

bool saveFileWriteAtomic(const char* path, const uint8_t* data, size_t size, std::string* reason) {
  if (!path || !*path) return failWith(reason, std::strerror(ENOENT));
  std::string target = path;
  struct stat st {};
  if (::lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = ::realpath(path, nullptr)) {
      target = real;
      std::free(real);
    }
  }
  // A new file gets the usual permissions (0666 less the umask), a replaced one keeps its own.
  bool replacing = false;
  mode_t mode = 0666;
  if (::stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return failWith(reason, notRegularText(st.st_mode));
    replacing = true;
    mode = st.st_mode & 07777;
  }
  // The temporary file sits beside the target, so that the rename stays within one file
  // system and is atomic. Its name is new: nothing that stands there is followed or reused.
  static uint32_t tempCounter = 0;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = target + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(tempCounter++);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return failWith(reason, std::string(std::strerror(errno)) + " (creating a file in " +
                                          quoted(folderOf(target)) + ")");
  std::string failure;
  if ((replacing && ::fchmod(fd, mode) != 0) || !writeAll(fd, data, size) || ::fsync(fd) != 0)
    failure = std::strerror(errno);
  if (::close(fd) != 0 && failure.empty()) failure = std::strerror(errno);
  if (failure.empty() && ::rename(temp.c_str(), target.c_str()) != 0) failure = std::strerror(errno);
  if (!failure.empty()) {
    ::unlink(temp.c_str());
    return failWith(reason, failure);
  }
  // The rename itself reaches the disk with the folder.
  int dir = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

SaveFileStatus saveFileRead(const char* path, uint8_t* out, size_t size, uint64_t* fileSize, std::string* reason) {
  std::string why;
  int fd = fileOpenRegular(path, FILE_OPEN_READ, &why);
  if (fd < 0) {
    if (errno == ENOENT) return SAVE_FILE_MISSING;
    if (reason) *reason = why;
    return SAVE_FILE_ERROR;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    if (reason) *reason = std::strerror(errno);
    ::close(fd);
    return SAVE_FILE_ERROR;
  }
  if (fileSize) *fileSize = static_cast<uint64_t>(st.st_size);
  if (static_cast<uint64_t>(st.st_size) != size) {
    ::close(fd);
    return SAVE_FILE_MISMATCH;
  }
  std::vector<uint8_t> bytes(size);
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, bytes.data() + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (reason) *reason = n < 0 ? std::strerror(errno) : "the file ended early";
      ::close(fd);
      return SAVE_FILE_ERROR;
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  if (size) std::memcpy(out, bytes.data(), size);
  return SAVE_FILE_LOADED;
}

void saveCartridgeLoaded(const char* romPath, size_t imageSize) {
  session.romPath = romPath ? romPath : "";
  session.romSize = imageSize < MEM_ROM_SIZE ? imageSize : MEM_ROM_SIZE;
}

void saveReset() {
  // The memory of the cartridge that ran until now goes to its own file first.
  saveFlush();
  session.filePath.clear();
  session.writable = false;

  const char* idString = nullptr;
  SaveType type = g_saveForcedType;
  if (type == SAVE_AUTO) type = saveDetectType(memRanges[8], session.romSize, &idString);
  saveDeviceReset(type);
  const char* how = idString ? idString : g_saveForcedType == SAVE_AUTO ? "no ID string in the ROM" : "forced";
  if (type == SAVE_NONE) {
    logMessage("Save memory: none (%s)", how);
    return;
  }
  std::string path = g_saveFileOverride;
  if (path.empty() && !session.romPath.empty()) path = saveFileNameFor(session.romPath);
  if (!g_saveFilesEnabled || path.empty()) {
    logMessage("Save memory: %s (%s), no save file", saveTypeName(type), how);
    return;
  }
  session.filePath = path;
  logMessage("Save memory: %s (%s), save file '%s'", saveTypeName(type), how, path.c_str());

  uint64_t fileSize = 0;
  std::string reason;
  SaveFileStatus status = saveFileRead(path.c_str(), saveData(), saveSize(), &fileSize, &reason);
  if (type == SAVE_EEPROM && status == SAVE_FILE_MISMATCH &&
      (fileSize == saveTypeSize(SAVE_EEPROM512) || fileSize == saveTypeSize(SAVE_EEPROM8K))) {
    // An EEPROM's earlier file tells its size.
    saveSetEepromSize(fileSize == saveTypeSize(SAVE_EEPROM8K) ? SAVE_EEPROM8K : SAVE_EEPROM512);
    logMessage("Save memory: %s, by the size of its save file", saveTypeName(saveType()));
    status = saveFileRead(path.c_str(), saveData(), saveSize(), &fileSize, &reason);
  }
  switch (status) {
  case SAVE_FILE_ERROR: noSaving("cannot read save file " + quoted(path) + ": " + reason); return;
  case SAVE_FILE_MISMATCH: {
    std::string expected = type == SAVE_EEPROM ? "512 or 8192" : std::to_string(saveSize());
    session.writable = false;
    report(SAVE_REPORT_WARNING, "save file " + quoted(path) + " holds " + std::to_string(fileSize) +
                                    " bytes, not the " + expected + " bytes of " + saveTypeName(type) +
                                    " save memory: the file is kept untouched, and the save memory starts "
                                    "blank and is not saved");
    return;
  }
  default: break;
  }
  std::string folder = folderOf(path);
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    noSaving("cannot write save file " + quoted(path) + ": the folder " + quoted(folder) + " is not writable (" +
             std::strerror(errno) + ")");
    return;
  }
  session.writable = true;
}

bool saveFlush() {
  if (!g_saveDirty) return true;
  g_saveDirty = 0;
  if (!session.writable || saveSize() == 0) return true;
  std::string reason;
  if (saveFileWriteAtomic(session.filePath.c_str(), saveData(), saveSize(), &reason)) return true;
  noSaving("cannot write save file " + quoted(session.filePath) + ": " + reason);
  return false;
}

void saveTick() {
  if (!g_saveDirty) return;
  if (!runningState(g_emuState) || g_frameCount - g_saveChangeFrame >= SAVE_FLUSH_FRAMES ||
      g_frameCount - g_saveFirstChangeFrame >= SAVE_FLUSH_MAX_FRAMES)
    saveFlush();
}

const std::string& saveFilePath() {
  return session.filePath;
}

bool saveFileWritable() {
  return session.writable;
}
