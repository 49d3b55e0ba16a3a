// A frame's metadata as a flat list of id/value items: real files through the
// imaging layer, and reader trees of our own making swapped in at the frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CUnknownImplT.h"
#include "IBitmapContainer.h"
#include "IMetadataItem.h"
#include "ImagingTestSupport.h"
#include "TestImages.h"
#include "com/ComClasses.h"

using namespace Korv;
using TestImages::Bytes;

namespace {

// ---- the list as text ----

std::string Text(const PROPVARIANT& v) {
  char buffer[64] = "?";
  switch (v.vt) {
    case VT_UI1: std::snprintf(buffer, sizeof buffer, "%u", v.bVal); break;
    case VT_UI2: std::snprintf(buffer, sizeof buffer, "%u", v.uiVal); break;
    case VT_UI4: std::snprintf(buffer, sizeof buffer, "%u", v.ulVal); break;
    // A null string pointer prints as an empty value, because building a std::string from null is
    // undefined.
    case VT_LPSTR: return v.pszVal != nullptr ? v.pszVal : "";
    // Types without a case of their own print as their type number, so a VT_BLOB value (65)
    // becomes "vt65" and can still be compared as text.
    default: std::snprintf(buffer, sizeof buffer, "vt%u", v.vt); break;
  }
  return buffer;
}

// Holds what one listing returned and owns one reference to each item in `held`, given back on
// destruction. It is filled through a pointer, since a copy would release the same references a
// second time. `hr` starts at E_FAIL so that a listing that did not take place cannot pass for a
// success.
struct SListed {
  HRESULT hr = E_FAIL;
  bool nullOut = false;
  std::vector<std::string> items;  // "id=value"
  std::vector<IMetadataItem*> held;
  ~SListed() {
    for (IMetadataItem* i : held) i->Release();
  }
};

// Drains the container's metadata enumerator one item at a time into `out`, in the order
// delivered. Each item is kept twice: as "id=value" text for comparison, and as a live interface
// for tests that question it later.
void List(IBitmapContainer* container, SListed* out) {
  // The pointer starts at a non-null marker, so `nullOut` tells a null that was written from a
  // pointer left alone. The marker is no real object, hence the test for S_OK before the
  // enumerator is used.
  IEnumUnknown* enumerator = reinterpret_cast<IEnumUnknown*>(0x1);
  out->hr = container->GetMetadata(&enumerator);
  out->nullOut = enumerator == nullptr;
  if (out->hr != S_OK || enumerator == nullptr) return;
  IUnknown* item = nullptr;
  ULONG fetched = 0;
  while (enumerator->Next(1, &item, &fetched) == S_OK && fetched == 1) {
    IMetadataItem* metadata = nullptr;
    EXPECT_EQ(item->QueryInterface(IID_IMetadataItem, reinterpret_cast<void**>(&metadata)), S_OK);
    // QueryInterface took its own reference for `metadata`, so the one that Next handed over can
    // go now.
    item->Release();
    PROPVARIANT id, value;
    PropVariantInit(&id);
    PropVariantInit(&value);
    EXPECT_EQ(metadata->GetId(&id), S_OK);
    EXPECT_EQ(metadata->GetValue(&value), S_OK);
    out->items.push_back(Text(id) + "=" + Text(value));
    // The text is a copy, so the variants can free their strings or blobs here, before the next
    // round initialises new ones.
    PropVariantClear(&id);
    PropVariantClear(&value);
    // The reference from QueryInterface passes to `out`, which is why there is no Release in this
    // loop for `metadata`.
    out->held.push_back(metadata);
  }
  enumerator->Release();
}

// Opens a decoder over bytes in memory and owns the container for the length of a scope. A failed
// opening leaves `container` null, so tests check `hr` before they use it and the destructor skips
// the release.
struct SOpened {
  explicit SOpened(const Bytes& bytes) {
    IStream* stream = ImagingTest::MakeStream(bytes);
    hr = CreateBitmapDecoder(stream, &container);
    // From here on the stream lives only through references that the container took for itself.
    stream->Release();
  }
  ~SOpened() {
    if (container != nullptr) container->Release();
  }
  HRESULT hr = E_FAIL;
  IBitmapContainer* container = nullptr;
};

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// One gray pixel, a few typed values and an EXIF pointer in the middle.
Bytes TiffWithExif() {
  using TestImages::U16;
  using TestImages::U32;
  // Tag 273 (strip offset) is 8 and tag 279 (strip length) is 1. The TIFF header takes the first 8
  // bytes, so the prefix byte 77 lies right behind it and serves as the one gray pixel.
  TestImages::IfdBuilder b;
  b.SetPrefix({77});
  const int main = b.Begin(), exif = b.Begin();
  b.Add(main, 256, 3, 1, U16({1}));
  b.Add(main, 257, 3, 1, U16({1}));
  b.Add(main, 258, 3, 1, U16({8}));
  b.Add(main, 262, 3, 1, U16({1}));
  b.Add(main, 273, 4, 1, U32({8}));
  // 0x8769 is 34665 and would come last in ascending tag order. Added here it sits between 273 and
  // 278, which puts the nested values in the middle of the flat list. RealFiles relies on this
  // order.
  b.AddPointer(main, 0x8769, exif);
  b.Add(main, 278, 4, 1, U32({1}));
  b.Add(main, 279, 4, 1, U32({1}));
  b.Add(exif, 0xA002, 3, 1, U16({640}));
  b.Add(exif, 0xA003, 3, 1, U16({480}));
  // Type 2 is TIFF's ASCII, whose count includes the terminating zero: three characters and the
  // zero make 4.
  b.Add(exif, 0x9000, 2, 4, TestImages::Str("023"));
  return b.Build();
}

TEST(MetadataList, RealFiles) {
  {
    SCOPED_TRACE("BMP");
    // The file is put together by hand: 2 signature bytes, 24 + 4 + 24 header bytes and 4 pixel
    // bytes. That gives the pixel offset of 54 and the file size of 58 that the header states. The
    // three colour bytes need one byte of padding, as BMP rows are multiples of 4 bytes.
    Bytes bmp = {'B', 'M'};
    // 1x1 24-bit bottom-up file.
    const Bytes header = TestImages::U32({58, 0, 54, 40, 1, 1});
    bmp.insert(bmp.end(), header.begin(), header.end());
    const Bytes rest = Concat({TestImages::U16({1, 24}), TestImages::U32({0, 4, 2835, 2835, 0, 0}), {1, 2, 3, 0}});
    bmp.insert(bmp.end(), rest.begin(), rest.end());
    SOpened opened(bmp);
    ASSERT_EQ(opened.hr, S_OK);
    SListed listed;
    List(opened.container, &listed);
    // A frame without metadata is no error: the answer is S_FALSE, and the enumerator is set to
    // null rather than to an empty one.
    EXPECT_EQ(listed.hr, S_FALSE);
    EXPECT_TRUE(listed.nullOut);
  }
  {
    SCOPED_TRACE("TIFF with EXIF");
    SOpened opened(TiffWithExif());
    ASSERT_EQ(opened.hr, S_OK);
    SListed listed;
    List(opened.container, &listed);
    ASSERT_EQ(listed.hr, S_OK);
    // Seven values of the main directory and three of the EXIF directory make ten. The EXIF values
    // stand where the pointer tag stood, and the pointer itself (34665) is not listed.
    const std::vector<std::string> expected = {"256=1",      "257=1",      "258=8",       "262=1",
                                               "273=8",      "40962=640",  "40963=480",   "36864=vt65",
                                               "278=1",      "279=1"};
    // Strings come through as whatever type the reader gives; compare the ids and numbers.
    ASSERT_EQ(listed.items.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const std::string& got = listed.items[i];
      // An expected "vt" marks a value whose type is left open. Only the first six characters,
      // "36864=", are compared there, so the id is still checked.
      if (expected[i].find("vt") != std::string::npos) {
        EXPECT_EQ(got.substr(0, 6), "36864=");
      } else {
        EXPECT_EQ(got, expected[i]);
      }
    }
  }
  {
    SCOPED_TRACE("JPEG with APP0 and APP1");
    TestImages::IfdBuilder b;
    const int main = b.Begin();
    b.Add(main, 271, 2, 5, TestImages::Str("Korv"));
    TestImages::JpegOptions o;
    o.Components = 1;
    o.DensityUnit = 1, o.XDensity = 72, o.YDensity = 96;
    // An Exif APP1 segment is the six bytes "Exif", 0, 0 followed by a complete TIFF structure,
    // which is what the builder returns.
    o.Markers.push_back({JPEG_APP0 + 1, Concat({{'E', 'x', 'i', 'f', 0, 0}, b.Build()})});
    SOpened opened(TestImages::Jpeg(8, 8, o, Bytes(64, 1)));
    ASSERT_EQ(opened.hr, S_OK);
    SListed listed;
    List(opened.container, &listed);
    ASSERT_EQ(listed.hr, S_OK);
    // Ids 1 to 3 are the density unit and the two densities set above. Tag 271 from the APP1
    // segment is absent: with two metadata blocks in the file, the list covers the APP0 block
    // alone.
    EXPECT_EQ(listed.items, (std::vector<std::string>{"0=257", "1=1", "2=72", "3=96"}));
  }
}

// Items must carry their own copies of id and value, since a caller may keep them longer than the
// container they came from.
TEST(MetadataList, ItemsAreSnapshots) {
  SListed listed;
  {
    // The inner scope destroys the container before the items are questioned, while `listed`
    // outlives it and keeps their references.
    SOpened opened(TiffWithExif());
    ASSERT_EQ(opened.hr, S_OK);
    List(opened.container, &listed);
  }
  // The container and enumerator are gone; the items still answer.
  ASSERT_FALSE(listed.held.empty());
  // Borrowed from `listed`, which releases it at the end of the test, so there is no Release here.
  IMetadataItem* item = listed.held[0];
  PROPVARIANT first, second;
  PropVariantInit(&first);
  PropVariantInit(&second);
  ASSERT_EQ(item->GetValue(&first), S_OK);
  EXPECT_EQ(Text(first), "1");
  PropVariantClear(&first);
  // The value is read again after the first result was cleared: clearing a caller's variant must
  // not disturb what the item stores.
  ASSERT_EQ(item->GetValue(&second), S_OK);
  EXPECT_EQ(Text(second), "1");
  PropVariantClear(&second);
  ASSERT_EQ(item->GetId(&first), S_OK);
  EXPECT_EQ(Text(first), "256");
  PropVariantClear(&first);
  EXPECT_EQ(item->GetId(nullptr), E_POINTER);
  EXPECT_EQ(item->GetValue(nullptr), E_POINTER);
  IUnknown* unknown = nullptr;
  EXPECT_EQ(item->QueryInterface(IID_IStream, reinterpret_cast<void**>(&unknown)), E_NOINTERFACE);
  EXPECT_EQ(unknown, nullptr);
}

// The metadata follows the frame last fetched. The frames measure 2 x 1 and 3 x 2, so the first
// two items show which one was listed.
TEST(MetadataList, SecondFrame) {
  TestImages::TiffFrame a, b;
  a.Width = 2, a.Height = 1, a.Data = Bytes(2, 1);
  b.Width = 3, b.Height = 2, b.Data = Bytes(6, 2);
  SOpened opened(TestImages::Tiff({a, b}));
  ASSERT_EQ(opened.hr, S_OK);
  IBitmap* bitmap = nullptr;
  ASSERT_EQ(opened.container->GetFrame(1, &bitmap), S_OK);
  // Fetching the frame was needed just to make it current; its bitmap plays no part in the
  // listing.
  bitmap->Release();
  SListed listed;
  List(opened.container, &listed);
  ASSERT_EQ(listed.hr, S_OK);
  ASSERT_GE(listed.items.size(), 2u);
  EXPECT_EQ(listed.items[0], "256=3");
  EXPECT_EQ(listed.items[1], "257=2");
  EXPECT_EQ(opened.container->GetMetadata(nullptr), E_POINTER);
}

// ---- reader trees of our own, swapped in for the frame's block reader ----

struct SFakeItem {
  // The kinds after Leaf all arrive as VT_UNKNOWN: a real nested reader, an object that is not a
  // reader, and a null pointer.
  enum Kind { Leaf, Nested, NotAReader, NullUnknown } kind = Leaf;
  UINT id = 0;
  UINT value = 0;
  // Not owned. It may point back to the tree that holds this item, which is how the self-nesting
  // case is built.
  struct SFakeTree* nested = nullptr;
};

// Script for one fake reader. `count` is independent of the number of items, so a tree can claim
// more or fewer than it delivers. The tests fill the fields by position, so a change in their
// order changes the meaning of the tables below.
struct SFakeTree {
  std::vector<SFakeItem> items;
  UINT count = 0;            // what GetCount says
  int failAt = -1;           // Next fails at this item...
  HRESULT failure = E_FAIL;  // ...with this
  // When false, the failure comes once and the item at `failAt` is skipped; when true, the
  // position stays put and each further call fails too.
  bool repeatFailure = false;
};

class CFakeReader;

// Plays back a tree that it does not own, so the tree must outlive it. The position belongs to the
// enumerator, not the tree, which lets a self-nesting tree be walked at several depths at once.
class CFakeEnum : public CUnknownImplT<IWICEnumMetadataItem, IID_IWICEnumMetadataItem> {
 public:
  explicit CFakeEnum(SFakeTree* tree) : m_tree(tree) {}
  HRESULT Next(ULONG, PROPVARIANT* schema, PROPVARIANT* id, PROPVARIANT* value, ULONG* fetched) override;
  HRESULT Skip(ULONG) override { return E_NOTIMPL; }
  HRESULT Reset() override { return E_NOTIMPL; }
  HRESULT Clone(IWICEnumMetadataItem**) override { return E_NOTIMPL; }

