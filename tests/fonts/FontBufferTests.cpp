// The font object: table directory of single faces and collections, the slot
// operations, raw reads and writes of the font bytes, and refusal of bad input.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "COpenTypeFontTags.h"
#include "FontTestStreams.h"
#include "IFontBuffer.h"
#include "SGlyphIndex.h"
#include "TestFontBuilder.h"

using namespace KorvTest;
using Korv::CreateFontBuffer;
using Korv::EFontTable;
using Korv::IFontBuffer;

namespace {

using Record = std::array<BYTE, 16>;

// The stream pointer is local, so a font that outlives this call lives on the references it took
// itself. The result code is returned unchecked so that tests of refusal can use it too.
HRESULT Create(const Bytes& file, IFontBuffer** font, ULONG faceIndex = 0) {
  CComPtr<ILockStream> stream = MakeLockStream(file);
  return CreateFontBuffer(stream, nullptr, faceIndex, font);
}

// A failed creation is only recorded here, since a fatal assertion cannot be used in a function
// that returns a value. The caller then gets a null pointer, which is why tests assert on it
// before calling through it.
CComPtr<IFontBuffer> CreateOk(const Bytes& file, ULONG faceIndex = 0) {
  CComPtr<IFontBuffer> font;
  EXPECT_EQ(Create(file, &font, faceIndex), S_OK);
  return font;
}

Record Entry(IFontBuffer* font, EFontTable id) {
  Record r{};
  EXPECT_EQ(font->GetTableEntry(id, r.data()), S_OK);
  return r;
}

// Copies one 16-byte directory record out of the built file. The caller must pass a position with
// at least 16 bytes after it.
Record RecordAt(const Bytes& file, std::size_t at) {
  Record r{};
  std::memcpy(r.data(), &file[at], 16);
  return r;
}

// What a slot holds when the parser recorded nothing for it.
constexpr Record kZeroRecord{};

TEST(Directory, CompleteFaceRecordsItsTablesVerbatim) {
  const Bytes file = BuildFont(CompleteTables());
  CComPtr<IFontBuffer> font = CreateOk(file);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->IsCollection(), 0u);
  EXPECT_EQ(font->GetFontCount(), 1u);
  EXPECT_EQ(font->GetFaceIndex(), 0u);
  EXPECT_EQ(font->IsCFF(), 0u);
  EXPECT_EQ(font->GetGlyphCount(), 1);  // from maxp

  const std::pair<const char*, EFontTable> tables[] = {
      {"head", Korv::FontTable_head}, {"hhea", Korv::FontTable_hhea}, {"hmtx", Korv::FontTable_hmtx},
      {"maxp", Korv::FontTable_maxp}, {"name", Korv::FontTable_name}, {"OS/2", Korv::FontTable_OS2},
  };
  for (const auto& [tag, id] : tables) {
    SCOPED_TRACE(tag);
    const std::size_t at = FindRecord(file, tag);
    // FindRecord gives 0 for a missing tag, a position no record can have because the file header
    // is there. Going on would compare the slot with header bytes.
    ASSERT_NE(at, 0u);
    EXPECT_TRUE(font->HasTable(id));
    EXPECT_EQ(Entry(font, id), RecordAt(file, at));
    ULONG offset = 0, length = 0;
    EXPECT_EQ(font->GetTableOffset(id, &offset), S_OK);
    EXPECT_EQ(font->GetTableLength(id, &length), S_OK);
    // A record is tag, checksum, offset and length, four big-endian bytes each, so the offset
    // starts at byte 8 and the length at byte 12. The getters return both in host order.
    EXPECT_EQ(offset, GetBE32(&file[at + 8]));
    EXPECT_EQ(length, GetBE32(&file[at + 12]));
  }
  // Slots of tables the face lacks are all zero.
  for (EFontTable id : {Korv::FontTable_cmap, Korv::FontTable_glyf, Korv::FontTable_CFF, Korv::FontTable_OTTO}) {
    EXPECT_FALSE(font->HasTable(id));
    EXPECT_EQ(Entry(font, id), kZeroRecord);
    // Starts at 1 so that the zero checked below must have been written by the call: an absent
    // table is a success with offset 0, not an error.
    ULONG offset = 1;
    EXPECT_EQ(font->GetTableOffset(id, &offset), S_OK);
    EXPECT_EQ(offset, 0u);
  }
}

