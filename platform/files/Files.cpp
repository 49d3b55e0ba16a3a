/*
 * Provides Win32-style file handles, reads, writes, seeks, file information and memory-mapped
 * views on top of POSIX descriptors. Opening a path yields a FileObject registered as a handle;
 * later calls turn the handle back into a shared pointer and work on its descriptor.
 * CreateFileMappingW derives a FileMappingObject with a duplicate descriptor, and MapViewOfFileEx
 * maps from that and notes the view's length in a locked table for UnmapViewOfFile. Failures are
 * reported through the last error, with errno values translated.
 */
#include "files/Files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "com/ComTime.h"
#include "com/Unicode.h"
#include "com/WinError.h"

namespace {

// Owns the descriptor and closes it when the last shared pointer goes. A call in progress holds
// such a pointer, so the descriptor stays open until that call ends. The members never change, so
// threads can read them without a lock; the file position lives in the kernel and is shared by all
// users of the handle.
class FileObject final : public KernelObject {
 public:
  FileObject(int fd, bool canRead, bool canWrite)
      : KernelObject(Type::File), m_fd(fd), m_canRead(canRead), m_canWrite(canWrite) {}
  ~FileObject() override { close(m_fd); }

  int Fd() const { return m_fd; }
  bool CanRead() const { return m_canRead; }
  bool CanWrite() const { return m_canWrite; }

 private:
  const int m_fd;
  // The rights asked for at opening, checked before each transfer. Both are false for a handle
  // opened with neither, which can still be asked for its size, position and times.
  const bool m_canRead;
  const bool m_canWrite;
};

// A mapping keeps its own descriptor of the file, so it survives the file handle.
class FileMappingObject final : public KernelObject {
 public:
  FileMappingObject(int fd, ULONGLONG size, bool writable)
      : KernelObject(Type::FileMapping), m_fd(fd), m_size(size), m_writable(writable) {}
  ~FileMappingObject() override { close(m_fd); }

  int Fd() const { return m_fd; }
  // The mapping's length as fixed at creation, which may be less than the file's. Views are
  // checked against this, not against the current file size.
  ULONGLONG Size() const { return m_size; }
  bool Writable() const { return m_writable; }