 private:
  SFakeTree* m_tree;
  std::size_t m_position = 0;
  int m_failures = 0;
};

class CFakeReader : public CUnknownImplT<IWICMetadataReader, IID_IWICMetadataReader> {
 public:
  explicit CFakeReader(SFakeTree* tree) : m_tree(tree) {}
  HRESULT GetMetadataFormat(GUID* f) override {
    *f = GUID_MetadataFormatUnknown;
    return S_OK;
  }
  // Reports the scripted count, which need not match what the enumerator delivers.
  HRESULT GetCount(UINT* count) override {
    *count = m_tree->count;
    return S_OK;
  }
  // Both direct lookups refuse, so a listing can get its values only through the enumerator.
  HRESULT GetValueByIndex(UINT, PROPVARIANT*, PROPVARIANT*, PROPVARIANT*) override { return E_NOTIMPL; }
  HRESULT GetValue(const PROPVARIANT*, const PROPVARIANT*, PROPVARIANT*) override { return E_NOTIMPL; }
  HRESULT GetEnumerator(IWICEnumMetadataItem** e) override {
    *e = new CFakeEnum(m_tree);
    return S_OK;
  }

 private:
  SFakeTree* m_tree;
};

// Delivers one item per call, however many were asked for. With items 1 and 2 and a single failure
// at 1, the calls give item 1, the failure, then S_FALSE.
HRESULT CFakeEnum::Next(ULONG, PROPVARIANT*, PROPVARIANT* id, PROPVARIANT* value, ULONG* fetched) {
  // The scripted failure is tested before the end of the list, so `failAt` may also equal the
  // number of items. Its sign is tested before the cast, which would turn -1 into a huge position.
  if (m_tree->failAt >= 0 && m_position == static_cast<std::size_t>(m_tree->failAt) &&
      (m_tree->repeatFailure || m_failures == 0)) {
    ++m_failures;
    if (!m_tree->repeatFailure) ++m_position;
    return m_tree->failure;
  }
  if (m_position >= m_tree->items.size()) {
    *fetched = 0;
    return S_FALSE;
  }
  const SFakeItem& item = m_tree->items[m_position++];
  id->vt = VT_UI4;
  id->ulVal = item.id;
  switch (item.kind) {
    case SFakeItem::Leaf:
      value->vt = VT_UI4;
      value->ulVal = item.value;
      break;
    case SFakeItem::Nested:
      value->vt = VT_UNKNOWN;
      // The new reader's first reference goes into the variant, and clearing the variant releases
      // it.
      value->punkVal = new CFakeReader(item.nested);
      break;
    // A stream is a valid COM object but no metadata reader, so asking it for that interface has
    // to fail.
    case SFakeItem::NotAReader: {
      ILockStream* stream = nullptr;
      CreateLockStream(0, &stream);
      value->vt = VT_UNKNOWN;
      value->punkVal = stream;
      break;
    }
    case SFakeItem::NullUnknown:
      value->vt = VT_UNKNOWN;
      value->punkVal = nullptr;
      break;
  }
  *fetched = 1;
  return S_OK;
}

// The imaging layer creates the block reader itself and offers no way to pass a tree along, hence
// a global. ListTree sets it for one listing at a time.
SFakeTree* g_tree = nullptr;

// Presents a single metadata block, whatever index is asked for, and builds its reader over the
// tree that is current at that moment.
class CFakeBlocks : public CUnknownImplT<IWICMetadataBlockReader, IID_IWICMetadataBlockReader> {
 public:
  HRESULT GetContainerFormat(GUID* f) override {
    *f = GUID_ContainerFormatPng;
    return S_OK;
  }
  HRESULT GetCount(UINT* count) override {
    *count = 1;
    return S_OK;
  }
  HRESULT GetReaderByIndex(UINT, IWICMetadataReader** reader) override {
    *reader = new CFakeReader(g_tree);
    return S_OK;
  }
  HRESULT GetEnumerator(IEnumUnknown**) override { return E_NOTIMPL; }
};

// Wraps a real frame and passes everything about its pixels through. It takes over the caller's
// reference to the inner frame, so there is no AddRef in the constructor to match the Release in
// the destructor.
class CFrame : public CUnknownImplT<IWICBitmapFrameDecode, IID_IWICBitmapFrameDecode, IID_IWICBitmapSource> {
 public:
  explicit CFrame(IWICBitmapFrameDecode* inner) : m(inner) {}
  ~CFrame() override { m->Release(); }
  HRESULT QueryInterface(REFIID riid, void** object) override {
    // The one request answered differently: whoever asks the frame for its metadata blocks gets a
    // fresh fake with its own reference count. Other interfaces, and a null output, go to the base
    // class.
    if (object != nullptr && IsEqualIID(riid, IID_IWICMetadataBlockReader)) {
      *object = static_cast<IWICMetadataBlockReader*>(new CFakeBlocks());
      return S_OK;
    }
    return CUnknownImplT::QueryInterface(riid, object);
  }
  HRESULT GetSize(UINT* w, UINT* h) override { return m->GetSize(w, h); }
  HRESULT GetPixelFormat(WICPixelFormatGUID* f) override { return m->GetPixelFormat(f); }
  HRESULT GetResolution(double* x, double* y) override { return m->GetResolution(x, y); }
  HRESULT CopyPalette(IWICPalette* p) override { return m->CopyPalette(p); }
  HRESULT CopyPixels(const WICRect* r, UINT s, UINT n, BYTE* b) override { return m->CopyPixels(r, s, n, b); }
  HRESULT GetColorContexts(UINT c, IWICColorContext** x, UINT* a) override { return m->GetColorContexts(c, x, a); }