TEST(Directory, HeadOf54BytesGivesItsLengthInHostAndFileOrder) {
  const Bytes file = BuildFont(CompleteTables());
  CComPtr<IFontBuffer> font = CreateOk(file);
  ULONG length = 0;
  EXPECT_EQ(font->GetTableLength(Korv::FontTable_head, &length), S_OK);
  EXPECT_EQ(length, 54u);
  const Record r = Entry(font, Korv::FontTable_head);
  EXPECT_EQ(std::memcmp(r.data(), "head", 4), 0);
  // The slot keeps the file's big-endian bytes: 54 is 0x36, so the last of the four length bytes
  // carries the value, while GetTableLength above gives it as a host number.
  EXPECT_EQ(r[12], 0x00);
  EXPECT_EQ(r[13], 0x00);
  EXPECT_EQ(r[14], 0x00);
  EXPECT_EQ(r[15], 0x36);
}

TEST(Directory, Os2IsRecordedFrom78Bytes) {
  // The cut lies between 77 and 78 bytes. A shorter OS/2 table does not make creation fail; its
  // record is dropped and the slot stays zero, as if the face had no such table.
  const struct {
    std::size_t length;
    bool recorded;
  } cases[] = {{10, false}, {60, false}, {68, false}, {77, false}, {78, true}, {86, true}, {96, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const Bytes file = BuildFont(CompleteTables(c.length, 8));
    CComPtr<IFontBuffer> font = CreateOk(file);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->HasTable(Korv::FontTable_OS2), c.recorded ? TRUE : FALSE);
    EXPECT_EQ(Entry(font, Korv::FontTable_OS2), c.recorded ? RecordAt(file, FindRecord(file, "OS/2")) : kZeroRecord);
  }
}

TEST(Directory, TagsOutsideTheParsersTableAreIgnored) {
  std::vector<STestTable> tables = CompleteTables();
  // A mix of tags: those the parser passes over even though some have slots of their own, one with
  // no slot checked here (zzzz), and three it does record. All carry the same eight bytes, so only
  // the tag can make the difference.
  for (const char* tag : {"OS2 ", "JSTF", "bsln", "gdir", "zzzz", "OTTO", "ttcf", "GSUB", "cvt ", "CFF "}) {
    tables.push_back({tag, Bytes(8, 0x11)});
  }
  const Bytes file = BuildFont(tables);
  CComPtr<IFontBuffer> font = CreateOk(file);
  ASSERT_NE(font, nullptr);
  for (EFontTable id : {Korv::FontTable_OTTO, Korv::FontTable_ttcf, Korv::FontTable_OS2Alt, Korv::FontTable_JSTF,
                        Korv::FontTable_bsln, Korv::FontTable_gdir}) {
    EXPECT_FALSE(font->HasTable(id)) << id;
  }
  // The counterpart to the loop above: these tags came in through the same list and must be
  // recorded, so the empty slots are not due to the added tables being ignored as a whole.
  for (EFontTable id : {Korv::FontTable_GSUB, Korv::FontTable_cvt, Korv::FontTable_CFF}) {
    EXPECT_TRUE(font->HasTable(id)) << id;
    EXPECT_EQ(std::memcmp(Entry(font, id).data(), Korv::COpenTypeFontTags::GetTag(id), 4), 0);
  }
}

TEST(Directory, EveryTagOfTheParsersTableFillsItsSlot) {
  std::vector<STestTable> tables = CompleteTables();
  for (LONG id = 0; id < Korv::kFontTableCount; ++id) {
    const std::string tag(Korv::COpenTypeFontTags::GetTag(id), 4);
    bool present = false;
    // A tag already in the list must not be added again. The later record of a tag wins, so 64
    // zero bytes would replace the working head or maxp table.
    for (const auto& t : tables) present = present || t.tag == tag;
    // Zeros long enough for the readers of the tables the font object reads.
    if (!present) tables.push_back({tag, Bytes(64, 0)});
  }
  CComPtr<IFontBuffer> font = CreateOk(BuildFont(tables));
  ASSERT_NE(font, nullptr);
  for (LONG id = 0; id < Korv::kFontTableCount; ++id) {
    // These six slots stay empty although the file carries a table for the tag of each id. Every
    // other slot must be filled, so a tag added to or taken from the parser's table shows up here.
    const bool neverFilled = id == 0 || id == 1 || id == 9 || id == 25 || id == 35 || id == 36;
    EXPECT_EQ(font->HasTable(static_cast<EFontTable>(id)), neverFilled ? FALSE : TRUE) << id;
  }
}

TEST(Directory, LaterRecordOfATagWins) {
  std::vector<STestTable> tables = CompleteTables();
  // The two tables differ in length, so the 20 checked below can only come from the second record;
  // 32 would mean that the first one was kept.
  tables.push_back({"post", Bytes(32, 1)});
  tables.push_back({"post", Bytes(20, 2)});
  const Bytes file = BuildFont(tables);
  CComPtr<IFontBuffer> font = CreateOk(file);
  ULONG length = 0;
  EXPECT_EQ(font->GetTableLength(Korv::FontTable_post, &length), S_OK);
  EXPECT_EQ(length, 20u);
}

