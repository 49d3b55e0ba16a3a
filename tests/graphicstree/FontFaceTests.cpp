// Font containers and faces: face names and the face map, forwarding to the
// font buffer, run flags, outlines and positions through a recording buffer
// installed at the font-buffer hook, and the landed font buffer itself.
#include <functional>
#include <string>
#include <vector>

#include "CDataFontContainer.h"
#include "ColorTestSupport.h"
#include "IDataFont.h"
#include "IFontBuffer.h"
#include "PathStrokeTestSupport.h"
#include "SGlyphIndex.h"
#include "ServiceHooks.h"
#include "TestFontBuilder.h"

namespace Korv::Testing {
namespace {

// Tests font containers and faces in two ways. Most tests install CFontBufferHook, so a new face
// gets a CRecordingFontBuffer that reads no font and only notes what it is asked; the last test
// leaves the usual maker in place and opens built font data. A glyph run made by MakeRun passes
// through the face to the buffer, whose answers come back as outlines, positions and bounds. The
// hook's lists are static and cleared when a hook is constructed, so it must be installed before
// the first face is made.
struct SOutlineCall {
  bool rightToLeft, sideways, bold, italic;
  double emSize;
  std::uint16_t unicodeChar;
  float pen[2];
};

// A font buffer that records every call; each glyph is a unit square placed by
// a translation to the pen, and the next pen is 10 units on.
class CRecordingFontBuffer final : public CUnknownImplT<IFontBuffer, IID_IFontBuffer> {
 public:
  // The answers are chosen to be recognisable: a fixed code per method, or a number worked out
  // from the arguments, such as glyph + 1. A face that called the wrong method or passed the wrong
  // glyph would return a different value. Apart from the outline and placement calls, the output
  // parameters are not written.
  HRESULT GetFontData(IUnknown** data) override { return Record("GetFontData", data ? S_OK : E_POINTER); }
  // Positive values such as 0x10 are success codes to SUCCEEDED, but still differ from S_OK.
  HRESULT LockData(void**, ULONGLONG*) override { return Record("LockData", 0x10); }
  void UnlockData() override { Record("UnlockData", S_OK); }
  HRESULT GetFaceName(BSTR*) override { return Record("GetFaceName", 0x11); }
  HRESULT GetCharForGlyph(USHORT glyph, USHORT*) override { return Record("GetCharForGlyph", glyph); }
  HRESULT GetGlyphForChar(USHORT character, USHORT*) override { return Record("GetGlyphForChar", character); }
  HRESULT SetTableEntry(EFontTable id, const BYTE*) override { return Record("SetTableEntry", id); }
  BOOL HasTable(EFontTable id) override { return Record("HasTable", id); }
  ULONG IsCollection() override { return static_cast<ULONG>(Record("IsCollection", collection)); }
  ULONG GetFontCount() override { return static_cast<ULONG>(Record("GetFontCount", 1)); }
  ULONG GetFaceIndex() override { return static_cast<ULONG>(Record("GetFaceIndex", 0x12)); }
  ULONG IsCFF() override { return static_cast<ULONG>(Record("IsCFF", 0x13)); }
  USHORT GetGlyphCount() override { return static_cast<USHORT>(Record("GetGlyphCount", 0x14)); }
  HRESULT GetTableEntry(EFontTable id, BYTE*) override { return Record("GetTableEntry", id + 100); }
  HRESULT GetTableOffset(EFontTable id, ULONG*) override { return Record("GetTableOffset", id + 200); }
  HRESULT GetTableLength(EFontTable id, ULONG*) override { return Record("GetTableLength", id + 300); }
  HRESULT GetGlyphDataLocation(USHORT glyph, ULONG*, ULONG*) override {
    return Record("GetGlyphDataLocation", glyph + 400);
  }
  HRESULT ReadData(ULONG offset, ULONG count, void*, ULONG size) override {
    return Record("ReadData", static_cast<HRESULT>(offset + count + size));
  }
  HRESULT ReadTable(EFontTable id, void*, ULONG size) override {
    return Record("ReadTable", static_cast<HRESULT>(id + size));
  }
  HRESULT WriteData(ISequentialStream*, ULONG offset, ULONG size, ULONG fill) override {
    return Record("WriteData", static_cast<HRESULT>(offset + size + fill));
  }
  HRESULT GetAdvanceWidth(USHORT glyph, SHORT*) override { return Record("GetAdvanceWidth", glyph + 1); }
  HRESULT GetLeftSideBearing(USHORT glyph, SHORT*) override { return Record("GetLeftSideBearing", glyph + 2); }
  HRESULT GetAdvanceHeight(USHORT glyph, SHORT*) override { return Record("GetAdvanceHeight", glyph + 3); }
  HRESULT GetTopSideBearing(USHORT glyph, SHORT*) override { return Record("GetTopSideBearing", glyph + 4); }
  HRESULT GetGlyphOutline(bool rtl, bool sideways, bool bold, bool italic, double emSize, const SGlyphIndex* glyph,
                          const float origin[2], CTransformT<double>* transform, IPointBuffer** outline,
                          float nextOrigin[2]) override {
    calls.push_back("GetGlyphOutline");
    // The call is recorded before the failure test, so the failing glyph is in the list as well.
    outlineCalls.push_back({rtl, sideways, bold, italic, emSize, glyph->unicodeChar, {origin[0], origin[1]}});
    // failAt counts from 1 and is measured against the entries since outlineCalls was last
    // cleared. The size is at least 1 here, so the default 0 never fails.
    if (static_cast<int>(outlineCalls.size()) == failAt) return E_UNEXPECTED;
    *transform = CTransformT<double>(1, 0, 0, 1, origin[0], origin[1]);
    const SRect unit(0, 0, 1, 1);
    CComPtr<IPointBuffer> square = MakeRectGeometry(&unit);
    *outline = square.Detach();
    // A fixed advance of 10, whatever the glyph, em size or direction, keeps each expected pen
    // easy to work out.
    nextOrigin[0] = origin[0] + 10;
    nextOrigin[1] = origin[1];
    return S_OK;
  }
  // Walks the pen as GetGlyphOutline does but leaves outlineCalls alone, so failAt has no effect
  // on it.
  HRESULT GetGlyphPlacement(bool, bool, bool, bool, double, const SGlyphIndex*, const float origin[2],
                            float nextOrigin[2], double position[2]) override {
    calls.push_back("GetGlyphPlacement");
    position[0] = origin[0];
    position[1] = origin[1];
    nextOrigin[0] = origin[0] + 10;
    nextOrigin[1] = origin[1];
    return S_OK;
  }