 private:
  IWICBitmapFrameDecode* m;
};

class CDecoder : public CUnknownImplT<IWICBitmapDecoder, IID_IWICBitmapDecoder> {
 public:
  explicit CDecoder(IWICBitmapDecoder* inner) : m(inner) {}
  ~CDecoder() override { m->Release(); }
  HRESULT GetContainerFormat(GUID* f) override { return m->GetContainerFormat(f); }
  HRESULT GetFrameCount(UINT* c) override { return m->GetFrameCount(c); }
  // A failure of the real decoder is passed on unwrapped with `frame` unwritten; CFrame needs a
  // real inner frame for its calls and its destructor.
  HRESULT GetFrame(UINT i, IWICBitmapFrameDecode** frame) override {
    IWICBitmapFrameDecode* inner = nullptr;
    const HRESULT hr = m->GetFrame(i, &inner);
    if (FAILED(hr)) return hr;
    *frame = new CFrame(inner);
    return hr;
  }

 private:
  IWICBitmapDecoder* m;
};

// Head of the chain of wrappers: the factory wraps the decoder, the decoder wraps its frames, and
// the frame swaps its block reader. The remaining factory calls go straight through.
class CFactory : public CUnknownImplT<IWICImagingFactory, IID_IWICImagingFactory> {
 public:
  explicit CFactory(IWICImagingFactory* inner) : m(inner) {}
  ~CFactory() override { m->Release(); }
  HRESULT CreateDecoderFromStream(IStream* s, const GUID* v, WICDecodeOptions o, IWICBitmapDecoder** d) override {
    IWICBitmapDecoder* inner = nullptr;
    const HRESULT hr = m->CreateDecoderFromStream(s, v, o, &inner);
    if (FAILED(hr)) return hr;
    *d = new CDecoder(inner);
    return hr;
  }
  HRESULT CreateEncoder(REFGUID c, const GUID* v, IWICBitmapEncoder** e) override { return m->CreateEncoder(c, v, e); }
  HRESULT CreatePalette(IWICPalette** p) override { return m->CreatePalette(p); }
  HRESULT CreateFormatConverter(IWICFormatConverter** c) override { return m->CreateFormatConverter(c); }
  HRESULT CreateColorContext(IWICColorContext** c) override { return m->CreateColorContext(c); }
  HRESULT CreateBitmapFromSource(IWICBitmapSource* s, WICBitmapCreateCacheOption o, IWICBitmap** b) override {
    return m->CreateBitmapFromSource(s, o, b);
  }

