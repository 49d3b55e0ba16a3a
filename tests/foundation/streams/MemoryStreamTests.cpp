/*
 * Pins down the streams that CreateLockStream makes: growable bytes with one seek pointer shared
 * by Read, Write and Seek, and a Lock that exposes the whole content as one block. Seek can itself
 * lengthen the stream, so the tests follow it with both Position and Length. StreamRef owns the
 * stream under test, and MakeTenBytes fills it and leaves the seek pointer at 10, which is why
 * later steps seek before they read or overwrite.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "ILockStream.h"
#include "StreamTestSupport.h"

namespace {

using Korv::CreateLockStream;

// A stream holder that releases at scope end.
struct StreamRef {
  // Public so that &stream.p can receive a new stream. Fill it once, since a second fill would
  // drop the first reference, and pass the holder by reference, since a copy would release the
  // same reference again.
  ILockStream* p = nullptr;
  ~StreamRef() {
    if (p != nullptr) p->Release();
  }
  ILockStream* operator->() const { return p; }
};

ULONGLONG Position(IStream* stream) {
  ULARGE_INTEGER position;
  EXPECT_EQ(stream->Seek(MakeLargeInteger(0), STREAM_SEEK_CUR, &position), S_OK);
  return position.QuadPart;
}

ULONGLONG Length(ILockStream* stream) {
  void* data = nullptr;
  ULONGLONG size = 0;
  // Measured through Lock because a seek to the end would move the pointer that the tests go on to
  // check.
  EXPECT_EQ(stream->Lock(&data, &size), S_OK);
  stream->Unlock();
  return size;
}

// A memory stream holding "0123456789".
void MakeTenBytes(StreamRef& stream) {
  // ASSERT_EQ needs a function that returns void, hence the reference parameter. A failure here
  // leaves only this helper, not the calling test.
  ASSERT_EQ(CreateLockStream(0, &stream.p), S_OK);
  ULONG written = 0;
  ASSERT_EQ(stream->Write("0123456789", 10, &written), S_OK);
  ASSERT_EQ(written, 10u);
}

TEST(MemoryStream, EmptyStreamLocksToNothingAndGrowsOnWrite) {
  StreamRef stream;
  ASSERT_EQ(CreateLockStream(0, &stream.p), S_OK);
  // Starting from a non-null pointer and a non-zero size proves that Lock writes both outputs even
  // when there is nothing to expose.
  void* data = reinterpret_cast<void*>(1);
  ULONGLONG size = 7;
  EXPECT_EQ(stream->Lock(&data, &size), S_OK);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);
  ULONG written = 0;
  EXPECT_EQ(stream->Write("abcdefghij", 10, &written), S_OK);
  EXPECT_EQ(written, 10u);
  EXPECT_EQ(Length(stream.p), 10u);
  EXPECT_EQ(Position(stream.p), 10u);
}

TEST(MemoryStream, CreatedSizeIsZeroFilled) {
  StreamRef stream;
  ASSERT_EQ(CreateLockStream(3000, &stream.p), S_OK);
  void* data = nullptr;
  ULONGLONG size = 0;
  ASSERT_EQ(stream->Lock(&data, &size), S_OK);
  ASSERT_EQ(size, 3000u);
  // ASSERT stops at the first wrong byte instead of reporting up to 3000 of them.
  for (ULONGLONG i = 0; i < size; ++i) ASSERT_EQ(static_cast<BYTE*>(data)[i], 0) << i;
  // The initial size does not count as written, so the first write would start at 0.
  EXPECT_EQ(Position(stream.p), 0u);
}

TEST(MemoryStream, WriteAndSeekPastTheEndGrowWithZeros) {
  StreamRef stream;
  MakeTenBytes(stream);
  ULARGE_INTEGER position;
  ASSERT_EQ(stream->Seek(MakeLargeInteger(5), STREAM_SEEK_SET, &position), S_OK);
  EXPECT_EQ(position.QuadPart, 5u);
  ULONG written = 0;
  // Overwrites bytes 5 to 9 and appends five more: 5 + 10 = 15.
  ASSERT_EQ(stream->Write("ABCDEFGHIJ", 10, &written), S_OK);
  EXPECT_EQ(Length(stream.p), 15u);

  // No write follows: the seek alone raises the length from 15 to 100, and bytes 15 to 99 must
  // read as zero.
  ASSERT_EQ(stream->Seek(MakeLargeInteger(100), STREAM_SEEK_SET, &position), S_OK);
  EXPECT_EQ(position.QuadPart, 100u);
  void* data = nullptr;
  ULONGLONG size = 0;
  ASSERT_EQ(stream->Lock(&data, &size), S_OK);
  EXPECT_EQ(size, 100u);
  const auto* bytes = static_cast<const char*>(data);
  EXPECT_EQ(std::string(bytes, 15), "01234ABCDEFGHIJ");
  for (int i = 15; i < 100; ++i) ASSERT_EQ(bytes[i], 0) << i;
}

TEST(MemoryStream, SeekOrigins) {
  StreamRef stream;
  MakeTenBytes(stream);
  // One step of a sequence. The steps share one stream, so each starts from the position and
  // length the previous one left, and their order matters.
  struct Case {
    LONGLONG move;
    DWORD origin;
    HRESULT hr;
    ULONGLONG position;  // after the call
    ULONGLONG length;
  };
  // Traced: 3, then 3 + 4 = 7, then 10 - 2 = 8, then 10 + 2 = 12, which also grows the length to
  // 12. The refused moves after that must leave both at 12; -13 from 12 would land on -1, and
  // origin 3 is one past STREAM_SEEK_END.
  const Case cases[] = {
      {3, STREAM_SEEK_SET, S_OK, 3, 10},
      {4, STREAM_SEEK_CUR, S_OK, 7, 10},
      {-2, STREAM_SEEK_END, S_OK, 8, 10},
      {2, STREAM_SEEK_END, S_OK, 12, 12},
      {-1, STREAM_SEEK_SET, E_INVALIDARG, 12, 12},
      {-13, STREAM_SEEK_CUR, E_INVALIDARG, 12, 12},
      {0, 3, E_INVALIDARG, 12, 12},
      // Target arithmetic that overflows is refused, not wrapped.
      {0x7FFFFFFFFFFFFFFFLL, STREAM_SEEK_CUR, E_INVALIDARG, 12, 12},
      // Contents are limited to 4 GB - 1: longer is refused without growing.
      {0x100000000LL, STREAM_SEEK_SET, E_OUTOFMEMORY, 12, 12},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stream->Seek(MakeLargeInteger(c.move), c.origin, nullptr), c.hr) << c.move;
    EXPECT_EQ(Position(stream.p), c.position) << c.move;
    EXPECT_EQ(Length(stream.p), c.length) << c.move;
  }
}

TEST(MemoryStream, ReadStopsAtTheEnd) {
  StreamRef stream;
  MakeTenBytes(stream);
  ASSERT_EQ(stream->Seek(MakeLargeInteger(6), STREAM_SEEK_SET, nullptr), S_OK);
  char buffer[16] = {};
  // The odd starting value shows that Read stores the count itself: 10 - 6 = 4.
  ULONG read = 99;
  EXPECT_EQ(stream->Read(buffer, sizeof(buffer), &read), S_OK);
  EXPECT_EQ(read, 4u);
  EXPECT_EQ(std::string(buffer, read), "6789");
  // Reading at the end still succeeds, so a caller recognises the end by the count of 0, not by
  // the result code.
  EXPECT_EQ(stream->Read(buffer, sizeof(buffer), &read), S_OK);
  EXPECT_EQ(read, 0u);
  // The seek pointer is at the end and nothing would be copied, yet the null buffer is still
  // refused.
  EXPECT_EQ(stream->Read(nullptr, 1, &read), E_POINTER);
  EXPECT_EQ(stream->Write(nullptr, 1, nullptr), E_POINTER);
}

TEST(MemoryStream, LocksAnyNumberOfTimes) {
  StreamRef stream;
  MakeTenBytes(stream);
  void* first = nullptr;
  void* second = nullptr;
  ULONGLONG firstSize = 0;
  ULONGLONG secondSize = 0;
  EXPECT_EQ(stream->Lock(&first, &firstSize), S_OK);
  EXPECT_EQ(stream->Lock(&second, &secondSize), S_OK);
  // Both locks expose the same memory, not a copy for each caller.
  EXPECT_EQ(first, second);
  EXPECT_EQ(firstSize, 10u);
  EXPECT_EQ(secondSize, 10u);
  char c = 0;
  EXPECT_EQ(stream->Read(&c, 1, nullptr), S_OK);  // reading stays allowed
  // One Unlock for each successful Lock.
  stream->Unlock();
  stream->Unlock();
  EXPECT_EQ(stream->Lock(nullptr, &firstSize), E_POINTER);
  EXPECT_EQ(stream->Lock(&first, nullptr), E_POINTER);
}

TEST(MemoryStream, StatReportsLengthAndEqualTimesAfterCreation) {
  StreamRef stream;
  ASSERT_EQ(CreateLockStream(42, &stream.p), S_OK);
  STATSTG stat;
  // The junk fill makes a field that Stat forgot to set fail its check instead of passing as a
  // lucky zero.
  std::memset(&stat, 0xCD, sizeof(stat));
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.pwcsName, nullptr);
  EXPECT_EQ(stat.type, static_cast<DWORD>(STGTY_STREAM));
  EXPECT_EQ(stat.cbSize.QuadPart, 42u);
  EXPECT_EQ(stat.grfMode, STGM_READWRITE);
  EXPECT_EQ(stat.grfLocksSupported, static_cast<DWORD>(LOCK_WRITE));
  EXPECT_NE(FileTimeToTicks(stat.ctime), 0u);
  EXPECT_EQ(FileTimeToTicks(stat.ctime), FileTimeToTicks(stat.mtime));
  EXPECT_EQ(FileTimeToTicks(stat.ctime), FileTimeToTicks(stat.atime));
  EXPECT_EQ(stream->Stat(&stat, 2), E_INVALIDARG);
  EXPECT_EQ(stream->Stat(nullptr, STATFLAG_DEFAULT), E_POINTER);
}

TEST(MemoryStream, UnsupportedOperations) {
  StreamRef stream;
  ASSERT_EQ(CreateLockStream(1, &stream.p), S_OK);
  const ULARGE_INTEGER zero = MakeULargeInteger(0);
  IStream* clone = nullptr;
  EXPECT_EQ(stream->SetSize(zero), E_NOTIMPL);
  // Even a null destination gives E_NOTIMPL here, not E_POINTER.
  EXPECT_EQ(stream->CopyTo(nullptr, zero, nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(stream->Commit(0), E_NOTIMPL);
  EXPECT_EQ(stream->Revert(), E_NOTIMPL);
  EXPECT_EQ(stream->LockRegion(zero, zero, 0), E_NOTIMPL);
  EXPECT_EQ(stream->UnlockRegion(zero, zero, 0), E_NOTIMPL);
  EXPECT_EQ(stream->Clone(&clone), E_NOTIMPL);
}

TEST(MemoryStream, AnswersTheStreamIdentifiers) {
  StreamRef stream;
  ASSERT_EQ(CreateLockStream(1, &stream.p), S_OK);
  for (const IID* iid : {&IID_IUnknown, &IID_ISequentialStream, &IID_IStream, &IID_ILockStream}) {
    void* out = nullptr;
    ASSERT_EQ(stream->QueryInterface(*iid, &out), S_OK);
    // The four identifiers share one address, so the result can be released through IUnknown
    // whichever was asked for.
    EXPECT_EQ(out, static_cast<void*>(stream.p));
    static_cast<IUnknown*>(out)->Release();
  }
  void* out = reinterpret_cast<void*>(1);
  // A refused query clears the output, unlike the factory, which leaves it as it was.
  EXPECT_EQ(stream->QueryInterface(IID_IEnumUnknown, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  // Back at 1: each successful query added one reference that the loop gave back, and the refused
  // one added none.
  EXPECT_EQ(StreamTests::RefCount(stream.p), 1u);
}

TEST(MemoryStream, FactoryRefusesBadArguments) {
  EXPECT_EQ(CreateLockStream(10, nullptr), E_POINTER);
  ILockStream* stream = reinterpret_cast<ILockStream*>(1);
  // One byte more than the longest content allowed, 0xFFFFFFFF.
  EXPECT_EQ(CreateLockStream(0x100000000ull, &stream), E_OUTOFMEMORY);
  EXPECT_EQ(stream, reinterpret_cast<ILockStream*>(1));  // untouched
}

}  // namespace