  // Notes the name and passes the answer through, so a stub can record and return in one
  // expression.
  HRESULT Record(const char* name, HRESULT answer) {
    calls.push_back(name);
    return answer;
  }

  std::vector<std::string> calls;
  std::vector<SOutlineCall> outlineCalls;
  int failAt = 0;
  ULONG collection = 0;

 private:
  [[no_unique_address]] CLiveCountT<CRecordingFontBuffer> m_live;
};

// Installs a maker of recording buffers that remembers the names and indices
// asked for; face indices listed in failing fail with E_FAIL.
class CFontBufferHook {
 public:
  CFontBufferHook() : m_previous(g_createFontBuffer) {
    // All four lists are emptied, because they are static and would otherwise carry requests over
    // from an earlier hook.
    s_names.clear();
    s_indices.clear();
    s_buffers.clear();
    s_failing.clear();
    g_createFontBuffer = &Make;
  }
  ~CFontBufferHook() {
    g_createFontBuffer = m_previous;
    // Drops the references to the buffers, so the hook itself keeps none of them alive after the
    // test.
    s_buffers.clear();
  }
  CFontBufferHook(const CFontBufferHook&) = delete;
  CFontBufferHook& operator=(const CFontBufferHook&) = delete;

  static inline std::vector<std::u16string> s_names;
  static inline std::vector<ULONG> s_indices;
  static inline std::vector<CComPtr<CRecordingFontBuffer>> s_buffers;
  static inline std::vector<ULONG> s_failing;