 private:
  const int m_fd;
  const ULONGLONG m_size;
  const bool m_writable;
};

// Live views by base address, with their lengths, so that UnmapViewOfFile needs
// nothing but the address. Never destroyed: views may outlive static destruction.
struct ViewTable {
  std::mutex mutex;
  std::map<const void*, std::size_t> views;
};

// The first call creates the table, and the language makes that initialisation thread-safe. Lock
// the table's mutex before touching views.
ViewTable& Views() {
  static ViewTable* table = new ViewTable;
  return *table;
}

// Lets BOOL functions set the error and return in one statement. Functions returning handles or
// pointers set the error themselves because their failure values differ.
BOOL Fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

std::shared_ptr<FileObject> LookupFile(HANDLE handle) {
  return KernelObject::LookupAs<FileObject>(handle, KernelObject::Type::File);
}

// Counts 100-nanosecond ticks from the FILETIME origin. Nanoseconds are cut, not rounded: 0
// seconds and 250 nanoseconds give the Unix epoch plus 2 ticks. Times out of range are clamped
// rather than reported.
FILETIME FileTimeFromTimespec(std::int64_t seconds, std::uint32_t nanoseconds) {
  constexpr std::int64_t kTicksPerSecond = 10000000;
  const std::int64_t earliest = -static_cast<std::int64_t>(kFileTimeUnixEpoch / kTicksPerSecond);
  // Earlier times would give a negative tick count, which would turn into a huge date once made
  // unsigned.
  if (seconds < earliest) return FILETIME{0, 0};
  // Largest second whose tick count still fits a signed 64-bit value. The extra 1 taken off leaves
  // room for the nanosecond part, which adds at most 9999999 ticks.
  const std::int64_t latest = (std::numeric_limits<std::int64_t>::max() - static_cast<std::int64_t>(kFileTimeUnixEpoch)) /
                                  kTicksPerSecond -
                              1;
  if (seconds > latest) seconds = latest;
  const std::int64_t ticks =
      seconds * kTicksPerSecond + nanoseconds / 100 + static_cast<std::int64_t>(kFileTimeUnixEpoch);
  return TicksToFileTime(static_cast<ULONGLONG>(ticks));
}

// Missing file or missing folder: Windows tells them apart.
DWORD NotFoundCode(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return ERROR_FILE_NOT_FOUND;
  struct stat parent {};
  const std::string folder = path.substr(0, slash);
  if (stat(folder.c_str(), &parent) != 0 || !S_ISDIR(parent.st_mode)) return ERROR_PATH_NOT_FOUND;
  return ERROR_FILE_NOT_FOUND;
}

// Does the work for both CreateFile variants: checks the arguments, translates access and creation
// into open flags, opens, accepts only a regular file, and registers it. Every failure returns
// INVALID_HANDLE_VALUE, never null.
HANDLE OpenUtf8(const std::string& path, DWORD access, DWORD creation, HANDLE templateFile) {
  if (templateFile != nullptr && templateFile != INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
  }
  if (path.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // c_str would end at an embedded NUL, and open would act on a shorter name than the one given.
  if (path.find('\0') != std::string::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const bool canRead = (access & (GENERIC_READ | GENERIC_ALL)) != 0;
  const bool canWrite = (access & (GENERIC_WRITE | GENERIC_ALL)) != 0;
  int flags = O_CLOEXEC;
  if (canRead && canWrite) {
    flags |= O_RDWR;
  } else if (canWrite) {
    flags |= O_WRONLY;
  } else {
    // Also taken when neither right was asked for, because open needs some mode; CanRead stays
    // false and ReadFile still refuses.
    flags |= O_RDONLY;
  }
  switch (creation) {
    // O_EXCL makes the existence check and the creation one atomic step; an existing file then
    // gives EEXIST, reported below as ERROR_FILE_EXISTS.
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING:
      // Truncation changes the file, so it needs write access.
      if (!canWrite) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
      }
      flags |= O_TRUNC;
      break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
  }
  // Non-blocking first: opening a FIFO for reading would otherwise wait for a
  // writer (and a device may wait too). Only regular files are kept, and they
  // get blocking reads and writes back below.
  int fd = -1;
  do {
    // The mode 0666 is reduced by the process umask and matters only when the file is created.
    fd = open(path.c_str(), flags | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Saved at once, because later calls may overwrite errno.
    const int error = errno;
    if (error == ENXIO) {
      // A socket, a FIFO opened for writing with no reader, or a device that is
      // not there: none of them is a file.
      SetLastError(ERROR_ACCESS_DENIED);
    } else if (error == ENOENT) {
      SetLastError(NotFoundCode(path));
    } else if (error == EEXIST) {
      SetLastError(ERROR_FILE_EXISTS);
    } else {
      SetLastErrorFromErrno(error);
    }
    return INVALID_HANDLE_VALUE;
  }
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    const int error = errno;
    close(fd);
    SetLastErrorFromErrno(error);
    return INVALID_HANDLE_VALUE;
  }
  // Directories, FIFOs, sockets and devices are refused alike.
  if (!S_ISREG(status.st_mode)) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  const int statusFlags = fcntl(fd, F_GETFL);
  // Clears only O_NONBLOCK and keeps the other status flags as they were.
  if (statusFlags < 0 || fcntl(fd, F_SETFL, statusFlags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    close(fd);
    SetLastErrorFromErrno(error);
    return INVALID_HANDLE_VALUE;
  }

  std::shared_ptr<FileObject> object;
  try {
    // From here the object owns fd and its destructor closes it. Only if the allocation throws
    // does nobody own it, so the handler closes it by hand.
    object = std::make_shared<FileObject>(fd, canRead, canWrite);
  } catch (const std::bad_alloc&) {
    close(fd);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle = KernelObject::Register(std::move(object));
  // Turns the null of a failed registration into the failure value that callers of CreateFile test
  // for.
  if (handle == nullptr) return INVALID_HANDLE_VALUE;
  return handle;
}

// Asks the descriptor, so the result is the current size, including growth since opening. Sets the
// last error on failure and leaves the output untouched.
bool FileSize(int fd, ULONGLONG* size) {
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  *size = static_cast<ULONGLONG>(status.st_size);
  return true;
}

}  // namespace

// Converts the path to UTF-8 and hands it to OpenUtf8. The share mode, security and flags
// arguments are not passed on and have no effect.
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES* security, DWORD creation,
                   DWORD flags, HANDLE templateFile) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string utf8;
  try {
    utf8 = Utf16ToUtf8(std::u16string_view(path, WideLength(path)));
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  return OpenUtf8(utf8, access, creation, templateFile);
}

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES* security, DWORD creation,
                   DWORD flags, HANDLE templateFile) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  try {
    return OpenUtf8(std::string(path), access, creation, templateFile);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
}

// Keeps reading until count bytes have arrived or the file ends, as one read may deliver less. At
// end of file it still succeeds, so callers detect the end by a count below the one requested,
// possibly 0. The position moves on by the bytes read.
BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* read, void* overlapped) {
  // Done before any check, so that a failing call does not leave an old count behind.
  if (read != nullptr) *read = 0;
  std::shared_ptr<FileObject> object = LookupFile(file);
  if (object == nullptr) return FALSE;
  if (overlapped != nullptr || (buffer == nullptr && count > 0)) return Fail(ERROR_INVALID_PARAMETER);
  if (!object->CanRead()) return Fail(ERROR_ACCESS_DENIED);
  DWORD total = 0;
  while (total < count) {
    const ssize_t n = ::read(object->Fd(), static_cast<char*>(buffer) + total, count - total);
    if (n < 0) {
      // A signal arrived before any data; this is no failure, so try again from the same offset.
      if (errno == EINTR) continue;
      // Bytes from earlier rounds are in the buffer and have moved the position, so they are
      // reported even though the call fails.
      if (read != nullptr) *read = total;
      SetLastErrorFromErrno();
      return FALSE;
    }
    if (n == 0) break;
    total += static_cast<DWORD>(n);
  }
  if (read != nullptr) *read = total;
  return TRUE;
}

