// Image brushes: images written by the reference codecs (libpng, libjpeg,
// libtiff) and profiles made with Little CMS, decoded while the page is
// parsed, with the source profiles each one gets; the ColorConvertedBitmap
// form and its bounds; the pre-Vista re-encoding of linear images.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "BrushTestSupport.h"
#include "IBitmapContainer.h"
#include "IColorMatchedBitmap.h"
#include "IDataBrushImage.h"
#include "IResourceCache.h"
#include "TestImages.h"
#include "TestProfiles.h"
#include "atl/CComVariant.h"
#include "osversion/OsVersion.h"

using namespace Korv;
using namespace PageTest;
using namespace BrushTest;

namespace {

const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

// 3 x 2 RGB pixels, 8 bits a channel.
TestImages::Bytes RgbRows(int channels, std::uint8_t alpha = 255) {
  TestImages::Bytes rows;
  for (int i = 0; i < 6; ++i) {
    rows.push_back(static_cast<std::uint8_t>(40 * i));
    rows.push_back(static_cast<std::uint8_t>(200 - 20 * i));
    rows.push_back(77);
    if (channels == 4) rows.push_back(alpha);
  }
  return rows;
}

TestImages::Bytes Png(const TestImages::Bytes& icc = {}, int colorType = 2) {
  TestImages::PngOptions options;
  options.ColorType = colorType;
  options.Icc = icc;
  return TestImages::Png(3, 2, options, RgbRows(colorType == 6 ? 4 : 3));
}

TestImages::Bytes Jpeg(const TestImages::Bytes& icc) {
  TestImages::JpegOptions options;
  options.Icc = icc;
  return TestImages::Jpeg(3, 2, options, RgbRows(3));
}

TestImages::Bytes FloatTiff() {
  TestImages::TiffFrame frame;
  frame.Width = 3;
  frame.Height = 2;
  frame.SamplesPerPixel = 3;
  frame.BitsPerSample = 32;
  frame.Photometric = 2;
  frame.SampleFormat = 3;
  for (int i = 0; i < 18; ++i) {
    const float value = static_cast<float>(i) / 17.0f;
    std::uint8_t bytes[4];
    std::memcpy(bytes, &value, 4);
    frame.Data.insert(frame.Data.end(), bytes, bytes + 4);
  }
  return TestImages::Tiff({frame});
}

std::string ImageBrush(const std::string& key, const std::string& source, const std::string& extra = "") {
  return "<ImageBrush x:Key=\"" + key + "\" Viewbox=\"0,0,3,2\" Viewport=\"0,0,30,20\" ViewboxUnits=\"Absolute\" "
         "ViewportUnits=\"Absolute\" ImageSource=\"" +
         source + "\"" + extra + "/>";
}

// A document whose provider holds the images and profiles under
// /Documents/1/Resources/.
struct SImageDocument : SDocument {
  void Add(const std::string& name, const TestImages::Bytes& bytes, EXPSResourceKind kind) {
    provider->AddPart(u"/Documents/1/Resources/" + ParserTest::U16(name), bytes, kind);
  }
  int Opens(const std::string& name) { return provider->opens[u"/Documents/1/Resources/" + ParserTest::U16(name)]; }

  CComPtr<IResourceCache> Cache() {
    CComVariant value;
    EXPECT_EQ(bag->GetSharedValue(u"ResourceCache", &value), S_OK);
    CComPtr<IResourceCache> cache;
    if (value.vt == VT_UNKNOWN && value.punkVal != nullptr) {
      EXPECT_EQ(value.punkVal->QueryInterface(IID_IResourceCache, reinterpret_cast<void**>(&cache)), S_OK);
    }
    return cache;
  }
};

// The line of the brush's bitmap in its dump.
std::string BitmapLine(PageTest::SHandler& h, const std::u16string& key) {
  const std::string text = DumpBrush(BrushOf(h, key));
  const std::size_t at = text.find("bitmap ");
  if (at == std::string::npos) return text;
  return text.substr(at, text.find('\n', at) - at);
}

const char* const kResources = "/Documents/1/Resources/";

}  // namespace

