// Embedded-font obfuscation: the key from the part name, the plain-font test,
// the combination of the first 32 bytes, and the embedding restriction of a
// font part read from fonts built and obfuscated by the test itself.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "../fonts/TestFontBuilder.h"
#include "CException.h"
#include "CFixedZipEntry.h"
#include "CObfscData.h"
#include "CRestrictedFont.h"
#include "CUnknownImplT.h"
#include "CXPSObfscFontURI.h"
#include "CXPSReadFile.h"
#include "IXPSWriteStream.h"
#include "atl/CComPtr.h"

using namespace KorvTest;
using Korv::CObfscData;
using Korv::CRestrictedFont;
using Korv::CXPSObfscFontURI;

namespace {

using Key = std::array<BYTE, 16>;

constexpr char kGuid[] = "0C1A2B3D-4E5F-6071-8293-A4B5C6D7E8F9";
constexpr char kGuidHex[] = "0c1a2b3d4e5f60718293a4b5c6d7e8f9";

// The XPS rule as the test writes it: byte n of the font is combined with the
// hex pair 15 - (n mod 16) of the GUID's 32 digits.
void ObfuscateFirst32(Bytes& font, const std::string& guidHex) {
  // There is no length check, so the font must hold at least 32 bytes. XOR is its own inverse, so
  // a second call with the same digits restores the font.
  for (std::size_t n = 0; n < 32; ++n) {
    // With kGuidHex, n = 0 takes pair 15, "f9"; n = 15 takes pair 0, "0c"; n = 16 starts again at
    // "f9".
    const std::size_t pair = 15 - n % 16;
    font[n] ^= static_cast<std::uint8_t>(std::stoul(guidHex.substr(2 * pair, 2), nullptr, 16));
  }
}

Key ReversedPairs(const std::string& hex) {
  Key key{};
  for (std::size_t i = 0; i < 16; ++i) key[15 - i] = static_cast<BYTE>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  return key;
}

// A pipeline read stream over bytes. Like the package's read files it wants a
// new-position pointer; it counts the bytes it hands out and can fail.
class CTestReadStream : public Korv::CUnknownImplT<IPrintReadStream, IID_IPrintReadStream> {
 public:
  explicit CTestReadStream(Bytes bytes) : data(std::move(bytes)) {}

  // Moves relative to the start (0), the current position (1) or the end (2). A failing call
  // leaves the position as it was, which the tests on kept positions depend on.
  HRESULT Seek(LONGLONG offset, DWORD origin, ULONGLONG* newPosition) override {
    if (newPosition == nullptr) return E_POINTER;
    if (FAILED(seekResult)) return seekResult;
    const LONGLONG base = origin == 0 ? 0 : origin == 1 ? static_cast<LONGLONG>(position)
                                                         : static_cast<LONGLONG>(data.size());
    const LONGLONG target = base + offset;
    // An origin above 2 was given the end as its base in the expression above, so it has to be
    // refused here, before the position changes.
    if (origin > 2 || target < 0) return E_INVALIDARG;
    // A target past the end is cut to the size. ReadBytes subtracts the position from the size in
    // unsigned arithmetic, and a larger position would wrap to a huge count.
    position = std::min<ULONGLONG>(static_cast<ULONGLONG>(target), data.size());
    *newPosition = position;
    return S_OK;
  }

  // A request beyond the end is a success with fewer bytes. The end flag is set as soon as the
  // position reaches the size, even if the request was met in full. An injected failure returns
  // before the outputs or the position are touched.
  HRESULT ReadBytes(void* buffer, ULONG count, ULONG* read, BOOL* endOfFile) override {
    if (FAILED(readResult)) return readResult;
    const ULONGLONG n = std::min<ULONGLONG>(count, data.size() - position);
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (n != 0) std::memcpy(buffer, data.data() + position, n);
    position += n;
    bytesRead += n;
    *read = static_cast<ULONG>(n);
    *endOfFile = position == data.size();
    return S_OK;
  }

  // Release returns the count left after it, so the pair reports the current number of references
  // without changing it. A stream held by one CComPtr alone gives 1.
  ULONG References() {
    AddRef();
    return Release();
  }