 private:
  IWICImagingFactory* m;
};

// Stands in for the class object of the imaging factory. The real factory comes from
// WICCreateImagingFactory and not from the class id that is being overridden.
HRESULT CreateFakeFactory(REFIID riid, void** object) {
  IWICImagingFactory* inner = nullptr;
  HRESULT hr = WICCreateImagingFactory(IID_IWICImagingFactory, reinterpret_cast<void**>(&inner));
  if (FAILED(hr)) return hr;
  auto* factory = new CFactory(inner);
  hr = factory->QueryInterface(riid, object);
  // QueryInterface gave the caller its own reference, so the creating one is dropped. If the
  // interface was refused, this Release destroys the wrapper and the real factory with it.
  factory->Release();
  return hr;
}

// Lists the tree through a real PNG whose frame answers with it.
void ListTree(SFakeTree* tree, SListed* out) {
  g_tree = tree;
  // Must be in place before the file is opened, because the wrappers start at the factory that
  // creates the decoder.
  CoSetClassOverride(CLSID_WICImagingFactory, CreateFakeFactory);
  {
    TestImages::PngOptions o;
    SOpened opened(TestImages::Png(1, 1, o, {1, 2, 3}));
    EXPECT_EQ(opened.hr, S_OK);
    // If opening failed, `out` keeps its initial E_FAIL and an empty list.
    if (opened.container != nullptr) List(opened.container, out);
  }
  // Undone after the inner scope has closed the container, so that later tests meet the real
  // factory again.
  CoSetClassOverride(CLSID_WICImagingFactory, nullptr);
  g_tree = nullptr;
}

SFakeItem Leaf(UINT id, UINT value) { return SFakeItem{SFakeItem::Leaf, id, value, nullptr}; }
SFakeItem Nest(UINT id, SFakeTree* tree) { return SFakeItem{SFakeItem::Nested, id, 0, tree}; }

TEST(MetadataList, FakeTrees) {
  SFakeTree two{{Leaf(10, 100), Leaf(11, 110)}, 2};
  SFakeTree empty{{}, 0};
  SFakeTree emptyButCounted{{}, 3};
  SFakeTree self;
  // The second item leads back to the same tree. The copy placed in the table still points to this
  // original, so the nesting has no end there either.
  self.items = {Leaf(1, 1), Nest(2, &self)};
  self.count = 2;
  struct SCase {
    const char* label;
    SFakeTree tree;
    HRESULT hr;
    std::vector<std::string> items;
  };
  // Nested items replace the item that holds them: id 3 gives way to 10 and 11. A failure discards
  // the items already read, and both failure codes come out as E_FAIL. A repeated E_INVALIDARG
  // instead counts as the end, and "1=5" is kept.
  SCase cases[] = {
      {"nested third item", {{Leaf(1, 5), Leaf(2, 6), Nest(3, &two), Leaf(4, 7), Leaf(5, 8)}, 5}, S_OK,
       {"1=5", "2=6", "10=100", "11=110", "4=7", "5=8"}},
      {"only empty nested readers", {{Nest(1, &empty), Nest(2, &emptyButCounted)}, 2}, S_FALSE, {}},
      {"no items at all", {{}, 0}, S_FALSE, {}},
      {"Next fails", {{Leaf(1, 5), Leaf(2, 6)}, 2, 1, E_FAIL}, E_FAIL, {}},
      {"Next fails otherwise", {{Leaf(1, 5), Leaf(2, 6)}, 2, 1, E_OUTOFMEMORY}, E_FAIL, {}},
      {"not a reader", {{Leaf(1, 5), SFakeItem{SFakeItem::NotAReader, 2, 0, nullptr}}, 2}, E_NOINTERFACE, {}},
      {"null unknown", {{SFakeItem{SFakeItem::NullUnknown, 2, 0, nullptr}}, 1}, E_NOINTERFACE, {}},
      {"E_INVALIDARG repeated ends", {{Leaf(1, 5), Leaf(2, 6)}, 2, 1, E_INVALIDARG, true}, S_OK, {"1=5"}},
      {"self-nesting", self, E_FAIL, {}},
  };
  for (SCase& c : cases) {
    SCOPED_TRACE(c.label);
    SListed listed;
    ListTree(&c.tree, &listed);
    EXPECT_EQ(listed.hr, c.hr);
    // Whatever is not S_OK, S_FALSE included, must set the enumerator to null.
    EXPECT_EQ(listed.nullOut, c.hr != S_OK);
    EXPECT_EQ(listed.items, c.items);
  }
}

// More leaves than the first reader counts: the list grows to hold them all.
TEST(MetadataList, ListGrowsPastTheFirstCount) {
  SFakeTree inner;
  for (UINT i = 0; i < 40; ++i) inner.items.push_back(Leaf(100 + i, i));
  inner.count = 40;
  // The top reader truthfully counts 2, but flattening gives 40 + 1 = 41 items, so its count can
  // serve as a first guess and not as the final size.
  SFakeTree top{{Nest(1, &inner), Leaf(2, 2)}, 2};
  SListed listed;
  ListTree(&top, &listed);
  ASSERT_EQ(listed.hr, S_OK);
  ASSERT_EQ(listed.items.size(), 41u);
  EXPECT_EQ(listed.items.front(), "100=0");
  // The leaf after the nested reader must still come last, which shows that growing the list kept
  // its order.
  EXPECT_EQ(listed.items.back(), "2=2");
}

}  // namespace