TEST(BrushElementsImages, SourceProfileByCase) {
  SImageDocument document;
  document.Add("plain.png", Png(), ResourceKind_Png);
  document.Add("wide.png", Png(TestProfiles::WideRgb()), ResourceKind_Png);
  document.Add("wide.jpg", Jpeg(TestProfiles::WideRgb()), ResourceKind_Jpeg);
  document.Add("gray.jpg", Jpeg(TestProfiles::Gray()), ResourceKind_Jpeg);  // a profile that does not fit
  document.Add("opaque.png", Png({}, 6), ResourceKind_Png);
  document.Add("wide.icc", TestProfiles::WideRgb(), ResourceKind_IccProfile);
  document.Add("gray.icc", TestProfiles::Gray(), ResourceKind_IccProfile);
  document.Add("none.icc", TestImages::Bytes(200, 7), ResourceKind_IccProfile);
  struct SRow {
    const char* source;
    std::string line;
  };
  const std::string r = kResources;
  const SRow rows[] = {
      // Without a profile the source is sRGB.
      {"../Resources/plain.png",
       "uri=\"" + r + "plain.png\" format=bgr.uint8.3 size=3x2 profiles=\"StdResICCsRGB\""},
      // An embedded profile (PNG iCCP, JPEG APP2) is used and cached as <image>.icc.
      {"../Resources/wide.png",
       "uri=\"" + r + "wide.png\" format=bgr.uint8.3 size=3x2 profiles=\"" + r + "wide.png.icc\""},
      {"/Documents/1/Resources/wide.jpg",
       "uri=\"" + r + "wide.jpg\" format=bgr.uint8.3 size=3x2 profiles=\"" + r + "wide.jpg.icc\""},
      // An embedded gray profile does not fit an RGB image: built-in sRGB.
      {"../Resources/gray.jpg", "uri=\"" + r + "gray.jpg\" format=bgr.uint8.3 size=3x2 profiles=\"StdResICCsRGB\""},
      // A given profile wins over the embedded one.
      {"{ColorConvertedBitmap ../Resources/wide.jpg ../Resources/wide.icc}",
       "uri=\"" + r + "wide.jpg\" format=bgr.uint8.3 size=3x2 profiles=\"" + r + "wide.icc\""},
      // A given profile that does not fit, or a part holding none, is passed over.
      {"{ColorConvertedBitmap ../Resources/wide.png ../Resources/gray.icc}",
       "uri=\"" + r + "wide.png\" format=bgr.uint8.3 size=3x2 profiles=\"" + r + "wide.png.icc\""},
      {"{ColorConvertedBitmap ../Resources/plain.png\t ../Resources/none.icc}",
       "uri=\"" + r + "plain.png\" format=bgr.uint8.3 size=3x2 profiles=\"StdResICCsRGB\""},
      // RGBA whose alpha is 255 everywhere arrives without alpha.
      {"../Resources/opaque.png",
       "uri=\"" + r + "opaque.png\" format=bgr.uint8.3 size=3x2 profiles=\"StdResICCsRGB\""},
  };
  for (const SRow& row : rows) {
    SHandler h(document, Dictionary(ImageBrush("I", row.source)));
    ASSERT_EQ(h.hr, S_OK) << row.source;
    EXPECT_EQ(BitmapLine(h, u"I"), "bitmap @2 image " + row.line) << row.source;
    // One image: one colour model, one channel type, no alpha.
    EXPECT_EQ(h.Count(CounterColorModelBGR), 1) << row.source;
    EXPECT_EQ(h.Count(CounterChannelUInt8), 1) << row.source;
    EXPECT_EQ(h.Count(CounterAlphaStraight) + h.Count(CounterAlphaPremultiplied), 0) << row.source;
  }
  // Every part was read from the package once, whatever the number of brushes.
  for (const char* name : {"plain.png", "wide.png", "wide.jpg", "wide.icc", "none.icc"}) {
    EXPECT_EQ(document.Opens(name), 1) << name;
  }
  BOOL cached = FALSE;
  EXPECT_EQ(document.Cache()->Contains(u"/Documents/1/Resources/wide.png.icc", &cached), S_OK);
  EXPECT_TRUE(cached);
}