TEST(Directory, CffFontSkipsTheVersionTest) {
  // The same word is refused as the version of a collection's faces in BadInputs, so it is
  // accepted for a single face only.
  const Bytes file = BuildFont(CompleteTables(96, 0, true), 0x4F54544F);  // "OTTO"
  CComPtr<IFontBuffer> font = CreateOk(file);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->IsCFF(), 1u);
  EXPECT_EQ(font->IsCollection(), 0u);
  EXPECT_TRUE(font->HasTable(Korv::FontTable_head));
}

TEST(Collection, FaceOfACollectionReadsItsOwnDirectory) {
  std::vector<std::vector<STestTable>> faces;
  for (std::size_t i = 0; i < 3; ++i) {
    auto tables = CompleteTables();
    // Gives the faces post tables of 8, 12 and 16 bytes, so the length read back tells which
    // face's directory was used.
    tables.push_back({"post", Bytes(8 + 4 * i, 0)});
    faces.push_back(tables);
  }
  const Bytes file = BuildCollection(faces);
  for (ULONG face = 0; face < 3; ++face) {
    SCOPED_TRACE(face);
    CComPtr<IFontBuffer> font = CreateOk(file, face);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->IsCollection(), 1u);
    EXPECT_EQ(font->GetFontCount(), 3u);
    EXPECT_EQ(font->GetFaceIndex(), face);
    EXPECT_EQ(font->IsCFF(), 0u);
    ULONG length = 0;
    EXPECT_EQ(font->GetTableLength(Korv::FontTable_post, &length), S_OK);
    EXPECT_EQ(length, 8 + 4 * face);
    // Table offsets count from the start of the file.
    const std::size_t faceStart = GetBE32(&file[12 + 4 * face]);
    EXPECT_EQ(Entry(font, Korv::FontTable_head), RecordAt(file, FindRecord(file, "head", faceStart)));
  }
  CComPtr<IFontBuffer> font;
  // With three faces the valid indices are 0 to 2, so 3 is the first one out of range.
  EXPECT_EQ(Create(file, &font, 3), E_FAIL);
  EXPECT_EQ(font, nullptr);
}

// Input the directory parser refuses, each with E_FAIL.
struct SBadInput {
  const char* name;
  Bytes file;
  ULONG faceIndex;
};

// Each case starts from a file that would load and breaks one thing, so that a refusal can be
// traced to that change. The two tests below run the whole list, and a case added here is
// therefore checked for its result and for its locks and references.
std::vector<SBadInput> BadInputs() {
  std::vector<SBadInput> cases;
  const Bytes good = BuildFont(CompleteTables());
  cases.push_back({"empty", Bytes{}, 0});
  // One byte short of the 12-byte header that stands before the records.
  cases.push_back({"eleven bytes", Bytes(good.begin(), good.begin() + 11), 0});
  {
    Bytes v2 = good;
    PutBE32(v2, 0, 0x00020000);
    cases.push_back({"version 2.0", v2, 0});
  }
  {
    Bytes v = good;
    PutBE32(v, 0, 0x74727565);  // "true"
    cases.push_back({"Apple true tag", v, 0});
  }
  cases.push_back({"header only, tables announced", Bytes(good.begin(), good.begin() + 12), 0});
  // Six records end at 12 + 16 * 6 = 108, and the file stops at 107, so only the last byte of the
  // last record is missing.
  cases.push_back({"last record cut", Bytes(good.begin(), good.begin() + 12 + 16 * 6 - 1), 0});
  {
    Bytes many = good;
    // Bytes 4 and 5 hold the table count. 65535 records would need 12 + 16 * 65535 bytes, far more
    // than the file has.
    PutBE16(many, 4, 0xFFFF);
    cases.push_back({"numTables past the end", many, 0});
  }
  {
    Bytes ttc;
    AppendTag(ttc, "ttcf");
    AppendBE32(ttc, 0x00010000);
    AppendBE32(ttc, 1);
    cases.push_back({"collection header without its offset entry", ttc, 0});
  }
  {
    Bytes ttc = BuildCollection({CompleteTables(), CompleteTables()});
    PutBE32(ttc, 8, 3);  // claims a third face whose entry is table data
    // The entry of face 2 covers bytes 20 to 23 and the file now ends at 22, so the entry begins
    // inside the data and runs over its end. The count of 3 written above lets the index pass the
    // range test, which leaves the cut entry as the reason for refusal.
    ttc.resize(12 + 4 * 2 + 2);
    cases.push_back({"collection offset entry past the end", ttc, 2});
  }
  {
    Bytes ttc = BuildCollection({CompleteTables()});
    // Leaves 11 bytes from the face's start to the end of the file, one fewer than its header
    // needs.
    PutBE32(ttc, 12, static_cast<std::uint32_t>(ttc.size() - 11));
    cases.push_back({"face offset table past the end", ttc, 0});
  }
  {
    Bytes ttc = BuildCollection({CompleteTables()});
    // 0xFFFFFFF8 + 12 is 4 in 32 bits, which would look like a position well inside the file.
    PutBE32(ttc, 12, 0xFFFFFFF8u);  // + 12 wraps 32 bits
    cases.push_back({"face offset wrapping 32 bits", ttc, 0});
  }
  {
    Bytes ttc = BuildCollection({CompleteTables()});
    // The index is below the count, so the range test lets it through. The entry's position, 12 +
    // 4 * 0xFFFFFFFE, is 4 when cut to 32 bits, which is inside the header.
    PutBE32(ttc, 8, 0xFFFFFFFFu);
    cases.push_back({"face 0xFFFFFFFE of 0xFFFFFFFF fonts", ttc, 0xFFFFFFFEu});
  }
  {
    Bytes ttc = BuildCollection({CompleteTables()});
    // 4 * 0x40000000 is exactly 2^32, so in 32 bits the position comes out as 12, the entry of the
    // real first face. Wrapping arithmetic would load that face and report success for an index
    // that has no entry.
    PutBE32(ttc, 8, 0x40000001u);  // 12 + 4 * index wraps 32 bits for this index
    cases.push_back({"offset entry position wrapping 32 bits", ttc, 0x40000000u});
  }
  cases.push_back({"collection of CFF faces", BuildCollection({CompleteTables(96, 0, true)}, 0x4F54544F), 0});
  cases.push_back({"face index 1 of a single collection face", BuildCollection({CompleteTables()}), 1});
  return cases;
}

