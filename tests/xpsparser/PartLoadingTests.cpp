// Part loading: part names, bytes read once per document, fonts with faces
// and obfuscation, the built-in profiles, colours from their three forms and
// the profiles of images.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../fonts/TestFontBuilder.h"
#include "IColorCache.h"
#include "IColorMatchingFactory.h"
#include "IDataBrushSolid.h"
#include "IDataFontContainer.h"
#include "IGraphicPath.h"
#include "IPageGraphics.h"
#include "IResourceCache.h"
#include "PageTestSupport.h"
#include "ParserTestSupport.h"
#include "atl/CComVariant.h"

using namespace Korv;
using namespace PageTest;
using ParserTest::Catch;

namespace {

// Copies a built-in profile's bytes, so tests can also store them as an ordinary part. If the
// lookup fails, the expectation reports it and the vector is empty.
std::vector<std::uint8_t> ProfileBytes(int index) {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  EXPECT_TRUE(GetBuiltInProfileBytes(index, &data, &size));
  return std::vector<std::uint8_t>(data, data + size);
}

// Both faces are built from the same tables, so tests tell them apart by object and not by
// content.
KorvTest::Bytes TwoFaceCollection() {
  return KorvTest::BuildCollection({KorvTest::CompleteTables(), KorvTest::CompleteTables()});
}

// The bytes the document keeps for a font part.
std::vector<std::uint8_t> StoredFont(SDocument& document, const char16_t* key) {
  // Goes from the shared resource cache to the font container stored under the key, then to that
  // container's part, and reads the part through its lock.
  CComVariant value;
  EXPECT_EQ(document.bag->GetSharedValue(u"ResourceCache", &value), S_OK);
  CComPtr<IResourceCache> cache;
  EXPECT_EQ(value.punkVal->QueryInterface(IID_IResourceCache, reinterpret_cast<void**>(&cache)), S_OK);
  CComPtr<IUnknown> stored;
  // A key that is not in the cache gives an empty result instead of a failure here, so the
  // caller's comparison has to catch it.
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
  // Copied before Unlock, because the locked pointer may be used only while the lock is held.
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
  // Hands back the raw field, which lets a test report a nonzero value other than 1.
  BOOL HasColorProfile() override { return hasProfile; }
  HRESULT GetColorProfile(ILockStream** out) override {
    // Counted before the stream is made, so the number is that of the calls, whether they succeed
    // or not.
    ++requests;
    CComPtr<IStream> bytes;
    const std::vector<std::uint8_t> profile = ProfileBytes(0);
    HRESULT hr = CreateMemoryStream(profile.data(), profile.size(), &bytes);
    if (FAILED(hr)) return hr;
    // The query gives the caller a reference of its own; the local one goes away on return.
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
  // Indexed by the numeric value of the channel type, so the entries must stay in the order of
  // EChannelType. There are seven, for values 0 to 6; a further type needs an entry here.
  static const std::uint64_t kBytes[] = {1, 2, 2, 4, 2, 4, 1};
  f.BytesPerChannel = kBytes[static_cast<int>(type)];
  return f;
}

// The fill colour of each Path under a page's root, in order.
std::vector<CComPtr<IColorMatchedColor>> PathColours(IPageGraphics* page) {
  std::vector<CComPtr<IColorMatchedColor>> out;
  CComPtr<IGraphicsTreeNavigator> navigator;
  CComPtr<IGraphic> root;
  CComPtr<IGraphicIterator> children;
  EXPECT_EQ(page->GetGraphicsTree(&navigator), S_OK);
  EXPECT_EQ(navigator->GetRoot(&root), S_OK);
  EXPECT_EQ(navigator->GetChildren(root, &children, EGraphicType::All), S_OK);
  // Fetches one child at a time and stops on a failure or when nothing was fetched, so an end
  // reported with a success code ends the loop too.
  for (;;) {
    CComPtr<IGraphic> child;
    ULONG fetched = 0;
    if (FAILED(children->Next(1, &child, &fetched)) || fetched == 0) break;
    CComPtr<IGraphicPath> path;
    // Every child must be a path with a solid fill. A page given to this helper may hold nothing
    // else under its root.
    EXPECT_EQ(child->QueryInterface(IID_IGraphicPath, reinterpret_cast<void**>(&path)), S_OK);
    CComPtr<IDataBrush> fill;
    EXPECT_EQ(path->GetFill(&fill), S_OK);
    CComPtr<IDataBrushSolid> solid;
    EXPECT_EQ(fill->QueryInterface(IID_IDataBrushSolid, reinterpret_cast<void**>(&solid)), S_OK);
    CComPtr<IColorMatchedColor> color;
    EXPECT_EQ(solid->GetColor(&color), S_OK);
    // Appended in tree order, which lets callers use the index of a fill as the index of its
    // colour.
    out.push_back(color);
  }
  return out;
}

// The first profile stream a colour holds.
CComPtr<IUnknown> FirstProfile(IColorMatchedColor* color) {
  // Callers compare the returned pointer to see whether two colours rest on the same stream
  // object, not merely on equal bytes.
  CComPtr<IEnumUnknown> profiles;
  EXPECT_EQ(color->EnumProfiles(&profiles), S_OK);
  CComPtr<IUnknown> first;
  ULONG fetched = 0;
  EXPECT_EQ(profiles->Next(1, &first, &fetched), S_OK);
  return first;
}

// Returns the cache the document itself uses. Clearing it through this pointer therefore changes
// what the document's later lookups find.
CComPtr<IResourceCache> ResourcesOf(SDocument& document) {
  CComVariant value;
  EXPECT_EQ(document.bag->GetSharedValue(u"ResourceCache", &value), S_OK);
  CComPtr<IResourceCache> cache;
  EXPECT_EQ(value.punkVal->QueryInterface(IID_IResourceCache, reinterpret_cast<void**>(&cache)), S_OK);
  return cache;
}

}  // namespace

TEST(PartLoading, NormalizesPartNames) {
  struct SRow {
    std::u16string name;
    std::u16string expected;
    // Rows that are expected to succeed can leave this out.
    HRESULT hr = S_OK;
  };
  // A ".." removes the segment before it: "/a/b/../c" loses "b" and becomes "/a/c". Backslashes
  // turn into slashes, but no leading slash is added, and a double slash stays. A final "." or
  // ".." is left as it stands. Climbing above the root, as "/a/../../b" does, is an error, while a
  // leading "../" is simply replaced by the root.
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
    // The call rewrites its argument in place, so it works on a copy and the row's own text
    // remains for the messages.
    std::u16string name = row.name;
    EXPECT_EQ(CXPSSaxParser::NormalizePartUri(name), row.hr) << ParserTest::Narrow(row.name);
    // After a failure the content of the name is not checked, so nothing may rely on it.
    if (row.hr == S_OK) {
      EXPECT_EQ(name, row.expected) << ParserTest::Narrow(row.name);
    }
  }
  EXPECT_EQ(CXPSSaxParser::CheckPartFolder(nullptr), S_OK);
  EXPECT_EQ(CXPSSaxParser::CheckPartFolder(u""), S_OK);
  // A folder that names something must end in a slash. Neither "/a" nor a file name passes, while
  // a null folder does.
  EXPECT_EQ(CXPSSaxParser::CheckPartFolder(u"/a/"), S_OK);
  EXPECT_EQ(CXPSSaxParser::CheckPartFolder(u"/a"), E_FAIL);
  EXPECT_EQ(CXPSSaxParser::CheckPartFolder(u"/a/b.png"), E_FAIL);
}