// The decoded bitmap of one brush (the image it holds, matched with its
// source profiles).
CComPtr<IBitmap> DecodedOf(PageTest::SHandler& h, const std::u16string& key) {
  CComPtr<IDataBrushImage> brush;
  EXPECT_EQ(BrushOf(h, key)->QueryInterface(IID_IDataBrushImage, reinterpret_cast<void**>(&brush)), S_OK);
  CComPtr<IColorMatchedBitmap> image;
  if (brush) { EXPECT_EQ(brush->GetImage(&image), S_OK); }
  CComPtr<IBitmap> bitmap;
  if (image) { EXPECT_EQ(image->GetBitmap(&bitmap), S_OK); }
  return bitmap;
}

TEST(BrushElementsImages, TwoBrushesShareThePartAndItsDecodedImage) {
  SImageDocument document;
  document.Add("wide.png", Png(TestProfiles::WideRgb()), ResourceKind_Png);
  document.Add("wide.icc", TestProfiles::WideRgb(), ResourceKind_IccProfile);
  SHandler h(document, Dictionary(ImageBrush("A", "../Resources/wide.png", " Opacity=\"0.5\" TileMode=\"FlipY\"") +
                                  ImageBrush("B", "/Documents/1/Resources/wide.png") +
                                  ImageBrush("C", "{ColorConvertedBitmap ../Resources/wide.png ../Resources/wide.icc}") +
                                  ImageBrush("D", "{ColorConvertedBitmap ../Resources/wide.png ../Resources/wide.icc}")));
  ASSERT_EQ(h.hr, S_OK);
  EXPECT_EQ(document.Opens("wide.png"), 1);
  CTreeDump dump;
  const std::string a = DumpBrush(dump, BrushOf(h, u"A"));
  EXPECT_EQ(a.substr(0, a.find('\n')), "fill @1 image opacity=0.5 tile=flipy viewbox=0,0,3,2 viewport=0,0,30,20");
  const std::string b = DumpBrush(dump, BrushOf(h, u"B"));
  // Two colour-matched bitmaps with the same profile, each its brush's own
  // (a target is chosen per object)...
  EXPECT_NE(b.find("bitmap @"), std::string::npos);
  EXPECT_EQ(b.find("=@"), std::string::npos);
  EXPECT_EQ(h.Count(CounterImageBrushOpacity), 1);
  // ...counted once per brush...
  EXPECT_EQ(h.Count(CounterColorModelBGR), 4);
  EXPECT_EQ(h.Count(CounterChannelUInt8), 4);
  // ...over one decoded image per image and given profile: a page that fills
  // hundreds of shapes with one large image decodes and holds it once.
  const CComPtr<IBitmap> decoded = DecodedOf(h, u"A");
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(DecodedOf(h, u"B"), decoded);
  EXPECT_EQ(DecodedOf(h, u"D"), DecodedOf(h, u"C"));
  const std::string r = kResources;
  EXPECT_EQ(BitmapLine(h, u"D"),
            "bitmap @2 image uri=\"" + r + "wide.png\" format=bgr.uint8.3 size=3x2 profiles=\"" + r + "wide.icc\"");
  EXPECT_EQ(BitmapLine(h, u"B"),
            "bitmap @2 image uri=\"" + r + "wide.png\" format=bgr.uint8.3 size=3x2 profiles=\"" + r + "wide.png.icc\"");
}

