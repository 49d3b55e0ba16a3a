// Part loading: part names, bytes read once per document, fonts with faces
// and obfuscation, the built-in profiles, colours from their three forms and
// the profiles of images.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../fonts/TestFontBuilder.h"
#include "IColorCache.h"
#include "IDataFontContainer.h"
#include "IResourceCache.h"
#include "PageTestSupport.h"
#include "ParserTestSupport.h"
#include "atl/CComVariant.h"

using namespace Korv;
using namespace PageTest;
using ParserTest::Catch;

namespace {

std::vector<std::uint8_t> ProfileBytes(int index) {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  EXPECT_TRUE(GetBuiltInProfileBytes(index, &data, &size));
  return std::vector<std::uint8_t>(data, data + size);
}

KorvTest::Bytes TwoFaceCollection() {
  return KorvTest::BuildCollection({KorvTest::CompleteTables(), KorvTest::CompleteTables()});
}

// The bytes the document keeps for a font part.
std::vector<std::uint8_t> StoredFont(SDocument& document, const char16_t* key) {
  CComVariant value;
  EXPECT_EQ(document.bag->GetSharedValue(u"ResourceCache", &value), S_OK);
  CComPtr<IResourceCache> cache;
  EXPECT_EQ(value.punkVal->QueryInterface(IID_IResourceCache, reinterpret_cast<void**>(&cache)), S_OK);
  CComPtr<IUnknown> stored;
  if (FAILED(cache->Get(key, &stored))) return {};
  CComPtr<IDataFontContainer> container;
  EXPECT_EQ(stored->QueryInterface(IID_IDataFontContainer, reinterpret_cast<void**>(&container)), S_OK);
  CComPtr<IUnknown> part;
  EXPECT_EQ(container->GetFontPart(&part), S_OK);
  CComPtr<ILockStream> bytes;
  EXPECT_EQ(part->QueryInterface(IID_ILockStream, reinterpret_cast<void**>(&bytes)), S_OK);
  void* data = nullptr;
  ULONGLONG size = 0;
  EXPECT_EQ(bytes->Lock(&data, &size), S_OK);
  std::vector<std::uint8_t> out(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
  bytes->Unlock();
  return out;
}

// An image container that reports a profile and counts the requests for it.
class CProfiledImage final : public CUnknownImplT<IBitmapContainer, IID_IBitmapContainer> {
 public:
  HRESULT GetStream(IStream**) override { return E_NOTIMPL; }
  HRESULT GetFrame(UINT, IBitmap**) override { return E_NOTIMPL; }
  HRESULT GetBitmap(IBitmap**) override { return E_NOTIMPL; }
  BOOL HasColorProfile() override { return hasProfile; }
  HRESULT GetColorProfile(ILockStream** out) override {
    ++requests;
    CComPtr<IStream> bytes;
    const std::vector<std::uint8_t> profile = ProfileBytes(0);
    HRESULT hr = CreateMemoryStream(profile.data(), profile.size(), &bytes);
    if (FAILED(hr)) return hr;
    return bytes->QueryInterface(IID_ILockStream, reinterpret_cast<void**>(out));
  }
  EBitmapContainerType GetContainerType() override { return EBitmapContainerType{}; }
  HRESULT GetFrameCount(UINT*) override { return E_NOTIMPL; }
  HRESULT AddFrame(IBitmap*, ILockStream*) override { return E_NOTIMPL; }
  HRESULT AddFrameFromStream(IStream*, const SPixelFormat*, const SBitmapSize*, std::uint64_t, const SResolution*,
                             ILockStream*) override {
    return E_NOTIMPL;
  }
  HRESULT AddFrameFromMemory(const SPixelFormat*, const SBitmapSize*, const void*, std::uint64_t, std::uint64_t,
                             const SResolution*, ILockStream*) override {
    return E_NOTIMPL;
  }
  HRESULT GetMetadata(IEnumUnknown**) override { return E_NOTIMPL; }

  BOOL hasProfile = 1;
  int requests = 0;
};

SPixelFormat Format(EColorModel model, EChannelType type, std::uint64_t channels, EAlphaMode alpha = EAlphaMode::None) {
  SPixelFormat f;
  f.ColorModel = model;
  f.DataType = type;
  f.ChannelCount = channels;
  f.AlphaMode = alpha;
  f.AlphaIndex = 0;
  static const std::uint64_t kBytes[] = {1, 2, 2, 4, 2, 4, 1};
  f.BytesPerChannel = kBytes[static_cast<int>(type)];
  return f;
}

}  // namespace

TEST(PartLoading, NormalizesPartNames) {
  struct SRow {
    std::u16string name;
    std::u16string expected;
    HRESULT hr = S_OK;
  };
  const SRow rows[] = {
      {u"/a/b/../c", u"/a/c"},
      {u"/a/./b", u"/a/b"},
      {u"../a/b", u"/a/b"},
      {u"a\\b\\c.png", u"a/b/c.png"},
      {u"/a//b.png", u"/a//b.png"},
      {u"/a/b/.", u"/a/b/."},
      {u"/a/b/..", u"/a/b/.."},
      {u"/a/../../b", u"", E_UNEXPECTED},
      {u"", u"", E_INVALIDARG},
  };
  for (const SRow& row : rows) {
    std::u16string name = row.name;
    EXPECT_EQ(CXPSSaxParser::NormalizePartUri(name), row.hr) << ParserTest::Narrow(row.name);
    if (row.hr == S_OK) {
      EXPECT_EQ(name, row.expected) << ParserTest::Narrow(row.name);
    }
  }
  EXPECT_EQ(CXPSSaxParser::CheckPartFolder(nullptr), S_OK);
  EXPECT_EQ(CXPSSaxParser::CheckPartFolder(u""), S_OK);
  EXPECT_EQ(CXPSSaxParser::CheckPartFolder(u"/a/"), S_OK);
  EXPECT_EQ(CXPSSaxParser::CheckPartFolder(u"/a"), E_FAIL);
  EXPECT_EQ(CXPSSaxParser::CheckPartFolder(u"/a/b.png"), E_FAIL);
}

TEST(PartLoading, ReadsEachPartOncePerDocument) {
  SDocument document;
  document.provider->AddPart(u"/Documents/1/Resources/a.png", std::string("image bytes"), ResourceKind_Png);
  document.provider->AddPart(u"/Documents/1/Resources/bad.png", std::string("x"), ResourceKind_Png);
  document.provider->FindPart(u"/Documents/1/Resources/bad.png")->folder = u"/Documents/1/Resources";
  SHandler h(document, Dictionary(""));
  CComPtr<ILockStream> first;
  CComPtr<ILockStream> second;
  bool cached = true;
  EXPECT_EQ(Catch([&] { cached = h->LoadPartStream(u"../Resources/a.png", u"../Resources/a.png", &first); }).hr, S_OK);
  EXPECT_FALSE(cached);
  EXPECT_EQ(Catch([&] { cached = h->LoadPartStream(u"/Documents/1/Resources/a.png", u"x", &second); }).hr, S_OK);
  EXPECT_TRUE(cached);
  EXPECT_EQ(first.p, second.p);
  EXPECT_EQ(document.provider->openCount, 1);
  CComPtr<ILockStream> other;
  EXPECT_EQ(Catch([&] { h->LoadPartStream(u"bad.png", u"../Resources/bad.png", &other); }).hr, E_FAIL);
  EXPECT_EQ(Catch([&] { h->LoadPartStream(u"none.png", u"none.png", &other); }).hr,
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(Catch([&] { h->LoadPartStream(nullptr, u"x", &other); }).hr, E_POINTER);
}

TEST(PartLoading, FontFacesAndFragments) {
  SDocument document;
  document.provider->AddPart(u"/Documents/1/Resources/pair.ttc", TwoFaceCollection(), ResourceKind_Font);
  SHandler h(document, Dictionary(""));
  const std::int32_t start = h->GetFontResourceCount();
  struct SRow {
    const char16_t* uri;
    HRESULT hr;
    bool cached;
  };
  const SRow rows[] = {
      {u"../Resources/pair.ttc#0", S_OK, false},
      {u"../Resources/pair.ttc#1", S_OK, true},
      {u"../Resources/pair.ttc#", S_OK, true},
      {u"../Resources/pair.ttc", S_OK, true},
      {u"../Resources/pair.ttc#x", E_FAIL, false},
      {u"../Resources/pair.ttc#1a", E_FAIL, false},
      {u"../Resources/pair.ttc#4294967296", E_FAIL, false},
      {u"#1", E_FAIL, false},
  };
  std::vector<CComPtr<IDataFont>> faces;
  for (const SRow& row : rows) {
    CComPtr<IDataFont> font;
    bool cached = false;
    EXPECT_EQ(Catch([&] { cached = h->LoadFont(row.uri, &font); }).hr, row.hr) << ParserTest::Narrow(row.uri);
    if (row.hr == S_OK) {
      EXPECT_EQ(cached, row.cached) << ParserTest::Narrow(row.uri);
      faces.push_back(font);
    }
  }
  EXPECT_EQ(document.provider->openCount, 1);
  ASSERT_EQ(faces.size(), 4u);
  EXPECT_NE(faces[0].p, faces[1].p);
  EXPECT_EQ(faces[0].p, faces[2].p);
  EXPECT_EQ(faces[0].p, faces[3].p);
  // One number per font part.
  EXPECT_EQ(h->GetFontResourceCount(), start + 1);
}

TEST(PartLoading, ObfuscatedFonts) {
  const KorvTest::Bytes plain = KorvTest::BuildFont(KorvTest::CompleteTables());
  const std::u16string guid = u"0123ABCD-4567-89EF-0123-456789ABCDEF";
  // The key: the GUID's hex pairs, last pair first.
  const std::string hex = "0123abcd456789ef0123456789abcdef";
  std::uint8_t key[16];
  for (int i = 0; i < 16; ++i) key[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(30 - 2 * i, 2), nullptr, 16));
  KorvTest::Bytes scrambled = plain;
  for (int i = 0; i < 32; ++i) scrambled[static_cast<std::size_t>(i)] ^= key[i % 16];

  SDocument document;
  const std::u16string name = u"/Documents/1/Resources/" + guid + u".odttf";
  document.provider->AddPart(name, scrambled, ResourceKind_ObfuscatedFont);
  document.provider->AddPart(u"/Documents/1/Resources/plain.odttf", plain, ResourceKind_ObfuscatedFont);
  document.provider->AddPart(u"/Documents/1/Resources/named.odttf", scrambled, ResourceKind_ObfuscatedFont);
  document.provider->AddPart(u"/Documents/1/Resources/short.ttf", KorvTest::Bytes(plain.begin(), plain.begin() + 31),
                             ResourceKind_Font);
  document.provider->AddPart(u"/Documents/1/Resources/empty.ttf", KorvTest::Bytes(), ResourceKind_Font);
  // As FontForge writes fonts: a table of its own ("FFTM") sorts first.
  std::vector<KorvTest::STestTable> forgeTables = KorvTest::CompleteTables();
  forgeTables.insert(forgeTables.begin(), KorvTest::STestTable{"FFTM", KorvTest::Bytes(28, 0)});
  const KorvTest::Bytes forge = KorvTest::BuildFont(forgeTables);
  document.provider->AddPart(u"/Documents/1/Resources/forge.ttf", forge, ResourceKind_Font);
  SHandler h(document, Dictionary(""));
  // The font object gives each face a name of its own by rewriting the name
  // table in the stored bytes, so only the scrambled head is compared whole.
  const auto head = [](const KorvTest::Bytes& bytes) {
    return KorvTest::Bytes(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 32));
  };
  CComPtr<IDataFont> font;
  EXPECT_EQ(Catch([&] { h->LoadFont((u"../Resources/" + guid + u".odttf").c_str(), &font); }).hr, S_OK);
  const KorvTest::Bytes restored = StoredFont(document, name.c_str());
  EXPECT_EQ(restored.size(), plain.size());
  EXPECT_EQ(head(restored), head(plain));
  // A plain font under the obfuscated kind is used as it is.
  EXPECT_EQ(Catch([&] { h->LoadFont(u"../Resources/plain.odttf", &font); }).hr, S_OK);
  const KorvTest::Bytes kept = StoredFont(document, u"/Documents/1/Resources/plain.odttf");
  EXPECT_EQ(kept.size(), plain.size());
  EXPECT_EQ(head(kept), head(plain));
  // A plain font whose first tables are not among the known tags, without a
  // key in its name, is used as it is.
  EXPECT_EQ(Catch([&] { h->LoadFont(u"../Resources/forge.ttf", &font); }).hr, S_OK);
  EXPECT_EQ(head(StoredFont(document, u"/Documents/1/Resources/forge.ttf")), head(forge));
  struct SRow {
    const char16_t* uri;
    HRESULT hr;
  };
  const SRow refused[] = {
      {u"../Resources/named.odttf", E_FAIL},  // scrambled, but its name holds no key
      {u"../Resources/short.ttf", E_FAIL},
      {u"../Resources/empty.ttf", E_FAIL},
  };
  for (const SRow& row : refused) {
    CComPtr<IDataFont> none;
    EXPECT_EQ(Catch([&] { h->LoadFont(row.uri, &none); }).hr, row.hr) << ParserTest::Narrow(row.uri);
  }
}