TEST(PartLoading, ReadsEachPartOncePerDocument) {
  SDocument document;
  document.provider->AddPart(u"/Documents/1/Resources/a.png", std::string("image bytes"), ResourceKind_Png);
  document.provider->AddPart(u"/Documents/1/Resources/bad.png", std::string("x"), ResourceKind_Png);
  // Without its final slash this is the form of folder that CheckPartFolder refuses with E_FAIL,
  // and loading the part below ends with the same code.
  document.provider->FindPart(u"/Documents/1/Resources/bad.png")->folder = u"/Documents/1/Resources";
  SHandler h(document, Dictionary(""));
  CComPtr<ILockStream> first;
  CComPtr<ILockStream> second;
  // Starts as true, so that the false expected after the first load must have been set by the
  // call.
  bool cached = true;
  EXPECT_EQ(Catch([&] { cached = h->LoadPartStream(u"../Resources/a.png", u"../Resources/a.png", &first); }).hr, S_OK);
  EXPECT_FALSE(cached);
  // The absolute name leads to the same part as the relative one above, so this load is served
  // from the cache and gives the very same stream. The differing second argument has no influence
  // on that.
  EXPECT_EQ(Catch([&] { cached = h->LoadPartStream(u"/Documents/1/Resources/a.png", u"x", &second); }).hr, S_OK);
  EXPECT_TRUE(cached);
  EXPECT_EQ(first.p, second.p);
  // Checked before the failing loads below, so that their attempts cannot disturb the count.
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
  // The count before the first load serves as the base, so the test does not depend on where
  // numbering starts.
  const std::int32_t start = h->GetFontResourceCount();
  struct SRow {
    const char16_t* uri;
    HRESULT hr;
    bool cached;
  };
  // The text after "#" picks the face; with nothing after it, or no "#" at all, it is face 0. The
  // cached flag speaks of the part, not the face: "#1" is already cached though its face is new.
  // Letters are refused, also after a digit. So is 4294967296, which is 2 to the 32nd and would
  // wrap to face 0 if cut to 32 bits.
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
  // The order of the rows matters: the first one opens the part, and the later ones expect to find
  // it cached.
  for (const SRow& row : rows) {
    CComPtr<IDataFont> font;
    bool cached = false;
    EXPECT_EQ(Catch([&] { cached = h->LoadFont(row.uri, &font); }).hr, row.hr) << ParserTest::Narrow(row.uri);
    if (row.hr == S_OK) {
      EXPECT_EQ(cached, row.cached) << ParserTest::Narrow(row.uri);
      faces.push_back(font);
    }
  }
  // One opening serves all eight rows, the refused ones included.
  EXPECT_EQ(document.provider->openCount, 1);
  // An ASSERT, since the lines below index the vector. The four entries are, in order, "#0", "#1",
  // "#" and no fragment.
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
  // For i = 0 the pair at offset 30, "ef", gives 0xEF; for i = 15 the pair at offset 0, "01",
  // gives 0x01.
  for (int i = 0; i < 16; ++i) key[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(30 - 2 * i, 2), nullptr, 16));
  KorvTest::Bytes scrambled = plain;
  // Only the first 32 bytes are scrambled, and the 16-byte key runs through them twice: byte 16 is
  // combined with key[0] again. Applying the same XOR a second time restores the plain bytes.
  for (int i = 0; i < 32; ++i) scrambled[static_cast<std::size_t>(i)] ^= key[i % 16];

  SDocument document;
  const std::u16string name = u"/Documents/1/Resources/" + guid + u".odttf";
  document.provider->AddPart(name, scrambled, ResourceKind_ObfuscatedFont);
  document.provider->AddPart(u"/Documents/1/Resources/plain.odttf", plain, ResourceKind_ObfuscatedFont);
  document.provider->AddPart(u"/Documents/1/Resources/named.odttf", scrambled, ResourceKind_ObfuscatedFont);
  // 31 bytes, one fewer than the head that scrambling covers.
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
    // The lower bound of the two sizes keeps this valid for the empty vector StoredFont returns
    // when a key is missing.
    return KorvTest::Bytes(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 32));
  };
  CComPtr<IDataFont> font;
  // The joined name is a temporary that lives until the end of the full expression, so its c_str()
  // stays valid for the whole call.
  EXPECT_EQ(Catch([&] { h->LoadFont((u"../Resources/" + guid + u".odttf").c_str(), &font); }).hr, S_OK);
  const KorvTest::Bytes restored = StoredFont(document, name.c_str());
  // The size is compared separately because the head covers just the first 32 bytes.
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
  // Each row gets a new pointer, so no font from the loads above can be taken for a result here.
  for (const SRow& row : refused) {
    CComPtr<IDataFont> none;
    EXPECT_EQ(Catch([&] { h->LoadFont(row.uri, &none); }).hr, row.hr) << ParserTest::Narrow(row.uri);
  }
}

