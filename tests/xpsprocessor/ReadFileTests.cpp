/*
 * Exercises a reader that presents the zip entries of one part as a single seekable run of bytes,
 * together with the stream views, the write stream and the working buffer around it. Most tests
 * build a file from in-memory entries through MakeFile, drive it with ReadBytes, Seek or LoadAll,
 * and compare the outcome with the entries' own bytes. The entries' read counters and preset
 * results show when a piece is really read and how a failure travels up. Entries are handed over
 * as plain pointers, so a test declares them before the file that uses them. Output variables
 * often start at odd values such as 7 or 12345, so that a call which leaves them alone can be told
 * from one that writes them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "CFixedZipEntry.h"
#include "CSaxNameLog.h"
#include "CPrintWriteStream.h"
#include "CSequentialStreamOnPrintReadStream.h"
#include "CWorkingBuffer.h"
#include "CXPSReadFile.h"
#include "IPartContentStream.h"
#include "CXPSReadArchive.h"
#include "CZipArchive.h"
#include "XpsTestSupport.h"
#include "sax/Sax.h"

using namespace Korv;
using namespace KorvTest;

namespace {

// Builds a file whose pieces carry the part's own name, since AddPiece refuses a differing one.
// Writing to p directly takes the new object without a further AddRef. The checks are EXPECT
// because gtest's ASSERT macros return without a value and cannot be used here.
CComPtr<IXPSReadFile> MakeFile(std::vector<CFixedZipEntry*> pieces, const char* name = "part") {
  CComPtr<IXPSReadFile> file;
  file.p = new CXPSReadFile();
  EXPECT_EQ(file->SetPartName(name), S_OK);
  for (CFixedZipEntry* piece : pieces) EXPECT_EQ(file->AddPiece(name, piece), S_OK);
  return file;
}

// One read crosses both piece borders, including the empty piece in the middle: 20 bytes are asked
// for, 10 + 0 + 5 = 15 arrive, and end is set because the request reached past the last byte.
TEST(ReadFile, PiecesOfTenZeroAndFive) {
  CFixedZipEntry a(NoiseBytes(10, 1)), b(Bytes{}), c(NoiseBytes(5, 2));
  auto file = MakeFile({&a, &b, &c});
  ULONGLONG size = 0;
  ASSERT_EQ(file->GetSize(&size), S_OK);
  EXPECT_EQ(size, 15u);
  EXPECT_EQ(a.reads, 0) << "GetSize reads nothing";
  BYTE buffer[20];
  ULONG read = 0;
  BOOL end = FALSE;
  ASSERT_EQ(file->ReadBytes(buffer, 20, &read, &end), S_OK);
  EXPECT_EQ(read, 15u);
  EXPECT_TRUE(end);
  Bytes expected = NoiseBytes(10, 1);
  const Bytes tail = NoiseBytes(5, 2);
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(Bytes(buffer, buffer + 15), expected);
}

// An empty first piece must not be taken for the end of the part: the read goes on into the next
// piece and gives all 5 bytes.
TEST(ReadFile, EmptyPartsAndEmptyFirstPiece) {
  CFixedZipEntry empty(Bytes{}), five(ToBytes("hello"));
  auto file = MakeFile({&empty, &five});
  BYTE buffer[8];
  ULONG read = 0;
  BOOL end = FALSE;
  ASSERT_EQ(file->ReadBytes(buffer, 8, &read, &end), S_OK);
  EXPECT_EQ(read, 5u);
  EXPECT_EQ(std::memcmp(buffer, "hello", 5), 0);

  // Even with no pieces LoadAll succeeds, and GetBuffer then gives a pointer that is not null with
  // size 0, so callers need no special case for an empty part.
  auto none = MakeFile({});
  ASSERT_EQ(none->LoadAll(), S_OK);
  void* data = nullptr;
  ULONG size = 7;
  EXPECT_EQ(none->GetBuffer(&data, &size), S_OK);
  EXPECT_NE(data, nullptr);
  EXPECT_EQ(size, 0u);

  CFixedZipEntry zero(Bytes{});
  auto onlyEmpty = MakeFile({&zero});
  ASSERT_EQ(onlyEmpty->LoadAll(), S_OK);
  EXPECT_EQ(onlyEmpty->GetBuffer(&data, &size), S_OK);
  EXPECT_EQ(size, 0u);
}

// Origins 0, 1 and 2 count from the start, the current position and the end. With origins 0 and 2
// a target outside the part stops at its nearer edge: 1000 from the start gives 100, and -1000
// from the end gives 0. With origin 1 a step of -200 from 50 ends at 100. INT64_MIN is in the
// table because it has no positive counterpart and cannot be negated.
TEST(ReadFile, SeekTable) {
  const Bytes content = NoiseBytes(100, 3);
  const struct {
    ULONGLONG start;
    LONGLONG offset;
    DWORD origin;
    ULONGLONG expected;
  } cases[] = {
      {0, 1000, 0, 100}, {0, -5, 0, 0},      {50, -200, 1, 100}, {50, 10, 1, 60},  {50, 60, 1, 100},
      {0, 10, 2, 100},   {0, -1000, 2, 0},   {0, -1, 2, 99},     {0, INT64_MIN, 2, 0}, {0, 40, 0, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    CFixedZipEntry piece(content);
    auto file = MakeFile({&piece});
    ULONGLONG position = 12345;
    // Sets the starting position first, since the rows with origin 1 depend on it.
    ASSERT_EQ(file->Seek(static_cast<LONGLONG>(c.start), 0, &position), S_OK);
    ASSERT_EQ(file->Seek(c.offset, c.origin, &position), S_OK);
    EXPECT_EQ(position, c.expected);
    // A read after any seek stays inside the part.
    BYTE buffer[200];
    ULONG read = 0;
    BOOL end = FALSE;
    ASSERT_EQ(file->ReadBytes(buffer, 200, &read, &end), S_OK);
    // The 200-byte buffer exceeds the part, so the read runs to the end: from 40 it gives 60
    // bytes, and from 100 it gives none.
    EXPECT_EQ(read, 100 - c.expected);
    if (read > 0) {
      EXPECT_EQ(std::memcmp(buffer, content.data() + c.expected, read), 0);
    }
  }
  CFixedZipEntry piece(content);
  auto file = MakeFile({&piece});
  ULONGLONG position = 0;
  // An origin above 2 is refused. The position pointer is required here, unlike in the IStream
  // view, whose Seek accepts null.
  EXPECT_EQ(file->Seek(0, 3, &position), E_INVALIDARG);
  EXPECT_EQ(file->Seek(0, 0, nullptr), E_POINTER);
}

TEST(ReadFile, ContractEdges) {
  CFixedZipEntry piece(ToBytes("abc"));
  auto file = MakeFile({&piece}, "Part");
  BYTE buffer[4];
  // A read of zero bytes succeeds before touching its outputs, so the 77 and the 5 survive. A
  // caller cannot rely on such a read to clear the count.
  ULONG read = 77;
  BOOL end = 5;
  ASSERT_EQ(file->ReadBytes(buffer, 0, &read, &end), S_OK);
  EXPECT_EQ(read, 77u);
  EXPECT_EQ(end, 5);
  EXPECT_EQ(file->ReadBytes(nullptr, 1, &read, &end), E_POINTER);

  // Names are compared with case, so "part" does not belong to "Part". The refused piece is not
  // listed either: GetPieces further down still finds one.
  EXPECT_EQ(file->AddPiece("part", &piece), E_FAIL) << "case differs";
  // A part is named once; a second name is refused until Reset.
  EXPECT_EQ(file->SetPartName("other"), E_INVALIDARG);
  void* data = nullptr;
  ULONG size = 0;
  // The buffer is pending while a piece is still unread. LoadAll reads the pieces in, and only
  // then does GetBuffer hand out their bytes.
  EXPECT_EQ(file->GetBuffer(&data, &size), E_PENDING);
  ASSERT_EQ(file->LoadAll(), S_OK);
  ASSERT_EQ(file->GetBuffer(&data, &size), S_OK);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(std::memcmp(data, "abc", 3), 0);
  const char* name = nullptr;
  ASSERT_EQ(file->GetPartName(&name), S_OK);
  EXPECT_STREQ(name, "Part");
  CReadFilePieces* pieces = nullptr;
  ASSERT_EQ(file->GetPieces(&pieces), S_OK);
  ASSERT_EQ(pieces->size(), 1u);
  EXPECT_TRUE((*pieces)[0].read);

  // Reset drops the pieces and the name together, which is why the name can no longer be fetched
  // and a new one is accepted.
  ASSERT_EQ(file->Reset(), S_OK);
  EXPECT_TRUE(file->IsEmpty());
  EXPECT_EQ(file->GetPartName(&name), E_INVALIDARG);
  EXPECT_EQ(file->SetPartName("again"), S_OK);

  // A successful query hands out a reference of its own, so each one is released here.
  void* object = nullptr;
  ASSERT_EQ(file->QueryInterface(IID_IXPSReadFile, &object), S_OK);
  static_cast<IUnknown*>(object)->Release();
  ASSERT_EQ(file->QueryInterface(IID_IPrintReadStream, &object), S_OK);
  static_cast<IUnknown*>(object)->Release();
}

// The entry's own result comes back unchanged from both ways of reading. The failed read does not
// mark the piece as read, or LoadAll would find nothing left to do and succeed.
TEST(ReadFile, EntryFailuresReachTheReader) {
  CFixedZipEntry bad(ToBytes("abc"), E_FAIL);
  auto file = MakeFile({&bad});
  BYTE buffer[4];
  ULONG read = 0;
  BOOL end = FALSE;
  EXPECT_EQ(file->ReadBytes(buffer, 4, &read, &end), E_FAIL);
  EXPECT_EQ(file->LoadAll(), E_FAIL);
}

// Reads the rest of a file in reads of step bytes; the bytes read.
Bytes ReadRest(IXPSReadFile* file, ULONG step) {
  Bytes all;
  for (;;) {
    Bytes block(step);
    ULONG read = 0;
    BOOL end = FALSE;
    EXPECT_EQ(file->ReadBytes(block.data(), step, &read, &end), S_OK);
    all.insert(all.end(), block.begin(), block.begin() + read);
    // Stops on an empty read and not on the end flag, because a read that exactly reaches the last
    // byte leaves that flag FALSE. As read is 0 at the start of each turn, a failure that leaves
    // it alone ends the loop too.
    if (read == 0) return all;
  }
}

// Checks the result and returns the length for the caller to compare. The preset 12345 would show
// through if a declined request left the length unset; the callers expect 0 there.
ULONGLONG WholeLength(IXPSReadFile* file, HRESULT expected) {
  ULONGLONG length = 12345;
  EXPECT_EQ(file->GetWholeLength(&length), expected);
  return length;
}

// Whether a part can be read whole, straight from its piece: only one piece,
// not empty, of which nothing is loaded yet; at the end of a part so read the
// length left is 0.
TEST(ReadFile, WholeLengthIsOfferedForOneUnreadPiece) {
  // The cases share these entries but each makes a new file, so what has been loaded must be
  // tracked by the file and not by the entry.
  CFixedZipEntry ten(NoiseBytes(10, 1)), five(NoiseBytes(5, 2)), empty(Bytes{});
  BYTE buffer[16];
  ULONG read = 0;
  BOOL end = FALSE;
  ULONGLONG position = 0;
  // S_OK with length 0 differs from S_FALSE with 0: the first means the part was read whole and
  // stands at its end, the second that no whole read is on offer. Reading 10 of 10 bytes at once
  // gives the first, reading 3 of 10 gives the second.
  const struct {
    const char* name;
    std::vector<CFixedZipEntry*> pieces;
    // Brings the file into the state under test. Its calls' results are ignored, as only the
    // answer afterwards counts.
    std::function<void(IXPSReadFile*)> before;
    HRESULT expected;
    ULONGLONG length;
  } cases[] = {
      {"unread", {&ten}, [](IXPSReadFile*) {}, S_OK, 10},
      {"seek to the start", {&ten}, [&](IXPSReadFile* f) { f->Seek(0, 0, &position); }, S_OK, 10},
      {"two pieces", {&ten, &five}, [](IXPSReadFile*) {}, S_FALSE, 0},
      {"empty piece", {&empty}, [](IXPSReadFile*) {}, S_FALSE, 0},
      {"no piece", {}, [](IXPSReadFile*) {}, S_FALSE, 0},
      {"partly read", {&ten}, [&](IXPSReadFile* f) { f->ReadBytes(buffer, 3, &read, &end); }, S_FALSE, 0},
      {"loaded", {&ten}, [](IXPSReadFile* f) { f->LoadAll(); }, S_FALSE, 0},
      {"read whole", {&ten}, [&](IXPSReadFile* f) { f->ReadBytes(buffer, 10, &read, &end); }, S_OK, 0},
      {"read whole, then back to the start",
       {&ten},
       [&](IXPSReadFile* f) {
         // Asking 16 of a 10-byte part is a whole read as well, but once the position is back at
         // the start the offer is not renewed.
         f->ReadBytes(buffer, 16, &read, &end);
         f->Seek(0, 0, &position);
       },
       S_FALSE, 0},
      {"read whole, then reset",
       {&ten},
       [&](IXPSReadFile* f) {
         // After Reset the file has no pieces, so it answers as the "no piece" case does.
         f->ReadBytes(buffer, 16, &read, &end);
         f->Reset();
       },
       S_FALSE, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = MakeFile(c.pieces);
    c.before(file);
    EXPECT_EQ(WholeLength(file, c.expected), c.length);
  }
  auto file = MakeFile({&ten});
  EXPECT_EQ(file->GetWholeLength(nullptr), E_POINTER);
}

// A part read whole goes on as one read through the block: the same bytes,
// positions, results and buffer for whatever comes next, the part read from
// its piece again when its bytes are asked for; only the whole read itself
// keeps no copy.
TEST(ReadFile, WholeReadsGoOnAsReadsThroughTheBlock) {
  const Bytes content = NoiseBytes(100, 3);
  // One action applied both to a file read whole and to one read in blocks. Turning result,
  // position and bytes into one string lets a single comparison cover them all.
  struct SStep {
    const char* name;
    std::function<std::string(IXPSReadFile*)> run;  // what the step gives, as text
  };
  // The returned function captures offset and origin by copy, because it runs long after this
  // call's parameters are gone.
  const auto seek = [](LONGLONG offset, DWORD origin) {
    return [offset, origin](IXPSReadFile* f) {
      ULONGLONG position = 0;
      const HRESULT hr = f->Seek(offset, origin, &position);
      // Reads on in small steps so that the bytes come through many calls: from 40 the remaining
      // 60 bytes take eight reads of 7, one of 4 and an empty one.
      const Bytes rest = ReadRest(f, 7);
      return std::to_string(hr) + " " + std::to_string(position) + " " + std::string(rest.begin(), rest.end());
    };
  };
  const SStep steps[] = {
      {"read on", [](IXPSReadFile* f) {
         BYTE buffer[8];
         ULONG read = 9;
         BOOL end = FALSE;
         const HRESULT hr = f->ReadBytes(buffer, 8, &read, &end);
         return std::to_string(hr) + " " + std::to_string(read) + " " + std::to_string(end);
       }},
      {"seek to the start", seek(0, 0)},
      {"seek into the part", seek(40, 0)},
      {"seek past the end", seek(1000, 0)},
      {"seek back from here", seek(-30, 1)},
      {"seek from the end", seek(-1, 2)},
      {"buffer", [](IXPSReadFile* f) {
         void* data = nullptr;
         ULONG size = 0;
         const HRESULT hr = f->GetBuffer(&data, &size);
         return std::to_string(hr) + " " + std::string(static_cast<const char*>(data), size);
       }},
      {"load all", [](IXPSReadFile* f) {
         const HRESULT hr = f->LoadAll();
         // Once loaded, the bytes are held in the block, so both files must now decline a whole
         // read.
         return std::to_string(hr) + " " + std::to_string(WholeLength(f, S_FALSE));
       }},
      {"add a piece", [](IXPSReadFile* f) {
         // Static because the file still lists the piece after this function returns, and the step
         // runs again on the same file. A local entry would be gone by then.
         static CFixedZipEntry more(ToBytes("more"));
         const HRESULT hr = f->AddPiece("part", &more);
         const Bytes rest = ReadRest(f, 3);
         return std::to_string(hr) + " " + std::string(rest.begin(), rest.end());
       }},
  };
  for (const SStep& step : steps) {
    // Room for exactly the part, for one byte more and for far more. All three read the part
    // whole, but only the larger two report the end, as a read of 100 out of 100 never reaches
    // past the last byte.
    for (ULONG room : {100u, 101u, 4096u}) {
      SCOPED_TRACE(std::string(step.name) + " room " + std::to_string(room));
      // Two entries with equal content keep the read counts of the two files apart.
      CFixedZipEntry throughPiece(content), wholePiece(content);
      auto through = MakeFile({&throughPiece});
      auto whole = MakeFile({&wholePiece});
      EXPECT_EQ(WholeLength(whole, S_OK), 100u);
      Bytes buffer(room);
      ULONG read = 0;
      BOOL end = FALSE;
      ASSERT_EQ(whole->ReadBytes(buffer.data(), room, &read, &end), S_OK);
      EXPECT_EQ(read, 100u);
      EXPECT_EQ(end, room > 100 ? TRUE : FALSE);
      EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + read), content);
      // Reads of 64 are smaller than the part, so this file goes through its block, taking 64 and
      // then 36 bytes.
      EXPECT_EQ(ReadRest(through, 64), content);
      // Read straight into the buffer: the piece once, nothing kept.
      EXPECT_EQ(wholePiece.reads, 1);
      EXPECT_EQ(WholeLength(whole, S_OK), 0u);
      EXPECT_EQ(step.run(whole), step.run(through));
      // The second run starts from wherever the first left the file. A step of -30 from here lands
      // on 70 both times, because reading the rest puts the position back at 100.
      EXPECT_EQ(step.run(whole), step.run(through)) << "and once more";
    }
  }
}

// A whole read that fails fails as a first read would, and leaves the part
// unread: it can be read again.
TEST(ReadFile, FailedWholeReadsLeaveThePartUnread) {
  CFixedZipEntry bad(ToBytes("abc"), E_FAIL);
  auto file = MakeFile({&bad});
  // The length is offered although the piece will fail, since nothing is read to answer.
  EXPECT_EQ(WholeLength(file, S_OK), 3u);
  BYTE buffer[4];
  ULONG read = 0;
  BOOL end = FALSE;
  EXPECT_EQ(file->ReadBytes(buffer, 3, &read, &end), E_FAIL);
  EXPECT_EQ(WholeLength(file, S_OK), 3u);
  // A read shorter than the part goes through the block and tries the piece again.
  EXPECT_EQ(file->ReadBytes(buffer, 1, &read, &end), E_FAIL);
  EXPECT_EQ(file->LoadAll(), E_FAIL);
  // The whole read, the short read and LoadAll each tried the piece once; the two length requests
  // did not.
  EXPECT_EQ(bad.reads, 3);
}

// The sequential view of a part tells the SAX reader what the part answers;
// a part parsed whole parses again once back at its start, and a broken
// part reports the same line and column read whole or block by block.
TEST(ReadFile, PartsParsedWholeThroughTheSequentialView) {
  std::string markup = "<FixedPage>";
  for (int i = 0; i < 20000; ++i) markup += "\n<Path Data='M 0,0 L 1,1'/>";
  // Copied before the closing tag is added to the good text. The Canvas closed by a Path tag makes
  // this one ill-formed near its end.
  std::string broken = markup + "\n<Canvas></Path></FixedPage>";
  markup += "\n</FixedPage>";
  struct SParsed {
    HRESULT hr;
    std::string log;
    SaxParseError error;
  };
  // Parses the file from its current position and returns what the reader reported. The offer
  // argument says whether the view should promise a whole input that is not empty.
  const auto parse = [](IXPSReadFile* file, bool offer) {
    HRESULT made = E_FAIL;
    CComPtr<ISequentialStream> stream;
    stream.p = new CSequentialStreamOnPrintReadStream(file, &made);
    EXPECT_EQ(made, S_OK);
    CComPtr<ISaxWholeInput> whole;
    EXPECT_EQ(stream->QueryInterface(IID_ISaxWholeInput, reinterpret_cast<void**>(&whole.p)), S_OK);
    ULONGLONG length = 0;
    EXPECT_EQ(whole->GetWholeLength(&length) == S_OK && length != 0, offer);
    CComPtr<ISAXXMLReader> reader;
    EXPECT_EQ(SaxCreateReader(IID_ISAXXMLReader, reinterpret_cast<void**>(&reader.p)), S_OK);
    CSaxNameLog log;
    reader->putContentHandler(&log);
    VARIANT input;
    VariantInit(&input);
    // The variant only borrows the stream: no reference is added and none is cleared, so the
    // stream has to outlive the parse.
    input.vt = VT_UNKNOWN;
    input.punkVal = stream;
    SParsed parsed{reader->parse(input), {}, {}};
    parsed.log = log.log;
    EXPECT_TRUE(SaxGetLastError(reader, &parsed.error));
    // The log is a local declared after the reader and is destroyed before it, so it is detached
    // first.
    reader->putContentHandler(nullptr);
    return parsed;
  };
  for (const std::string* text : {&markup, &broken}) {
    // The cut at 70000 falls inside a tag: 11 bytes of opening tag and 2592 lines of 27 bytes make
    // 69995, so the first piece ends in "<Pat". A reader that treated each piece as its own text
    // would fail there.
    CFixedZipEntry piece(ToBytes(*text)), first(ToBytes(text->substr(0, 70000))), rest(ToBytes(text->substr(70000)));
    auto once = MakeFile({&piece});
    auto split = MakeFile({&first, &rest});
    const SParsed whole = parse(once, true);
    const SParsed blocks = parse(split, false);
    EXPECT_EQ(piece.reads, 1);
    ULONGLONG position = 1;
    ASSERT_EQ(once->Seek(0, 0, &position), S_OK);
    EXPECT_EQ(position, 0u);
    // Back at its start the part no longer offers a whole read, so this parse takes the block path
    // and must report the same as the first.
    const SParsed again = parse(once, false);
    for (const SParsed* other : {&blocks, &again}) {
      EXPECT_EQ(whole.hr, other->hr);
      EXPECT_EQ(whole.log, other->log);
      EXPECT_EQ(whole.error.expatCode, other->error.expatCode);
      EXPECT_EQ(whole.error.line, other->error.line);
      EXPECT_EQ(whole.error.column, other->error.column);
    }
    EXPECT_EQ(whole.hr, text == &markup ? S_OK : HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
    if (text == &broken) {
      EXPECT_EQ(whole.error.line, 20002u);
    }
  }
  // Over a stream that is no part, or none, the view declines.
  struct SPlainStream : IPrintReadStream {
    HRESULT QueryInterface(REFIID riid, void** object) override {
      *object = nullptr;
      // Answers only for the plain stream interfaces, so the view has no way to a part behind it.
      if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IPrintReadStream)) return E_NOINTERFACE;
      *object = this;
      return S_OK;
    }
    // The object lives on the stack, so the counts are constants and no Release can delete it.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT Seek(LONGLONG, DWORD, ULONGLONG*) override { return E_NOTIMPL; }
    HRESULT ReadBytes(void*, ULONG, ULONG* read, BOOL* end) override {
      *read = 0;
      *end = TRUE;
      return S_OK;
    }
  } plain;
  for (IPrintReadStream* source : {static_cast<IPrintReadStream*>(&plain), static_cast<IPrintReadStream*>(nullptr)}) {
    HRESULT made = S_OK;
    CComPtr<CSequentialStreamOnPrintReadStream> view;
    view.p = new CSequentialStreamOnPrintReadStream(source, &made);
    ULONGLONG length = 7;
    EXPECT_EQ(view->GetWholeLength(&length), S_FALSE);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(view->GetWholeLength(nullptr), E_POINTER);
  }
}

TEST(ReadFile, StreamView) {
  CFixedZipEntry piece(ToBytes("0123456789"));
  auto file = MakeFile({&piece});
  CComPtr<IStream> stream;
  ASSERT_EQ(file->GetStream(&stream.p), S_OK);
  ULARGE_INTEGER position;
  ASSERT_EQ(stream->Seek(MakeLargeInteger(4), STREAM_SEEK_SET, &position), S_OK);
  EXPECT_EQ(position.QuadPart, 4u);
  char text[3];
  ULONG read = 0;
  ASSERT_EQ(stream->Read(text, 3, &read), S_OK);
  EXPECT_EQ(std::string(text, 3), "456");
  // Read insists on the count pointer, while Seek below does without the position. Write and Stat
  // are not implemented, as the view only reads.
  EXPECT_EQ(stream->Read(text, 3, nullptr), E_POINTER);
  EXPECT_EQ(stream->Write(text, 1, &read), E_NOTIMPL);
  EXPECT_EQ(stream->Seek(MakeLargeInteger(0), STREAM_SEEK_SET, nullptr), S_OK);
  STATSTG stat;
  EXPECT_EQ(stream->Stat(&stat, 0), E_NOTIMPL);
  void* object = nullptr;
  ASSERT_EQ(stream->QueryInterface(IID_ISequentialStream, &object), S_OK);
  static_cast<IUnknown*>(object)->Release();
}

// The stream view lends the part's whole content, every piece read in, where
// the read file holds it; entry failures come back as they are.
TEST(ReadFile, StreamViewLendsTheContent) {
  const Bytes ten = NoiseBytes(10, 1), large = NoiseBytes(3000000, 2);
  CFixedZipEntry a(ten), b(Bytes{}), c(large), bad(ToBytes("abc"), E_FAIL);
  // Builds the expected content by laying the pieces' bytes end to end in order.
  const auto join = [](std::initializer_list<const Bytes*> parts) {
    Bytes all;
    for (const Bytes* part : parts) all.insert(all.end(), part->begin(), part->end());
    return all;
  };
  const struct {
    const char* name;
    std::vector<CFixedZipEntry*> pieces;
    HRESULT expected;
    Bytes content;
  } cases[] = {
      {"one piece", {&a}, S_OK, ten},
      {"pieces with an empty one", {&a, &b, &c}, S_OK, join({&ten, &large})},
      {"a large piece", {&c}, S_OK, large},
      {"a failing piece", {&a, &bad}, E_FAIL, {}},
  };
  for (const auto& test : cases) {
    auto file = MakeFile(test.pieces);
    CComPtr<IStream> stream;
    ASSERT_EQ(file->GetStream(&stream.p), S_OK) << test.name;
    CComPtr<IPartContentStream> lending;
    ASSERT_EQ(stream->QueryInterface(IID_IPartContentStream, reinterpret_cast<void**>(&lending.p)), S_OK)
        << test.name;
    // A read before the loan leaves the position where it was.
    char first = 0;
    ULONG read = 0;
    // This one-byte read also succeeds in the failing case, because it is served from the good
    // first piece. The bad second piece is met only when the whole content is asked for.
    ASSERT_EQ(stream->Read(&first, 1, &read), S_OK) << test.name;
    BYTE* data = nullptr;
    ULONG size = 7;
    ASSERT_EQ(lending->GetContent(&data, &size), test.expected) << test.name;
    // On failure both outputs are cleared, so the preset 7 must be gone.
    if (FAILED(test.expected)) {
      EXPECT_EQ(data, nullptr) << test.name;
      EXPECT_EQ(size, 0u) << test.name;
      continue;
    }
    const Bytes& expected = test.content;
    ASSERT_EQ(size, expected.size()) << test.name;
    EXPECT_EQ(std::memcmp(data, expected.data(), size), 0) << test.name;
    void* buffer = nullptr;
    ULONG bufferSize = 0;
    // GetBuffer succeeds without a LoadAll here, because lending the content has already read in
    // every piece. Equal pointers show that no copy was made.
    ASSERT_EQ(file->GetBuffer(&buffer, &bufferSize), S_OK) << test.name;
    EXPECT_EQ(buffer, data) << test.name << ": lent where it lies";
    char next = 0;
    ASSERT_EQ(stream->Read(&next, 1, &read), S_OK) << test.name;
    // One byte was read before the loan, so the next is at index 1.
    EXPECT_EQ(next, static_cast<char>(expected[1])) << test.name;
  }
  CComPtr<IStream> stream;
  auto file = MakeFile({&a});
  ASSERT_EQ(file->GetStream(&stream.p), S_OK);
  CComPtr<IPartContentStream> lending;
  ASSERT_EQ(stream->QueryInterface(IID_IPartContentStream, reinterpret_cast<void**>(&lending.p)), S_OK);
  BYTE* data = nullptr;
  ULONG size = 0;
  EXPECT_EQ(lending->GetContent(nullptr, &size), E_POINTER);
  EXPECT_EQ(lending->GetContent(&data, nullptr), E_POINTER);
}

TEST(ReadFile, WriteStream) {
  CComPtr<IXPSWriteStream> stream;
  stream.p = new CPrintWriteStream();
  void* data = nullptr;
  ULONG size = 9;
  // The data can be fetched only after Close; until then the request is refused.
  EXPECT_EQ(stream->GetData(&data, &size), E_UNEXPECTED);
  ULONG written = 5;
  const BYTE byte = 1;
  // Unlike a zero-byte read of a part, a zero-byte write does set its count.
  EXPECT_EQ(stream->WriteBytes(&byte, 0, &written), S_OK);
  EXPECT_EQ(written, 0u);
  const Bytes big = NoiseBytes(100000, 4);
  ASSERT_EQ(stream->WriteBytes(big.data(), 100000, &written), S_OK);
  EXPECT_EQ(written, 100000u);
  // The refused write adds nothing: the size below is still 100000. After Close, further writes
  // are refused as well.
  EXPECT_EQ(stream->WriteBytes(nullptr, 1, &written), E_POINTER);
  stream->Close();
  EXPECT_EQ(stream->WriteBytes(&byte, 1, &written), E_UNEXPECTED);
  ASSERT_EQ(stream->GetData(&data, &size), S_OK);
  ASSERT_EQ(size, 100000u);
  EXPECT_EQ(std::memcmp(data, big.data(), size), 0);

  CComPtr<IXPSWriteStream> empty;
  empty.p = new CPrintWriteStream();
  // A stream closed without a write still gives a usable pointer, with size 0.
  empty->Close();
  ASSERT_EQ(empty->GetData(&data, &size), S_OK);
  EXPECT_NE(data, nullptr);
  EXPECT_EQ(size, 0u);

  void* object = nullptr;
  ASSERT_EQ(stream->QueryInterface(IID_IPrintWriteStream, &object), S_OK);
  static_cast<IUnknown*>(object)->Release();
  ASSERT_EQ(stream->QueryInterface(IID_IXPSWriteStream, &object), S_OK);
  static_cast<IUnknown*>(object)->Release();
}

TEST(ReadFile, WorkingBuffer) {
  CWorkingBuffer buffer;
  EXPECT_EQ(buffer.GetCapacity(), 65536u);
  void* data = nullptr;
  ASSERT_EQ(buffer.Reserve(65536, &data), S_OK);
  EXPECT_EQ(buffer.GetCapacity(), 65536u);
  ASSERT_EQ(buffer.Reserve(0, &data), S_OK);
  EXPECT_NE(data, nullptr);
  // Capacity grows by doubling, so 100000 takes the block from 65536 to 131072.
  ASSERT_EQ(buffer.Reserve(100000, &data), S_OK);
  EXPECT_EQ(buffer.GetCapacity(), 131072u);
  EXPECT_EQ(buffer.Reserve(1, nullptr), E_POINTER);
  // No doubling can reach this size. The request fails and the block keeps the capacity it had.
  EXPECT_EQ(buffer.Reserve(static_cast<std::size_t>(-1), &data), E_OUTOFMEMORY);
  EXPECT_EQ(buffer.GetCapacity(), 131072u);

  CWorkingBuffer fresh;
  // The range is refused when offset plus length passes the capacity: 65530 + 10 is 65540, four
  // bytes too far. The next two would slip through if the sum wrapped, to 10 in 32 bits and to 1
  // in 64 bits.
  EXPECT_EQ(fresh.GetPointer(65536 - 6, 10, &data), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(fresh.GetPointer(0xFFFFFFF6u, 20, &data), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(fresh.GetPointer(~0ULL, 2, &data), STRSAFE_E_INSUFFICIENT_BUFFER);
  // An empty range at the very end is allowed, and so is one that ends exactly there: 65526 + 10 =
  // 65536.
  EXPECT_EQ(fresh.GetPointer(65536, 0, &data), S_OK);
  EXPECT_EQ(fresh.GetPointer(65526, 10, &data), S_OK);
}

// Growth into large blocks (2 MB on) keeps every byte the block held.
TEST(ReadFile, WorkingBufferKeepsItsBytesAsItGrowsLarge) {
  CWorkingBuffer buffer;
  void* data = nullptr;
  std::size_t filled = 0;
  // The first term repeats every 256 bytes, so the second adds one every 4093 bytes. Without it,
  // content shifted by a whole 4096-byte page would look right.
  const auto byteAt = [](std::size_t i) { return static_cast<BYTE>(i * 7 + i / 4093); };
  for (std::size_t size : {std::size_t{100000}, std::size_t{3000000}, std::size_t{3100000}, std::size_t{9000000}}) {
    ASSERT_EQ(buffer.Reserve(size, &data), S_OK) << size;
    ASSERT_GE(buffer.GetCapacity(), size);
    auto* bytes = static_cast<BYTE*>(data);
    for (std::size_t i = 0; i < filled; ++i) {
      ASSERT_EQ(bytes[i], byteAt(i)) << "byte " << i << " after growing to " << size;
    }
    // Only the new bytes are written, so the earlier ones have to survive each later growth on
    // their own.
    for (std::size_t i = filled; i < size; ++i) bytes[i] = byteAt(i);
    filled = size;
  }
  // 8388608 is too small for 9000000, so the next doubling is the one expected.
  EXPECT_EQ(buffer.GetCapacity(), 16777216u);
}

// Giving back a large block's pages past its used bytes keeps those bytes;
// the pages given back read as zero. Small blocks are left as they are.
TEST(ReadFile, WorkingBufferGivesBackThePagesPastItsBytes) {
  // The counts cover an empty block, both ends of the first page, one byte past 2 MB, a count
  // inside a page and the full 4 MB, where nothing is left to give back.
  for (const std::size_t used : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{2097153},
                                 std::size_t{3000000}, std::size_t{4194304}}) {
    CWorkingBuffer buffer;
    void* data = nullptr;
    ASSERT_EQ(buffer.Reserve(4194304, &data), S_OK);
    const std::size_t capacity = buffer.GetCapacity();
    auto* bytes = static_cast<BYTE*>(data);
    std::memset(bytes, 0x5A, capacity);
    buffer.ReleaseBeyond(used);
    ASSERT_EQ(buffer.GetCapacity(), capacity);
    for (std::size_t i = 0; i < used; ++i) ASSERT_EQ(bytes[i], 0x5A) << used << " byte " << i;
    // Past the page the used bytes end in, every byte is given back.
    const std::size_t kept = (used + 4095) & ~std::size_t{4095};
    // With 1 byte used, the checks start at 4096. The step of 4093 is just under a page, so each
    // page given back is looked at at least once, at a shifting offset.
    for (std::size_t i = kept; i < capacity; i += 4093) ASSERT_EQ(bytes[i], 0) << used << " byte " << i;
    bytes[capacity - 1] = 1;  // still writable
  }
  CWorkingBuffer small;
  void* data = nullptr;
  ASSERT_EQ(small.Reserve(100000, &data), S_OK);
  std::memset(data, 0x5A, small.GetCapacity());
  small.ReleaseBeyond(10);
  // The last byte lies far beyond the 10 in use and keeps its value, since a block this small is
  // not trimmed.
  EXPECT_EQ(static_cast<BYTE*>(data)[small.GetCapacity() - 1], 0x5A);
}

TEST(ReadFile, ReadThroughTheArchive) {
  CZipBuilder zip;
  const Bytes content = MarkupBytes(200000, 6);
  zip.AddDeflated("Documents/1/Pages/1.fpage", content);
  CXPSReadArchive archive;
  ASSERT_EQ(archive.SetStream(MakeReadStream(zip.bytes)), S_OK);
  CComPtr<IXPSReadFile> file;
  file.p = new CXPSReadFile();
  // The entry is stored without a leading slash, yet is found under a name that starts with two.
  ASSERT_EQ(archive.ReadPart(file, "//Documents/1/Pages/1.fpage"), S_OK);
  ASSERT_FALSE(file->IsEmpty());
  // Ten bytes of spare room would reveal a read that ran on past the part.
  Bytes all(content.size() + 10);
  ULONG read = 0;
  BOOL end = FALSE;
  ASSERT_EQ(file->ReadBytes(all.data(), static_cast<ULONG>(all.size()), &read, &end), S_OK);
  EXPECT_EQ(read, content.size());
  all.resize(read);
  EXPECT_EQ(all, content);
  ASSERT_EQ(archive.ResetFile(file), S_OK);
  EXPECT_TRUE(file->IsEmpty());
}

}  // namespace