TEST(PartLoading, ADictionaryContinuesThePagesFontNumbers) {
  SDocument document;
  const KorvTest::Bytes font = KorvTest::BuildFont(KorvTest::CompleteTables());
  document.provider->AddPart(u"/Documents/1/Resources/a.ttf", font, ResourceKind_Font);
  document.provider->AddPart(u"/Documents/1/Resources/b.ttf", font, ResourceKind_Font);
  SHandler page(document, Dictionary(""));
  CComPtr<IDataFont> face;
  ASSERT_EQ(Catch([&] { page->LoadFont(u"../Resources/a.ttf", &face); }).hr, S_OK);
  const std::int32_t afterPage = page->GetFontResourceCount();
  // A handler for a dictionary of this page starts where the page stands.
  CXPSSaxParser* nested = new CXPSSaxParser(*page.handler, CComBSTR(u"/Documents/1/Resources/"),
                                            CComBSTR(u"/Documents/1/Resources/d.dict"));
  CComPtr<IXPSSaxParser> holder;
  holder.Attach(nested);
  EXPECT_EQ(nested->GetFontResourceCount(), afterPage);
  ASSERT_EQ(Catch([&] { nested->LoadFont(u"b.ttf", &face); }).hr, S_OK);
  EXPECT_EQ(nested->GetFontResourceCount(), afterPage + 1);
}