TEST(PartLoading, ADictionaryContinuesThePagesFontNumbers) {
  SDocument document;
  const KorvTest::Bytes font = KorvTest::BuildFont(KorvTest::CompleteTables());
  // Both parts hold the same bytes. The count still rises for the second one, so numbers go by
  // part and not by content.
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
  // Attach takes over the reference from creation. The holder is declared after the page's
  // handler, so its reference to the nested handler is released first.
  holder.Attach(nested);
  EXPECT_EQ(nested->GetFontResourceCount(), afterPage);
  // The name is relative to the dictionary's own folder, given above as the base, and not to the
  // page's.
  ASSERT_EQ(Catch([&] { nested->LoadFont(u"b.ttf", &face); }).hr, S_OK);
  // The nested handler counts on from the page's value instead of starting again, so a font it
  // adds does not reuse a number the page has given out.
  EXPECT_EQ(nested->GetFontResourceCount(), afterPage + 1);
}

TEST(PartLoading, BuiltInProfilesAndColours) {
  SDocument document;
  document.provider->AddPart(u"/Documents/1/Resources/p.icc", ProfileBytes(0), ResourceKind_IccProfile);
  // A part that can be read but is no profile. It must fail differently from a missing part:
  // E_INVALIDARG here, file not found there.
  document.provider->AddPart(u"/Documents/1/Resources/bad.icc", std::string(200, 'x'), ResourceKind_IccProfile);
  SHandler h(document, Dictionary(""));
  CComPtr<ILockStream> stream;
  BSTR key = nullptr;
  // The valid indexes are 0 to 2; one past either end is refused.
  EXPECT_EQ(Catch([&] { h->GetBuiltInProfileStream(3, &stream, &key); }).hr, E_INVALIDARG);
  EXPECT_EQ(Catch([&] { h->GetBuiltInProfileStream(-1, &stream, &key); }).hr, E_INVALIDARG);
  for (int i = 0; i < 3; ++i) {
    CComPtr<ILockStream> profile;
    CComBSTR name;
    ASSERT_EQ(Catch([&] { h->GetBuiltInProfileStream(i, &profile, &name); }).hr, S_OK);
    // The null last argument asks just whether the profile opens, without taking the opened
    // object.
    EXPECT_TRUE(h->CanOpenProfile(name, profile, nullptr)) << i;
  }

  struct SRow {
    std::u16string value;
    HRESULT hr;
    std::u16string source;  // the colour's own profile
  };
  // The form of the text decides the profile. Hex digits, with or without alpha, use the sRGB one
  // and "sc#" the scRGB one. A ContextColor uses the part it names, listed under its full
  // normalized name and not as written.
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
    // When the call threw, no colour was assigned, so there is nothing to ask for its profiles.
    if (row.hr != S_OK) continue;
    BSTR* uris = nullptr;
    std::size_t count = 0;
    ASSERT_EQ(color->GetProfileUris(&uris, &count), S_OK);
    // An ASSERT, because the next line reads the first entry.
    ASSERT_EQ(count, 1u) << ParserTest::Narrow(row.value);
    EXPECT_EQ(std::u16string(uris[0]), row.source) << ParserTest::Narrow(row.value);
  }
  // Each built-in profile was fetched once from the provider.
  EXPECT_EQ(document.provider->builtInCount, 3);
  // Past the parse, each lookup asks the resource cache: emptied, it is given
  // a new stream, which the next colour holds.
  const CComPtr<IResourceCache> resources = ResourcesOf(document);
  CComPtr<ILockStream> dropped;
  CComBSTR droppedName;
  // Holding the old stream past the Clear keeps its address in use, so the new stream cannot land
  // there and the comparison of pointers below stays meaningful.
  ASSERT_EQ(Catch([&] { h->GetBuiltInProfileStream(0, &dropped, &droppedName); }).hr, S_OK);
  ASSERT_EQ(resources->Clear(), S_OK);
  CComPtr<IColorMatchedColor> later;
  ASSERT_EQ(Catch([&] { later = h->CreateColorFromText(ParserTest::View(u"#FF0000")); }).hr, S_OK);
  // Three fetches before the Clear and one after it: only the sRGB profile was needed again.
  EXPECT_EQ(document.provider->builtInCount, 4);
  CComPtr<IUnknown> stored;
  ASSERT_EQ(resources->Get(u"StdResICCsRGB", &stored), S_OK);
  EXPECT_NE(stored.p, static_cast<IUnknown*>(dropped.p));
  // The new colour holds the stream that is now in the cache, not one remembered from before it
  // was emptied.
  EXPECT_EQ(FirstProfile(later).p, stored.p);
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
  // Integer gray and RGB take sRGB, float and fixed-point RGB take scRGB, and CMYK takes the SWOP
  // profile. For NChannel the channels without alpha are counted: 3 give sRGB, and 5 with alpha
  // leave 4 and give SWOP. Three with premultiplied alpha leave 2, which has no default, like
  // plain 2.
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
    // The size and resolution are arbitrary and no pixels are written; the rows differ in format
    // alone.
    ASSERT_EQ(CreateBitmap(row.format, SBitmapSize{2, 2}, SResolution{96, 96}, &bitmap), S_OK)
        << static_cast<int>(row.format.ColorModel);
    CComPtr<ILockStream> stream;
    CComBSTR key;
    bool found = false;
    EXPECT_EQ(Catch([&] { found = h->GetDefaultImageProfile(bitmap, &stream, &key); }).hr, row.hr);
    if (row.hr != S_OK) continue;
    // Having no default profile is an ordinary answer, given as false without an exception.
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
  // Index 0 is the sRGB profile and index 2 the CMYK one. Both are opened here once and reused for
  // every row below.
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
  // Gray fits neither profile, although its default above is the sRGB one. NChannel again goes by
  // its channels without alpha: 3 match RGB, and 5 with alpha leave 4 and match CMYK. Nine
  // channels raise an error instead of answering false.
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
    // Both questions share one Catch, so if the first throws, the second is not asked.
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
  // The first round takes the profile from the image and the second finds it already stored. That
  // is why the image must have been asked just once by the end.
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