TEST(BrushElementsImages, FloatTiffWithAGivenProfile) {
  const std::string r = kResources;
  const std::string source = "{ColorConvertedBitmap ../Resources/float.tif ../Resources/linear.icc}";
  {
    // Linear images stay as they are, matched from scRGB and then the given
    // profile.
    SImageDocument document;
    document.Add("float.tif", FloatTiff(), ResourceKind_Tiff);
    document.Add("linear.icc", TestProfiles::LinearRgb(), ResourceKind_IccProfile);
    SHandler h(document, Dictionary(ImageBrush("I", source)));
    ASSERT_EQ(h.hr, S_OK);
    EXPECT_EQ(BitmapLine(h, u"I"), "bitmap @2 image uri=\"" + r + "float.tif\" format=rgb.float.4 size=3x2 profiles=\"" +
                                       "StdResICCscRGB," + r + "linear.icc\"");
    EXPECT_EQ(h.Count(CounterColorModelRGB), 1);
    EXPECT_EQ(h.Count(CounterChannelFloat), 1);
  }
  {
    // Before Vista the image is re-encoded as 16-bit sRGB, and its bytes in
    // the resource cache become HD Photo of the same size.
    SImageDocument document;
    document.Add("float.tif", FloatTiff(), ResourceKind_Tiff);
    document.Add("linear.icc", TestProfiles::LinearRgb(), ResourceKind_IccProfile);
    OsVersionOverride(5, 1);
    SHandler h(document, Dictionary(ImageBrush("I", source) + ImageBrush("J", "../Resources/float.tif")));
    OsVersionOverrideReset();
    ASSERT_EQ(h.hr, S_OK);
    EXPECT_EQ(BitmapLine(h, u"I"), "bitmap @2 image uri=\"" + r + "float.tif\" format=rgb.uint16.3 size=3x2 profiles=\"" +
                                       r + "linear.icc\"");
    EXPECT_EQ(document.Opens("float.tif"), 1);
    CComPtr<IUnknown> stored;
    ASSERT_EQ(document.Cache()->Get(u"/Documents/1/Resources/float.tif", &stored), S_OK);
    CComPtr<IStream> bytes;
    ASSERT_EQ(stored->QueryInterface(IID_IStream, reinterpret_cast<void**>(&bytes)), S_OK);
    CComPtr<IBitmapContainer> decoder;
    ASSERT_EQ(CreateBitmapDecoder(bytes, &decoder), S_OK);
    EXPECT_EQ(decoder->GetContainerType(), EBitmapContainerType::HDPhoto);
    CComPtr<IBitmap> bitmap;
    ASSERT_EQ(decoder->GetBitmap(&bitmap), S_OK);
    SBitmapSize size;
    ASSERT_EQ(bitmap->GetSize(&size), S_OK);
    EXPECT_EQ(size.Width, 3u);
    EXPECT_EQ(size.Height, 2u);
    // The second brush read the converted bytes: already 16-bit sRGB.
    EXPECT_EQ(BitmapLine(h, u"J"),
              "bitmap @2 image uri=\"" + r + "float.tif\" format=rgb.uint16.3 size=3x2 profiles=\"StdResICCsRGB\"");
    EXPECT_EQ(h.Count(CounterChannelUInt16), 2);
  }
}