// Mirrors ReadFile: it loops over partial writes, repeats after a signal, and reports the bytes
// already written if a later round fails.
BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* written, void* overlapped) {
  if (written != nullptr) *written = 0;
  std::shared_ptr<FileObject> object = LookupFile(file);
  if (object == nullptr) return FALSE;
  if (overlapped != nullptr || (buffer == nullptr && count > 0)) return Fail(ERROR_INVALID_PARAMETER);
  if (!object->CanWrite()) return Fail(ERROR_ACCESS_DENIED);
  DWORD total = 0;
  while (total < count) {
    const ssize_t n = ::write(object->Fd(), static_cast<const char*>(buffer) + total, count - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (written != nullptr) *written = total;
      SetLastErrorFromErrno();
      return FALSE;
    }
    total += static_cast<DWORD>(n);
  }
  if (written != nullptr) *written = total;
  return TRUE;
}

// Works out an absolute target from the chosen base and seeks once, so a rejected request leaves
// the position alone. With a size of 100, FILE_END and -10 give 90. A target beyond the end is
// allowed and does not change the file size.
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD method) {
  std::shared_ptr<FileObject> object = LookupFile(file);
  if (object == nullptr) return FALSE;
  LONGLONG base = 0;
  switch (method) {
    case FILE_BEGIN: break;
    case FILE_CURRENT: {
      const off_t current = lseek(object->Fd(), 0, SEEK_CUR);
      if (current < 0) {
        SetLastErrorFromErrno();
        return FALSE;
      }
      base = current;
      break;
    }
    case FILE_END: {
      ULONGLONG size = 0;
      if (!FileSize(object->Fd(), &size)) return FALSE;
      base = static_cast<LONGLONG>(size);
      break;
    }
    default: return Fail(ERROR_INVALID_PARAMETER);
  }
  LONGLONG target = 0;
  // Signed overflow would be undefined behaviour, so the sum is checked as it is formed.
  if (__builtin_add_overflow(base, distance.QuadPart, &target)) return Fail(ERROR_INVALID_PARAMETER);
  if (target < 0) return Fail(ERROR_NEGATIVE_SEEK);
  if (lseek(object->Fd(), static_cast<off_t>(target), SEEK_SET) < 0) {
    SetLastErrorFromErrno();
    return FALSE;
  }
  if (newPosition != nullptr) newPosition->QuadPart = target;
  return TRUE;
}

