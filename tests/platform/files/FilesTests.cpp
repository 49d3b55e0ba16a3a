/*
 * Exercises the Win32-style file calls against real files in a temporary folder: opening, reading,
 * writing, seeking, querying and closing. Most failure checks set the last error to 0, make one
 * call and compare both the result and the code, so an error left by an earlier call can't satisfy
 * them. Output counts are often preset to an odd value to show that the call itself stores the
 * result.
 */
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "TempFolder.h"
#include "com/ComTime.h"
#include "files/Files.h"

namespace {

// Opens only what exists and creates nothing, so a missing name comes back as
// INVALID_HANDLE_VALUE.
HANDLE OpenForReading(const std::u16string& path) {
  return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

TEST(Files, MissingFileAndMissingFolderAreTold) {
  TempFolder folder;
  struct Case {
    std::string name;
    DWORD error;
  };
  // A missing last component and a missing parent must give different codes, although POSIX open
  // reports ENOENT for both.
  const Case cases[] = {
      {"absent.bin", ERROR_FILE_NOT_FOUND},
      {"no-such-folder/absent.bin", ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(OpenForReading(folder.WidePath(c.name)), INVALID_HANDLE_VALUE) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
}

TEST(Files, DirectoryIsRefusedWithAccessDenied) {
  TempFolder folder;
  // Both accesses are tried because POSIX open accepts a directory for reading and refuses it only
  // for writing; the result here must be the same.
  for (DWORD access : {GENERIC_READ, GENERIC_READ | GENERIC_WRITE}) {
    SetLastError(0);
    EXPECT_EQ(CreateFileW(Utf8ToUtf16(folder.Folder()).c_str(), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                          nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }
}

// Anything but a regular file is refused like a directory, and at once: a FIFO
// opened for reading with no writer must not wait for one (a hang here is the
// fault; the test opens no writer).
TEST(Files, FifoSocketAndDeviceAreRefusedWithoutWaiting) {
  TempFolder folder;
  const std::string fifo = folder.Path("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string socketPath = folder.Path("sock");
  // Binding creates the socket's entry in the folder, which is all the test needs; nothing listens
  // or connects.
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less leaves room for the terminating NUL, which the copy below includes.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

  struct Case {
    std::string path;
    DWORD access;
    DWORD creation;
  };
  // The accesses matter because POSIX treats them differently on a FIFO: a plain open waits for
  // the other end, and a non-blocking open for writing alone fails with ENXIO when there is no
  // reader. OPEN_ALWAYS and TRUNCATE_EXISTING show that the creation mode opens no way around the
  // refusal.
  const Case cases[] = {
      {fifo, GENERIC_READ, OPEN_EXISTING},
      {fifo, GENERIC_WRITE, OPEN_EXISTING},
      {fifo, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING},
      {fifo, GENERIC_READ, OPEN_ALWAYS},
      {fifo, GENERIC_WRITE, TRUNCATE_EXISTING},
      {socketPath, GENERIC_READ, OPEN_EXISTING},
      {socketPath, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING},
      {"/dev/null", GENERIC_READ, OPEN_EXISTING},
      {"/dev/zero", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING},
  };
  for (const Case& c : cases) {
    // The same path appears in several rows, so the access and creation values are needed to tell
    // which one failed.
    SCOPED_TRACE(c.path + " access " + std::to_string(c.access) + " creation " + std::to_string(c.creation));
    SetLastError(0);
    EXPECT_EQ(CreateFileW(Utf8ToUtf16(c.path).c_str(), c.access, FILE_SHARE_READ, nullptr, c.creation, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Access denied is 5, which becomes 0x80070005 as an HRESULT.
    EXPECT_EQ(static_cast<std::uint32_t>(HRESULT_FROM_WIN32(GetLastError())), 0x80070005u);
  }
  close(listener);
}

TEST(Files, RegularFileStillReadsAndWritesAfterTheCheck) {
  TempFolder folder;
  const std::string path = folder.Write("plain.bin", "abcdef");
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  char buffer[8] = {};
  DWORD read = 0;
  // Eight bytes are asked for and six exist: a short read is a success, and only the count tells
  // how much of the buffer is valid.
  ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(std::string(buffer, read), "abcdef");
  DWORD written = 0;
  // The read left the file pointer at 6, so the two bytes are written after the old content.
  ASSERT_TRUE(WriteFile(file, "gh", 2, &written, nullptr));
  EXPECT_EQ(written, 2u);
  CloseHandle(file);
}

TEST(Files, NullAndEmptyPathsFail) {
  SetLastError(0);
  // Null and empty paths are told apart: null is a bad parameter, while an empty string is a path
  // that isn't found.
  EXPECT_EQ(CreateFileW(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetLastError(0);
  EXPECT_EQ(CreateFileW(u"", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(Files, WriteOnReadOnlyHandleGivesAccessDenied) {
  TempFolder folder;
  folder.Write("data.bin", "abc");
  HANDLE file = OpenForReading(folder.WidePath("data.bin"));
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // Starts at 77 so that the zero checked below must have been stored by the failing call.
  DWORD written = 77;
  SetLastError(0);
  EXPECT_FALSE(WriteFile(file, "x", 1, &written, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(written, 0u);
  EXPECT_TRUE(CloseHandle(file));
}

TEST(Files, ReadOnWriteOnlyHandleGivesAccessDenied) {
  TempFolder folder;
  // CREATE_ALWAYS makes the file, so the read below can fail only because the handle lacks read
  // access.
  HANDLE file = CreateFileW(folder.WidePath("out.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  char buffer[4];
  // Preset to a value other than 0, since a failed read must also reset the count.
  DWORD read = 5;
  SetLastError(0);
  EXPECT_FALSE(ReadFile(file, buffer, sizeof(buffer), &read, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(read, 0u);
  EXPECT_TRUE(CloseHandle(file));
}

TEST(Files, CreateWriteThenReadBackThroughUtf8Path) {
  TempFolder folder;
  // The name holds two- and three-byte UTF-8 sequences, spelled as escapes so that the source
  // encoding plays no part. It goes to UTF-16 here and must come back as the same bytes on disk,
  // which the last check of the test confirms.
  const std::u16string path = folder.WidePath("d\xC3\xA9j\xC3\xA0-\xE2\x82\xAC.bin");
  HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(out, "hello world", 11, &written, nullptr));
  EXPECT_EQ(written, 11u);
  ASSERT_TRUE(CloseHandle(out));

  SetLastError(0);
  // CREATE_NEW refuses a file that exists, even one this test made and closed itself.
  EXPECT_EQ(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);

  HANDLE in = OpenForReading(path);
  ASSERT_NE(in, INVALID_HANDLE_VALUE);
  char buffer[32] = {};
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(in, buffer, sizeof(buffer), &read, nullptr));
  EXPECT_EQ(read, 11u);
  EXPECT_EQ(std::string(buffer, read), "hello world");
  // At the end a read succeeds with nothing.
  ASSERT_TRUE(ReadFile(in, buffer, sizeof(buffer), &read, nullptr));
  // End of file is told by a count of 0 with a successful result, so a read loop must test the
  // count as well.
  EXPECT_EQ(read, 0u);
  LARGE_INTEGER size;
  ASSERT_TRUE(GetFileSizeEx(in, &size));
  EXPECT_EQ(size.QuadPart, 11);
  // Starts at 9 to show that the upper half of the size is written even when it is 0.
  DWORD high = 9;
  EXPECT_EQ(GetFileSize(in, &high), 11u);
  EXPECT_EQ(high, 0u);
  EXPECT_TRUE(CloseHandle(in));

  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(folder.Path("d\xC3\xA9j\xC3\xA0-\xE2\x82\xAC.bin"))));
}

TEST(Files, FilePointerMoves) {
  TempFolder folder;
  folder.Write("ten.bin", "0123456789");
  HANDLE file = OpenForReading(folder.WidePath("ten.bin"));
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  struct Case {
    LONGLONG distance;
    DWORD method;
    bool ok;
    LONGLONG position;  // expected position after the call
    DWORD error;
  };
  // The rows depend on their order, as each starts where the last one ended: 4, then 4 + 3 = 7, 7
  // - 2 = 5, 10 - 1 = 9 and 10 + 5 = 15. The failing rows must leave the pointer at 15. Adding the
  // largest 64-bit value to 15 would overflow, which is a bad parameter and not a negative seek; 3
  // is no valid method.
  const Case cases[] = {
      {4, FILE_BEGIN, true, 4, 0},
      {3, FILE_CURRENT, true, 7, 0},
      {-2, FILE_CURRENT, true, 5, 0},
      {-1, FILE_END, true, 9, 0},
      {5, FILE_END, true, 15, 0},  // past the end is allowed
      {-1, FILE_BEGIN, false, 15, ERROR_NEGATIVE_SEEK},
      {-100, FILE_END, false, 15, ERROR_NEGATIVE_SEEK},
      {0x7FFFFFFFFFFFFFFFLL, FILE_CURRENT, false, 15, ERROR_INVALID_PARAMETER},
      {0, 3, false, 15, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    LARGE_INTEGER distance;
    distance.QuadPart = c.distance;
    LARGE_INTEGER position;
    position.QuadPart = -1;
    SetLastError(0);
    EXPECT_EQ(SetFilePointerEx(file, distance, &position, c.method) != FALSE, c.ok) << c.distance;
    if (c.ok) {
      EXPECT_EQ(position.QuadPart, c.position) << c.distance;
    } else {
      EXPECT_EQ(GetLastError(), c.error) << c.distance;
    }
    // A move by 0 from the current position changes nothing and reports where the pointer is, so
    // it also checks the rows that failed.
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    LARGE_INTEGER now;
    ASSERT_TRUE(SetFilePointerEx(file, zero, &now, FILE_CURRENT));
    EXPECT_EQ(now.QuadPart, c.position) << c.distance;
  }
  EXPECT_TRUE(CloseHandle(file));
}

TEST(Files, ThirtyTwoBitFilePointer) {
  TempFolder folder;
  folder.Write("ten.bin", "0123456789");
  HANDLE file = OpenForReading(folder.WidePath("ten.bin"));
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // A successful call must clear this stale 123. The 32-bit result can equal
  // INVALID_SET_FILE_POINTER for a valid position, and then only a last error of 0 marks success.
  SetLastError(123);
  EXPECT_EQ(SetFilePointer(file, 6, nullptr, FILE_BEGIN), 6u);
  EXPECT_EQ(GetLastError(), 0u);
  // The high half is both input and output: 1 here and 2 in the low half make 4294967298, and the
  // new position's high half comes back in the same variable.
  LONG high = 1;  // 4 GB + 2 from the start
  EXPECT_EQ(SetFilePointer(file, 2, &high, FILE_BEGIN), 2u);
  EXPECT_EQ(high, 1);
  // Without a high half the distance is a signed 32-bit value, so -20 from the start is a negative
  // position and not one near 4 GB.
  EXPECT_EQ(SetFilePointer(file, -20, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  char c = 0;
  DWORD read = 0;
  // Seeking from the start works wherever the earlier calls left the pointer, far past the end of
  // this 10-byte file.
  EXPECT_EQ(SetFilePointer(file, 3, nullptr, FILE_BEGIN), 3u);
  ASSERT_TRUE(ReadFile(file, &c, 1, &read, nullptr));
  EXPECT_EQ(c, '3');
  EXPECT_TRUE(CloseHandle(file));
}

TEST(Files, InformationReportsAttributesSizeAndTimes) {
  TempFolder folder;
  const std::string writable = folder.Write("writable.bin", "12345");
  const std::string readOnly = folder.Write("readonly.bin", "123");
  // Removing all write permission is what should turn into the read-only attribute; the file can
  // still be opened for reading.
  chmod(readOnly.c_str(), 0444);
  struct Case {
    std::string name;
    DWORD attributes;
    DWORD size;
  };
  const Case cases[] = {{"writable.bin", FILE_ATTRIBUTE_NORMAL, 5}, {"readonly.bin", FILE_ATTRIBUTE_READONLY, 3}};
  for (const Case& c : cases) {
    HANDLE file = OpenForReading(folder.WidePath(c.name));
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << c.name;
    BY_HANDLE_FILE_INFORMATION info;
    // Filled with a pattern first, so a field the call leaves unset won't pass as a correct 0.
    std::memset(&info, 0xCD, sizeof(info));
    ASSERT_TRUE(GetFileInformationByHandle(file, &info)) << c.name;
    EXPECT_EQ(info.dwFileAttributes, c.attributes) << c.name;
    EXPECT_EQ(info.nFileSizeHigh, 0u);
    EXPECT_EQ(info.nFileSizeLow, c.size);
    EXPECT_EQ(info.nNumberOfLinks, 1u);

    struct stat status {};
    ASSERT_EQ(stat(folder.Path(c.name).c_str(), &status), 0);
    // File times count 100 ns ticks: a second is 10000000 of them, and the nanoseconds are divided
    // by 100. A time of 1.5 s after the Unix epoch adds 15000000.
    const ULONGLONG expectedWrite = kFileTimeUnixEpoch + static_cast<ULONGLONG>(status.st_mtim.tv_sec) * 10000000ull +
                                    static_cast<ULONGLONG>(status.st_mtim.tv_nsec) / 100;
    EXPECT_EQ(FileTimeToTicks(info.ftLastWriteTime), expectedWrite);
    // Creation and access times are only required to be set, while the write time above is
    // compared exactly.
    EXPECT_NE(FileTimeToTicks(info.ftCreationTime), 0u);
    EXPECT_NE(FileTimeToTicks(info.ftLastAccessTime), 0u);
    // Only the low 32 bits of the inode number fit this field, hence the cast.
    EXPECT_EQ(info.nFileIndexLow, static_cast<DWORD>(status.st_ino));
    EXPECT_TRUE(CloseHandle(file));
  }
}

TEST(Files, ClosedOrForeignHandlesAreRefused) {
  TempFolder folder;
  folder.Write("a.bin", "a");
  HANDLE file = OpenForReading(folder.WidePath("a.bin"));
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(CloseHandle(file));
  char c;
  // Starts at 3, so the count of 0 below shows that even a refused handle resets it.
  DWORD read = 3;
  SetLastError(0);
  EXPECT_FALSE(ReadFile(file, &c, 1, &read, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(read, 0u);
  SetLastError(0);
  // Closing twice must be an ordinary failure with an error code.
  EXPECT_FALSE(CloseHandle(file));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  LARGE_INTEGER size;
  SetLastError(0);
  EXPECT_FALSE(GetFileSizeEx(INVALID_HANDLE_VALUE, &size));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Files, OverlappedAndNullBufferAreRefused) {
  TempFolder folder;
  folder.Write("a.bin", "abc");
  HANDLE file = OpenForReading(folder.WidePath("a.bin"));
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  char buffer[4];
  // A plain int is enough: any non-null pointer in the last argument asks for overlapped reading,
  // which is refused.
  int overlapped = 0;
  DWORD read = 0;
  SetLastError(0);
  EXPECT_FALSE(ReadFile(file, buffer, 1, &read, &overlapped));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetLastError(0);
  // One byte is requested, so a buffer is really needed and null can't be accepted as an empty
  // read.
  EXPECT_FALSE(ReadFile(file, nullptr, 1, &read, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(CloseHandle(file));
}

}  // namespace
