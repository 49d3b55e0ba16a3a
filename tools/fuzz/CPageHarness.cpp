/*
 * Builds a fixed set of in-memory parts once, then runs each input page through one parser object
 * two times and compares the outcomes. The instance Run first stores the page as a dictionary
 * part, then hands over to the static Run, which does the parsing and can work over another
 * provider too. Because both passes share the parser and the provider, state that the first pass
 * leaves behind can show up as a difference in result code or statistics.
 */
#include "CPageHarness.h"

#include <cstring>

#include <zlib.h>

#include "../../tests/fonts/TestFontBuilder.h"
#include "BuiltInProfiles.h"
#include "CFakeResourceProvider.h"
#include "IXPSParser.h"
#include "atl/CComBSTR.h"
#include "atl/CComPtr.h"

namespace Korv {

namespace {

// The page mutator inserts references to the keys g, b and v, so renaming one here turns those
// references into misses. They name a geometry, a brush and a canvas, which lets a reference in a
// random attribute reach a resource of the wrong kind.
const char* const kDictionary =
    "<ResourceDictionary xmlns=\"http://schemas.microsoft.com/xps/2005/06\" "
    "xmlns:x=\"http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key\" Source=\"nested.dict\">"
    "<PathGeometry x:Key=\"g\" Figures=\"M 0,0 L 10,0 10,10 Z\"/>"
    "<PathGeometry x:Key=\"h\"><PathFigure StartPoint=\"1,1\" IsClosed=\"true\">"
    "<PolyLineSegment Points=\"2,2 3,1\"/><ArcSegment Size=\"4,4\" Point=\"9,9\" RotationAngle=\"45\" "
    "IsLargeArc=\"false\" SweepDirection=\"Clockwise\"/></PathFigure></PathGeometry>"
    "<SolidColorBrush x:Key=\"b\" Color=\"#FF0000\"/><Canvas x:Key=\"v\"><Path Data=\"{StaticResource g}\"/>"
    "</Canvas></ResourceDictionary>";

const char* const kNested =
    "<ResourceDictionary xmlns=\"http://schemas.microsoft.com/xps/2005/06\" "
    "xmlns:x=\"http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key\">"
    "<PathGeometry x:Key=\"n\" Figures=\"F1 M 0,0 C 1,1 2,2 3,3 Q 4,4 5,5 A 1,1 0 1 0 6,6 Z\"/>"
    "</ResourceDictionary>";

void PutBigEndian(FuzzBytes& out, std::uint32_t value) {
  // The shift runs 24, 16, 8, 0 and the cast keeps the low byte, so 2 is written as 00 00 00 02.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The type must have at least four characters. The length field counts only the data, while the
// CRC covers type and data together, as PNG requires; an empty IEND therefore has length 0 but
// still a CRC over four bytes.
void PutChunk(FuzzBytes& out, const char* type, const FuzzBytes& data) {
  PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
  FuzzBytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  PutBigEndian(out, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// A font-shaped header: a table directory that names no tables.
FuzzBytes MakeFontBytes() {
  // Bytes 4 and 5 are the table count, here zero. The 12 header bytes are padded with zeros to 64.
  FuzzBytes font = {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00};
  font.resize(64, 0);
  return font;
}

}  // namespace

FuzzBytes CPageHarness::MakePng() {
  FuzzBytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  FuzzBytes header;
  PutBigEndian(header, 2);
  // Width comes first, then height; with the five bytes that follow, the header has the 13 bytes
  // IHDR needs.
  PutBigEndian(header, 2);
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
  PutChunk(png, "IHDR", header);
  // Two rows, each a filter byte and two RGB pixels.
  const std::uint8_t raw[14] = {0, 255, 0, 0, 0, 255, 0, 0, 0, 0, 255, 255, 255, 255};
  // The buffer starts at zlib's worst-case size. compress then overwrites size with the length
  // really used, and the resize cuts the unused tail off before it could get into the IDAT chunk.
  uLongf size = compressBound(sizeof(raw));
  FuzzBytes packed(size);
  compress(packed.data(), &size, raw, sizeof(raw));
  packed.resize(size);
  PutChunk(png, "IDAT", packed);
  PutChunk(png, "IEND", {});
  return png;
}

CPageHarness::CPageHarness() : m_provider(MakeProvider()) {}

CComPtr<CFakeResourceProvider> CPageHarness::MakeProvider() {
  CComPtr<CFakeResourceProvider> provider;
  // Attach takes the new object over without another AddRef.
  provider.Attach(new CFakeResourceProvider);
  provider->AddPart(u"/Documents/1/Resources/dict.dict", std::string(kDictionary), ResourceKind_ResourceDictionary);
  provider->AddPart(u"/Documents/1/Resources/nested.dict", std::string(kNested), ResourceKind_ResourceDictionary);
  provider->AddPart(u"/Documents/1/Resources/font.ttf", MakeFontBytes(), ResourceKind_Font);
  provider->AddPart(u"/Documents/1/Resources/image.png", MakePng(), ResourceKind_Png);
  // The complete face and two-face collection that the page-element fixture
  // pages name.
  provider->AddPart(u"/Documents/1/Resources/Face.ttf", KorvTest::BuildFont(KorvTest::CompleteTables()),
                    ResourceKind_Font);
  provider->AddPart(u"/Documents/1/Resources/Pair.ttc",
                    KorvTest::BuildCollection({KorvTest::CompleteTables(), KorvTest::CompleteTables()}),
                    ResourceKind_Font);
  // The position in this array is the index passed to GetBuiltInProfileBytes, so the order
  // matters. An index that yields no bytes just leaves its part out.
  const char16_t* const profiles[3] = {u"/Documents/1/Resources/sRGB.icc", u"/Documents/1/Resources/scRGB.icc",
                                       u"/Documents/1/Resources/swop.icc"};
  for (int i = 0; i < 3; ++i) {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    if (GetBuiltInProfileBytes(i, &data, &size)) {
      provider->AddPart(profiles[i], FuzzBytes(data, data + size), ResourceKind_IccProfile);
      // The image and profile names of the brush fixture pages.
      if (i == 1) provider->AddPart(u"/Documents/1/Resources/Linear.icc", FuzzBytes(data, data + size),
                                    ResourceKind_IccProfile);
    }
  }
  // Same 2x2 picture as image.png; only the name differs.
  provider->AddPart(u"/Documents/1/Resources/Wide.png", MakePng(), ResourceKind_Png);
  return provider;
}

CPageHarness::SOutcome CPageHarness::Run(const FuzzBytes& page) {
  CFakeResourceProvider* const provider = m_provider;
  provider->AddPart(std::u16string(kPageFolder) + u"self.dict", page, ResourceKind_ResourceDictionary);
  const SOutcome outcome = Run(page, provider, kPageFolder);
  // What the provider counts is not needed here; it would only grow.
  provider->opens.clear();
  provider->bases.clear();
  return outcome;
}

CPageHarness::SOutcome CPageHarness::Run(const FuzzBytes& page, IResourceProvider* provider,
                                         const std::u16string& folder) {
  SOutcome outcome;
  CComPtr<IXPSParser> parser;
  CComPtr<IPropertyMap> bag;
  outcome.first = CreateXPSParser(&parser, &bag);
  // Without a parser there is nothing to compare: both results carry the creation error and agree
  // keeps its default of true.
  if (FAILED(outcome.first)) {
    outcome.second = outcome.first;
    return outcome;
  }
  const CComBSTR base(folder.c_str());
  SParseStatistics statistics[2];
  HRESULT* const results[2] = {&outcome.first, &outcome.second};
  for (int pass = 0; pass < 2; ++pass) {
    // Each pass gets its own stream, so the second parse starts at the first byte and not where
    // the first one stopped reading.
    CComPtr<IStream> stream;
    *results[pass] = CreateMemoryStream(page.data(), page.size(), &stream);
    if (FAILED(*results[pass])) break;
    CComPtr<IPageGraphics> made;
    *results[pass] = parser->ParsePage(provider, base, stream, &made);
    if (SUCCEEDED(*results[pass])) parser->GetStatistics(&statistics[pass]);
  }
  // Statistics are fetched only after a successful parse, so they are compared only when both
  // codes are equal and a success. Two equal failures agree without a look at them.
  outcome.agree = outcome.first == outcome.second &&
                  (FAILED(outcome.first) ||
                   std::memcmp(&statistics[0], &statistics[1], sizeof(SParseStatistics)) == 0);
  return outcome;
}

}  // namespace Korv