TEST(PartLoading, BuiltInProfilesAndColours) {
  SDocument document;
  document.provider->AddPart(u"/Documents/1/Resources/p.icc", ProfileBytes(0), ResourceKind_IccProfile);
  document.provider->AddPart(u"/Documents/1/Resources/bad.icc", std::string(200, 'x'), ResourceKind_IccProfile);
  SHandler h(document, Dictionary(""));
  CComPtr<ILockStream> stream;
  BSTR key = nullptr;
  EXPECT_EQ(Catch([&] { h->GetBuiltInProfileStream(3, &stream, &key); }).hr, E_INVALIDARG);
  EXPECT_EQ(Catch([&] { h->GetBuiltInProfileStream(-1, &stream, &key); }).hr, E_INVALIDARG);
  for (int i = 0; i < 3; ++i) {
    CComPtr<ILockStream> profile;
    CComBSTR name;
    ASSERT_EQ(Catch([&] { h->GetBuiltInProfileStream(i, &profile, &name); }).hr, S_OK);
    EXPECT_TRUE(h->CanOpenProfile(name, profile, nullptr)) << i;
  }

  struct SRow {
    std::u16string value;
    HRESULT hr;
    std::u16string source;  // the colour's own profile
  };
  const SRow rows[] = {
      {u"#FF0000", S_OK, u"StdResICCsRGB"},
      {u"#80FF0000", S_OK, u"StdResICCsRGB"},
      {u"sc#1,0.5,0.25,0", S_OK, u"StdResICCscRGB"},
      {u"ContextColor ../Resources/p.icc 1,0.1,0.2,0.3", S_OK, u"/Documents/1/Resources/p.icc"},
      {u"ContextColor ../Resources/bad.icc 1,0.1,0.2,0.3", E_INVALIDARG, u""},
      {u"ContextColor ../Resources/none.icc 1,0.1", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), u""},
      {u"#GG0000", E_INVALIDARG, u""},
  };
  for (const SRow& row : rows) {
    CComPtr<IColorMatchedColor> color;
    EXPECT_EQ(Catch([&] { color = h->CreateColorFromText(ParserTest::View(row.value)); }).hr, row.hr)
        << ParserTest::Narrow(row.value);
    if (row.hr != S_OK) continue;
    BSTR* uris = nullptr;
    std::size_t count = 0;
    ASSERT_EQ(color->GetProfileUris(&uris, &count), S_OK);
    ASSERT_EQ(count, 1u) << ParserTest::Narrow(row.value);
    EXPECT_EQ(std::u16string(uris[0]), row.source) << ParserTest::Narrow(row.value);
  }
  // Each built-in profile was fetched once from the provider.
  EXPECT_EQ(document.provider->builtInCount, 3);
  EXPECT_EQ(Catch([&] { h->CanOpenProfile(u"", stream, nullptr); }).hr, E_INVALIDARG);
}