TEST(BadInput, EachIsRefusedWithEFail) {
  for (const SBadInput& c : BadInputs()) {
    SCOPED_TRACE(c.name);
    CComPtr<ILockStream> stream = MakeLockStream(c.file);
    // A value other than null, because a null start could not tell an untouched pointer from one
    // that was cleared. It has to be a raw pointer: a CComPtr would try to release the made-up
    // address.
    IFontBuffer* font = reinterpret_cast<IFontBuffer*>(0x1);
    EXPECT_EQ(CreateFontBuffer(stream, nullptr, c.faceIndex, &font), E_FAIL);
    EXPECT_EQ(font, reinterpret_cast<IFontBuffer*>(0x1));  // left unwritten
  }
}

TEST(BadInput, RefusedDataIsUnlockedAndReleased) {
  for (const SBadInput& c : BadInputs()) {
    SCOPED_TRACE(c.name);
    CComPtr<CCountingLockStream> stream;
    // Attach takes over the reference the new object is born with and adds none, so the count is 1
    // before the call and must be 1 again after the refusal.
    stream.Attach(new CCountingLockStream(MakeLockStream(c.file)));
    CComPtr<IFontBuffer> font;
    EXPECT_EQ(CreateFontBuffer(stream, nullptr, c.faceIndex, &font), E_FAIL);
    // Compares the two counters with each other and not with a fixed number, since the cases fail
    // at different points of the parse.
    EXPECT_EQ(stream->locks, stream->unlocks);
    EXPECT_EQ(stream->References(), 1u);
  }
}

TEST(Create, NullArgumentsAndLockFailure) {
  CComPtr<ILockStream> stream = MakeLockStream(BuildFont(CompleteTables()));
  EXPECT_EQ(CreateFontBuffer(stream, nullptr, 0, nullptr), E_POINTER);
  IFontBuffer* font = nullptr;
  EXPECT_EQ(CreateFontBuffer(nullptr, nullptr, 0, &font), E_POINTER);
  EXPECT_EQ(font, nullptr);

  CComPtr<CCountingLockStream> refusing;
  refusing.Attach(new CCountingLockStream(stream));
  // The stream's own error must come back unchanged, not turned into the E_FAIL that bad font data
  // gives.
  refusing->lockResult = E_ACCESSDENIED;
  EXPECT_EQ(CreateFontBuffer(refusing, nullptr, 0, &font), E_ACCESSDENIED);
  EXPECT_EQ(font, nullptr);
}