 private:
  static HRESULT Make(ILockStream*, const WCHAR* name, ULONG index, IFontBuffer** out) {
    // Name and index are noted before the failure check, so failed requests appear here but not in
    // s_buffers. After a failure, positions in s_buffers no longer match those in s_indices.
    s_names.push_back(name);
    s_indices.push_back(index);
    for (ULONG failing : s_failing) {
      if (failing == index) return E_FAIL;
    }
    CComPtr<CRecordingFontBuffer> buffer;
    buffer.Attach(new CRecordingFontBuffer());
    // The list holds its own reference, which is why tests can use plain pointers to a buffer
    // while the hook lives.
    s_buffers.push_back(buffer);
    *out = buffer.Detach();
    return S_OK;
  }
  CreateFontBufferFunction m_previous;
};

class FontFace : public GraphicsTreeTest {
 protected:
  void TearDown() override {
    // The stream is released before the base class tears down; left to the member destructors, it
    // would still be alive at that point.
    data.Release();
    GraphicsTreeTest::TearDown();
  }
  // Uses whatever stream data holds at the time, so a test that needs other bytes must assign data
  // first.
  CComPtr<IDataFontContainer> MakeContainer(std::int32_t number) {
    CComPtr<IDataFontContainer> container;
    EXPECT_EQ(factory->CreateFontContainer(&container, uri, data, number), S_OK);
    return container;
  }
  // A run over text with simulations and bidi level, set in face.
  CComPtr<IGraphicGlyphs> MakeRun(IDataFont* face, const char16_t* text, UINT simulations = 0, UINT bidi = 0) {
    CComPtr<IGraphicGlyphs> run;
    EXPECT_EQ(factory->CreateGlyphs(&run), S_OK);
    CComPtr<IDataGlyph> glyphs;
    EXPECT_EQ(factory->CreateGlyphData(&glyphs), S_OK);
    CComBSTR value(text);
    EXPECT_EQ(glyphs->SetUnicodeString(value), S_OK);
    EXPECT_EQ(run->SetGlyphData(glyphs), S_OK);
    EXPECT_EQ(run->SetFont(face), S_OK);
    EXPECT_EQ(run->SetStyleSimulations(simulations), S_OK);
    EXPECT_EQ(run->SetBidiLevel(bidi), S_OK);
    // The origin (5, 7) is where the pen starts, and the positions and boxes expected in the tests
    // below are built on it.
    EXPECT_EQ(run->SetOriginX(5), S_OK);
    EXPECT_EQ(run->SetOriginY(7), S_OK);
    return run;
  }
  // The result points into the run's own glyph data, not to copies. The run has to stay alive
  // while the pointers are used, and a later rebuild shows through them.
  std::vector<SGlyphIndex*> Records(IGraphicGlyphs* run) {
    CComPtr<IDataGlyph> glyphs;
    EXPECT_EQ(run->GetGlyphData(&glyphs), S_OK);
    SGlyphIndex* records = nullptr;
    std::uint64_t count = 0;
    EXPECT_EQ(glyphs->GetGlyphs(&records, &count), S_OK);
    std::vector<SGlyphIndex*> out;
    for (std::uint64_t i = 0; i < count; ++i) out.push_back(records + i);
    return out;
  }