// A colour written on an earlier page of the document is found by its text
// only where building it again would give that very colour: the same text in
// another profile, channel type or page base, and every colour after the
// document's profile streams were dropped, is a colour of its own. Texts that
// differ but give equal values share one colour on every page, colours met
// again count their formats as the first did, and a refused value fails as
// it does in a document that never saw a colour.
TEST(PartLoading, ColoursMetAgainInTheDocumentAreTheColoursTheirTextsBuild) {
  // One document serves all the pages below, so each page sees the caches its predecessors left.
  // The order of the pages is therefore part of the test.
  SDocument document;
  document.provider->AddPart(u"/Documents/1/Resources/p.icc", ProfileBytes(0), ResourceKind_IccProfile);
  // The same bytes under another name. Equal content must not make the two parts count as one
  // profile.
  document.provider->AddPart(u"/Documents/2/Resources/p.icc", ProfileBytes(0), ResourceKind_IccProfile);
  struct SFill {
    const char* text;
    std::size_t same;  // the first fill of the page equal to this one
  };
  // Letter case, an omitted alpha of 1 and extra zeros do not change a value, so such texts point
  // to one index. "#FF102030" and "#102030" are both 0, and "sc#0.5,0.25,0.125" is 3. The last two
  // write their colour inside a brush element and must share it with the attribute form.
  const SFill fills[] = {
      {"#FF102030", 0},
      {"#102030", 0},
      {"#ff102030", 0},
      {"sc#1,0.5,0.25,0.125", 3},
      {"sc#1.0,0.50,0.25,0.1250", 3},
      {"sc#0.5,0.25,0.125", 3},
      {"#FF804020", 6},
      {"ContextColor /Documents/1/Resources/p.icc 1,0.5,0.25,0.125", 7},
      {"ContextColor ../Resources/p.icc 1,0.5,0.25,0.125", 7},  // 8: 7 under /Documents/1/Pages/ only
      {"#FF000000", 9},
      {"<SolidColorBrush Color=\"sc#1,0.5,0.25,0.125\"/>", 3},
      {"<SolidColorBrush Color=\"#FF000000\"/>", 9},
  };
  const std::size_t n = std::size(fills);
  std::string body;
  for (const SFill& fill : fills) {
    // Markup goes into a Path.Fill element and plain text into the Fill attribute. Either way
    // there is one path per fill, so indexes match throughout.
    if (fill.text[0] == '<') {
      body += std::string("<Path Data=\"M 0,0 L 1,1\"><Path.Fill>") + fill.text + "</Path.Fill></Path>";
    } else {
      body += std::string("<Path Data=\"M 0,0 L 1,1\" Fill=\"") + fill.text + "\"/>";
    }
  }
  const char16_t* const first = u"/Documents/1/Pages/";
  const char16_t* const second = u"/Documents/2/Pages/";
  const auto parse = [&](const char16_t* base, SParseStatistics* statistics = nullptr) {
    CComPtr<IPageGraphics> page;
    EXPECT_EQ(document.ParsePage(Page(body), &page, base), S_OK) << document.description;
    // A page that failed to parse gives n null colours, and the resize below trims or pads a wrong
    // count to n. Indexing by fill stays within bounds in both cases.
    if (!page) return std::vector<CComPtr<IColorMatchedColor>>(n);
    if (statistics != nullptr) { EXPECT_EQ(page->GetStatistics(statistics), S_OK); }
    std::vector<CComPtr<IColorMatchedColor>> colours = PathColours(page);
    EXPECT_EQ(colours.size(), n);
    colours.resize(n);
    return colours;
  };
  // Within a page, fills share a colour exactly where their values are equal.
  const auto samePage = [&](const std::vector<CComPtr<IColorMatchedColor>>& colours, bool secondBase,
                            const char* page) {
    // Compares every pair, so it catches colours that should be shared but are not as well as
    // colours shared wrongly.
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) {
        std::size_t a = fills[i].same;
        std::size_t b = fills[j].same;
        // Under the second base "../Resources/p.icc" names the part of document folder 2. Fill 8
        // then leaves the group of fill 7 and stands alone.
        if (secondBase && i == 8) a = 8;
        if (secondBase && j == 8) b = 8;
        EXPECT_EQ(colours[i].p == colours[j].p, a == b) << page << " " << i << " " << j;
      }
    }
  };
  // The colour's own profile is the stream the document now holds for it.
  const CComPtr<IResourceCache> resources = ResourcesOf(document);
  const auto profilesAsStored = [&](const std::vector<CComPtr<IColorMatchedColor>>& colours, bool secondBase,
                                    const char* page) {
    const char16_t* const keys[] = {u"StdResICCsRGB", u"StdResICCscRGB", u"/Documents/1/Resources/p.icc",
                                    u"/Documents/2/Resources/p.icc"};
    // One entry per fill, an index into keys. A change to the fills has to be repeated here; fill
    // 8 is the one whose entry depends on the base.
    const int keyOf[] = {0, 0, 0, 1, 1, 1, 0, 2, secondBase ? 3 : 2, 0, 1, 0};
    for (std::size_t i = 0; i < n; ++i) {
      CComPtr<IUnknown> stored;
      ASSERT_EQ(resources->Get(keys[keyOf[i]], &stored), S_OK) << page << " " << i;
      CComPtr<IUnknown> stream;
      // Both sides are queried for the same interface before the pointers are compared, since two
      // interfaces of one object may have different addresses.
      ASSERT_EQ(stored->QueryInterface(IID_ILockStream, reinterpret_cast<void**>(&stream)), S_OK);
      CComPtr<IUnknown> own;
      ASSERT_EQ(FirstProfile(colours[i])->QueryInterface(IID_ILockStream, reinterpret_cast<void**>(&own)), S_OK);
      EXPECT_EQ(own.p, stream.p) << page << " " << i;
    }
  };

  SParseStatistics firstCounts;
  SParseStatistics againCounts;
  // The colours of each page are kept until the test ends. An old colour's address therefore
  // cannot be given to a new one, which the later checks for different pointers rely on.
  const auto pageA = parse(first, &firstCounts);
  samePage(pageA, false, "A");
  profilesAsStored(pageA, false, "A");
  // The same page again: every colour is the first page's, counted alike.
  const auto pageB = parse(first, &againCounts);
  for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(pageB[i].p, pageA[i].p) << "B " << i;
  // A colour found again must raise the same counters as one that was built, or the statistics
  // would depend on the pages parsed before.
  for (int c = 0; c < kParseCounterCount; ++c) EXPECT_EQ(againCounts.Counters[c], firstCounts.Counters[c]) << c;
  // Under another base the relative profile names another part.
  const auto pageC = parse(second);
  samePage(pageC, true, "C");
  profilesAsStored(pageC, true, "C");
  // Every colour is shared across the two bases except fill 8, whose text is the same but now
  // means another part.
  for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(pageC[i].p == pageA[i].p, i != 8) << "C " << i;
  // A new colour-matching factory opens the profiles again, from the same
  // streams: the colours stay.
  CComPtr<IColorMatchingFactory> factory;
  ASSERT_EQ(CreateColorMatchingFactory(&factory), S_OK);
  CComVariant factoryValue(static_cast<IUnknown*>(factory.p));
  // Replaces the factory in the document's property bag while the resource cache, and with it the
  // profile streams, stays as it was.
  ASSERT_EQ(document.bag->SetProperty(u"ColorMatchingFactory", &factoryValue), S_OK);
  const auto pageD = parse(first);
  for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(pageD[i].p, pageA[i].p) << "D " << i;
  // With the profile streams dropped, every colour is built on new streams,
  // whatever the texts met before.
  ASSERT_EQ(resources->Clear(), S_OK);
  const auto pageE = parse(first);
  samePage(pageE, false, "E");
  profilesAsStored(pageE, false, "E");
  for (std::size_t i = 0; i < n; ++i) EXPECT_NE(pageE[i].p, pageA[i].p) << "E " << i;
  // And with every cache emptied, every colour is new again.
  ASSERT_EQ(document.parser->ClearCaches(), S_OK);
  // Parsed under the second base, so fill 8 stands alone again, while the comparison with page E
  // still expects all to be new.
  const auto pageF = parse(second);
  samePage(pageF, true, "F");
  profilesAsStored(pageF, true, "F");
  for (std::size_t i = 0; i < n; ++i) EXPECT_NE(pageF[i].p, pageE[i].p) << "F " << i;

  // Refused values, after a page of the colours above, fail as in a new
  // document: the same code and the same description.
  struct SBad {
    const char* text;
    bool refused;  // known to fail; the rest must only agree
  };
  // Most rows are a small change to a text used above: a wrong digit, one digit more or fewer, a
  // stray space, a missing or extra number. A lookup by text that is too generous would accept
  // them.
  const SBad bad[] = {
      {"#FF10203G", true},
      {"#GG102030", true},
      {"#FF10203", false},
      {"#FF1020300", false},
      {"#FF102030 ", false},
      {" #FF102030", false},
      {"sc#1,0.5", false},
      {"sc#1,0.5,0.25,0.125,1", false},
      {"sc#1,0.5,0.25,0.125x", false},
      {"sc#", true},
      {"ContextColor ../Resources/none.icc 1,0.5,0.25,0.125", true},
      {"ContextColor ../Resources/p.icc 1,0.5,0.25", false},
  };
  for (const SBad& row : bad) {
    // Two valid fills come first, so even the new document has met the nearest good texts by the
    // time it reaches the bad one.
    const std::string page = Page("<Path Data=\"M 0,0 L 1,1\" Fill=\"#FF102030\"/>"
                                  "<Path Data=\"M 0,0 L 1,1\" Fill=\"sc#1,0.5,0.25,0.125\"/>"
                                  "<Path Data=\"M 0,0 L 1,1\" Fill=\"" +
                                  std::string(row.text) + "\"/>");
    // A new document for each row gives the reference answer, untouched by earlier rows. It holds
    // p.icc but, like the long-lived one, no none.icc.
    SDocument fresh;
    fresh.provider->AddPart(u"/Documents/1/Resources/p.icc", ProfileBytes(0), ResourceKind_IccProfile);
    const HRESULT expected = fresh.ParsePage(page);
    if (row.refused) { EXPECT_TRUE(FAILED(expected)) << row.text; }
    EXPECT_EQ(document.ParsePage(page), expected) << row.text;
    // Each document's description is read right after its own parse of this page, before another
    // row can replace it.
    EXPECT_EQ(document.description, fresh.description) << row.text;
  }
}