TEST(Create, HoldsOneReferenceAndLeavesTheDataUnlocked) {
  CComPtr<CCountingLockStream> stream;
  stream.Attach(new CCountingLockStream(MakeLockStream(BuildFont(CompleteTables()))));
  CComPtr<IFontBuffer> font;
  ASSERT_EQ(CreateFontBuffer(stream, u"Face Name", 0, &font), S_OK);
  EXPECT_EQ(stream->References(), 3u);  // the font object and its glyph accessor
  EXPECT_EQ(stream->locks, 1);
  EXPECT_EQ(stream->unlocks, 1);

  CComPtr<IUnknown> data;
  EXPECT_EQ(font->GetFontData(&data), S_OK);
  // The cast goes through ILockStream so that the pointer compared is the IUnknown of that
  // interface. The font must hand back the very object it was given, not a copy or a wrapper.
  EXPECT_EQ(data.p, static_cast<IUnknown*>(static_cast<ILockStream*>(stream.p)));
  // Gives back the reference GetFontData handed out; otherwise the last count in this test could
  // not fall to 1.
  data = nullptr;
  EXPECT_EQ(font->GetFontData(nullptr), E_POINTER);

  void* locked = nullptr;
  ULONGLONG size = 0;
  EXPECT_EQ(font->LockData(nullptr, &size), E_POINTER);
  EXPECT_EQ(font->LockData(&locked, nullptr), E_POINTER);
  EXPECT_EQ(font->LockData(&locked, &size), S_OK);
  EXPECT_EQ(size, BuildFont(CompleteTables()).size());
  EXPECT_EQ(std::memcmp(locked, "\x00\x01\x00\x00", 4), 0);
  font->UnlockData();
  EXPECT_EQ(stream->locks, stream->unlocks);

  // Dropping the last reference to the font must release both references it accounts for, taking
  // the count from 3 back to the test's own 1.
  font = nullptr;
  EXPECT_EQ(stream->References(), 1u);
}

TEST(Create, QueryInterfaceAnswersIUnknownAndItsIdentifier) {
  CComPtr<IFontBuffer> font = CreateOk(BuildFont(CompleteTables()));
  void* out = nullptr;
  EXPECT_EQ(font->QueryInterface(Korv::IID_IFontBuffer, &out), S_OK);
  EXPECT_EQ(out, static_cast<void*>(font.p));
  // A successful query adds a reference, and a plain void pointer does not give it back by itself.
  static_cast<IUnknown*>(out)->Release();
  EXPECT_EQ(font->QueryInterface(IID_IUnknown, &out), S_OK);
  static_cast<IUnknown*>(out)->Release();
  EXPECT_EQ(font->QueryInterface(IID_IStream, &out), E_NOINTERFACE);
}

TEST(Slots, RangeIsTestedBeforeTheOutPointer) {
  CComPtr<IFontBuffer> font = CreateOk(BuildFont(CompleteTables()));
  Record r{};
  ULONG value = 0;
  // 37 is one past the last slot, and 0x80000000 becomes the smallest LONG. The negative ids
  // matter because a signed comparison with the upper bound alone would let them through.
  for (const LONG bad : std::initializer_list<LONG>{-1, 37, 1000, static_cast<LONG>(0x80000000u)}) {
    SCOPED_TRACE(bad);
    const auto id = static_cast<EFontTable>(bad);
    EXPECT_EQ(font->SetTableEntry(id, r.data()), E_INVALIDARG);
    // Both arguments are bad here, so the code returned shows which is tested first. The null
    // pointers with valid ids further down give E_POINTER.
    EXPECT_EQ(font->SetTableEntry(id, nullptr), E_INVALIDARG);
    EXPECT_EQ(font->GetTableEntry(id, r.data()), E_INVALIDARG);
    EXPECT_EQ(font->GetTableEntry(id, nullptr), E_INVALIDARG);
    EXPECT_EQ(font->GetTableOffset(id, &value), E_INVALIDARG);
    EXPECT_EQ(font->GetTableOffset(id, nullptr), E_INVALIDARG);
    EXPECT_EQ(font->GetTableLength(id, nullptr), E_INVALIDARG);
    EXPECT_FALSE(font->HasTable(id));
  }
  EXPECT_EQ(font->SetTableEntry(Korv::FontTable_gdir, nullptr), E_POINTER);
  EXPECT_EQ(font->GetTableEntry(Korv::FontTable_OTTO, nullptr), E_POINTER);
  EXPECT_EQ(font->GetTableOffset(Korv::FontTable_head, nullptr), E_POINTER);
  EXPECT_EQ(font->GetTableLength(Korv::FontTable_head, nullptr), E_POINTER);
}