  CComBSTR uri{u"/Resources/Fonts/a.ttf"};
  // The recording maker ignores the stream, so under the hook these bytes are only passed along.
  CComPtr<ILockStream> data = StreamOf({0, 1, 0, 0});
};

TEST_F(FontFace, FacesAreNamedMadeOnceAndRetriedAfterFailure) {
  CFontBufferHook hook;
  CComPtr<IDataFontContainer> container = MakeContainer(12);
  EXPECT_EQ(container->IsCollection(), 0u);
  CComPtr<IDataFont> face0, again, face1;
  ASSERT_EQ(container->GetFont(0, &face0), S_OK);
  ASSERT_EQ(container->GetFont(0, &again), S_OK);
  EXPECT_EQ(face0.p, again.p) << "one face per index";
  ASSERT_EQ(container->GetFont(1, &face1), S_OK);
  ASSERT_EQ(CFontBufferHook::s_names.size(), 2u);
  // The name is the container number, an x, the face index and a fixed ending: container 12, face
  // 0 gives 12x0Korv.
  EXPECT_EQ(CFontBufferHook::s_names[0], u"12x0Korv");
  EXPECT_EQ(CFontBufferHook::s_names[1], u"12x1Korv");

  // Face 2 fails once. The failure must not be remembered as the answer for that index, or the
  // second request below could not succeed.
  CFontBufferHook::s_failing = {2};
  IDataFont* none = nullptr;
  EXPECT_EQ(container->GetFont(2, &none), E_FAIL);
  EXPECT_EQ(none, nullptr);
  CFontBufferHook::s_failing.clear();
  // Only the buffer of face 0 now claims to be a collection. Face 2 gets a new buffer that answers
  // 0, so the 0 read below shows that the container asks the latest face and not the first.
  CFontBufferHook::s_buffers[0]->collection = 1;
  CComPtr<IDataFont> face2;
  ASSERT_EQ(container->GetFont(2, &face2), S_OK) << "tried again";
  // The requests were 0, 1, 2 and 2 again. The repeated request for face 0 never reached the
  // maker.
  EXPECT_EQ(CFontBufferHook::s_indices.size(), 4u);
  EXPECT_EQ(container->IsCollection(), 0u) << "the latest face's answer";

  CComBSTR read;
  ASSERT_EQ(container->GetFontUri(&read), S_OK);
  EXPECT_TRUE(SameProfileUriText(read, uri));
  CComPtr<IUnknown> part;
  ASSERT_EQ(container->GetFontPart(&part), S_OK);
  EXPECT_EQ(part.p, static_cast<IUnknown*>(data.p));
}

TEST_F(FontFace, ContainerChecksItsArgumentsInOrder) {
  CComBSTR empty(u"");
  IDataFontContainer* none = nullptr;
  const long before = LiveObjects();
  // Two arguments are wrong at once: E_INVALIDARG shows that the empty URI is found before the
  // null stream. The next call repairs only the URI and gets as far as the stream.
  EXPECT_EQ(factory->CreateFontContainer(&none, empty, nullptr, 1), E_INVALIDARG);
  EXPECT_EQ(factory->CreateFontContainer(&none, uri, nullptr, 1), E_POINTER);
  EXPECT_EQ(factory->CreateFontContainer(nullptr, uri, data, 1), E_POINTER);
  EXPECT_THROW(CDataFontContainer(nullptr, empty, nullptr, 1), CException);
  EXPECT_EQ(none, nullptr);
  // Neither the refused calls nor the throwing constructor may leave an object behind.
  EXPECT_EQ(LiveObjects(), before);
}

// Each row calls one method of the face and compares the result with what the recorder computes
// for those arguments. ReadData with 1, 2 and 16 must give 19, WriteData with 4, 5 and 3 must give
// 12, and GetGlyphDataLocation for glyph 5 must give 405. A changed number or a translated return
// code breaks the match.
TEST_F(FontFace, EverySlotReachesTheBufferUnchanged) {
  CFontBufferHook hook;
  CComPtr<IDataFont> face;
  ASSERT_EQ(factory->CreateFont(&face, uri, data, u"1x0Korv", 0), S_OK);
  CRecordingFontBuffer* buffer = CFontBufferHook::s_buffers[0];
  BYTE entry[16] = {};
  ULONG value = 0;
  SHORT metric = 0;
  USHORT glyph = 0;
  void* locked = nullptr;
  ULONGLONG size = 0;
  // Stays null, since the recorder does not fill it in, so there is no string to free.
  BSTR name = nullptr;
  CComPtr<IUnknown> fontData;
  struct SRow {
    const char* name;
    std::function<HRESULT()> call;
    HRESULT expected;
  } rows[] = {
      {"GetFontData", [&] { return face->GetFontData(&fontData); }, S_OK},
      {"LockData", [&] { return face->LockData(&locked, &size); }, 0x10},
      {"GetFaceName", [&] { return face->GetFaceName(&name); }, 0x11},
      {"GetCharForGlyph", [&] { return face->GetCharForGlyph(77, &glyph); }, 77},
      {"GetGlyphForChar", [&] { return face->GetGlyphForChar(78, &glyph); }, 78},
      {"SetTableEntry", [&] { return face->SetTableEntry(FontTable_head, entry); }, FontTable_head},
      {"HasTable", [&] { return static_cast<HRESULT>(face->HasTable(FontTable_name)); }, FontTable_name},
      {"IsCollection", [&] { return static_cast<HRESULT>(face->IsCollection()); }, 0},
      {"GetFaceIndex", [&] { return static_cast<HRESULT>(face->GetFaceIndex()); }, 0x12},
      {"IsCFF", [&] { return static_cast<HRESULT>(face->IsCFF()); }, 0x13},
      {"GetGlyphCount", [&] { return static_cast<HRESULT>(face->GetGlyphCount()); }, 0x14},
      {"GetTableEntry", [&] { return face->GetTableEntry(FontTable_hhea, entry); }, FontTable_hhea + 100},
      {"GetTableOffset", [&] { return face->GetTableOffset(FontTable_hhea, &value); }, FontTable_hhea + 200},
      {"GetTableLength", [&] { return face->GetTableLength(FontTable_hhea, &value); }, FontTable_hhea + 300},
      {"GetGlyphDataLocation", [&] { return face->GetGlyphDataLocation(5, &value, &value); }, 405},
      {"ReadData", [&] { return face->ReadData(1, 2, entry, 16); }, 19},
      {"ReadTable", [&] { return face->ReadTable(FontTable_maxp, entry, 16); }, FontTable_maxp + 16},
      {"WriteData", [&] { return face->WriteData(nullptr, 4, 5, 3); }, 12},
      {"GetAdvanceWidth", [&] { return face->GetAdvanceWidth(9, &metric); }, 10},
      {"GetLeftSideBearing", [&] { return face->GetLeftSideBearing(9, &metric); }, 11},
      {"GetAdvanceHeight", [&] { return face->GetAdvanceHeight(9, &metric); }, 12},
      {"GetTopSideBearing", [&] { return face->GetTopSideBearing(9, &metric); }, 13},
  };
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Cleared per row, so the size check below also catches a face that makes a second call on the
    // way.
    buffer->calls.clear();
    EXPECT_EQ(row.call(), row.expected);
    ASSERT_EQ(buffer->calls.size(), 1u);
    EXPECT_EQ(buffer->calls[0], row.name);
  }
  buffer->calls.clear();
  // Returns nothing that could be compared, so it is checked outside the table.
  face->UnlockData();
  EXPECT_EQ(buffer->calls, std::vector<std::string>{"UnlockData"});
  CComBSTR faceUri;
  ASSERT_EQ(face->GetFontUri(&faceUri), S_OK);
  EXPECT_TRUE(SameProfileUriText(faceUri, uri));
}

TEST_F(FontFace, RunFlagsReachTheBuffer) {
  CFontBufferHook hook;
  CComPtr<IDataFont> face;
  ASSERT_EQ(factory->CreateFont(&face, uri, data, u"1x0Korv", 0), S_OK);
  CRecordingFontBuffer* buffer = CFontBufferHook::s_buffers[0];
  // Simulation bit 1 means italic and bit 2 bold, so 3 gives both. Only odd bidi levels run right
  // to left: level 2 is not zero but still left to right.
  struct SRow {
    UINT simulations;
    UINT bidi;
    bool bold, italic, rtl;
  } rows[] = {{0, 0, false, false, false}, {1, 2, false, true, false}, {2, 1, true, false, true}, {3, 3, true, true, true}};
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.simulations);
    buffer->outlineCalls.clear();
    CComPtr<IGraphicGlyphs> run = MakeRun(face, u"a", row.simulations, row.bidi);
    ASSERT_EQ(face->BuildGlyphOutlines(run), S_OK);
    ASSERT_EQ(buffer->outlineCalls.size(), 1u);
    EXPECT_EQ(buffer->outlineCalls[0].bold, row.bold);
    EXPECT_EQ(buffer->outlineCalls[0].italic, row.italic);
    EXPECT_EQ(buffer->outlineCalls[0].rightToLeft, row.rtl);
  }
  // Emptied here so that the check below can show that neither refused call got as far as the
  // buffer.
  buffer->calls.clear();
  // The run itself accepts 7, as MakeRun expects S_OK from the setter. It is the face that refuses
  // the value when it is asked to build or to place glyphs.
  CComPtr<IGraphicGlyphs> refused = MakeRun(face, u"a", 7);
  EXPECT_EQ(face->BuildGlyphOutlines(refused), E_INVALIDARG);
  SPoint positions[1];
  EXPECT_EQ(face->GetGlyphPositions(refused, positions, 1), E_INVALIDARG);
  EXPECT_TRUE(buffer->calls.empty()) << "refused before any call";
  EXPECT_EQ(face->BuildGlyphOutlines(nullptr), E_POINTER);
}

