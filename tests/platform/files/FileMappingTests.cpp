/*
 * Checks file mappings from opening a file, through creating the mapping and a view of it, to
 * unmapping and closing. The refusals are tested by their exact error, with the last error set to
 * 0 first so that a stale code can't pass. The remaining tests read or write through a view and
 * compare the bytes with the file's.
 */
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "TempFolder.h"
#include "files/Files.h"

namespace {

// Failure gives INVALID_HANDLE_VALUE here, while CreateFileMappingW gives null, so the two results
// need different checks.
HANDLE OpenForReading(const std::u16string& path) {
  return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

// Binary mode and the iterator pair keep NUL bytes; a file that can't be opened gives an empty
// string.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FileMapping, EmptyFileCannotBeMapped) {
  TempFolder folder;
  folder.Write("empty.bin", "");
  HANDLE file = OpenForReading(folder.WidePath("empty.bin"));
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  SetLastError(0);
  EXPECT_EQ(CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_INVALID);
  // The code is 1006, or 0x3EE, placed in the low 16 bits under 0x80070000.
  EXPECT_EQ(HRESULT_FROM_WIN32(GetLastError()), static_cast<HRESULT>(0x800703EEu));
  EXPECT_TRUE(CloseHandle(file));
}

TEST(FileMapping, ReadOnlyHandleRefusesWritableMappings) {
  TempFolder folder;
  folder.Write("data.bin", "abcdef");
  HANDLE file = OpenForReading(folder.WidePath("data.bin"));
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  SetLastError(0);
  EXPECT_EQ(CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // A maximum beyond the file would grow it.
  SetLastError(0);
  EXPECT_EQ(CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 100, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  // A maximum of 0 takes the file's own size, so nothing has to grow and the read-only handle is
  // enough.
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(mapping, nullptr);
  SetLastError(0);
  EXPECT_EQ(MapViewOfFileEx(mapping, FILE_MAP_WRITE, 0, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(CloseHandle(mapping));
  EXPECT_TRUE(CloseHandle(file));
}

TEST(FileMapping, ViewShowsTheFileAndOutlivesItsHandles) {
  TempFolder folder;
  folder.Write("data.bin", "mapped bytes");
  HANDLE file = OpenForReading(folder.WidePath("data.bin"));
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(mapping, nullptr);
  // The length is exactly that of the 12 bytes written, the largest view this mapping can give.
  void* view = MapViewOfFileEx(mapping, FILE_MAP_READ, 0, 0, 12, nullptr);
  ASSERT_NE(view, nullptr);
  // Both handles go before the view is read: the view alone must keep the bytes reachable.
  EXPECT_TRUE(CloseHandle(mapping));
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_EQ(std::memcmp(view, "mapped bytes", 12), 0);
  EXPECT_TRUE(UnmapViewOfFile(view));
  SetLastError(0);
  // The first call removed the view, so its address no longer names one.
  EXPECT_FALSE(UnmapViewOfFile(view));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
}

TEST(FileMapping, ViewArgumentsAreChecked) {
  TempFolder folder;
  folder.Write("data.bin", std::string(100, 'x'));
  HANDLE file = OpenForReading(folder.WidePath("data.bin"));
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(mapping, nullptr);
  int somewhere = 0;
  struct Case {
    DWORD offsetLow;
    SIZE_T bytes;
    void* base;
    DWORD error;
  };
  // The file has 100 bytes, so 101 is one too many. Offset 4096 is also past the end, which fixes
  // that alignment is judged before range; 65536 is on the grid and fails on range alone.
  const Case cases[] = {
      {0, 101, nullptr, ERROR_ACCESS_DENIED},        // beyond the mapping
      {4096, 0, nullptr, ERROR_MAPPED_ALIGNMENT},    // not on the 64 KB grid
      {65536, 0, nullptr, ERROR_ACCESS_DENIED},      // past the end
      {0, 0, &somewhere, ERROR_INVALID_ADDRESS},     // preferred address
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(MapViewOfFileEx(mapping, FILE_MAP_READ, 0, c.offsetLow, c.bytes, c.base), nullptr) << c.offsetLow;
    EXPECT_EQ(GetLastError(), c.error) << c.offsetLow;
  }
  SetLastError(0);
  EXPECT_EQ(MapViewOfFileEx(file, FILE_MAP_READ, 0, 0, 0, nullptr), nullptr);  // a file is not a mapping
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  SetLastError(0);
  EXPECT_EQ(CreateFileMappingW(mapping, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);  // nor the reverse
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  SetLastError(0);
  // The same call without a name succeeded above, so the name alone causes the refusal.
  EXPECT_EQ(CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, u"Named"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  EXPECT_TRUE(CloseHandle(mapping));
  EXPECT_TRUE(CloseHandle(file));
}

TEST(FileMapping, WritableViewWritesTheFile) {
  TempFolder folder;
  const std::string path = folder.Write("data.bin", "abcdef");
  HANDLE file = CreateFileW(folder.WidePath("data.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 8, nullptr);  // grows the file to 8
  ASSERT_NE(mapping, nullptr);
  // A byte count of 0 maps everything from the offset to the end, here all 8 bytes.
  auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  view[0] = 'A';
  view[7] = 'Z';
  // The view and both handles are released before the file is read back through an ordinary
  // stream.
  EXPECT_TRUE(UnmapViewOfFile(view));
  EXPECT_TRUE(CloseHandle(mapping));
  EXPECT_TRUE(CloseHandle(file));
  // Byte 6 was added by the growth and never written, so it reads as zero. The explicit length 8
  // keeps the literal from ending at that NUL.
  EXPECT_EQ(ReadWhole(path), std::string("Abcdef\0Z", 8));
}

}  // namespace