TEST(Slots, SetTableEntryFillsAnySlotAndOffsetZeroMeansAbsent) {
  CComPtr<IFontBuffer> font = CreateOk(BuildFont(CompleteTables()));
  // Bytes 8 to 11 are the offset 0x00000100 and bytes 12 to 15 the length 0x00000020, both
  // big-endian. The parser never fills this slot, so whatever is read back came from
  // SetTableEntry.
  const Record record = {'b', 's', 'l', 'n', 1, 2, 3, 4, 0, 0, 0x01, 0x00, 0, 0, 0, 0x20};
  EXPECT_EQ(font->SetTableEntry(Korv::FontTable_bsln, record.data()), S_OK);
  EXPECT_TRUE(font->HasTable(Korv::FontTable_bsln));
  EXPECT_EQ(Entry(font, Korv::FontTable_bsln), record);
  ULONG offset = 0, length = 0;
  EXPECT_EQ(font->GetTableOffset(Korv::FontTable_bsln, &offset), S_OK);
  EXPECT_EQ(font->GetTableLength(Korv::FontTable_bsln, &length), S_OK);
  EXPECT_EQ(offset, 0x100u);
  EXPECT_EQ(length, 0x20u);

  Record noOffset = record;
  // Clears the only nonzero byte of the offset and leaves the length at 0x20. HasTable must go by
  // the offset alone, while the slot still returns the record just as it was stored.
  noOffset[10] = 0;
  EXPECT_EQ(font->SetTableEntry(Korv::FontTable_bsln, noOffset.data()), S_OK);
  EXPECT_FALSE(font->HasTable(Korv::FontTable_bsln));
  EXPECT_EQ(Entry(font, Korv::FontTable_bsln), noOffset);
}

// The face of CompleteTables: one glyph with horizontal metrics, no character
// map, no vertical metrics and no glyph data.
TEST(Slots, OperationsOfTheMetricsAndOutlineStagesAnswer) {
  CComPtr<IFontBuffer> font = CreateOk(BuildFont(CompleteTables()));
  ASSERT_NE(font, nullptr);
  BSTR name = nullptr;
  // Set to 7 so that the check after the failed lookup shows the output was not touched.
  USHORT u16 = 7;
  SHORT s16 = 0;
  ULONG a = 0, b = 0;
  const float origin[2] = {100, 200};
  float next[2] = {0, 0};
  double position[2] = {0, 0};
  Korv::CTransformT<double> transform;
  CComPtr<Korv::IPointBuffer> outline;
  ASSERT_EQ(font->GetFaceName(&name), S_OK);
  // CreateOk passes no face name, so this one must come from the font itself. The caller owns the
  // returned string and has to free it.
  EXPECT_EQ(std::u16string(name, SysStringLen(name)), u"Korv Test");
  SysFreeString(name);
  EXPECT_EQ(font->GetFaceName(nullptr), E_POINTER);
  EXPECT_EQ(font->GetCharForGlyph(1, &u16), E_FAIL) << "no character map";
  EXPECT_EQ(u16, 7);
  EXPECT_EQ(font->GetGlyphForChar('A', &u16), E_FAIL);
  EXPECT_EQ(font->GetGlyphDataLocation(0, &a, &b), E_INVALIDARG) << "no glyph boxes";
  EXPECT_EQ(font->GetAdvanceWidth(0, &s16), S_OK);
  EXPECT_EQ(s16, 1000);
  EXPECT_EQ(font->GetLeftSideBearing(0, &s16), S_OK);
  EXPECT_EQ(s16, 0);
  // The face has one glyph, so index 1 is the first out of range.
  EXPECT_EQ(font->GetAdvanceWidth(1, &s16), E_INVALIDARG);
  EXPECT_EQ(font->GetAdvanceWidth(1, nullptr), E_INVALIDARG) << "range before the out pointer";
  EXPECT_EQ(font->GetAdvanceWidth(0, nullptr), E_POINTER);
  EXPECT_EQ(font->GetAdvanceHeight(0, &s16), E_INVALIDARG) << "no vertical metrics";
  EXPECT_EQ(font->GetTopSideBearing(0, &s16), E_INVALIDARG);
  // The null glyph record is what makes this call and the next one fail; the other pointers are
  // valid.
  EXPECT_EQ(font->GetGlyphOutline(false, false, false, false, 12.0, nullptr, origin, &transform, &outline, next),
            E_POINTER);
  EXPECT_EQ(font->GetGlyphPlacement(false, false, false, false, 12.0, nullptr, origin, next, position), E_POINTER);
  // A glyph without a box has no ink and no advance of its own.
  Korv::SGlyphIndex glyph;
  glyph.hasIndex = 1;
  EXPECT_EQ(font->GetGlyphPlacement(false, false, true, false, 12.0, &glyph, origin, next, position), S_OK);
  // The pen stays at the origin of (100, 200) in both outputs: the glyph is placed there, and the
  // next one starts there too.
  EXPECT_DOUBLE_EQ(position[0], 100);
  EXPECT_DOUBLE_EQ(position[1], 200);
  EXPECT_FLOAT_EQ(next[0], 100);
  EXPECT_FLOAT_EQ(next[1], 200);
  // Still null from the failed GetGlyphOutline call above, since GetGlyphPlacement has no outline
  // to return.
  EXPECT_EQ(outline, nullptr);
}