  Bytes data;
  ULONGLONG position = 0;
  // Grows with the bytes delivered and is not reset by Seek, so a second pass over the font would
  // show up as a larger total.
  ULONGLONG bytesRead = 0;
  // Setting this or seekResult to a failure code makes the matching method fail from then on;
  // setting it back to S_OK lets the same stream work again.
  HRESULT readResult = S_OK;
  HRESULT seekResult = S_OK;
};

// A part write stream holding its bytes; GetData answers after Close only.
class CTestWriteStream : public Korv::CUnknownImplT<IXPSWriteStream, IID_IPrintWriteStream, IID_IXPSWriteStream> {
 public:
  // Appends to the vector, which may move its storage, so a pointer obtained from GetData does not
  // survive a later write.
  HRESULT WriteBytes(const void* buffer, ULONG count, ULONG* written) override {
    const auto* p = static_cast<const BYTE*>(buffer);
    data.insert(data.end(), p, p + count);
    if (written != nullptr) *written = count;
    return S_OK;
  }
  void Close() override { closed = true; }
  // Hands out the stream's own buffer, not a copy. A caller that changes the bytes changes the
  // data member as well.
  HRESULT GetData(void** out, ULONG* size) override {
    // The injected failure comes before the check for Close, so it is returned whether or not the
    // stream was closed.
    if (FAILED(dataResult)) return dataResult;
    if (!closed) return E_UNEXPECTED;
    *out = data.data();
    *size = static_cast<ULONG>(data.size());
    return S_OK;
  }