TEST(BrushElementsImages, ImageSourceFailures) {
  SImageDocument document;
  document.Add("plain.png", Png(), ResourceKind_Png);
  document.Add("empty.png", {}, ResourceKind_Png);
  document.Add("wide.icc", TestProfiles::WideRgb(), ResourceKind_IccProfile);
  CComPtr<IBitmapContainer> unused;
  CComPtr<IStream> empty = StreamOf("");
  const HRESULT emptyDecode = CreateBitmapDecoder(empty, &unused);
  ASSERT_TRUE(FAILED(emptyDecode));
  struct SRow {
    std::string body;
    HRESULT hr;
  };
  const SRow rows[] = {
      // The split stays inside the value.
      {ImageBrush("I", "{ColorConvertedBitmap}"), E_INVALIDARG},
      {ImageBrush("I", "{ColorConvertedBitmap }"), E_INVALIDARG},
      {ImageBrush("I", "{ColorConvertedBitmap    }"), E_INVALIDARG},
      {ImageBrush("I", "{ColorConvertedBitmap ../Resources/plain.png}"), E_INVALIDARG},
      {ImageBrush("I", "{ColorConvertedBitmap ../Resources/plain.png }"), E_INVALIDARG},
      {ImageBrush("I", "{ColorConvertedBitmap ../Resources/plain.png  \t}"), E_INVALIDARG},
      {ImageBrush("I", ""), E_INVALIDARG},
      // Exactly the keyword: an image name like any other, and no such part.
      {ImageBrush("I", "{ColorConvertedBitmap"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      {ImageBrush("I", "../Resources/missing.png"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      {ImageBrush("I", "{ColorConvertedBitmap ../Resources/plain.png ../Resources/missing.icc}"),
       HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      // A zero-byte image part ends the parse with the decoder's result.
      {ImageBrush("I", "../Resources/empty.png"), emptyDecode},
      // Not an image at all.
      {ImageBrush("I", "../Resources/wide.icc"), emptyDecode},
      // Required attributes.
      {"<ImageBrush Viewbox=\"0,0,1,1\" Viewport=\"0,0,1,1\" ViewboxUnits=\"Absolute\" "
       "ImageSource=\"../Resources/plain.png\"/>",
       E_INVALIDARG},
      {"<ImageBrush/>", E_INVALIDARG},
      // Property elements of other brushes.
      {"<ImageBrush Viewbox=\"0,0,1,1\" Viewport=\"0,0,1,1\" ViewboxUnits=\"Absolute\" ViewportUnits=\"Absolute\" "
       "ImageSource=\"../Resources/plain.png\"><LinearGradientBrush.Transform/></ImageBrush>",
       kNotFound},
      {"<ImageBrush Viewbox=\"0,0,1,1\" Viewport=\"0,0,1,1\" ViewboxUnits=\"Absolute\" ViewportUnits=\"Absolute\" "
       "ImageSource=\"../Resources/plain.png\"><VisualBrush.Visual/></ImageBrush>",
       kNotFound},
      {ImageBrush("I", "../Resources/plain.png", " TileMode=\"Flip\""), E_INVALIDARG},
      {ImageBrush("I", "../Resources/plain.png", " Opacity=\"2\""), E_INVALIDARG},
  };
  for (const SRow& row : rows) {
    SHandler h(document, InResources(row.body));
    EXPECT_EQ(h.hr, row.hr) << row.body;
  }
  // The failed split asked for no part.
  EXPECT_EQ(document.Opens("wide.icc"), 1);
}

// Each decoded image raises one colour-model counter, one channel-type
// counter and, with transparency kept, one alpha counter.
TEST(BrushElementsImages, PixelFormatCountersPerImage) {
  TestImages::PngOptions rgba;
  rgba.ColorType = 6;
  TestImages::PngOptions gray16;
  gray16.ColorType = 0;
  gray16.Depth = 16;
  TestImages::Bytes grayRows(3 * 2 * 2, 0x40);
  TestImages::JpegOptions cmyk;
  cmyk.Components = 4;
  TestImages::Bytes cmykPixels(3 * 2 * 4, 0x30);
  struct SRow {
    const char* name;
    TestImages::Bytes bytes;
    std::string format;
    std::vector<EParseCounter> counters;
  };
  const SRow rows[] = {
      {"translucent.png", TestImages::Png(3, 2, rgba, RgbRows(4, 128)), "bgr.uint8.4.a3", {CounterColorModelBGR, CounterChannelUInt8, CounterAlphaStraight}},
      {"gray16.png", TestImages::Png(3, 2, gray16, grayRows), "gray.uint16.1",
       {CounterColorModelGray, CounterChannelUInt16}},
      {"cmyk.jpg", TestImages::Jpeg(3, 2, cmyk, cmykPixels), "cmyk.uint8.4",
       {CounterColorModelCMYK, CounterChannelUInt8}},
  };
  for (const SRow& row : rows) {
    SImageDocument document;
    document.Add(row.name, row.bytes, ResourceKind_Png);
    SHandler h(document, Dictionary(ImageBrush("I", std::string("../Resources/") + row.name)));
    ASSERT_EQ(h.hr, S_OK) << row.name;
    const std::string line = BitmapLine(h, u"I");
    EXPECT_NE(line.find(" format=" + row.format + " "), std::string::npos) << line;
    int total = 0;
    for (int c = CounterColorModelRGB; c <= CounterAlphaPremultiplied; ++c) total += h.Count(static_cast<EParseCounter>(c));
    EXPECT_EQ(total, static_cast<int>(row.counters.size())) << row.name;
    for (const EParseCounter counter : row.counters) EXPECT_EQ(h.Count(counter), 1) << row.name << " " << counter;
  }
}