TEST(ReadData, ReadsStretchesAndTablesThroughTheStream) {
  // The value 0x0104 ends up big-endian in bytes 8 and 9 of OS/2, which gives the table read below
  // something to recognize.
  const Bytes file = BuildFont(CompleteTables(96, 0x0104));
  CComPtr<ILockStream> stream = MakeLockStream(file);
  CComPtr<IFontBuffer> font;
  ASSERT_EQ(CreateFontBuffer(stream, nullptr, 0, &font), S_OK);

  Bytes buffer(96, 0xEE);
  EXPECT_EQ(font->ReadData(4, 8, buffer.data(), 8), S_OK);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 8, file.begin() + 4));
  EXPECT_EQ(StreamPosition(stream), 12u);  // reading moves the stream

  EXPECT_EQ(font->ReadTable(Korv::FontTable_OS2, buffer.data(), 96), S_OK);
  EXPECT_EQ(buffer[8], 0x01);
  EXPECT_EQ(buffer[9], 0x04);
  // The table is 96 bytes long, so a capacity of 95 is refused outright and not filled with a
  // shortened table.
  EXPECT_EQ(font->ReadTable(Korv::FontTable_OS2, buffer.data(), 95), E_INVALIDARG);
  EXPECT_EQ(font->ReadTable(Korv::FontTable_cmap, buffer.data(), 96), E_INVALIDARG);  // absent
  EXPECT_EQ(font->ReadTable(static_cast<EFontTable>(37), buffer.data(), 96), E_INVALIDARG);
  EXPECT_EQ(font->ReadData(0, 0, buffer.data(), 0), S_OK);
  // The capacity is large enough here, so the null buffer is what gets reported. With a capacity
  // that is too small, the test below gets E_INVALIDARG for a null buffer, so the size is judged
  // first.
  EXPECT_EQ(font->ReadData(0, static_cast<ULONG>(file.size()), nullptr, 0xFFFFFFFFu), E_POINTER);
}

TEST(ReadData, SmallBufferIsRefusedBeforeAnythingIsRead) {
  const Bytes file = BuildFont(CompleteTables());
  CComPtr<ILockStream> stream = MakeLockStream(file);
  CComPtr<IFontBuffer> font;
  ASSERT_EQ(CreateFontBuffer(stream, nullptr, 0, &font), S_OK);
  // Parks the stream at a position the read would not leave it at, so that a seek made before the
  // capacity test would be noticed.
  ASSERT_EQ(stream->Seek(MakeLargeInteger(5), STREAM_SEEK_SET, nullptr), S_OK);
  Bytes buffer(12, 0xEE);
  EXPECT_EQ(font->ReadData(0, 12, buffer.data(), 10), E_INVALIDARG);
  EXPECT_EQ(font->ReadData(0, 12, nullptr, 10), E_INVALIDARG);
  EXPECT_EQ(buffer, Bytes(12, 0xEE));
  EXPECT_EQ(StreamPosition(stream), 5u);
}