TEST_F(FontFace, OutlinesFollowThePenAndAFailureStopsThere) {
  CFontBufferHook hook;
  CComPtr<IDataFont> face;
  ASSERT_EQ(factory->CreateFont(&face, uri, data, u"1x0Korv", 0), S_OK);
  CRecordingFontBuffer* buffer = CFontBufferHook::s_buffers[0];
  CComPtr<IGraphicGlyphs> run = MakeRun(face, u"abc");
  ASSERT_EQ(face->BuildGlyphOutlines(run), S_OK);
  ASSERT_EQ(buffer->outlineCalls.size(), 3u);
  std::vector<SGlyphIndex*> records = Records(run);
  ASSERT_EQ(records.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // The pens are 5, 15 and 25. The face must feed the next pen from one call into the following
    // one; starting each glyph at the run's origin would give 5 three times.
    EXPECT_EQ(buffer->outlineCalls[i].pen[0], 5.0f + 10.0f * i) << "each pen is the previous next pen";
    EXPECT_EQ(buffer->outlineCalls[i].pen[1], 7.0f);
    ASSERT_TRUE(records[i]->outline);
    EXPECT_EQ(records[i]->outline->GetFillRule(), 1u);
    // The translation that the buffer returned ends up as the transform of the outline's path.
    EXPECT_EQ(records[i]->outline->GetTransform().dx, 5.0 + 10.0 * i);
  }
  // Rebuilding with a failure at glyph 2: glyph 1 is rebuilt, glyph 3 untouched.
  IDataPath* oldFirst = records[0]->outline;
  IDataPath* oldThird = records[2]->outline;
  // Restarts the count that failAt is measured against, so the second glyph of this rebuild fails
  // and not an earlier or later one.
  buffer->outlineCalls.clear();
  buffer->failAt = 2;
  // The buffer's own error code comes back, and the work done before it is kept: a failed rebuild
  // can leave a run with new outlines at the front and old ones behind.
  EXPECT_EQ(face->BuildGlyphOutlines(run), E_UNEXPECTED);
  EXPECT_NE(records[0]->outline.p, oldFirst);
  EXPECT_EQ(records[2]->outline.p, oldThird);

  SPoint positions[5] = {};
  // Marks the first entry past the requested count, so a write beyond it would be seen.
  positions[2] = SPoint(-1, -1);
  // The run has three glyphs but only two positions are asked for, so the count is the limit here.
  ASSERT_EQ(face->GetGlyphPositions(run, positions, 2), S_OK);
  EXPECT_EQ(positions[0].x, 5.0);
  EXPECT_EQ(positions[1].x, 15.0);
  EXPECT_EQ(positions[2].x, -1.0) << "only count entries are written";
  EXPECT_EQ(face->GetGlyphPositions(run, nullptr, 2), E_POINTER);

  // The glyphs node measures the outlines the face built.
  buffer->failAt = 0;
  CComPtr<IGraphicGlyphs> measured = MakeRun(face, u"ab");
  const CTransformT<double> m;
  SRect out;
  BOOL has = FALSE;
  ASSERT_EQ(measured->GetGlyphsBounds(&m, FALSE, &out, &has), S_OK);
  EXPECT_TRUE(has);
  // The two unit squares stand at x 5 and 15, so the box runs from 5 to 16: width 11, height 1.
  ExpectRect(out, 5, 7, 11, 1);
}