  Bytes data;
  bool closed = false;
  HRESULT dataResult = S_OK;
};

CComPtr<CTestReadStream> ReadStreamOver(const Bytes& bytes) {
  CComPtr<CTestReadStream> stream;
  // Attach takes over the reference the new object starts with and adds none. Plain assignment
  // would leave the count one too high, and the reference counts expected below would not hold.
  stream.Attach(new CTestReadStream(bytes));
  return stream;
}

std::string FontName(const std::string& segment) { return "/Resources/Fonts/" + segment + ".odttf"; }

// --- The key -----------------------------------------------------------------

TEST(Key, TableOfPartNames) {
  // The pair ":3" begins with a character that is no hex digit and reads as 0;
  // the pair "3:" reads up to the colon as 3.
  const std::string colonText = "0123456789abcdef0123456789ab:33:";
  // ReversedPairs cannot be given colonText itself, because std::stoul throws on ":3". The
  // expected values are written as digits instead: pair 14 as "00" and pair 15 as "03", which end
  // up in key[1] and key[0].
  const Key colonKey = ReversedPairs("0123456789abcdef0123456789ab0003");
  // The rows fix how the key text is formed: the part after the last slash, up to its first dot,
  // in lower case and without hyphens. Braces are kept, so the braced GUID has 34 characters and
  // is refused. A GUID in a folder name does not count. In rows with valid false the key column is
  // not compared.
  const struct {
    std::u16string name;
    bool valid;
    std::string keyText;
    Key key;
  } cases[] = {
      {u"/Resources/Fonts/0C1A2B3D-4E5F-6071-8293-A4B5C6D7E8F9.odttf", true, kGuidHex, ReversedPairs(kGuidHex)},
      {u"/Resources/Fonts/0c1a2b3d-4e5f-6071-8293-a4b5c6d7e8f9.odttf", true, kGuidHex, ReversedPairs(kGuidHex)},
      {u"/Documents/1/Resources/0C1A2B3D4E5F60718293A4B5C6D7E8F9.ODTTF", true, kGuidHex, ReversedPairs(kGuidHex)},
      {u"0C1A2B3D-4E5F-6071-8293-A4B5C6D7E8F9", true, kGuidHex, ReversedPairs(kGuidHex)},
      {u"/a.b/0C1A2B3D-4E5F-6071-8293-A4B5C6D7E8F9.odttf.bak", true, kGuidHex, ReversedPairs(kGuidHex)},
      {u"/Resources/Fonts/{0C1A2B3D-4E5F-6071-8293-A4B5C6D7E8F9}.odttf", false,
       "{" + std::string(kGuidHex) + "}", Key{}},
      {u"/Resources/Fonts/0123456789ABCDEF0123456789AB:33:.odttf", true, colonText, colonKey},
      {u"/Resources/Fonts/Arial.ttf", false, "arial", Key{}},
      {u"/Resources/Fonts/0C1A2B3D-4E5F-6071-8293-A4B5C6D7E8FG.odttf", false, "0c1a2b3d4e5f60718293a4b5c6d7e8fg",
       Key{}},
      {u"/Resources/Fonts/0C1A2B3D-4E5F-6071-8293-A4B5C6D7E8F.odttf", false, "0c1a2b3d4e5f60718293a4b5c6d7e8f", Key{}},
      {u"/0C1A2B3D-4E5F-6071-8293-A4B5C6D7E8F9/font.odttf", false, "font", Key{}},
      {u"", false, "", Key{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
    CXPSObfscFontURI uri(c.name.c_str());
    EXPECT_EQ(uri.HasValidKey(), c.valid);
    EXPECT_EQ(uri.GetKeyText(), c.keyText);
    Key key{};
    // The state of the name is judged before the pointer: a null pointer gives E_POINTER if the
    // name holds a key, but E_FAIL if it does not.
    if (c.valid) {
      EXPECT_EQ(uri.GetKey(key.data()), S_OK);
      EXPECT_EQ(key, c.key);
      EXPECT_EQ(uri.GetKey(nullptr), E_POINTER);
    } else {
      EXPECT_EQ(uri.GetKey(key.data()), E_FAIL);
      EXPECT_EQ(uri.GetKey(nullptr), E_FAIL);
    }
  }
}

TEST(Key, NullNameIsRefused) {
  // Starting from S_OK makes the test fail if the constructor accepts the null name without
  // throwing.
  HRESULT hr = S_OK;
  try {
    CXPSObfscFontURI uri(nullptr);
  } catch (const Korv::CException& e) {
    hr = e.hr;
  }
  EXPECT_EQ(hr, E_POINTER);
}

// --- The plain-font test -----------------------------------------------------

Bytes First32(const char* version, const char* tag1, const char* tag2) {
  Bytes b(32, 0x5A);
  // Copied by a fixed count of 4, since versions such as 00 01 00 00 contain zero bytes that would
  // end a string copy.
  std::memcpy(b.data(), version, 4);
  std::memcpy(b.data() + 12, tag1, 4);
  std::memcpy(b.data() + 28, tag2, 4);
  return b;
}

TEST(PlainFont, TableOfFirstBytes) {
  const char trueType[] = "\x00\x01\x00\x00";
  const struct {
    const char* name;
    Bytes bytes;
    bool obfuscated;
    bool plainHeader;  // HasPlainHeader: a plain font whatever its tags
  } cases[] = {
      {"TrueType, cmap and cvt", First32(trueType, "cmap", "cvt "), false, true},
      {"TrueType, OS/2 and gdir", First32(trueType, "OS/2", "gdir"), false, true},
      {"TrueType, unknown first tag", First32(trueType, "cmaq", "cvt "), true, true},
      {"TrueType, FFTM and GDEF (FontForge)", First32(trueType, "FFTM", "GDEF"), true, true},
      {"TrueType, a control byte in a tag", First32(trueType, "cm\x01p", "cvt "), true, false},
      {"TrueType, a byte above 7E in a tag", First32(trueType, "cmap", "cv\xA0 "), true, false},
      {"TrueType, unknown second tag", First32(trueType, "cmap", "CVT "), true, true},
      {"OTTO, CFF and OS/2", First32("OTTO", "CFF ", "OS/2"), false, true},
      {"OTTO, unknown tags", First32("OTTO", "abcd", "efgh"), true, true},
      {"ttcf 1.0", First32("ttcf", "abcd", "efgh"), false, false},
      {"ttcf 2.0", First32("ttcf", "abcd", "efgh"), false, false},
      {"ttcf 3.0", First32("ttcf", "abcd", "efgh"), true, false},
      {"version 2.0 face", First32("\x00\x02\x00\x00", "cmap", "cvt "), true, false},
      {"other bytes", Bytes(32, 0xA7), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = c.bytes;
    // A collection has its version at offset 4, which First32 leaves as filler. It is taken from
    // the row's name: major 2 becomes 0x00020000. Versions 1.0 and 2.0 pass as plain, 3.0 does
    // not.
    if (std::memcmp(bytes.data(), "ttcf", 4) == 0) {
      const std::string name = c.name;
      const std::uint32_t major = name == "ttcf 1.0" ? 1 : name == "ttcf 2.0" ? 2 : 3;
      PutBE32(bytes, 4, major << 16);
    }
    EXPECT_EQ(CXPSObfscFontURI::IsObfuscated(bytes.data()), c.obfuscated);
    EXPECT_EQ(CXPSObfscFontURI::HasPlainHeader(bytes.data()), c.plainHeader);
  }
  EXPECT_TRUE(CXPSObfscFontURI::IsObfuscated(nullptr));
  EXPECT_FALSE(CXPSObfscFontURI::HasPlainHeader(nullptr));
  // A complete built font is plain; obfuscated by the XPS rule it is not.
  Bytes font = BuildFont(CompleteTables());
  EXPECT_FALSE(CXPSObfscFontURI::IsObfuscated(font.data()));
  ObfuscateFirst32(font, kGuidHex);
  EXPECT_TRUE(CXPSObfscFontURI::IsObfuscated(font.data()));
  // The version is changed too: a header of 00 01 00 00 becomes F9 E9 D7 C6 under kGuidHex, so the
  // looser header check fails as well.
  EXPECT_FALSE(CXPSObfscFontURI::HasPlainHeader(font.data()));
}

// --- The combination ---------------------------------------------------------

TEST(Combination, RestoresWhatTheXpsRuleChangedAndChecksItsArguments) {
  const Bytes plain = BuildFont(CompleteTables());
  Bytes font = plain;
  ObfuscateFirst32(font, kGuidHex);
  // Makes sure the font really was changed; otherwise the comparison after Combine would prove
  // nothing.
  EXPECT_NE(font, plain);
  EXPECT_TRUE(std::equal(font.begin() + 32, font.end(), plain.begin() + 32));

  CXPSObfscFontURI uri(u"/Resources/0C1A2B3D-4E5F-6071-8293-A4B5C6D7E8F9.odttf");
  Key key{};
  ASSERT_EQ(uri.GetKey(key.data()), S_OK);
  // Combine works in place on the caller's buffer and is given the first 32 bytes alone; the 16
  // key bytes serve twice.
  CObfscData(font.data(), 32, key.data(), 16).Combine();
  EXPECT_EQ(font, plain);

  // Constructs the object without calling Combine, so the results below come from the
  // constructor's argument checks and the font stays as it is.
  const auto hrOf = [](BYTE* data, ULONG dataSize, const BYTE* k, ULONG keySize) {
    try {
      CObfscData obfsc(data, dataSize, k, keySize);
    } catch (const Korv::CException& e) {
      return e.hr;
    }
    return S_OK;
  };
  EXPECT_EQ(hrOf(nullptr, 32, key.data(), 16), E_POINTER);
  EXPECT_EQ(hrOf(font.data(), 32, nullptr, 16), E_POINTER);
  // Sizes one below what is needed, 31 of 32 data bytes and 15 of 16 key bytes, are refused at
  // construction.
  EXPECT_EQ(hrOf(font.data(), 31, key.data(), 16), E_INVALIDARG);
  EXPECT_EQ(hrOf(font.data(), 32, key.data(), 15), E_INVALIDARG);
}

// --- The restriction ---------------------------------------------------------

struct SRestrictionCase {
  const char* name;
  Bytes font;
  std::string partName;
  HRESULT hr;
  // Compared only if hr is a success; in failing rows the number has no effect.
  ULONG restriction;
};

// Takes the font by value, so the caller keeps the plain bytes. The result can be restored only
// under a name that carries kGuid.
Bytes Obfuscated(Bytes font) {
  ObfuscateFirst32(font, kGuidHex);
  return font;
}

// A font whose OS/2 record gives offset and length; the real OS/2 data (fsType
// 8) ends the file, and its last byte is 0x12 so that a read one byte past a
// boundary would show.
Bytes WithOs2Record(std::uint32_t offset, std::uint32_t length) {
  // Zero leaves out the usual OS/2 table, so the one pushed below is the font's only one and,
  // being last, ends the file.
  std::vector<STestTable> tables = CompleteTables(0);
  Bytes os2 = Os2Table(96, 8);
  os2.back() = 0x12;
  tables.push_back({"OS/2", os2, true, offset, length});
  return BuildFont(tables);
}

std::vector<SRestrictionCase> RestrictionCases() {
  const std::string guidName = FontName(kGuid);
  const std::string plainName = "/Resources/Fonts/Arial.ttf";
  const Bytes font8 = BuildFont(CompleteTables(96, 0x0008));
  const Bytes version2 = [] {
    Bytes f = BuildFont(CompleteTables());
    PutBE32(f, 0, 0x00020000);
    return f;
  }();
  Bytes small = font8;
  // One byte less than the 32 that the key is applied to.
  small.resize(31);
  // As FontForge writes fonts: a table of its own ("FFTM") sorts first.
  std::vector<STestTable> forgeTables = CompleteTables(96, 0x0008);
  forgeTables.insert(forgeTables.begin(), STestTable{"FFTM", Bytes(28, 0)});
  const Bytes forge = BuildFont(forgeTables);
  // The recorded offset and length fill fields of fixed width, so the size found with zeros holds
  // for the rows below. There offset size - 77 plus 78 gives size + 1, one byte too far, while
  // size - 78 just fits. Offset 0xFFFFFFFC plus 78 would wrap to 74 in 32 bits and seem to lie
  // inside the font.
  const auto size = static_cast<std::uint32_t>(WithOs2Record(0, 0).size());
  // A missing OS/2 table, or one of 60 bytes, means restriction 0 and not an error, even though
  // the short table holds fsType 8. With offset size - 78 the answer is also 0, because fsType is
  // then read 18 bytes into the real table. An empty name fails even for a plain font.
  return {
      {"OS/2 of 96 bytes, fsType 8", font8, plainName, S_OK, 8},
      {"the same obfuscated", Obfuscated(font8), guidName, S_OK, 8},
      {"plain font under an obfuscated name", font8, guidName, S_OK, 8},
      {"fsType bits unmasked", BuildFont(CompleteTables(96, 0x0302)), plainName, S_OK, 0x0302},
      {"obfuscated, fsType 4", Obfuscated(BuildFont(CompleteTables(86, 0x0004))), guidName, S_OK, 4},
      {"collection, face 0", BuildCollection({CompleteTables(96, 0x0008), CompleteTables(96, 0x0004)}), plainName,
       S_OK, 8},
      {"obfuscated collection", Obfuscated(BuildCollection({CompleteTables(96, 0x0004)})), guidName, S_OK, 4},
      {"CFF font", BuildFont(CompleteTables(96, 0x0200, true), 0x4F54544F), plainName, S_OK, 0x0200},
      {"OS/2 of 78 bytes", BuildFont(CompleteTables(78, 0x0002)), plainName, S_OK, 2},
      {"OS/2 of 60 bytes", BuildFont(CompleteTables(60, 0x0008)), plainName, S_OK, 0},
      {"no OS/2", BuildFont(CompleteTables(0)), plainName, S_OK, 0},
      // The font object reads the typo metrics of a recorded OS/2 table, so
      // its 78 bytes must lie within the font.
      {"OS/2 offset past the end", WithOs2Record(0x7FFFFFF0u, 96), plainName, STRSAFE_E_INSUFFICIENT_BUFFER, 0},
      {"OS/2 offset + 10 one past the end", WithOs2Record(size - 9, 96), plainName, STRSAFE_E_INSUFFICIENT_BUFFER, 0},
      {"OS/2 offset + 10 two past the end", WithOs2Record(size - 8, 96), plainName, STRSAFE_E_INSUFFICIENT_BUFFER, 0},
      {"OS/2 offset + 78 one past the end", WithOs2Record(size - 77, 96), plainName, STRSAFE_E_INSUFFICIENT_BUFFER, 0},
      {"OS/2 offset + 78 at the end", WithOs2Record(size - 78, 96), plainName, S_OK, 0},
      {"OS/2 record of the real table", WithOs2Record(size - 96, 96), plainName, S_OK, 8},
      {"OS/2 offset wrapping 32 bits", WithOs2Record(0xFFFFFFFCu, 96), plainName, STRSAFE_E_INSUFFICIENT_BUFFER, 0},
      {"31 bytes", small, plainName, E_FAIL, 0},
      {"no bytes", Bytes{}, plainName, E_FAIL, 0},
      {"obfuscated, name without key", Obfuscated(font8), plainName, E_FAIL, 0},
      {"plain, first table not a known tag", forge, plainName, S_OK, 8},
      {"empty name", font8, "", E_FAIL, 0},
      {"font the font object refuses", version2, plainName, E_FAIL, 0},
  };
}

TEST(Restriction, TableOfFonts) {
  for (const SRestrictionCase& c : RestrictionCases()) {
    SCOPED_TRACE(c.name);
    CComPtr<CTestReadStream> stream = ReadStreamOver(c.font);
    CRestrictedFont restricted;
    // Setting the source succeeds even for fonts that are refused later; errors in the bytes
    // appear in GetFontRestriction.
    ASSERT_EQ(restricted.SetReadSource(c.partName.c_str(), stream), S_OK);
    // One reference belongs to the local CComPtr and one to the restricted font.
    EXPECT_EQ(stream->References(), 2u);
    // Begins with a value no row expects, so a success that forgets to write the answer is
    // noticed, also where 0 is expected.
    auto restriction = static_cast<EXpsFontRestriction>(0xDEAD);
    EXPECT_EQ(restricted.GetFontRestriction(&restriction), c.hr);
    if (SUCCEEDED(c.hr)) {
      EXPECT_EQ(static_cast<ULONG>(restriction), c.restriction);
    }
    EXPECT_EQ(stream->data, c.font);  // the copy is private
  }
}

TEST(Restriction, FsTypeOfAnOs2TableEndingTheFontIsRead) {
  // The OS/2 record points at the last 78 bytes, the least the font object
  // accepts (it reads the typo metrics at 68 to 71): offset + 78 equals the
  // size.
  std::vector<STestTable> tables = CompleteTables(0);
  // The table has no bytes yet, but its record claims 96. The offset is filled in below, once the
  // size of the built font is known.
  tables.push_back({"OS/2", Bytes{}, true, 0, 96});
  Bytes font = BuildFont(tables);
  const auto offset = static_cast<std::uint32_t>(font.size());
  // In a table record the offset follows the 4-byte tag and the 4-byte checksum, hence + 8. It
  // must be written before the bytes are appended, while the size still equals the table's start.
  PutBE32(font, FindRecord(font, "OS/2") + 8, offset);
  const Bytes os2 = Os2Table(96, 0x0108);
  // Just 78 of the recorded 96 bytes are added, so the record's length runs 18 bytes past the end.
  // The font is still accepted, as offset + 78 is what has to fit.
  font.insert(font.end(), os2.begin(), os2.begin() + 78);
  CComPtr<CTestReadStream> stream = ReadStreamOver(font);
  CRestrictedFont restricted;
  ASSERT_EQ(restricted.SetReadSource("/f.ttf", stream), S_OK);
  // The null pointer is refused without spoiling the object: the next call with a valid pointer
  // succeeds.
  EXPECT_EQ(restricted.GetFontRestriction(nullptr), E_POINTER);
  auto restriction = static_cast<EXpsFontRestriction>(0);
  EXPECT_EQ(restricted.GetFontRestriction(&restriction), S_OK);
  EXPECT_EQ(static_cast<ULONG>(restriction), 0x0108u);
}

TEST(Restriction, SecondAnswerIsCachedWithoutReading) {
  CComPtr<CTestReadStream> stream = ReadStreamOver(Obfuscated(BuildFont(CompleteTables(96, 8))));
  CRestrictedFont restricted;
  ASSERT_EQ(restricted.SetReadSource(FontName(kGuid).c_str(), stream), S_OK);
  auto restriction = static_cast<EXpsFontRestriction>(0);
  ASSERT_EQ(restricted.GetFontRestriction(&restriction), S_OK);
  EXPECT_EQ(restriction, Xps_Restricted_Font_Editable);
  const ULONGLONG read = stream->bytesRead;
  // The first answer took exactly one pass over the whole font.
  EXPECT_EQ(read, stream->data.size());
  stream->readResult = E_UNEXPECTED;  // a second read would fail
  stream->seekResult = E_UNEXPECTED;
  // Cleared so that the cached answer has to be written again to pass.
  restriction = static_cast<EXpsFontRestriction>(0);
  EXPECT_EQ(restricted.GetFontRestriction(&restriction), S_OK);
  EXPECT_EQ(restriction, Xps_Restricted_Font_Editable);
  EXPECT_EQ(stream->bytesRead, read);
}

TEST(Restriction, ReadPositionOfOtherReadersIsKept) {
  const Bytes font = BuildFont(CompleteTables(96, 4));
  // The start, a point inside the font and the very end, where nothing is left for the client to
  // read.
  for (ULONGLONG start : {ULONGLONG{0}, ULONGLONG{100}, ULONGLONG{font.size()}}) {
    SCOPED_TRACE(start);
    CComPtr<CTestReadStream> stream = ReadStreamOver(font);
    // A client has read the first bytes already.
    std::vector<BYTE> head(static_cast<std::size_t>(start) + 1);
    ULONG got = 0;
    BOOL end = FALSE;
    // Moves the position by reading, as a client would. For start 0 this is a request for no
    // bytes, and the extra element in head keeps the buffer pointer valid.
    ASSERT_EQ(stream->ReadBytes(head.data(), static_cast<ULONG>(start), &got, &end), S_OK);
    ASSERT_EQ(stream->position, start);

    CRestrictedFont restricted;
    ASSERT_EQ(restricted.SetReadSource("/Fonts/a.ttf", stream), S_OK);
    auto restriction = static_cast<EXpsFontRestriction>(0);
    ASSERT_EQ(restricted.GetFontRestriction(&restriction), S_OK);
    EXPECT_EQ(restriction, Xps_Restricted_Font_PreviewPrint);
    EXPECT_EQ(stream->position, start);

    // The client's next read goes on where it stopped.
    std::vector<BYTE> rest(font.size());
    ASSERT_EQ(stream->ReadBytes(rest.data(), static_cast<ULONG>(rest.size()), &got, &end), S_OK);
    EXPECT_EQ(got, font.size() - start);
    EXPECT_TRUE(std::equal(rest.begin(), rest.begin() + got, font.begin() + static_cast<std::ptrdiff_t>(start)));
  }
}

TEST(Restriction, PartReadFileInTwoPiecesKeepsItsPosition) {
  const std::string name = FontName(kGuid);
  const Bytes font = Obfuscated(BuildFont(CompleteTables(96, 0x0008)));
  CFixedZipEntry first(Bytes(font.begin(), font.begin() + 50)), second(Bytes(font.begin() + 50, font.end()));
  CComPtr<IXPSReadFile> file;
  // Assigning the raw member skips the AddRef that CComPtr's own assignment would make.
  file.p = new Korv::CXPSReadFile();
  ASSERT_EQ(file->SetPartName(name.c_str()), S_OK);
  ASSERT_EQ(file->AddPiece(name.c_str(), &first), S_OK);
  ASSERT_EQ(file->AddPiece(name.c_str(), &second), S_OK);

  BYTE head[20];
  ULONG read = 0;
  BOOL end = FALSE;
  ASSERT_EQ(file->ReadBytes(head, 20, &read, &end), S_OK);
  ASSERT_EQ(read, 20u);

  CRestrictedFont restricted;
  ASSERT_EQ(restricted.SetReadSource(name.c_str(), file), S_OK);
  auto restriction = static_cast<EXpsFontRestriction>(0);
  ASSERT_EQ(restricted.GetFontRestriction(&restriction), S_OK);
  EXPECT_EQ(restriction, Xps_Restricted_Font_Editable);

  Bytes rest(font.size());
  ASSERT_EQ(file->ReadBytes(rest.data(), static_cast<ULONG>(rest.size()), &read, &end), S_OK);
  ASSERT_EQ(read, font.size() - 20);
  EXPECT_TRUE(std::equal(rest.begin(), rest.begin() + read, font.begin() + 20));  // still obfuscated
}

TEST(Restriction, FailureCachesNothingAndKeepsThePosition) {
  CComPtr<CTestReadStream> stream = ReadStreamOver(BuildFont(CompleteTables(96, 2)));
  // A position other than 0, so that a stream left at the start after a failure would be noticed.
  stream->position = 40;
  CRestrictedFont restricted;
  ASSERT_EQ(restricted.SetReadSource("/Fonts/a.ttf", stream), S_OK);
  auto restriction = static_cast<EXpsFontRestriction>(0);
  stream->readResult = E_ACCESSDENIED;
  EXPECT_EQ(restricted.GetFontRestriction(&restriction), E_ACCESSDENIED);
  // The read failed after the font had been asked to start from the beginning, so the old position
  // has to be restored on the failure path too.
  EXPECT_EQ(stream->position, 40u);
  stream->readResult = S_OK;
  stream->seekResult = E_INVALIDARG;
  EXPECT_EQ(restricted.GetFontRestriction(&restriction), E_INVALIDARG);
  stream->seekResult = S_OK;
  // The same object succeeds once the stream works again, which shows that neither failure was
  // kept as its answer.
  EXPECT_EQ(restricted.GetFontRestriction(&restriction), S_OK);
  EXPECT_EQ(restriction, Xps_Restricted_Font_NoEmbedding);
  EXPECT_EQ(stream->position, 40u);
}

TEST(Restriction, WriteSourceIsClosedAndItsBytesRead) {
  CComPtr<CTestWriteStream> stream;
  stream.Attach(new CTestWriteStream);
  const Bytes font = Obfuscated(BuildFont(CompleteTables(96, 8)));
  ULONG written = 0;
  ASSERT_EQ(stream->WriteBytes(font.data(), static_cast<ULONG>(font.size()), &written), S_OK);
  CRestrictedFont restricted;
  ASSERT_EQ(restricted.SetWriteSource(FontName(kGuid).c_str(), stream), S_OK);
  auto restriction = static_cast<EXpsFontRestriction>(0);
  // The test does not close the stream itself. GetData refuses to answer before Close, so success
  // here means that the restricted font closed it first.
  EXPECT_EQ(restricted.GetFontRestriction(&restriction), S_OK);
  EXPECT_TRUE(stream->closed);
  EXPECT_EQ(restriction, Xps_Restricted_Font_Editable);
  // GetData exposes the stream's own buffer, so this would fail if the first 32 bytes were
  // restored in place instead of in a copy.
  EXPECT_EQ(stream->data, font);

  CComPtr<CTestWriteStream> failing;
  failing.Attach(new CTestWriteStream);
  failing->dataResult = E_OUTOFMEMORY;
  CRestrictedFont other;
  ASSERT_EQ(other.SetWriteSource("/f.ttf", failing), S_OK);
  EXPECT_EQ(other.GetFontRestriction(&restriction), E_OUTOFMEMORY);
  CComPtr<CTestWriteStream> empty;
  empty.Attach(new CTestWriteStream);
  // Reuses the object whose last source failed: the new source replaces the failing one, and the
  // result changes from E_OUTOFMEMORY to that of an empty font.
  ASSERT_EQ(other.SetWriteSource("/f.ttf", empty), S_OK);
  EXPECT_EQ(other.GetFontRestriction(&restriction), E_FAIL);  // no bytes written
}

TEST(Restriction, SourcesAreCheckedHeldAndReleased) {
  CComPtr<CTestReadStream> first = ReadStreamOver(BuildFont(CompleteTables(96, 8)));
  CComPtr<CTestReadStream> second = ReadStreamOver(BuildFont(CompleteTables(96, 4)));
  auto restriction = static_cast<EXpsFontRestriction>(0);
  {
    // The inner scope ends the object's life before the last check, which can then see that its
    // reference was given back.
    CRestrictedFont restricted;
    EXPECT_EQ(restricted.GetFontRestriction(&restriction), E_FAIL);  // no source
    EXPECT_EQ(restricted.SetReadSource(nullptr, first), E_INVALIDARG);
    // With both arguments null the name decides, giving E_INVALIDARG and not E_POINTER.
    EXPECT_EQ(restricted.SetReadSource(nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(restricted.SetReadSource("/a.ttf", nullptr), E_POINTER);
    EXPECT_EQ(restricted.SetWriteSource(nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(restricted.SetWriteSource("/a.ttf", nullptr), E_POINTER);
    // The refused calls above kept no reference to the stream.
    EXPECT_EQ(first->References(), 1u);

    EXPECT_EQ(restricted.SetReadSource("/a.ttf", first), S_OK);
    EXPECT_EQ(restricted.SetReadSource("/a.ttf", first), S_OK);
    // Setting the same source twice holds it once: the earlier reference is released when the new
    // one is taken.
    EXPECT_EQ(first->References(), 2u);
    EXPECT_EQ(restricted.SetReadSource("/b.ttf", second), S_OK);
    EXPECT_EQ(first->References(), 1u);
    EXPECT_EQ(second->References(), 2u);
    EXPECT_EQ(restricted.GetFontRestriction(&restriction), S_OK);
    // The value 4 comes from the second font; 8 would mean that the replaced source was still
    // being read.
    EXPECT_EQ(restriction, Xps_Restricted_Font_PreviewPrint);
  }
  EXPECT_EQ(second->References(), 1u);
}

}  // namespace
