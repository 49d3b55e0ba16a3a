/*
 * Tests the read-only file streams against real files in a temporary folder. A stream is created
 * from a path, then read, sought, queried or locked; a lock maps the whole file into memory and
 * returns its address and size. While the lock is held, Read, Write and a second Lock are denied,
 * and Unlock or the final Release removes the mapping. The number of mapped views of the path
 * shows from outside whether that really happened. The plain file stream shares the reading
 * behaviour but does not offer the lock interface.
 */
#include <sys/stat.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "CFileLockStream.h"
#include "CFileStream.h"
#include "CreateObject.h"
#include "StreamTestSupport.h"
#include "com/ComTime.h"
#include "files/Files.h"

namespace {

using Korv::CFileLockStream;
using Korv::CFileStream;
using Korv::CreateObject;
using StreamTests::MappedViewsOf;

// The caller owns the returned reference and must release it. A failed creation is recorded here
// and returns null, so callers check the pointer before going on.
ILockStream* OpenLockStream(const TempFolder& folder, const std::string& name) {
  ILockStream* stream = nullptr;
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // arguments.
  EXPECT_EQ((CreateObject<CFileLockStream, ILockStream>(&stream, folder.WidePath(name).c_str())), S_OK);
  return stream;
}

TEST(FileLockStream, LockMapsTheWholeFile) {
  TempFolder folder;
  const std::string path = folder.Write("data.bin", "file content");
  ILockStream* stream = OpenLockStream(folder, "data.bin");
  ASSERT_NE(stream, nullptr);
  void* data = nullptr;
  ULONGLONG size = 0;
  ASSERT_EQ(stream->Lock(&data, &size), S_OK);
  // The size is the length of the file, 12 bytes, not the page-rounded length of the mapping.
  EXPECT_EQ(size, 12u);
  EXPECT_EQ(std::memcmp(data, "file content", 12), 0);
  EXPECT_EQ(MappedViewsOf(path), 1);
  stream->Unlock();
  EXPECT_EQ(MappedViewsOf(path), 0);
  stream->Release();
}

TEST(FileLockStream, ReadWriteAndSecondLockAreDeniedWhileLocked) {
  TempFolder folder;
  folder.Write("data.bin", "0123456789");
  ILockStream* stream = OpenLockStream(folder, "data.bin");
  ASSERT_NE(stream, nullptr);
  void* data = nullptr;
  ULONGLONG size = 0;
  ASSERT_EQ(stream->Lock(&data, &size), S_OK);
  char buffer[4];
  ULONG read = 0;
  EXPECT_EQ(stream->Read(buffer, 4, &read), E_ACCESSDENIED);
  EXPECT_EQ(stream->Write("x", 1, nullptr), E_ACCESSDENIED);
  void* again = nullptr;
  EXPECT_EQ(stream->Lock(&again, &size), E_ACCESSDENIED);
  // Seeking stays allowed.
  ULARGE_INTEGER position;
  // Sets the position while locked; the read after Unlock starts at offset 2 and yields "2345", so
  // the seek took effect and the denied read moved nothing.
  EXPECT_EQ(stream->Seek(MakeLargeInteger(2), STREAM_SEEK_SET, &position), S_OK);
  stream->Unlock();
  EXPECT_EQ(stream->Read(buffer, 4, &read), S_OK);
  EXPECT_EQ(read, 4u);
  EXPECT_EQ(std::string(buffer, 4), "2345");
  stream->Release();
}

TEST(FileLockStream, EmptyFileCannotBeLockedAndStaysUnlocked) {
  TempFolder folder;
  folder.Write("empty.bin", "");
  ILockStream* stream = OpenLockStream(folder, "empty.bin");
  ASSERT_NE(stream, nullptr);
  void* data = reinterpret_cast<void*>(1);
  ULONGLONG size = 5;
  // A file of length zero cannot be mapped. The failed Lock must not leave the stream marked as
  // locked, or the next call would report E_ACCESSDENIED.
  EXPECT_EQ(stream->Lock(&data, &size), HRESULT_FROM_WIN32(ERROR_FILE_INVALID));
  EXPECT_EQ(stream->Lock(&data, &size), HRESULT_FROM_WIN32(ERROR_FILE_INVALID));  // not left "locked"
  char c;
  // Starts at 3 so that the zero below must have been written by Read, which treats the end of the
  // file as success.
  ULONG read = 3;
  EXPECT_EQ(stream->Read(&c, 1, &read), S_OK);
  EXPECT_EQ(read, 0u);
  stream->Release();
}

TEST(FileLockStream, WriteIsDeniedByTheReadOnlyFile) {
  TempFolder folder;
  folder.Write("data.bin", "abc");
  ILockStream* stream = OpenLockStream(folder, "data.bin");
  ASSERT_NE(stream, nullptr);
  ULONG written = 9;
  // 0x80070005 is the same value as E_ACCESSDENIED, but here no lock is held: the stream itself
  // does not allow writing. The written count is set to 0 as well.
  EXPECT_EQ(stream->Write("x", 1, &written), static_cast<HRESULT>(0x80070005u));
  EXPECT_EQ(written, 0u);
  stream->Release();
}

TEST(FileLockStream, ReleaseOfALockedStreamUnmaps) {
  TempFolder folder;
  // Large enough to span many memory pages, unlike the short files in the other tests.
  const std::string path = folder.Write("data.bin", std::string(200000, 'q'));
  ILockStream* stream = OpenLockStream(folder, "data.bin");
  ASSERT_NE(stream, nullptr);
  void* data = nullptr;
  ULONGLONG size = 0;
  ASSERT_EQ(stream->Lock(&data, &size), S_OK);
  EXPECT_EQ(MappedViewsOf(path), 1);
  // There is no Unlock before this: the last Release has to drop the mapping that the lock still
  // holds.
  EXPECT_EQ(stream->Release(), 0u);
  EXPECT_EQ(MappedViewsOf(path), 0);
}

TEST(FileLockStream, SeekReadAndTheEnd) {
  TempFolder folder;
  folder.Write("data.bin", "0123456789");
  ILockStream* stream = OpenLockStream(folder, "data.bin");
  ASSERT_NE(stream, nullptr);
  struct Case {
    LONGLONG move;
    DWORD origin;
    HRESULT hr;
    ULONGLONG position;
  };
  // The rows depend on each other, since each seek starts from the state the last one left: 7,
  // then 7 - 3 = 4, then 10 - 1 = 9 from the end. A target before the start and an unknown origin
  // both fail.
  const Case cases[] = {
      {7, STREAM_SEEK_SET, S_OK, 7},
      {-3, STREAM_SEEK_CUR, S_OK, 4},
      {-1, STREAM_SEEK_END, S_OK, 9},
      {-1, STREAM_SEEK_SET, HRESULT_FROM_WIN32(ERROR_NEGATIVE_SEEK), 0},
      {0, 3, E_INVALIDARG, 0},
  };
  for (const Case& c : cases) {
    // A value that no case expects, so a position that Seek leaves unwritten is noticed, on
    // failure too.
    ULARGE_INTEGER position = MakeULargeInteger(12345);
    EXPECT_EQ(stream->Seek(MakeLargeInteger(c.move), c.origin, &position), c.hr) << c.move;
    EXPECT_EQ(position.QuadPart, c.position) << c.move;  // 0 after a failure
  }
  // Two of the ten bytes remain after offset 8. The short read of 2 and the following read of 0
  // both return S_OK, so callers must look at the count to find the end.
  ASSERT_EQ(stream->Seek(MakeLargeInteger(8), STREAM_SEEK_SET, nullptr), S_OK);
  char buffer[8];
  ULONG read = 0;
  EXPECT_EQ(stream->Read(buffer, sizeof(buffer), &read), S_OK);
  EXPECT_EQ(read, 2u);
  EXPECT_EQ(stream->Read(buffer, sizeof(buffer), &read), S_OK);
  EXPECT_EQ(read, 0u);
  stream->Release();
}

TEST(FileLockStream, StatReportsFileModeSizeAndTimes) {
  TempFolder folder;
  folder.Write("writable.bin", "12345");
  const std::string readOnly = folder.Write("readonly.bin", "123");
  // Removes write permission for everyone, which is what makes the reported mode differ between
  // the two files.
  chmod(readOnly.c_str(), 0444);
  struct Case {
    std::string name;
    DWORD mode;
    ULONGLONG size;
  };
  const Case cases[] = {{"writable.bin", STGM_READWRITE, 5}, {"readonly.bin", STGM_READ, 3}};
  for (const Case& c : cases) {
    ILockStream* stream = OpenLockStream(folder, c.name);
    ASSERT_NE(stream, nullptr);
    STATSTG stat;
    // Filled with a non-zero pattern so that a field Stat forgets to set does not pass for zero.
    std::memset(&stat, 0xCD, sizeof(stat));
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), S_OK) << c.name;
    EXPECT_EQ(stat.pwcsName, nullptr);
    EXPECT_EQ(stat.type, static_cast<DWORD>(STGTY_STREAM));
    EXPECT_EQ(stat.cbSize.QuadPart, c.size) << c.name;
    // The mode follows the file's permissions, not what the stream allows: the writable file
    // reports read and write although Write on this stream is denied.
    EXPECT_EQ(stat.grfMode, c.mode) << c.name;
    EXPECT_EQ(stat.grfLocksSupported, static_cast<DWORD>(LOCK_WRITE));
    struct stat status {};
    ASSERT_EQ(::stat(folder.Path(c.name).c_str(), &status), 0);
    // File times count units of 100 nanoseconds, so a second is 10,000,000 of them and nanoseconds
    // are divided by 100. For example, 1.5 seconds past the Unix epoch adds 15,000,000.
    EXPECT_EQ(FileTimeToTicks(stat.mtime), kFileTimeUnixEpoch +
                                               static_cast<ULONGLONG>(status.st_mtim.tv_sec) * 10000000ull +
                                               static_cast<ULONGLONG>(status.st_mtim.tv_nsec) / 100);
    EXPECT_EQ(stream->Stat(&stat, 2), E_INVALIDARG);
    EXPECT_EQ(stream->Stat(nullptr, 0), E_POINTER);
    stream->Release();
  }
}

