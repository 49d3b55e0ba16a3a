/*
 * Checks the adaptors that join IStream, ISequentialStream and the print stream interfaces, mainly
 * through one table of cases run over two backends. MakeBackend puts the same 200 bytes into
 * either a memory stream or a recording fake, Make builds an adaptor and checks the HRESULT its
 * constructor reports, and each case then compares counts, flags and codes. The fake also counts
 * calls, can be told to fail and exposes its reference count, which is read once a case has
 * dropped its adaptors. Separate tests cover adaptors built over null.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "CPrintReadStreamOnStream.h"
#include "CPrintWriteStreamOnSequentialStream.h"
#include "CSequentialStreamOnPrintReadStream.h"
#include "ILockStream.h"
#include "XpsTestSupport.h"

using namespace Korv;
using namespace KorvTest;

namespace {

constexpr HRESULT kStreamFailure = static_cast<HRESULT>(0x80030005);  // access denied from storage

// An IStream over a byte vector that records what it is asked and can fail.
class CRecordingStream : public IStream {
 public:
  explicit CRecordingStream(Bytes content) : data(std::move(content)) {}
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISequentialStream) ||
        IsEqualIID(riid, IID_IStream)) {
      *object = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  // Reaching zero deletes nothing: the unique_ptr in SBackend owns the fake, so an unbalanced
  // count stays readable after a case.
  ULONG Release() override { return --refs; }
  HRESULT Read(void* buffer, ULONG count, ULONG* read) override {
    ++reads;
    // The call is counted first, and the failure returns before the buffer or the position
    // changes.
    if (FAILED(failWith)) return failWith;
    // Seek lets the position pass the end, where the plain unsigned difference would wrap to a
    // huge count, so nothing is left to read there.
    const std::size_t left = position < data.size() ? data.size() - position : 0;
    const ULONG n = static_cast<ULONG>(left < count ? left : count);
    if (n > 0) std::memcpy(buffer, data.data() + position, n);
    position += n;
    if (read != nullptr) *read = n;
    // A short read answers S_FALSE: 64 bytes asked at position 190 of 200 give 10 bytes and
    // S_FALSE. The cases expect S_OK from the adaptors all the same, so success codes must not be
    // passed on as they come.
    return n < count ? S_FALSE : S_OK;
  }
  HRESULT Write(const void* buffer, ULONG count, ULONG* written) override {
    ++writes;
    if (FAILED(failWith)) return failWith;
    const BYTE* p = static_cast<const BYTE*>(buffer);
    // Appends wherever the position stands and does not move it.
    data.insert(data.end(), p, p + count);
    if (written != nullptr) *written = count;
    return S_FALSE;  // any success counts
  }
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    ++seeks;
    if (FAILED(failWith)) return failWith;
    // Any origin other than 0 or 1 counts from the end, so an origin of 3 would succeed here; the
    // refusal the cases expect has to come from the adaptor.
    LONGLONG base = origin == 0 ? 0 : origin == 1 ? static_cast<LONGLONG>(position)
                                                  : static_cast<LONGLONG>(data.size());
    // Tested before the cast, which would turn a negative offset into a huge unsigned position.
    if (base + move.QuadPart < 0) return E_INVALIDARG;
    position = static_cast<std::size_t>(base + move.QuadPart);
    if (newPosition != nullptr) newPosition->QuadPart = position;
    return S_OK;
  }
  HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }

  Bytes data;
  std::size_t position = 0;
  ULONG refs = 1;
  int reads = 0;
  int writes = 0;
  int seeks = 0;
  HRESULT failWith = S_OK;
};

// The two kinds of stream behind the adaptors: the foundation's memory stream
// and the recording fake (which also lets a case look at the calls).
struct SBackend {
  std::unique_ptr<CRecordingStream> owned;  // destroyed last
  CComPtr<IStream> stream;
  CRecordingStream* recorder = nullptr;  // null for the memory stream
};

SBackend MakeBackend(bool fake, const Bytes& content) {
  SBackend backend;
  if (fake) {
    backend.owned = std::make_unique<CRecordingStream>(content);
    backend.recorder = backend.owned.get();
    // Assigning the raw pointer takes a reference and raises the fake's count from 1 to 2, the
    // number EdgeCaseTable expects after a case.
    backend.stream = backend.owned.get();
  } else {
    CComPtr<ILockStream> memory;
    // EXPECT and not ASSERT, because the fatal macros need a function that returns void.
    EXPECT_EQ(CreateLockStream(0, &memory.p), S_OK);
    ULONG written = 0;
    EXPECT_EQ(memory->Write(content.data(), static_cast<ULONG>(content.size()), &written), S_OK);
    backend.stream = memory.p;
  }
  return backend;
}

template <class T, class TStream>
CComPtr<T> Make(TStream* stream, HRESULT expected = S_OK) {
  // Starts as a failure, so a constructor that leaves it unwritten cannot pass for S_OK.
  HRESULT hr = E_FAIL;
  CComPtr<T> adaptor;
  // Stored straight into p, which adds no reference: the pointer takes over the one the new object
  // starts with. The object is returned even when hr is a failure, and the null tests rely on
  // that.
  adaptor.p = new T(stream, &hr);
  EXPECT_EQ(hr, expected);
  return adaptor;
}

struct SAdaptorCase {
  const char* name;
  std::function<void(SBackend&)> run;
};

// The numbers in the cases follow from this length of 200, so changing it means changing them too.
const Bytes kContent = NoiseBytes(200, 7);

const SAdaptorCase kCases[] = {
    {"ReadStartsAtZeroWhereverTheStreamStood",
     [](SBackend& b) {
       ULARGE_INTEGER pos;
       // Moved to 100 before the adaptor exists; the bytes read below must still be those at 0 to
       // 3.
       ASSERT_EQ(b.stream->Seek(MakeLargeInteger(100), STREAM_SEEK_SET, &pos), S_OK);
       auto reader = Make<CPrintReadStreamOnStream>(b.stream.p);
       BYTE buffer[4];
       ULONG read = 0;
       // Preset to the opposite of the expected answer, so the check shows that ReadBytes wrote
       // it.
       BOOL end = TRUE;
       ASSERT_EQ(reader->ReadBytes(buffer, 4, &read, &end), S_OK);
       EXPECT_EQ(read, 4u);
       EXPECT_FALSE(end);
       EXPECT_EQ(std::memcmp(buffer, kContent.data(), 4), 0);
     }},
    {"ShortReadInTheMiddleAndEmptyReadAtTheEnd",
     [](SBackend& b) {
       auto reader = Make<CPrintReadStreamOnStream>(b.stream.p);
       ULONGLONG position = 0;
       // Ten bytes before the end of 200 is position 190. The first read of 64 then returns 10
       // bytes with end still FALSE; only the next one, which finds nothing, sets end. A caller
       // must not take a short read for the end.
       ASSERT_EQ(reader->Seek(-10, STREAM_SEEK_END, &position), S_OK);
       EXPECT_EQ(position, 190u);
       BYTE buffer[64];
       ULONG read = 0;
       BOOL end = TRUE;
       ASSERT_EQ(reader->ReadBytes(buffer, 64, &read, &end), S_OK);
       EXPECT_EQ(read, 10u);
       EXPECT_FALSE(end);
       ASSERT_EQ(reader->ReadBytes(buffer, 64, &read, &end), S_OK);
       EXPECT_EQ(read, 0u);
       EXPECT_TRUE(end);
     }},
    {"SeekRefusesBadOriginAndNullPositionUntouched",
     [](SBackend& b) {
       auto reader = Make<CPrintReadStreamOnStream>(b.stream.p);
       // Counted after construction, since building the adaptor may itself seek; only calls made
       // by the refused Seeks would change it.
       const int seeksBefore = b.recorder != nullptr ? b.recorder->seeks : 0;
       ULONGLONG position = 0;
       EXPECT_EQ(reader->Seek(0, 3, &position), E_INVALIDARG);
       EXPECT_EQ(reader->Seek(0, STREAM_SEEK_SET, nullptr), E_INVALIDARG);
       if (b.recorder != nullptr) {
         EXPECT_EQ(b.recorder->seeks, seeksBefore);
       }
     }},
    {"ReadBytesRequiresEveryPointer",
     [](SBackend& b) {
       auto reader = Make<CPrintReadStreamOnStream>(b.stream.p);
       BYTE buffer[4];
       ULONG read = 0;
       BOOL end = FALSE;
       EXPECT_EQ(reader->ReadBytes(nullptr, 4, &read, &end), E_INVALIDARG);
       EXPECT_EQ(reader->ReadBytes(buffer, 4, nullptr, &end), E_INVALIDARG);
       EXPECT_EQ(reader->ReadBytes(buffer, 4, &read, nullptr), E_INVALIDARG);
     }},
    {"WriteBytesRequiresWrittenAndCloseKeepsWriting",
     [](SBackend& b) {
       auto writer = Make<CPrintWriteStreamOnSequentialStream>(static_cast<ISequentialStream*>(b.stream.p));
       const BYTE bytes[3] = {1, 2, 3};
       EXPECT_EQ(writer->WriteBytes(bytes, 3, nullptr), E_INVALIDARG);
       EXPECT_EQ(writer->WriteBytes(nullptr, 3, nullptr), E_INVALIDARG);
       writer->Close();
       ULONG written = 0;
       // The fake's Write answers S_FALSE, yet S_OK is expected here, and Close before it must not
       // block the write.
       EXPECT_EQ(writer->WriteBytes(bytes, 3, &written), S_OK);
       EXPECT_EQ(written, 3u);
     }},
    {"SequentialReadEndsWithSuccessAndWriteIsNotImplemented",
     [](SBackend& b) {
       auto reader = Make<CPrintReadStreamOnStream>(b.stream.p);
       auto sequential = Make<CSequentialStreamOnPrintReadStream>(static_cast<IPrintReadStream*>(reader.p));
       Bytes all(300);
       ULONG read = 0;
       // Asks for 300 where 200 exist: the short read is still S_OK, and the count alone tells how
       // much arrived.
       ASSERT_EQ(sequential->Read(all.data(), 300, &read), S_OK);
       EXPECT_EQ(read, 200u);
       EXPECT_TRUE(std::equal(kContent.begin(), kContent.end(), all.begin()));
       // The end is S_OK with a count of 0, not a failure or S_FALSE, so a reader loop has to stop
       // on the count.
       ASSERT_EQ(sequential->Read(all.data(), 300, &read), S_OK);
       EXPECT_EQ(read, 0u);
       EXPECT_EQ(sequential->Read(all.data(), 1, nullptr), E_INVALIDARG);
       ULONG written = 0;
       EXPECT_EQ(sequential->Write(all.data(), 1, &written), E_NOTIMPL);
     }},
    {"StreamFailuresPassThroughUnchanged",
     [](SBackend& b) {
       // Only the fake can be made to fail, so the memory stream run has nothing to check.
       if (b.recorder == nullptr) return;
       auto reader = Make<CPrintReadStreamOnStream>(b.stream.p);
       auto writer = Make<CPrintWriteStreamOnSequentialStream>(static_cast<ISequentialStream*>(b.stream.p));
       // Set after both adaptors are built, because Make expects S_OK from their constructors.
       b.recorder->failWith = kStreamFailure;
       BYTE buffer[4];
       ULONG count = 0;
       BOOL end = FALSE;
       ULONGLONG position = 0;
       EXPECT_EQ(reader->ReadBytes(buffer, 4, &count, &end), kStreamFailure);
       EXPECT_EQ(reader->Seek(0, STREAM_SEEK_SET, &position), kStreamFailure);
       EXPECT_EQ(writer->WriteBytes(buffer, 4, &count), kStreamFailure);
     }},
};

class PipelineAdaptors : public ::testing::TestWithParam<bool> {};

TEST_P(PipelineAdaptors, EdgeCaseTable) {
  for (const SAdaptorCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new backend for each case keeps positions, written bytes and failWith from reaching the
    // next one. A failed ASSERT inside a case leaves only its lambda, so the remaining cases still
    // run.
    SBackend backend = MakeBackend(GetParam(), kContent);
    c.run(backend);
    if (backend.recorder != nullptr) {
      // The adaptors are gone by now, which leaves the fake's starting reference and the one in
      // backend.stream. A higher count means an adaptor kept a reference, a lower one that it
      // released too often.
      EXPECT_EQ(backend.recorder->refs, 2u) << "references balance";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, PipelineAdaptors, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "RecordingFake" : "MemoryStream"; });

TEST(PipelineAdaptorsNull, ConstructionOverNullGivesAnObjectAndInvalidArg) {
  auto reader = Make<CPrintReadStreamOnStream>(static_cast<IStream*>(nullptr), E_INVALIDARG);
  auto writer = Make<CPrintWriteStreamOnSequentialStream>(static_cast<ISequentialStream*>(nullptr), E_INVALIDARG);
  auto sequential = Make<CSequentialStreamOnPrintReadStream>(static_cast<IPrintReadStream*>(nullptr), E_INVALIDARG);
  EXPECT_NE(reader.p, nullptr);
  EXPECT_NE(writer.p, nullptr);
  EXPECT_NE(sequential.p, nullptr);
}

TEST(PipelineAdaptorsNull, QueryInterfaceAnswersTheStreamIdentifiers) {
  auto reader = Make<CPrintReadStreamOnStream>(static_cast<IStream*>(nullptr), E_INVALIDARG);
  void* out = nullptr;
  EXPECT_EQ(reader->QueryInterface(IID_IPrintReadStream, &out), S_OK);
  // Gives back the reference QueryInterface added before out is used again.
  static_cast<IUnknown*>(out)->Release();
  // The reader wraps an IStream but does not offer that interface itself.
  EXPECT_EQ(reader->QueryInterface(IID_IStream, &out), E_NOINTERFACE);
  auto sequential = Make<CSequentialStreamOnPrintReadStream>(static_cast<IPrintReadStream*>(nullptr), E_INVALIDARG);
  EXPECT_EQ(sequential->QueryInterface(IID_ISequentialStream, &out), S_OK);
  static_cast<IUnknown*>(out)->Release();
}

}  // namespace
