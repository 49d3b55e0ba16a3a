/*
 * Checks the built-in ICC profile streams and the part opening of the resource provider through
 * their COM interfaces. Stream contents are compared with the files under the source directory,
 * and kProfileFiles ties each file to the index given to GetBuiltInProfile. BuiltIn makes a fresh
 * stream, while ReadAll and Position work from wherever that stream stands, so the order of calls
 * inside a test matters. OpenPart is checked with a counting processor that lives on the stack and
 * records what was forwarded. The last test passes the same profiles to the colour factory.
 */
#include <climits>
#include <cstring>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CResourceProvider.h"
#include "CResourceStream.h"
#include "IColorMatchingFactory.h"
#include "IColorProfile.h"
#include "atl/CComPtr.h"
#include "com/Streams.h"

namespace {

using Korv::CResourceProvider;
using Korv::CResourceStream;
using Korv::IResourceProvider;

// The place in this array is the index given to GetBuiltInProfile, so reordering it breaks the
// byte comparisons. The colour test's expected values follow the same order.
const char* const kProfileFiles[] = {"sRGB.icc", "scRGB.icc", "SWOP-TR003-Coated3.icc"};

// A file that does not open gives an empty vector, not an error, so a caller that needs real
// content has to check the size.
std::vector<std::uint8_t> CommittedProfile(int index) {
  std::ifstream in(std::string(KORV_SOURCE_DIR) + "/resources/icc/" + kProfileFiles[index], std::ios::binary);
  // The stream buffer iterators take raw characters without skipping white space; together with
  // binary mode this keeps the bytes exact.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The provider is released on return, so the stream has to stay usable without it. Attach takes
// over the reference that came with new and adds none. A failed call is recorded but does not stop
// the test, so the caller may receive null.
CComPtr<IStream> BuiltIn(int index) {
  CComPtr<IResourceProvider> provider;
  provider.Attach(new CResourceProvider(nullptr));
  CComPtr<IStream> stream;
  EXPECT_EQ(provider->GetBuiltInProfile(index, &stream), S_OK);
  return stream;
}

// Everything left in the stream, read in blocks of `block` bytes.
std::vector<std::uint8_t> ReadAll(IStream* stream, ULONG block = 4093) {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> buffer(block);
  for (;;) {
    // The start value marks a count that Read never wrote. Such a call ends the loop as well,
    // instead of inserting from beyond the buffer.
    ULONG read = 0xFFFFFFFF;
    EXPECT_EQ(stream->Read(buffer.data(), block, &read), S_OK);
    if (read == 0 || read == 0xFFFFFFFF) break;
    // Only the first `read` bytes belong to this call: when 3 bytes come back for a block of 7,
    // the other 4 are left from the call before.
    bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + read);
  }
  return bytes;
}

// A move of zero from the current place reports the position without changing it. The start value
// makes a Seek that writes no position visible.
std::uint64_t Position(IStream* stream) {
  ULARGE_INTEGER position;
  position.QuadPart = 0xDEAD;
  EXPECT_EQ(stream->Seek(MakeLargeInteger(0), STREAM_SEEK_CUR, &position), S_OK);
  return position.QuadPart;
}

TEST(ResourceProvider, BuiltInProfileIndexAndPointerAreChecked) {
  CComPtr<IResourceProvider> provider;
  provider.Attach(new CResourceProvider(nullptr));
  // 3 is the first index after the profiles 0 to 2. The two extremes would overflow if an offset
  // were applied to the index before the range check.
  for (int index : {3, -1, INT_MAX, INT_MIN}) {
    IStream* stream = nullptr;
    EXPECT_EQ(provider->GetBuiltInProfile(index, &stream), E_INVALIDARG) << index;
    EXPECT_EQ(stream, nullptr);
  }
  // The index is valid here, so the null pointer is the sole reason for the refusal.
  EXPECT_EQ(provider->GetBuiltInProfile(0, nullptr), E_POINTER);
  // The provider answers IUnknown and its own interface only.
  CComPtr<IUnknown> unknown;
  EXPECT_EQ(provider->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  CComPtr<IResourceProvider> same;
  EXPECT_EQ(provider->QueryInterface(Korv::IID_IResourceProvider, reinterpret_cast<void**>(&same)), S_OK);
  EXPECT_EQ(same.p, provider.p);
  // The non-null start value, which is never dereferenced, proves that a refused QueryInterface
  // writes null to its output rather than leaving it alone.
  IStream* notOne = reinterpret_cast<IStream*>(0x1);
  EXPECT_EQ(provider->QueryInterface(IID_IStream, reinterpret_cast<void**>(&notOne)), E_NOINTERFACE);
  EXPECT_EQ(notOne, nullptr);
  EXPECT_EQ(provider->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

TEST(ResourceProvider, EachStreamReadsBackItsCommittedFileFromTheStart) {
  for (int index = 0; index < 3; ++index) {
    SCOPED_TRACE(kProfileFiles[index]);
    const std::vector<std::uint8_t> expected = CommittedProfile(index);
    // Without this check a missing file would be compared as an empty vector, and an empty stream
    // would pass.
    ASSERT_GT(expected.size(), 128u);
    CComPtr<IStream> first = BuiltIn(index);
    ASSERT_NE(first, nullptr);
    // Odd block sizes cross every boundary differently.
    EXPECT_EQ(ReadAll(first, 1000), expected);
    // A second call gives a new stream at the start, whatever the first did.
    CComPtr<IStream> second = BuiltIn(index);
    // The first stream is still held here, so its address cannot have been reused and different
    // pointers really mean different objects.
    EXPECT_NE(second.p, first.p);
    EXPECT_EQ(Position(second), 0u);
    EXPECT_EQ(ReadAll(second, 7), expected);
  }
}

TEST(ResourceProvider, StreamAnswersItsThreeInterfaces) {
  CComPtr<IStream> stream = BuiltIn(0);
  for (const IID* iid : {&IID_IUnknown, &IID_ISequentialStream, &IID_IStream}) {
    IUnknown* answer = nullptr;
    EXPECT_EQ(stream->QueryInterface(*iid, reinterpret_cast<void**>(&answer)), S_OK);
    ASSERT_NE(answer, nullptr);
    // A successful QueryInterface adds a reference, and this raw pointer has to give it back
    // itself.
    answer->Release();
  }
  void* other = nullptr;
  EXPECT_EQ(stream->QueryInterface(Korv::IID_IResourceProvider, &other), E_NOINTERFACE);
  EXPECT_EQ(stream->QueryInterface(IID_IStream, nullptr), E_POINTER);
}

TEST(ResourceProvider, ReadsAtAndPastTheEndGiveNothingWithSuccess) {
  CComPtr<IStream> stream = BuiltIn(0);
  const std::uint64_t size = CommittedProfile(0).size();
  std::uint8_t buffer[16];
  ULONG read = 99;
  // A read of zero bytes succeeds, overwrites the 99 with 0 and leaves the position at the start.
  EXPECT_EQ(stream->Read(buffer, 0, &read), S_OK);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(Position(stream), 0u);
  EXPECT_EQ(stream->Read(nullptr, 4, &read), E_POINTER);
  EXPECT_EQ(read, 0u);
  // A short read at the end, then nothing.
  ASSERT_EQ(stream->Seek(MakeLargeInteger(static_cast<LONGLONG>(size) - 5), STREAM_SEEK_SET, nullptr), S_OK);
  // The position is 5 bytes before the end and 16 are asked for, so 5 arrive with S_OK; the
  // shortened count is the only sign of the end.
  EXPECT_EQ(stream->Read(buffer, sizeof buffer, &read), S_OK);
  EXPECT_EQ(read, 5u);
  EXPECT_EQ(stream->Read(buffer, sizeof buffer, &read), S_OK);
  EXPECT_EQ(read, 0u);
  // Far past the end: accepted, and reads give nothing.
  ASSERT_EQ(stream->Seek(MakeLargeInteger(1000), STREAM_SEEK_END, nullptr), S_OK);
  // The count pointer may be null. The position checked next stays at size + 1000, so it is
  // neither clamped to the end nor moved by the empty read.
  EXPECT_EQ(stream->Read(buffer, sizeof buffer, nullptr), S_OK);
  EXPECT_EQ(Position(stream), size + 1000);
}

TEST(ResourceProvider, SeekTargetsAndRefusals) {
  CComPtr<IStream> stream = BuiltIn(2);
  // Signed, so that -size - 1 in the table is a negative move and not a huge unsigned one.
  const auto size = static_cast<std::int64_t>(CommittedProfile(2).size());
  struct SCase {
    std::int64_t move;
    DWORD origin;
    HRESULT result;
    std::int64_t position;  // after the call, from a position of 10
  };
  // Both sides of the start are covered: from 10, a move of -10 lands on 0 and is accepted, while
  // -11 would land on -1 and is refused, leaving 10. From the end, -size - 1 misses the start by
  // one in the same way. Going beyond the end is allowed, even to INT64_MAX. Origin 3 is one past
  // STREAM_SEEK_END, the last valid origin.
  const SCase cases[] = {
      {0, STREAM_SEEK_END, S_OK, size},
      {-1, STREAM_SEEK_END, S_OK, size - 1},
      {5, STREAM_SEEK_SET, S_OK, 5},
      {-3, STREAM_SEEK_CUR, S_OK, 7},
      {-10, STREAM_SEEK_CUR, S_OK, 0},
      {-11, STREAM_SEEK_CUR, E_INVALIDARG, 10},
      {-1, STREAM_SEEK_SET, E_INVALIDARG, 10},
      {-size - 1, STREAM_SEEK_END, E_INVALIDARG, 10},
      {INT64_MIN, STREAM_SEEK_END, E_INVALIDARG, 10},
      {INT64_MIN, STREAM_SEEK_SET, E_INVALIDARG, 10},
      {INT64_MAX, STREAM_SEEK_SET, S_OK, INT64_MAX},
      {0, 3, E_INVALIDARG, 10},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.move << " from " << c.origin);
    // Puts each case back at 10, because an accepted case before it has moved the shared stream.
    ASSERT_EQ(stream->Seek(MakeLargeInteger(10), STREAM_SEEK_SET, nullptr), S_OK);
    ULARGE_INTEGER reported;
    reported.QuadPart = 0xDEAD;
    EXPECT_EQ(stream->Seek(MakeLargeInteger(c.move), c.origin, &reported), c.result);
    // The position is reported also after a refusal.
    EXPECT_EQ(reported.QuadPart, static_cast<std::uint64_t>(c.position));
  }
  // A sum that overflows the offset is refused like one before the start.
  ASSERT_EQ(stream->Seek(MakeLargeInteger(INT64_MAX), STREAM_SEEK_SET, nullptr), S_OK);
  // Two moves of INT64_MAX add up to 2^64 - 2, which still fits the unsigned position. The third
  // would pass 2^64, so it is refused and the doubled value stays.
  ASSERT_EQ(stream->Seek(MakeLargeInteger(INT64_MAX), STREAM_SEEK_CUR, nullptr), S_OK);
  ULARGE_INTEGER reported;
  EXPECT_EQ(stream->Seek(MakeLargeInteger(INT64_MAX), STREAM_SEEK_CUR, &reported), E_INVALIDARG);
  EXPECT_EQ(reported.QuadPart, static_cast<std::uint64_t>(INT64_MAX) * 2);
}

TEST(ResourceProvider, StatGivesTheSizeAndRefusesUnknownFlags) {
  for (int index = 0; index < 3; ++index) {
    CComPtr<IStream> stream = BuiltIn(index);
    for (DWORD flag : {STATFLAG_DEFAULT, STATFLAG_NONAME}) {
      STATSTG stat;
      // Filled with a non-zero pattern so that a field Stat leaves unwritten fails the checks for
      // null and zero below.
      std::memset(&stat, 0x5A, sizeof stat);
      ASSERT_EQ(stream->Stat(&stat, flag), S_OK);
      EXPECT_EQ(stat.cbSize.QuadPart, CommittedProfile(index).size());
      EXPECT_EQ(stat.type, static_cast<DWORD>(STGTY_STREAM));
      // The name is null for both flags, so the caller has no string to free.
      EXPECT_EQ(stat.pwcsName, nullptr);
      EXPECT_EQ(stat.grfMode, 0u);
      EXPECT_EQ(stat.grfLocksSupported, static_cast<DWORD>(LOCK_WRITE));
      EXPECT_EQ(stat.mtime.dwLowDateTime, 0u);
      EXPECT_EQ(stat.grfStateBits, 0u);
    }
    STATSTG stat;
    EXPECT_EQ(stream->Stat(&stat, STATFLAG_NOOPEN), E_INVALIDARG);
    EXPECT_EQ(stream->Stat(nullptr, STATFLAG_DEFAULT), E_POINTER);
  }
}

TEST(ResourceProvider, TheStreamIsReadOnlyAndSingle) {
  CComPtr<IStream> stream = BuiltIn(1);
  ULARGE_INTEGER any;
  any.QuadPart = 4;
  std::uint8_t byte = 0;
  IStream* clone = nullptr;
  // A braced list is evaluated from left to right, so these calls have all been made, in this
  // order, before the first result is checked. The stream given to CopyTo is a temporary that
  // lives through its call.
  const HRESULT results[] = {
      stream->Write(&byte, 1, nullptr),
      stream->SetSize(any),
      stream->CopyTo(BuiltIn(0), any, nullptr, nullptr),
      stream->Commit(0),
      stream->Revert(),
      stream->LockRegion(any, any, LOCK_WRITE),
      stream->UnlockRegion(any, any, LOCK_WRITE),
      stream->Clone(&clone),
  };
  for (HRESULT hr : results) EXPECT_EQ(hr, E_NOTIMPL);
  EXPECT_EQ(clone, nullptr);
  EXPECT_EQ(ReadAll(stream), CommittedProfile(1)) << "the refusals moved nothing";
}

TEST(ResourceProvider, AResourceThatIsNotThereGivesAStreamThatIsPending) {
  CComPtr<CResourceStream> stream;
  // A constructor returns no HRESULT, so a failed load shows only in IsLoaded and in the results
  // of later calls.
  stream.Attach(new CResourceStream(999));
  EXPECT_FALSE(stream->IsLoaded());
  std::uint8_t buffer[4];
  ULONG read = 7;
  EXPECT_EQ(stream->Read(buffer, sizeof buffer, &read), E_PENDING);
  // The count is set to 0 even though the call fails, so a caller that looks only at the count
  // takes no bytes from the buffer.
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(stream->Seek(MakeLargeInteger(0), STREAM_SEEK_SET, nullptr), E_PENDING);
  STATSTG stat;
  EXPECT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), E_PENDING);
  // Write answers E_NOTIMPL here too: being unsupported comes before being pending.
  EXPECT_EQ(stream->Write(buffer, 1, nullptr), E_NOTIMPL);
}

// A processor that records what OpenPart was given and answers a set result.
class CCountingProcessor final : public IXPSProcessor {
 public:
  HRESULT QueryInterface(REFIID, void** object) override {
    if (object != nullptr) *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references; }
  // Reaching zero deletes nothing, since the object lives on the test's stack; the counter serves
  // only for checking.
  ULONG Release() override { return --references; }
  HRESULT SetPrintStreams(IPrintReadStream*, IPrintWriteStream*) override { return E_NOTIMPL; }
  HRESULT SetStreams(IStream*, ISequentialStream*) override { return E_NOTIMPL; }
  HRESULT OpenPart(const WCHAR* uri, const WCHAR* base, Korv::EXPSResourceKind* kind, IStream** stream,
                   BSTR* folder) override {
    ++calls;
    // The text is copied because the pointer need not outlive the call, and the pointers are
    // compared while both are valid.
    lastUri = uri;
    sameUriPointer = uri == givenUri;
    lastBase = base;
    lastFolder = folder;
    // Read before the next line overwrites it, to capture the value the provider had preset.
    kindSeen = *kind;
    *kind = Korv::ResourceKind_Font;
    return answer;
  }
  HRESULT WritePart(const char*, const void*, ULONG, Korv::EXPSContentType) override { return E_NOTIMPL; }
  HRESULT GetProvider(IXpsDocumentProvider**) override { return E_NOTIMPL; }
  HRESULT GetConsumer(IXpsDocumentConsumer**) override { return E_NOTIMPL; }
  HRESULT GetPropertyBag(IPropertyMap**) override { return E_NOTIMPL; }