// Repeats the walk for runs of 1, 2, 81 and 300 glyphs, to show that order, pens and bounds do not
// depend on the length of the run.
TEST_F(FontFace, EveryRecordOfARunIsPlacedAndMeasuredInOrder) {
  CFontBufferHook hook;
  CComPtr<IDataFont> face;
  ASSERT_EQ(factory->CreateFont(&face, uri, data, u"1x0Korv", 0), S_OK);
  CRecordingFontBuffer* buffer = CFontBufferHook::s_buffers[0];
  for (const std::size_t length : {std::size_t{1}, std::size_t{2}, std::size_t{81}, std::size_t{300}}) {
    SCOPED_TRACE(length);
    std::u16string text;
    // The letters repeat only after 26, so a record that was skipped or swapped with its neighbour
    // has the wrong character.
    for (std::size_t i = 0; i < length; ++i) text.push_back(static_cast<char16_t>(u'a' + i % 26));
    buffer->outlineCalls.clear();
    CComPtr<IGraphicGlyphs> run = MakeRun(face, text.c_str());
    ASSERT_EQ(run->SetFontRenderingEmSize(12.5), S_OK);
    ASSERT_EQ(face->BuildGlyphOutlines(run), S_OK);
    ASSERT_EQ(buffer->outlineCalls.size(), length);
    std::vector<SGlyphIndex*> records = Records(run);
    ASSERT_EQ(records.size(), length);
    for (std::size_t i = 0; i < length; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(buffer->outlineCalls[i].unicodeChar, text[i]) << "records in their order";
      EXPECT_EQ(buffer->outlineCalls[i].emSize, 12.5);
      // For 300 glyphs the last pen is 5 + 2990 = 2995. Whole numbers of this size are exact in a
      // float, so equality holds even after adding 10 again and again.
      EXPECT_EQ(buffer->outlineCalls[i].pen[0], 5.0f + 10.0f * static_cast<float>(i));
      ASSERT_TRUE(records[i]->outline);
      EXPECT_EQ(records[i]->outline->GetTransform().dx, 5.0 + 10.0 * static_cast<double>(i));
    }

    // One entry more than there are records, and the call is given that larger count. The last
    // entry must keep its -1: the number of records is the limit when the count exceeds it.
    std::vector<SPoint> positions(length + 1, SPoint(-1, -1));
    ASSERT_EQ(face->GetGlyphPositions(run, positions.data(), static_cast<UINT>(length + 1)), S_OK);
    EXPECT_EQ(positions[length - 1].x, 5.0 + 10.0 * static_cast<double>(length - 1));
    EXPECT_EQ(positions[length].x, -1.0) << "no entry past the run's records";

    // A run measured before it is built: its bounds span every glyph.
    CComPtr<IGraphicGlyphs> measured = MakeRun(face, text.c_str());
    const CTransformT<double> m;
    SRect out;
    BOOL has = FALSE;
    ASSERT_EQ(measured->GetGlyphsBounds(&m, FALSE, &out, &has), S_OK);
    EXPECT_TRUE(has);
    // From the left of the first square to the right of the last: 81 glyphs give 10 * 80 + 1 =
    // 801.
    ExpectRect(out, 5, 7, 10.0 * static_cast<double>(length - 1) + 1, 1);
  }
}