TEST(FileLockStream, OpenFailuresAndIdentifiers) {
  TempFolder folder;
  // A marker address: none of the three failed creations below may overwrite it.
  ILockStream* stream = reinterpret_cast<ILockStream*>(1);
  EXPECT_EQ((CreateObject<CFileLockStream, ILockStream>(&stream, folder.WidePath("absent.bin").c_str())),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ((CreateObject<CFileLockStream, ILockStream>(&stream, static_cast<const WCHAR*>(nullptr))), E_POINTER);
  // The path names a folder, which exists but is refused with E_ACCESSDENIED and not as missing.
  EXPECT_EQ((CreateObject<CFileLockStream, ILockStream>(&stream, Utf8ToUtf16(folder.Folder()).c_str())),
            E_ACCESSDENIED);
  EXPECT_EQ(stream, reinterpret_cast<ILockStream*>(1));

  folder.Write("data.bin", "x");
  stream = OpenLockStream(folder, "data.bin");
  ASSERT_NE(stream, nullptr);
  // Each interface in the chain must give the same address, and each answer carries a reference
  // that has to be released.
  for (const IID* iid : {&IID_IUnknown, &IID_ISequentialStream, &IID_IStream, &IID_ILockStream}) {
    void* out = nullptr;
    ASSERT_EQ(stream->QueryInterface(*iid, &out), S_OK);
    EXPECT_EQ(out, static_cast<void*>(stream));
    static_cast<IUnknown*>(out)->Release();
  }
  void* data = nullptr;
  ULONGLONG size = 0;
  // Both out pointers are required, and a missing one is reported before anything is locked.
  EXPECT_EQ(stream->Lock(nullptr, &size), E_POINTER);
  EXPECT_EQ(stream->Lock(&data, nullptr), E_POINTER);
  IStream* clone = nullptr;
  EXPECT_EQ(stream->Clone(&clone), E_NOTIMPL);
  EXPECT_EQ(stream->SetSize(MakeULargeInteger(0)), E_NOTIMPL);
  stream->Release();
}

TEST(FileStream, ReadsSeeksAndAnswersOnlyStreamIdentifiers) {
  TempFolder folder;
  folder.Write("data.bin", "stream bytes");
  IStream* stream = nullptr;
  ASSERT_EQ((CreateObject<CFileStream, IStream>(&stream, folder.WidePath("data.bin").c_str())), S_OK);
  // Offset 7 of the 12 bytes leaves the five of "bytes", fewer than the buffer holds.
  ASSERT_EQ(stream->Seek(MakeLargeInteger(7), STREAM_SEEK_SET, nullptr), S_OK);
  char buffer[16];
  ULONG read = 0;
  ASSERT_EQ(stream->Read(buffer, sizeof(buffer), &read), S_OK);
  // Builds the string from the returned count, because Read adds no terminating zero.
  EXPECT_EQ(std::string(buffer, read), "bytes");
  EXPECT_EQ(stream->Write("x", 1, nullptr), E_ACCESSDENIED);
  STATSTG stat;
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, 12u);
  for (const IID* iid : {&IID_IUnknown, &IID_ISequentialStream, &IID_IStream}) {
    void* out = nullptr;
    ASSERT_EQ(stream->QueryInterface(*iid, &out), S_OK);
    static_cast<IUnknown*>(out)->Release();
  }
  void* out = reinterpret_cast<void*>(1);
  // This stream cannot be locked, so the lock interface is refused and the out pointer cleared.
  EXPECT_EQ(stream->QueryInterface(IID_ILockStream, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  stream->Release();

  EXPECT_EQ((CreateObject<CFileStream, IStream>(&stream, folder.WidePath("absent.bin").c_str())),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

}  // namespace
