/*
 * Runs CreateLockStreamCopy over sources that differ in interface, length and honesty, and checks
 * the bytes, seek pointers, reference counts and error codes that result. CSequentialSource can
 * only be read in order, CSizedSource reports an end that may disagree with what it delivers, and
 * CreateLockStream supplies an ordinary stream. Content reads a copy back through Lock, and
 * Position asks for the seek pointer. Objects are held by raw pointer and released by hand, so a
 * new test has to do the same.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "ILockStream.h"
#include "StreamTestSupport.h"

namespace {

using Korv::CreateLockStream;
using Korv::CreateLockStreamCopy;
using StreamTests::CSequentialSource;
using StreamTests::CSizedSource;

std::string Content(ILockStream* stream) {
  void* data = nullptr;
  ULONGLONG size = 0;
  EXPECT_EQ(stream->Lock(&data, &size), S_OK);
  // An empty stream locks to a null pointer, so data is not used then. The bytes are taken before
  // Unlock, while the pointer is still covered by the lock.
  std::string bytes = size == 0 ? std::string() : std::string(static_cast<const char*>(data), size);
  stream->Unlock();
  return bytes;
}

ULONGLONG Position(IStream* stream) {
  ULARGE_INTEGER position;
  // A move of 0 from the current place reports the seek pointer without changing it.
  EXPECT_EQ(stream->Seek(MakeLargeInteger(0), STREAM_SEEK_CUR, &position), S_OK);
  return position.QuadPart;
}

TEST(LockStreamCopy, SequentialSourceIsCopiedThroughShortReads) {
  // Every read delivers 3 bytes: short reads do not end the copy.
  auto* source = new CSequentialSource("0123456789", 3);
  ILockStream* copy = nullptr;
  // The source hands out 3, 3, 3, 1 and then 0 bytes, with S_FALSE whenever that is less than was
  // asked for, so only the empty read marks the end.
  ASSERT_EQ(CreateLockStreamCopy(source, &copy), S_OK);
  EXPECT_EQ(Content(copy), "0123456789");
  EXPECT_EQ(Position(copy), 0u);
  EXPECT_EQ(StreamTests::RefCount(source), 1u);  // the copy keeps no reference
  copy->Release();
  source->Release();
}

TEST(LockStreamCopy, StreamIsCopiedWholeFromItsStartAndLeftAtItsEnd) {
  ILockStream* source = nullptr;
  ASSERT_EQ(CreateLockStream(0, &source), S_OK);
  // Larger than one copy block.
  std::string bytes(150000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + 7);
  ULONG written = 0;
  ASSERT_EQ(source->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written), S_OK);
  // From 70000 only 80000 of the 150000 bytes would be left, so a copy that did not seek to the
  // start first would come out short.
  ASSERT_EQ(source->Seek(MakeLargeInteger(70000), STREAM_SEEK_SET, nullptr), S_OK);

  ILockStream* copy = nullptr;
  ASSERT_EQ(CreateLockStreamCopy(source, &copy), S_OK);
  EXPECT_EQ(Content(copy), bytes);
  EXPECT_EQ(Position(source), bytes.size());
  EXPECT_EQ(Position(copy), 0u);

  STATSTG stat;
  ASSERT_EQ(copy->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, bytes.size());
  // Filling the copy must not leave its modification or access time later than its creation time.
  EXPECT_EQ(FileTimeToTicks(stat.ctime), FileTimeToTicks(stat.mtime));
  EXPECT_EQ(FileTimeToTicks(stat.ctime), FileTimeToTicks(stat.atime));
  copy->Release();
  source->Release();
}

TEST(LockStreamCopy, EmptyStreamGivesEmptyCopy) {
  ILockStream* source = nullptr;
  ASSERT_EQ(CreateLockStream(0, &source), S_OK);
  ILockStream* copy = nullptr;
  ASSERT_EQ(CreateLockStreamCopy(source, &copy), S_OK);
  EXPECT_EQ(Content(copy), "");
  copy->Release();
  source->Release();
}

TEST(LockStreamCopy, ShortStreamKeepsItsReportedSizeWithAZeroTail) {
  auto* source = new CSizedSource("abc", 8);
  ILockStream* copy = nullptr;
  ASSERT_EQ(CreateLockStreamCopy(source, &copy), S_OK);
  // The explicit length 8 keeps the five zeros; without it the string would end after "abc".
  EXPECT_EQ(Content(copy), std::string("abc\0\0\0\0\0", 8));
  copy->Release();
  source->Release();
}

// A sized source is read straight into the copy's content up to its reported
// size; whatever it delivers beyond that is kept too, at every boundary of
// the copy's 64 KB reads.
TEST(LockStreamCopy, SizedSourcesAreCopiedWholeAroundTheirReportedSize) {
  // Sizes one below, at and one above 65536 straddle a read boundary. The last four disagree with
  // their report: {10, 3} must give all 10 bytes, and {3, 70000} gives 3 bytes and 69997 zeros.
  struct SCase {
    std::size_t actual;
    ULONGLONG reported;
  } cases[] = {{65535, 65535}, {65536, 65536}, {65537, 65537}, {200000, 200000},
               {10, 3},        {70000, 65536}, {65536, 1},     {3, 70000}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.actual) + " bytes, " + std::to_string(c.reported) + " reported");
    std::string bytes(c.actual, '\0');
    // The i / 251 term keeps the pattern from repeating every 256 bytes, so a block placed at a
    // wrong multiple of 64 KB would show.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + i / 251 + 1);
    auto* source = new CSizedSource(bytes, c.reported);
    ILockStream* copy = nullptr;
    ASSERT_EQ(CreateLockStreamCopy(source, &copy), S_OK);
    std::string expected = bytes;
    if (expected.size() < c.reported) expected.resize(static_cast<std::size_t>(c.reported), '\0');
    EXPECT_EQ(Content(copy), expected);
    EXPECT_EQ(Position(copy), 0u);
    copy->Release();
    source->Release();
  }
}

TEST(LockStreamCopy, SourceOfFourGigabytesOrMoreIsRefused) {
  // 0x100000010 cut to 32 bits would be 16, so the size has to be compared before it is narrowed.
  for (ULONGLONG reported : {0x100000000ull, 0x100000010ull, 0xFFFFFFFFFFFFull}) {
    auto* source = new CSizedSource("abc", reported);
    // A marker that is never dereferenced; finding it unchanged shows that a refusal does not
    // write the output.
    ILockStream* copy = reinterpret_cast<ILockStream*>(1);
    EXPECT_EQ(CreateLockStreamCopy(source, &copy), E_OUTOFMEMORY) << reported;
    EXPECT_EQ(copy, reinterpret_cast<ILockStream*>(1)) << reported;
    EXPECT_EQ(StreamTests::RefCount(source), 1u);
    source->Release();
  }
}

// Claims to have delivered more bytes than it was asked for.
class CBoastingSource : public Korv::CUnknownImplT<ISequentialStream, IID_ISequentialStream> {
 public:
  // Returns S_OK and leaves the buffer alone, so the excess count is the only sign that something
  // is wrong.
  HRESULT Read(void*, ULONG count, ULONG* read) override {
    *read = count + 1;
    return S_OK;
  }
  HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
};

TEST(LockStreamCopy, SourceReportingMoreThanAskedIsRefused) {
  auto* source = new CBoastingSource;
  ILockStream* copy = nullptr;
  EXPECT_EQ(CreateLockStreamCopy(source, &copy), E_FAIL);
  EXPECT_EQ(copy, nullptr);
  source->Release();
}

TEST(LockStreamCopy, FailuresAreReturnedUnchanged) {
  const HRESULT failure = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
  // With a failure code set, every read fails at once and "data" is never delivered.
  auto* source = new CSequentialSource("data", 4, failure);
  ILockStream* copy = reinterpret_cast<ILockStream*>(1);
  EXPECT_EQ(CreateLockStreamCopy(source, &copy), failure);
  EXPECT_EQ(copy, reinterpret_cast<ILockStream*>(1));
  EXPECT_EQ(StreamTests::RefCount(source), 1u);

  EXPECT_EQ(CreateLockStreamCopy(nullptr, &copy), E_POINTER);
  // This source would fail its first read with another code, so E_POINTER shows that the output
  // pointer is checked before that failure can surface.
  EXPECT_EQ(CreateLockStreamCopy(source, nullptr), E_POINTER);
  source->Release();
}

}  // namespace