TEST(PartLoading, ImageProfiles) {
  SDocument document;
  SHandler h(document, Dictionary(""));
  struct SRow {
    SPixelFormat format;
    HRESULT hr;
    const char16_t* key;  // null: no profile
  };
  const SRow rows[] = {
      {Format(EColorModel::Gray, EChannelType::UInt8, 1), S_OK, u"StdResICCsRGB"},
      {Format(EColorModel::BGR, EChannelType::UInt16, 3), S_OK, u"StdResICCsRGB"},
      {Format(EColorModel::RGB, EChannelType::Float, 3), S_OK, u"StdResICCscRGB"},
      {Format(EColorModel::RGB, EChannelType::Fixed2_13, 3), S_OK, u"StdResICCscRGB"},
      {Format(EColorModel::CMYK, EChannelType::UInt8, 4), S_OK, u"StdResICCSWOPCMYK"},
      {Format(EColorModel::NChannel, EChannelType::UInt8, 3), S_OK, u"StdResICCsRGB"},
      {Format(EColorModel::NChannel, EChannelType::UInt8, 5, EAlphaMode::Straight), S_OK, u"StdResICCSWOPCMYK"},
      {Format(EColorModel::NChannel, EChannelType::UInt8, 2), S_OK, nullptr},
      {Format(EColorModel::NChannel, EChannelType::UInt8, 3, EAlphaMode::Premultiplied), S_OK, nullptr},
  };
  for (const SRow& row : rows) {
    CComPtr<IBitmap> bitmap;
    ASSERT_EQ(CreateBitmap(row.format, SBitmapSize{2, 2}, SResolution{96, 96}, &bitmap), S_OK)
        << static_cast<int>(row.format.ColorModel);
    CComPtr<ILockStream> stream;
    CComBSTR key;
    bool found = false;
    EXPECT_EQ(Catch([&] { found = h->GetDefaultImageProfile(bitmap, &stream, &key); }).hr, row.hr);
    if (row.hr != S_OK) continue;
    EXPECT_EQ(found, row.key != nullptr);
    if (row.key != nullptr) {
      EXPECT_EQ(std::u16string(key.View()), row.key);
    }
  }

  // Compatibility with the profiles' colour spaces.
  CComPtr<ILockStream> srgbStream;
  CComPtr<ILockStream> swopStream;
  CComBSTR srgbKey;
  CComBSTR swopKey;
  h->GetBuiltInProfileStream(0, &srgbStream, &srgbKey);
  h->GetBuiltInProfileStream(2, &swopStream, &swopKey);
  CComPtr<IColorProfile> srgb;
  CComPtr<IColorProfile> swop;
  ASSERT_TRUE(h->CanOpenProfile(srgbKey, srgbStream, &srgb));
  ASSERT_TRUE(h->CanOpenProfile(swopKey, swopStream, &swop));
  struct SCompat {
    SPixelFormat format;
    bool withRgb, withCmyk;
    HRESULT hr;
  };
  const SCompat compat[] = {
      {Format(EColorModel::RGB, EChannelType::UInt8, 3), true, false, S_OK},
      {Format(EColorModel::CMYK, EChannelType::UInt8, 4), false, true, S_OK},
      {Format(EColorModel::Gray, EChannelType::UInt8, 1), false, false, S_OK},
      {Format(EColorModel::NChannel, EChannelType::UInt8, 3), true, false, S_OK},
      {Format(EColorModel::NChannel, EChannelType::UInt8, 5, EAlphaMode::Straight), false, true, S_OK},
      {Format(EColorModel::NChannel, EChannelType::UInt8, 9), false, false, E_FAIL},
  };
  for (const SCompat& row : compat) {
    CComPtr<IBitmap> bitmap;
    ASSERT_EQ(CreateBitmap(row.format, SBitmapSize{2, 2}, SResolution{96, 96}, &bitmap), S_OK);
    bool rgb = false;
    bool cmyk = false;
    EXPECT_EQ(Catch([&] {
                rgb = h->IsProfileCompatible(bitmap, srgb);
                cmyk = h->IsProfileCompatible(bitmap, swop);
              }).hr,
              row.hr);
    if (row.hr != S_OK) continue;
    EXPECT_EQ(rgb, row.withRgb);
    EXPECT_EQ(cmyk, row.withCmyk);
  }

  // An embedded profile is kept under the image's key and ".icc".
  CComPtr<CProfiledImage> image;
  image.Attach(new CProfiledImage);
  for (int use = 0; use < 2; ++use) {
    CComPtr<ILockStream> stream;
    CComBSTR key;
    bool found = false;
    ASSERT_EQ(Catch([&] { found = h->GetEmbeddedImageProfile(u"/Documents/1/Resources/a.png", image, &stream, &key); })
                  .hr,
              S_OK);
    EXPECT_TRUE(found);
    EXPECT_EQ(std::u16string(key.View()), u"/Documents/1/Resources/a.png.icc");
  }
  EXPECT_EQ(image->requests, 1);
  image->hasProfile = 2;  // only exactly 1 counts
  CComPtr<ILockStream> none;
  CComBSTR noKey;
  EXPECT_FALSE(h->GetEmbeddedImageProfile(u"/x.png", image, &none, &noKey));
  EXPECT_FALSE(none);
}