// Carries the 64-bit seek in two 32-bit halves. With distanceHigh the halves are joined on entry
// and the new high half is written back; without it the low half is a signed distance by itself.
DWORD SetFilePointer(HANDLE file, LONG distanceLow, LONG* distanceHigh, DWORD method) {
  LARGE_INTEGER distance;
  if (distanceHigh != nullptr) {
    // Both halves go through DWORD so that the low one is not sign-extended over the high one:
    // high 0 and low 0x80000000 mean +2147483648, while high -1 and low -16 mean -16.
    distance.QuadPart = static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(*distanceHigh)) << 32) |
                                              static_cast<DWORD>(distanceLow));
  } else {
    distance.QuadPart = distanceLow;
  }
  LARGE_INTEGER position;
  position.QuadPart = 0;
  if (distanceHigh == nullptr) {
    // Without a high part the result must fit in 32 bits; find the target first
    // so the file pointer does not move when it does not.
    LARGE_INTEGER current;
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    if (!SetFilePointerEx(file, zero, &current, FILE_CURRENT)) return INVALID_SET_FILE_POINTER;
    if (!SetFilePointerEx(file, distance, &position, method)) return INVALID_SET_FILE_POINTER;
    // The pointer has moved by now, so a position that does not fit is undone by seeking back to
    // the saved one. The limit stops at 0xFFFFFFFE because 0xFFFFFFFF is the failure value.
    if (position.QuadPart > 0xFFFFFFFELL) {
      SetFilePointerEx(file, current, nullptr, FILE_BEGIN);
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_SET_FILE_POINTER;
    }
  } else if (!SetFilePointerEx(file, distance, &position, method)) {
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceHigh != nullptr) *distanceHigh = static_cast<LONG>(position.QuadPart >> 32);
  // With a high part, a valid position such as 0x1FFFFFFFF has the failure value as its low half.
  // Callers tell the cases apart by the last error, so success must clear it.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(position.QuadPart);
}

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size) {
  std::shared_ptr<FileObject> object = LookupFile(file);
  if (object == nullptr) return FALSE;
  if (size == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  ULONGLONG bytes = 0;
  if (!FileSize(object->Fd(), &bytes)) return FALSE;
  size->QuadPart = static_cast<LONGLONG>(bytes);
  return TRUE;
}

// A 5 GiB file gives a high part of 1 and returns 0x40000000; without sizeHigh the caller sees
// only the latter.
DWORD GetFileSize(HANDLE file, DWORD* sizeHigh) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size)) return INVALID_FILE_SIZE;
  if (sizeHigh != nullptr) *sizeHigh = static_cast<DWORD>(static_cast<ULONGLONG>(size.QuadPart) >> 32);
  // A low half of 0xFFFFFFFF can be a real size, so the cleared error marks success.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size.QuadPart);
}

BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* info) {
  std::shared_ptr<FileObject> object = LookupFile(file);
  if (object == nullptr) return FALSE;
  if (info == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  struct statx status {};
  // The empty path with AT_EMPTY_PATH queries the open descriptor itself, so a renamed or deleted
  // file is still described correctly.
  if (statx(object->Fd(), "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &status) != 0) {
    SetLastErrorFromErrno();
    return FALSE;
  }
  DWORD attributes = 0;
  if (S_ISDIR(status.stx_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  // Read-only means that no one has a write bit: mode 0444 sets it, 0644 does not. It says nothing
  // about how this handle was opened.
  if ((status.stx_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  // The normal attribute stands for the absence of others, so it is set only when none applies.
  if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;

  info->dwFileAttributes = attributes;
  info->ftLastWriteTime = FileTimeFromTimespec(status.stx_mtime.tv_sec, status.stx_mtime.tv_nsec);
  info->ftLastAccessTime = FileTimeFromTimespec(status.stx_atime.tv_sec, status.stx_atime.tv_nsec);
  // Not every file system records a creation time; the mask says whether the field was filled in,
  // and the last write time stands in otherwise.
  info->ftCreationTime = (status.stx_mask & STATX_BTIME) != 0
                             ? FileTimeFromTimespec(status.stx_btime.tv_sec, status.stx_btime.tv_nsec)
                             : info->ftLastWriteTime;
  // Device 8:1 gives 0x800001. Together with the inode number in the file index, this lets callers
  // check whether two handles refer to the same file.
  info->dwVolumeSerialNumber = static_cast<DWORD>((status.stx_dev_major << 20) ^ status.stx_dev_minor);
  info->nFileSizeHigh = static_cast<DWORD>(status.stx_size >> 32);
  info->nFileSizeLow = static_cast<DWORD>(status.stx_size);
  info->nNumberOfLinks = status.stx_nlink;
  info->nFileIndexHigh = static_cast<DWORD>(status.stx_ino >> 32);
  info->nFileIndexLow = static_cast<DWORD>(status.stx_ino);
  return TRUE;
}

// Checks the handle's rights against the protection, settles the size, and gives the mapping its
// own descriptor. Size 0 means the current file size. Failure returns null, unlike CreateFileW.
HANDLE CreateFileMappingW(HANDLE file, SECURITY_ATTRIBUTES* security, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCWSTR name) {
  if (name != nullptr && name[0] != 0) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  std::shared_ptr<FileObject> object = LookupFile(file);
  if (object == nullptr) return nullptr;
  bool writable = false;
  // Only the low byte holds the page protection; higher bits are ignored.
  switch (protect & 0xFFu) {
    case PAGE_READONLY:
    // Copy-on-write views never change the file, so read access is enough and the mapping is not
    // marked writable.
    case PAGE_WRITECOPY:
      if (!object->CanRead()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
      }
      break;
    case PAGE_READWRITE:
      if (!object->CanRead() || !object->CanWrite()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
      }
      writable = true;
      break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
  ULONGLONG fileSize = 0;
  if (!FileSize(object->Fd(), &fileSize)) return nullptr;
  ULONGLONG size = (static_cast<ULONGLONG>(maximumSizeHigh) << 32) | maximumSizeLow;
  if (size == 0) {
    // A mapping of no bytes cannot be viewed, so an empty file needs an explicit size.
    if (fileSize == 0) {
      SetLastError(ERROR_FILE_INVALID);
      return nullptr;
    }
    size = fileSize;
  } else if (size > fileSize) {
    if (!writable) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    if (size > static_cast<ULONGLONG>(std::numeric_limits<off_t>::max())) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    // Grows the file to the mapping's size, since touching mapped pages beyond the end of a file
    // raises SIGBUS. The new bytes read as zero.
    if (ftruncate(object->Fd(), static_cast<off_t>(size)) != 0) {
      SetLastErrorFromErrno();
      return nullptr;
    }
  }
  const int fd = fcntl(object->Fd(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    SetLastErrorFromErrno();
    return nullptr;
  }
  std::shared_ptr<FileMappingObject> mapping;
  try {
    mapping = std::make_shared<FileMappingObject>(fd, size, writable);
  } catch (const std::bad_alloc&) {
    close(fd);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return KernelObject::Register(std::move(mapping));
}

// Turns the access bits into mmap arguments, checks that the range lies within the mapping, maps
// it and records its length. The view stays valid after the mapping handle is closed, because mmap
// does not depend on the descriptor staying open.
void* MapViewOfFileEx(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes,
                      void* baseAddress) {
  std::shared_ptr<FileMappingObject> object =
      KernelObject::LookupAs<FileMappingObject>(mapping, KernelObject::Type::FileMapping);
  if (object == nullptr) return nullptr;
  if (baseAddress != nullptr) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return nullptr;
  }
  int prot = PROT_READ;
  int share = MAP_SHARED;
  // Copy applies only without the write bit; with both set, the view is shared and writable.
  // MAP_PRIVATE keeps changes in this process, which is why no writable mapping is needed here.
  if ((access & FILE_MAP_COPY) != 0 && (access & FILE_MAP_WRITE) == 0) {
    prot = PROT_READ | PROT_WRITE;
    share = MAP_PRIVATE;
  } else if ((access & FILE_MAP_WRITE) != 0) {
    if (!object->Writable()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    prot = PROT_READ | PROT_WRITE;
  } else if ((access & FILE_MAP_READ) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const ULONGLONG offset = (static_cast<ULONGLONG>(offsetHigh) << 32) | offsetLow;
  if (offset % kFileMappingGranularity != 0) {
    SetLastError(ERROR_MAPPED_ALIGNMENT);
    return nullptr;
  }
  // Ensures at least one byte is left, so the subtraction below cannot wrap and mmap is never
  // asked for length 0.
  if (offset >= object->Size()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  const ULONGLONG available = object->Size() - offset;
  // With a size of 100000 and an offset of 65536, 34464 bytes are left: bytes 0 maps all of them,
  // and 40000 is refused.
  ULONGLONG length = bytes == 0 ? available : bytes;
  if (length > available) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  if (length > std::numeric_limits<std::size_t>::max() ||
      offset > static_cast<ULONGLONG>(std::numeric_limits<off_t>::max())) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* view = mmap(nullptr, static_cast<std::size_t>(length), prot, share, object->Fd(), static_cast<off_t>(offset));
  if (view == MAP_FAILED) {
    SetLastError(errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : Win32ErrorFromErrno(errno));
    // A failure must not leave ERROR_SUCCESS behind, so an errno that translates to 0 gets a
    // general code.
    if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_INVALID_FUNCTION);
    return nullptr;
  }
  try {
    ViewTable& table = Views();
    std::lock_guard<std::mutex> lock(table.mutex);
    table.views.emplace(view, static_cast<std::size_t>(length));
  } catch (const std::bad_alloc&) {
    // An unrecorded view could never be released through UnmapViewOfFile, so it is taken down
    // again.
    munmap(view, static_cast<std::size_t>(length));
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return view;
}

void* MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes) {
  return MapViewOfFileEx(mapping, access, offsetHigh, offsetLow, bytes, nullptr);
}

// Accepts only the exact address that mapping returned; an address inside a view, or one already
// unmapped, gives ERROR_INVALID_ADDRESS.
BOOL UnmapViewOfFile(const void* baseAddress) {
  std::size_t length = 0;
  {
    ViewTable& table = Views();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto found = table.views.find(baseAddress);
    if (found == table.views.end()) return Fail(ERROR_INVALID_ADDRESS);
    length = found->second;
    // The entry must go before munmap. Once the range is free, another thread may be given the
    // same address, and its emplace would do nothing while the old entry was still there.
    table.views.erase(found);
  }
  if (munmap(const_cast<void*>(baseAddress), length) != 0) {
    SetLastErrorFromErrno();
    return FALSE;
  }
  return TRUE;
}