// No hook is installed, so the faces are opened by the maker that is normally in place and the
// bytes in data now matter.
TEST_F(FontFace, LandedFontBufferOpensRealFaces) {
  const auto single = KorvTest::BuildFont(KorvTest::CompleteTables());
  data = StreamOf(single);
  CComPtr<IDataFontContainer> container = MakeContainer(3);
  CComPtr<IDataFont> face;
  ASSERT_EQ(container->GetFont(0, &face), S_OK);
  EXPECT_EQ(container->IsCollection(), 0u);

  // The collection holds one font, so index 0 is its only face and index 1 is already out of
  // range.
  data = StreamOf(KorvTest::BuildCollection({KorvTest::CompleteTables()}));
  CComPtr<IDataFontContainer> collection = MakeContainer(4);
  IDataFont* none = nullptr;
  EXPECT_EQ(collection->GetFont(1, &none), E_FAIL) << "beyond the collection";
  EXPECT_EQ(none, nullptr);

  data = StreamOf({});
  CComPtr<IDataFontContainer> empty = MakeContainer(5);
  // Taken after the container exists, so the comparison covers only what the failed GetFont might
  // leave behind.
  const long before = LiveObjects();
  // Only failure is required for an empty stream, not a particular code.
  EXPECT_TRUE(FAILED(empty->GetFont(0, &none)));
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(LiveObjects(), before);
}

}  // namespace
}  // namespace Korv::Testing
