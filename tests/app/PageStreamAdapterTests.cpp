/*
 * Checks how CPageStreamAdapter presents a print read stream as a sequential stream, and when it
 * lets a SAX reader take the input whole. The small tests put a scripted stream beneath the
 * adapter and compare what the caller gets with what the stream was told to answer. The last test
 * builds page parts from in-memory zip entries, parses them through the adapter and compares the
 * logs of names. Streams are declared before their adapters, so that an adapter lets go of its
 * stream while that still exists.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CFixedZipEntry.h"
#include "CPageStreamAdapter.h"
#include "CSaxNameLog.h"
#include "CXPSReadFile.h"
#include "WorkerTestSupport.h"

namespace {

// A read stream that answers each ReadBytes with a scripted result and count,
// and counts its references.
class CScriptedReadStream final : public IPrintReadStream {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPrintReadStream)) {
      *object = this;
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  // Does not delete at zero, because the tests keep this object on the stack.
  ULONG Release() override { return --refs; }
  HRESULT Seek(LONGLONG, DWORD, ULONGLONG*) override { return E_NOTIMPL; }
  // Reports the scripted count even with a failure result and leaves the buffer untouched. Only
  // S_FALSE marks the end of the file.
  HRESULT ReadBytes(void* buffer, ULONG count, ULONG* read, BOOL* endOfFile) override {
    lastBuffer = buffer;
    lastCount = count;
    if (read != nullptr) *read = answerCount;
    if (endOfFile != nullptr) *endOfFile = answer == S_FALSE;
    return answer;
  }

  // Starts with the test's own reference, so 2 means that the adapter holds exactly one.
  ULONG refs = 1;
  HRESULT answer = S_OK;
  ULONG answerCount = 0;
  void* lastBuffer = nullptr;
  ULONG lastCount = 0;
};

TEST(PageStreamAdapter, AnswersOnlySequentialStreamAndUnknown) {
  CScriptedReadStream stream;
  CComPtr<ISequentialStream> adapter;
  // Attach takes over the reference the new adapter is born with. Plain assignment would add
  // another and leak the adapter.
  adapter.Attach(new Korv::CPageStreamAdapter(&stream));
  // A non-null start value shows that a refused query clears the pointer.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(adapter->QueryInterface(IID_IStream, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(adapter->QueryInterface(IID_ISequentialStream, nullptr), E_POINTER);
  for (const IID* iid : {&IID_IUnknown, &IID_ISequentialStream}) {
    IUnknown* answered = nullptr;
    ASSERT_EQ(adapter->QueryInterface(*iid, reinterpret_cast<void**>(&answered)), S_OK);
    answered->Release();
  }
}

TEST(PageStreamAdapter, ReadPassesResultAndCountThroughUnchanged) {
  struct SCase {
    HRESULT answer;
    ULONG count;
  };
  // S_FALSE may still carry bytes, as with 3 here, so the adapter must not drop the count at the
  // end of the file, nor after a failure.
  for (const SCase& c : {SCase{S_OK, 7}, SCase{S_FALSE, 3}, SCase{S_FALSE, 0}, SCase{E_FAIL, 0},
                         SCase{static_cast<HRESULT>(0x8007000D), 2}}) {
    SCOPED_TRACE(c.answer);
    CScriptedReadStream stream;
    stream.answer = c.answer;
    stream.answerCount = c.count;
    CComPtr<ISequentialStream> adapter;
    adapter.Attach(new Korv::CPageStreamAdapter(&stream));
    char buffer[16];
    // No case answers 99, so a count that was not written would be noticed.
    ULONG read = 99;
    EXPECT_EQ(adapter->Read(buffer, sizeof buffer, &read), c.answer);
    EXPECT_EQ(read, c.count);
    EXPECT_EQ(stream.lastBuffer, buffer);
    EXPECT_EQ(stream.lastCount, sizeof buffer);
  }
}

TEST(PageStreamAdapter, WriteIsNotOffered) {
  CScriptedReadStream stream;
  CComPtr<ISequentialStream> adapter;
  adapter.Attach(new Korv::CPageStreamAdapter(&stream));
  ULONG written = 0;
  EXPECT_EQ(adapter->Write("ab", 2, &written), E_NOTIMPL);
}

TEST(PageStreamAdapter, HoldsTheStreamUntilItsLastRelease) {
  CScriptedReadStream stream;
  // A raw pointer lets the test time each release. The extra AddRef and Release change the
  // adapter's count only; its last release brings the stream from 2 back to 1.
  ISequentialStream* adapter = new Korv::CPageStreamAdapter(&stream);
  EXPECT_EQ(stream.refs, 2u);
  adapter->AddRef();
  adapter->Release();
  EXPECT_EQ(stream.refs, 2u);
  adapter->Release();
  EXPECT_EQ(stream.refs, 1u);
  EXPECT_EQ(Korv::Testing::ThrownBy([] { Korv::CPageStreamAdapter refused(nullptr); }), E_POINTER);
}

std::vector<BYTE> BytesOf(const std::string& text) { return std::vector<BYTE>(text.begin(), text.end()); }

// A page part of one zip entry is offered to the SAX reader whole and parsed
// from one read of its entry; a part of two entries, or any other stream, is
// read block by block. Either way the reader sees the same page.
TEST(PageStreamAdapter, OffersTheWholeReadOverAPartOfOneEntry) {
  std::string markup = "<FixedPage>";
  for (int i = 0; i < 10000; ++i) markup += "\n<Path Data='M 0,0 L 1,1'/>";
  markup += "\n</FixedPage>";
  const auto parse = [](IPrintReadStream* stream, bool offered) {
    CComPtr<ISequentialStream> adapter;
    adapter.Attach(new Korv::CPageStreamAdapter(stream));
    CComPtr<ISaxWholeInput> whole;
    EXPECT_EQ(adapter->QueryInterface(IID_ISaxWholeInput, reinterpret_cast<void**>(&whole.p)), S_OK);
    // Preset to a non-zero value, to show that a refused offer sets the length to 0.
    ULONGLONG length = 7;
    EXPECT_EQ(whole->GetWholeLength(&length), offered ? S_OK : S_FALSE);
    EXPECT_EQ(length != 0, offered);
    EXPECT_EQ(whole->GetWholeLength(nullptr), E_POINTER);
    CComPtr<ISAXXMLReader> reader;
    EXPECT_EQ(SaxCreateReader(IID_ISAXXMLReader, reinterpret_cast<void**>(&reader.p)), S_OK);
    KorvTest::CSaxNameLog log;
    reader->putContentHandler(&log);
    VARIANT input;
    VariantInit(&input);
    input.vt = VT_UNKNOWN;
    // Borrows the adapter without adding a reference, so the variant is not cleared afterwards.
    input.punkVal = adapter;
    EXPECT_EQ(reader->parse(input), S_OK);
    // The log is destroyed before the reader, being declared later, so the reader must drop it
    // first.
    reader->putContentHandler(nullptr);
    return log.log;
  };
  // Byte 70000 falls inside a name: 11 bytes of root tag, 2592 lines of 27 bytes, then 5 more. The
  // first entry ends in "Pat" and the second begins with "h", which the reader must join.
  KorvTest::CFixedZipEntry piece(BytesOf(markup)), first(BytesOf(markup.substr(0, 70000))),
      rest(BytesOf(markup.substr(70000)));
  const auto file = [](std::vector<KorvTest::CFixedZipEntry*> pieces) {
    CComPtr<IXPSReadFile> made;
    made.p = new Korv::CXPSReadFile();
    EXPECT_EQ(made->SetPartName("page"), S_OK);
    for (KorvTest::CFixedZipEntry* entry : pieces) EXPECT_EQ(made->AddPiece("page", entry), S_OK);
    return made;
  };
  const std::string whole = parse(file({&piece}), true);
  // Asking for the length costs no read of the entry; the parse makes the only one.
  EXPECT_EQ(piece.reads, 1);
  // Five characters for each of the 10000 paths, so a lost or doubled element would change the
  // size.
  EXPECT_EQ(whole.size(), 10 + 10000 * 5u + 4);
  EXPECT_EQ(parse(file({&first, &rest}), false), whole);

  CScriptedReadStream scripted;
  CComPtr<ISequentialStream> adapter;
  adapter.Attach(new Korv::CPageStreamAdapter(&scripted));
  CComPtr<ISaxWholeInput> offer;
  // The adapter answers this interface over any stream, so a caller must go by the result of
  // GetWholeLength.
  ASSERT_EQ(adapter->QueryInterface(IID_ISaxWholeInput, reinterpret_cast<void**>(&offer.p)), S_OK);
  ULONGLONG length = 7;
  EXPECT_EQ(offer->GetWholeLength(&length), S_FALSE);
  EXPECT_EQ(length, 0u);
}

}  // namespace