TEST(ReadData, StretchesBeyondTheDataFailAndLeaveItsSizeAlone) {
  const Bytes file = BuildFont(CompleteTables());
  CComPtr<ILockStream> stream = MakeLockStream(file);
  CComPtr<IFontBuffer> font;
  ASSERT_EQ(CreateFontBuffer(stream, nullptr, 0, &font), S_OK);
  const auto size = static_cast<ULONG>(file.size());
  Bytes buffer(64, 0);
  const struct {
    // One stretch crosses the end, one starts exactly at it and one lies wholly beyond. The last
    // two wrap in 32 bits: 0xFFFFFFF0 + 32 gives 16 and 0xFFFFFFFF + 1 gives 0, both of which
    // would pass as ends inside the file.
    ULONG offset, count;
  } cases[] = {{size - 4, 8}, {size, 1}, {size + 100, 4}, {0xFFFFFFF0u, 32}, {0xFFFFFFFFu, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(font->ReadData(c.offset, c.count, buffer.data(), 64), E_FAIL);
    // The stream must not have been extended to reach the offset that was asked for.
    EXPECT_EQ(StreamSize(stream), file.size());
  }
  // A table whose record points past the data cannot be read either.
  std::vector<STestTable> tables = CompleteTables();
  // The record claims offset 0x7FFFFFF0 and length 32 in place of the real values. Creation
  // accepts it and HasTable says yes, so the bad range comes to light only when the table is read.
  tables.push_back({"post", Bytes(8, 0), true, 0x7FFFFFF0u, 32});
  CComPtr<ILockStream> second = MakeLockStream(BuildFont(tables));
  CComPtr<IFontBuffer> other;
  ASSERT_EQ(CreateFontBuffer(second, nullptr, 0, &other), S_OK);
  EXPECT_TRUE(other->HasTable(Korv::FontTable_post));
  EXPECT_EQ(other->ReadTable(Korv::FontTable_post, buffer.data(), 64), E_FAIL);
}

TEST(WriteData, PadsWithOneToThreeZeroBytes) {
  std::vector<STestTable> tables = CompleteTables();
  Bytes thirteen(13);
  // Gives the bytes 0xA0 to 0xAC, none of them zero, so table data cannot be mistaken for padding.
  for (std::size_t i = 0; i < thirteen.size(); ++i) thirteen[i] = static_cast<std::uint8_t>(0xA0 + i);
  tables.push_back({"prep", thirteen});
  const Bytes file = BuildFont(tables);
  CComPtr<IFontBuffer> font = CreateOk(file);
  ULONG offset = 0;
  ASSERT_EQ(font->GetTableOffset(Korv::FontTable_prep, &offset), S_OK);

  for (ULONG fill : {0u, 1u, 2u, 3u, 4u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(fill);
    CComPtr<CSinkStream> sink;
    sink.Attach(new CSinkStream);
    EXPECT_EQ(font->WriteData(sink, offset, 13, fill), S_OK);
    // Counts above 3 add nothing: they are neither an error nor cut down to 3.
    const std::size_t zeros = fill <= 3 ? fill : 0;
    // Fatal on a mismatch, because the comparison below reads 13 bytes from the sink without
    // checking its size.
    ASSERT_EQ(sink->data.size(), 13 + zeros);
    EXPECT_TRUE(std::equal(thirteen.begin(), thirteen.end(), sink->data.begin()));
    for (std::size_t i = 13; i < sink->data.size(); ++i) EXPECT_EQ(sink->data[i], 0);
  }
}

TEST(WriteData, FailuresOfRangeAndTarget) {
  CComPtr<CCountingLockStream> stream;
  const Bytes file = BuildFont(CompleteTables());
  stream.Attach(new CCountingLockStream(MakeLockStream(file)));
  CComPtr<IFontBuffer> font;
  ASSERT_EQ(CreateFontBuffer(stream, nullptr, 0, &font), S_OK);
  const auto size = static_cast<ULONG>(file.size());

  CComPtr<CSinkStream> sink;
  sink.Attach(new CSinkStream);
  EXPECT_EQ(font->WriteData(sink, 0, size, 0), S_OK);
  EXPECT_EQ(sink->data, file);
  EXPECT_EQ(font->WriteData(sink, 1, size, 0), E_FAIL);
  EXPECT_EQ(font->WriteData(sink, size, 1, 0), E_FAIL);
  EXPECT_EQ(font->WriteData(sink, 0xFFFFFFF0u, 0x20, 0), E_FAIL);  // the sum wraps 32 bits
  // The sum is 8 in 32 bits, so here it is the huge count that wraps, where the line above has a
  // huge offset.
  EXPECT_EQ(font->WriteData(sink, 16, 0xFFFFFFF8u, 0), E_FAIL);
  EXPECT_EQ(sink->data.size(), file.size());  // nothing more written
  EXPECT_EQ(font->WriteData(nullptr, 0, 4, 0), E_POINTER);

  sink->writeResult = E_UNEXPECTED;
  EXPECT_EQ(font->WriteData(sink, 0, 4, 0), E_UNEXPECTED);
  sink->writeResult = S_OK;
  sink->limitPerCall = 3;
  // The sink takes 3 of the 4 bytes and still reports success. WriteData does not retry with the
  // rest but turns the short count into an error.
  EXPECT_EQ(font->WriteData(sink, 0, 4, 0), HRESULT_FROM_WIN32(299));
  sink->limitPerCall = 4;
  EXPECT_EQ(font->WriteData(sink, 0, 4, 0), S_OK);
  sink->limitPerCall = 1;
  // The single data byte fits the limit of 1, so the failure comes from the two zeros, which are
  // sent in one call.
  EXPECT_EQ(font->WriteData(sink, 0, 1, 2), HRESULT_FROM_WIN32(299));  // the padding written short

  stream->lockResult = E_ACCESSDENIED;
  EXPECT_EQ(font->WriteData(sink, 0, 4, 0), E_ACCESSDENIED);
  stream->lockResult = S_OK;
  // Covers every call above, including the refused ranges and the failed writes: each lock that
  // was taken has been given back.
  EXPECT_EQ(stream->locks, stream->unlocks);
}

}  // namespace