  // Starts at 1 for the test's own reference, so one holder makes it 2.
  ULONG references = 1;
  int calls = 0;
  // A failure code by default, so the test sees that a failure is passed on as it is. The cast is
  // needed because the value does not fit a signed 32-bit integer.
  HRESULT answer = static_cast<HRESULT>(0x80070490);
  const WCHAR* givenUri = nullptr;
  std::u16string lastUri;
  bool sameUriPointer = false;
  const WCHAR* lastBase = nullptr;
  BSTR* lastFolder = nullptr;
  int kindSeen = -1;
};

TEST(ResourceProvider, OpenPartChecksItsPointersThenForwardsACopy) {
  CCountingProcessor processor;
  {
    CComPtr<IResourceProvider> provider;
    provider.Attach(new CResourceProvider(&processor));
    EXPECT_EQ(processor.references, 2u) << "the provider holds the processor";
    // Starts as neither the preset value nor the one the processor writes, so each change can be
    // told apart and a refused call is seen to leave it alone.
    Korv::EXPSResourceKind kind = Korv::ResourceKind_Png;
    IStream* stream = nullptr;
    BSTR folder = nullptr;
    const WCHAR* base = u"/Documents/1/Pages/";
    // Null uri, kind or stream: refused before anything is forwarded.
    EXPECT_EQ(provider->OpenPart(nullptr, base, &kind, &stream, &folder), E_POINTER);
    EXPECT_EQ(provider->OpenPart(u"a.png", base, nullptr, &stream, &folder), E_POINTER);
    EXPECT_EQ(provider->OpenPart(u"a.png", base, &kind, nullptr, &folder), E_POINTER);
    EXPECT_EQ(processor.calls, 0);
    EXPECT_EQ(kind, Korv::ResourceKind_Png);

    const std::u16string uri = u"../Resources/a.png";
    // Has to be set before the calls, as OpenPart compares the pointer it receives with this one.
    processor.givenUri = uri.c_str();
    for (BSTR* folderOut : {&folder, static_cast<BSTR*>(nullptr)}) {
      kind = Korv::ResourceKind_Png;
      // The processor's answer comes back unchanged.
      EXPECT_EQ(provider->OpenPart(uri.c_str(), base, &kind, &stream, folderOut), processor.answer);
      EXPECT_EQ(processor.kindSeen, Korv::ResourceKind_Other) << "the kind is preset to other";
      EXPECT_EQ(kind, Korv::ResourceKind_Font) << "what the processor wrote stays";
      EXPECT_EQ(processor.lastUri, uri);
      EXPECT_FALSE(processor.sameUriPointer) << "the processor gets a copy of the URI";
      EXPECT_EQ(processor.lastBase, base);
      EXPECT_EQ(processor.lastFolder, folderOut) << "a null folder is forwarded as it is";
    }
    EXPECT_EQ(processor.calls, 2);
    processor.answer = S_OK;
    EXPECT_EQ(provider->OpenPart(uri.c_str(), nullptr, &kind, &stream, nullptr), S_OK);
    EXPECT_EQ(processor.lastBase, nullptr);
  }
  EXPECT_EQ(processor.references, 1u) << "released with the provider";

  CComPtr<IResourceProvider> withoutProcessor;
  // A provider without a processor can be built and still serves built-in profiles, as BuiltIn
  // shows; only opening parts answers E_PENDING.
  withoutProcessor.Attach(new CResourceProvider(nullptr));
  Korv::EXPSResourceKind kind = Korv::ResourceKind_Png;
  IStream* stream = nullptr;
  EXPECT_EQ(withoutProcessor->OpenPart(u"/a.png", nullptr, &kind, &stream, nullptr), E_PENDING);
}

TEST(ResourceProvider, TheProfilesOpenInColourManagementWithTheirSpaces) {
  CComPtr<Korv::IColorMatchingFactory> factory;
  ASSERT_EQ(Korv::CreateColorMatchingFactory(&factory), S_OK);
  const int expected[] = {5, 5, 9};  // RGB, RGB, CMYK
  for (int index = 0; index < 3; ++index) {
    SCOPED_TRACE(kProfileFiles[index]);
    CComPtr<IStream> stream = BuiltIn(index);
    STATSTG stat;
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    std::vector<std::uint8_t> bytes(stat.cbSize.QuadPart);
    ULONG read = 0;
    // One Read sized by Stat has to deliver the whole profile, since there is no loop here to
    // collect the rest.
    ASSERT_EQ(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read), S_OK);
    ASSERT_EQ(read, bytes.size());
    CComPtr<Korv::IColorProfile> profile;
    ASSERT_EQ(factory->CreateProfile(bytes.data(), bytes.size(), &profile), S_OK);
    EXPECT_EQ(static_cast<int>(profile->GetColorSpace()), expected[index]);
  }
}

}  // namespace
