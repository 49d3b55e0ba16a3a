// Aids of the renderer tests: a tree provider that culls nothing and cuts
// sub-trees by sharing nodes (installed through the page's provider maker), a
// colour that "matches" by writing its straight RGBA into the asked format,
// builders of trees, paths and brushes through the graphics-tree factory, and
// pixel access to targets.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "CException.h"
#include "CUnknownImplT.h"
#include "FontStub.h"
#include "GraphicsTreeTestSupport.h"
#include "GraphicTreeProviderHook.h"
#include "IBitmap.h"
#include "IBlenderPluginFactory.h"
#include "IColorMatchedBitmap.h"
#include "IColorMatchedColor.h"
#include "IDataBrushSolid.h"
#include "IDataFont.h"
#include "IDataPath.h"
#include "IGraphic.h"
#include "IGraphicCanvas.h"
#include "IGraphicIterator.h"
#include "IGraphicPath.h"
#include "IGraphicRoot.h"
#include "IGraphicTreeProvider.h"
#include "IGraphicsTreeFactory.h"
#include "IGraphicsTreeNavigator.h"
#include "IPointBuffer.h"
#include "atl/CComPtr.h"

namespace Korv::Testing {

// Counts of the test provider's calls, over every provider made.
struct SProviderCounts {
  // Raised before the argument checks, so a call refused with E_POINTER is counted too.
  int bounded = 0;
  int subTrees = 0;
};
// A static inside an inline function is a single object for the whole test program, so the
// provider and a test in different source files see the same numbers. CProviderScope sets them
// back to zero.
inline SProviderCounts& ProviderCounts() {
  static SProviderCounts counts;
  return counts;
}

// Appends node's children (and theirs) under newParent in out.
inline HRESULT CopyChildren(IGraphicsTreeNavigator* from, IGraphic* node, IGraphicsTreeNavigator* out,
                            IGraphic* newParent) {
  // The walk goes depth first and clones nothing: each child is appended to out while from still
  // holds it, so a change to a shared node shows in both trees.
  CComPtr<IGraphicIterator> children;
  HRESULT hr = from->GetChildren(node, &children, EGraphicType::All);
  if (FAILED(hr)) return hr;
  for (;;) {
    // Declared inside the loop so that each Next fills an empty pointer and the reference of the
    // previous pass is released.
    CComPtr<IGraphic> child;
    ULONG fetched = 0;
    hr = children->Next(1, &child, &fetched);
    if (FAILED(hr)) return hr;
    // The end is read from the count and not from hr, because a success code such as S_FALSE
    // passes the FAILED test above.
    if (fetched == 0) return S_OK;
    hr = out->AppendChild(newParent, child);
    if (FAILED(hr)) return hr;
    // The same child is both the node to read in from and the parent to append to in out, since
    // one object stands in both trees.
    hr = CopyChildren(from, child, out, child);
    if (FAILED(hr)) return hr;
  }
}

class CTestProvider final : public CUnknownImplT<IGraphicTreeProvider, IID_IGraphicTreeProvider> {
 public:
  CTestProvider() { CreateGraphicsTreeFactory(&m_factory); }
  // The whole tree stands for the tree cut to the target.
  HRESULT CreateBoundedTree(IGraphicsTreeNavigator* tree, const SRect* bounds, IGraphicsTreeNavigator** out) override {
    // Counted ahead of the null checks, so the number tells how often the renderer asked, not how
    // often it got a tree.
    ++ProviderCounts().bounded;
    if (tree == nullptr || bounds == nullptr || out == nullptr) return E_POINTER;
    *out = tree;
    // The caller receives the very tree it passed in, so it needs a reference of its own to
    // release. Bounds are checked for null but otherwise unused, which is why nothing is culled.
    tree->AddRef();
    return S_OK;
  }
  // A new root carrying the node's world transform, the node's children below.
  HRESULT CreateSubTree(IGraphicsTreeNavigator* tree, IGraphic* node, IGraphicsTreeNavigator** out) override {
    ++ProviderCounts().subTrees;
    if (tree == nullptr || node == nullptr || out == nullptr) return E_POINTER;
    CComPtr<IGraphicRoot> root;
    HRESULT hr = m_factory->CreateRoot(&root);
    if (FAILED(hr)) return hr;
    // The node's ancestors are not carried over, so their effect has to be folded into one matrix
    // and set on the new root. Without it the children would be drawn in the node's local space.
    CTransformT<double> world;
    hr = node->GetWorldTransform(tree, &world);
    if (FAILED(hr)) return hr;
    root->SetTransform(&world);
    CComPtr<IGraphicsTreeNavigator> made;
    hr = m_factory->CreateNavigator(root, &made);
    if (FAILED(hr)) return hr;
    // Only what lies below the node is copied; the node itself stays out, and the new root takes
    // its place as parent.
    hr = CopyChildren(tree, node, made, root);
    // An early return drops the half-filled tree with its smart pointer, and out is written only
    // once the copy is complete.
    if (FAILED(hr)) return hr;
    *out = made.Detach();
    // Detach has passed the reference held by made to the caller, so no AddRef is needed here.
    return S_OK;
  }
  // The page's processors leave the tree as it is.
  HRESULT Optimise(IGraphicsTreeNavigator* tree, std::int32_t, BOOL, IGraphicsTreeNavigator** out) override {
    // The level and the flag have no effect; the result is the input tree under a second
    // reference.
    return Same(tree, out);
  }
  HRESULT ConvertStrokes(IGraphicsTreeNavigator* tree, std::uint8_t, IGraphicsTreeNavigator** out) override {
    return Same(tree, out);
  }
  HRESULT FlattenTransparency(IGraphicsTreeNavigator*, std::uint8_t, IPropertyMap*,
                              IGraphicsTreeNavigator**) override {
    // A test that reaches this step sees a failure, not a tree that silently kept its
    // transparency.
    return E_NOTIMPL;
  }
  HRESULT ConvertCurvesToLines(IGraphicsTreeNavigator*) override { return E_NOTIMPL; }
  // Reports success without touching the tree, so the colours in it stay unmatched here and are
  // still asked for their matched value one by one.
  HRESULT MatchColors(IGraphicsTreeNavigator*, EColorMatchingIntent, BSTR, ILockStream*) override { return S_OK; }
  HRESULT MatchColorsWithCache(IGraphicsTreeNavigator*, IResourceCache*, IObjectColorMatchSelector*) override {
    return E_NOTIMPL;
  }
  HRESULT CheckPDL(IGraphicsTreeNavigator*, IPDLCapability*, IGraphicsTreeNavigator**) override {
    return E_NOTIMPL;
  }

 private:
  // Shares the tree instead of copying it. The caller owns one reference to the result, separate
  // from the one it holds on its input.
  static HRESULT Same(IGraphicsTreeNavigator* tree, IGraphicsTreeNavigator** out) {
    if (tree == nullptr || out == nullptr) return E_POINTER;
    *out = tree;
    tree->AddRef();
    return S_OK;
  }
  // Serves CreateSubTree, which needs a new root and navigator for each cut.
  CComPtr<IGraphicsTreeFactory> m_factory;
};

// Has the signature of the page's provider hook. The new object's first reference goes straight to
// the caller, so there is no AddRef.
inline HRESULT MakeTestProvider(IGraphicTreeProvider** out) {
  if (out == nullptr) return E_POINTER;
  *out = new CTestProvider();
  return S_OK;
}

// Installs the test provider for the length of a test.
class CProviderScope {
 public:
  // The old hook is saved in the initialiser list, before the body overwrites it; the destructor
  // could not restore it otherwise.
  CProviderScope() : m_previous(g_createGraphicTreeProvider) {
    g_createGraphicTreeProvider = &MakeTestProvider;
    // Each scope starts counting from zero. A nested scope therefore also wipes the counts of the
    // outer one.
    ProviderCounts() = SProviderCounts{};
  }
  // Scopes that end in reverse order of their making leave the hook as it was before the first.
  ~CProviderScope() { g_createGraphicTreeProvider = m_previous; }

 private:
  CreateGraphicTreeProviderFunction m_previous;
};

// A colour given as straight RGBA in [0, 1]; its matched value is written in
// whatever 8-bit format is asked for (colour channels by model, alpha at the
// alpha index), and the last asked format is kept.
class CTestColor final : public CFakeColorMatchedT<IColorMatchedColor, IID_IColorMatchedColor> {
 public:
  CTestColor(double r, double g, double b, double a) : m_rgba{r, g, b, a} {}

  // Follows the current alpha: 1.0 is opaque, 0.5 translucent, and a later Set can change the
  // answer.
  BOOL IsTranslucent() override { return m_rgba[3] < 1; }
  HRESULT SetColor(const void*, std::size_t, const SPixelFormat*) override { return E_NOTIMPL; }
  HRESULT GetColor(const void**, std::size_t*, SPixelFormat*) override { return E_NOTIMPL; }
  // Builds the pixel in three steps: clear the bytes, put the colour channels in the order of the
  // model while skipping the alpha slot, then write alpha. For red with alpha 0.5 in a
  // premultiplied BGR format with alpha at index 3 the result is 0, 0, 128, 128.
  HRESULT GetMatchedColor(const SPixelFormat* target, const void** data, std::size_t* size) override {
    if (target == nullptr || data == nullptr || size == nullptr) return E_POINTER;
    // A refused request leaves lastTarget and matchCalls as they were, so both describe answered
    // requests only.
    if (target->BytesPerChannel != 1) return E_NOTIMPL;
    lastTarget = *target;
    ++matchCalls;
    // Zeroing first gives a defined value to channels that no step below writes.
    m_bytes.assign(static_cast<std::size_t>(target->ChannelCount), 0);
    // Rounds to the nearest step, halves upward: 0.5 gives 127.5 and so 128. Inputs must lie in
    // [0, 1], as nothing clamps them before the cast.
    const auto byte = [](double v) { return static_cast<std::uint8_t>(std::lround(v * 255.0)); };
    // Scales the colour channels only; alpha itself is written unscaled at the end.
    const double alpha = target->AlphaMode == EAlphaMode::Premultiplied ? m_rgba[3] : 1.0;
    std::size_t c = 0;
    const auto put = [&](double v) {
      // Steps over the alpha slot wherever it lies. With alpha at index 0 and an RGB model, red
      // goes to byte 1, green to 2 and blue to 3.
      if (target->AlphaMode != EAlphaMode::None && c == target->AlphaIndex) ++c;
      // The bound drops channels that a short format has no room for.
      if (c < m_bytes.size()) m_bytes[c++] = byte(v * alpha);
    };
    switch (target->ColorModel) {
      case EColorModel::BGR: put(m_rgba[2]); put(m_rgba[1]); put(m_rgba[0]); break;
      case EColorModel::RGB: put(m_rgba[0]); put(m_rgba[1]); put(m_rgba[2]); break;
      // A plain mean without luminance weights, so pure red gives 85.
      case EColorModel::Gray: put((m_rgba[0] + m_rgba[1] + m_rgba[2]) / 3); break;
      // A model without colour channels, such as AlphaOnly, gets its alpha byte alone.
      default: break;
    }
    // Tested against the size so that an alpha index outside the pixel writes nothing.
    if (target->AlphaMode != EAlphaMode::None && target->AlphaIndex < m_bytes.size())
      m_bytes[static_cast<std::size_t>(target->AlphaIndex)] = byte(m_rgba[3]);
    *data = m_bytes.data();
    *size = m_bytes.size();
    return S_OK;
  }

  // A new value, seen from the next match on.
  void Set(double r, double g, double b, double a) {
    // Bytes handed out earlier keep the old colour until GetMatchedColor runs again.
    m_rgba[0] = r;
    m_rgba[1] = g;
    m_rgba[2] = b;
    m_rgba[3] = a;
  }

  // Lets a test check which format the renderer asked for; all zero until the first answered
  // match.
  SPixelFormat lastTarget{};
  int matchCalls = 0;

 private:
  // Kept straight, in the order red, green, blue, alpha; premultiplying happens on the way out.
  double m_rgba[4];
  // Owns the bytes that GetMatchedColor points to, so a returned pointer holds until the next
  // match or the end of this object.
  std::vector<std::uint8_t> m_bytes;
};

// An image of a given format and size whose matched bitmap is made in the
// format asked for; the last request is kept.
class CTestImage final : public CFakeColorMatchedT<IColorMatchedBitmap, IID_IColorMatchedBitmap> {
 public:
  CTestImage(const SPixelFormat& format, std::uint32_t w, std::uint32_t h, double dpi = 96)
      : m_format(format), m_w(w), m_h(h), m_dpi(dpi) {}
  // Gives the source format from the constructor, which need not be the format of the matched
  // bitmap.
  HRESULT GetPixelFormat(SPixelFormat* format) override {
    *format = m_format;
    return S_OK;
  }
  // Opaque whatever alpha mode the format has.
  BOOL IsTranslucent() override { return FALSE; }
  HRESULT SetSource(BSTR, IUnknown*) override { return E_NOTIMPL; }
  HRESULT GetSource(BSTR*, IUnknown**) override { return E_NOTIMPL; }
  HRESULT SetBitmap(IBitmap*) override { return E_NOTIMPL; }
  HRESULT GetBitmap(IBitmap**) override { return E_NOTIMPL; }
  HRESULT GetMatchedBitmap(const SPixelFormat* target, IBitmap** bitmap) override {
    requested = *target;
    // Counts each request, including those answered with the kept bitmap.
    ++requests;
    // The kept bitmap is returned without comparing its format to target, so the format of the
    // first request decides for the later ones.
    if (keepMatched && matched) {
      *bitmap = matched;
      (*bitmap)->AddRef();
      return S_OK;
    }
    // Size and resolution come from the image, the format from the caller.
    HRESULT hr = CreateBitmap(*target, SBitmapSize{m_w, m_h}, SResolution{m_dpi, m_dpi}, bitmap);
    // The fill applies only when it holds exactly one pixel of the target: 4 bytes for four 8-bit
    // channels. With another length the bitmap stays as CreateBitmap made it.
    if (SUCCEEDED(hr) && fill.size() == target->ChannelCount * target->BytesPerChannel)
      hr = (*bitmap)->Fill(fill.data(), fill.size());
    // Kept only after the fill has succeeded, so later requests get the finished pixels. The
    // member holds its own reference beside the caller's.
    if (SUCCEEDED(hr) && keepMatched) matched = *bitmap;
    return hr;
  }
  // Hands out one matched bitmap from the first request on, as the
  // document's images do.
  bool keepMatched = false;
  // A test may also set this itself; with keepMatched on, that bitmap is then handed out from the
  // first request.
  CComPtr<IBitmap> matched;
  SPixelFormat requested{};
  int requests = 0;
  // Every pixel of the matched bitmap, when its size is the matched pixel's.
  std::vector<std::uint8_t> fill;

 private:
  SPixelFormat m_format;
  std::uint32_t m_w, m_h;
  double m_dpi;
};

// The failure a call threw, or S_OK.
inline HRESULT Catch(const std::function<void()>& body) {
  try {
    body();
  } catch (const CException& e) {
    // Only CException is turned into a code; any other exception passes through to the test.
    return e.hr;
  }
  return S_OK;
}

// Wraps a CTestColor in a brush. With colorOut the caller also gets the colour, to change it or
// read its counters later, and owns a reference it must release.
inline CComPtr<IDataBrushSolid> SolidBrush(IGraphicsTreeFactory* factory, double r, double g, double b,
                                           double a = 1.0, CTestColor** colorOut = nullptr) {
  CComPtr<IDataBrushSolid> brush;
  // The builders use EXPECT because ASSERT returns without a value and so does not compile in a
  // function that returns one. A failed step is reported and the code runs on.
  EXPECT_EQ(factory->CreateSolidBrush(&brush), S_OK);
  CComPtr<CTestColor> color;
  // Attach takes over the reference that new created; a plain assignment would add a second one
  // and leak the colour.
  color.Attach(new CTestColor(r, g, b, a));
  EXPECT_EQ(brush->SetColor(color), S_OK);
  if (colorOut != nullptr) {
    *colorOut = color.p;
    // The local pointer gives up its reference on return, so the caller's copy needs one of its
    // own.
    color->AddRef();
  }
  return brush;
}

// A closed polygon through points (x0, y0, x1, y1, ...).
inline CComPtr<IPointBuffer> PolygonGeometry(IGraphicsTreeFactory* factory, const std::vector<double>& xy,
                                             EPointPrecision precision = PointPrecisionDouble) {
  CComPtr<IPointBuffer> buffer;
  EXPECT_EQ(factory->CreatePointBuffer(precision, &buffer), S_OK);
  // A lone number at the end is ignored: five values give two points.
  for (std::size_t i = 0; i + 1 < xy.size(); i += 2) {
    const std::int32_t type = i == 0 ? SegmentMove : SegmentLine;
    // The size passed to AddSegment must fit the buffer's precision: a point is 16 bytes as
    // doubles and 8 as floats.
    if (precision == PointPrecisionDouble) {
      const double p[2] = {xy[i], xy[i + 1]};
      EXPECT_EQ(buffer->AddSegment(p, sizeof(p), 2, type), S_OK);
    } else {
      const float p[2] = {static_cast<float>(xy[i]), static_cast<float>(xy[i + 1])};
      EXPECT_EQ(buffer->AddSegment(p, sizeof(p), 2, type), S_OK);
    }
  }
  // Closing carries no coordinates, hence the null data and zero counts.
  EXPECT_EQ(buffer->AddSegment(nullptr, 0, 0, SegmentClose), S_OK);
  return buffer;
}

// Lists the corners around the edge, so x 1, y 2, w 3, h 4 gives (1,2), (4,2), (4,6), (1,6).
inline std::vector<double> RectPoints(double x, double y, double w, double h) {
  return {x, y, x + w, y, x + w, y + h, x, y + h};
}

inline CComPtr<IDataPath> DataPath(IGraphicsTreeFactory* factory, IPointBuffer* geometry, UINT rule = 1) {
  CComPtr<IDataPath> path;
  EXPECT_EQ(factory->CreateDataPath(geometry, &path), S_OK);
  // A rule above 1 skips the call and leaves the path with the fill rule it was created with.
  if (rule <= 1) {
    EXPECT_EQ(path->SetFillRule(rule), S_OK);
  }
  return path;
}

inline CComPtr<IDataPath> RectPath(IGraphicsTreeFactory* factory, double x, double y, double w, double h,
                                   EPointPrecision precision = PointPrecisionDouble) {
  return DataPath(factory, PolygonGeometry(factory, RectPoints(x, y, w, h), precision));
}

// A path node filling geometry with brush.
inline CComPtr<IGraphicPath> FillPath(IGraphicsTreeFactory* factory, IDataPath* data, IDataBrush* brush) {
  CComPtr<IGraphicPath> path;
  EXPECT_EQ(factory->CreatePath(&path), S_OK);
  EXPECT_EQ(path->SetData(data), S_OK);
  // A null brush leaves the fill unset, for nodes that are to have none.
  if (brush != nullptr) {
    EXPECT_EQ(path->SetFill(brush), S_OK);
  }
  return path;
}

struct STree {
  CComPtr<IGraphicRoot> root;
  CComPtr<IGraphicsTreeNavigator> nav;
  // Const because it changes the tree behind the navigator, not the two pointers held here.
  void Append(IGraphic* parent, IGraphic* child) const { EXPECT_EQ(nav->AppendChild(parent, child), S_OK); }
  void Append(IGraphic* child) const { Append(root, child); }
};

// The navigator is made on the root just created, so both members speak of the same tree and
// Append can use the root as parent.
inline STree MakeTree(IGraphicsTreeFactory* factory) {
  STree tree;
  EXPECT_EQ(factory->CreateRoot(&tree.root), S_OK);
  EXPECT_EQ(factory->CreateNavigator(tree.root, &tree.nav), S_OK);
  return tree;
}

// The canvas belongs to no tree until the test appends it.
inline CComPtr<IGraphicCanvas> Canvas(IGraphicsTreeFactory* factory) {
  CComPtr<IGraphicCanvas> canvas;
  EXPECT_EQ(factory->CreateCanvas(&canvas), S_OK);
  return canvas;
}

inline SPixelFormat Predefined(EPredefinedPixelFormat id) {
  // Zeroed so that a failed lookup returns a defined format along with the reported failure.
  SPixelFormat f{};
  EXPECT_EQ(GetPredefinedPixelFormat(id, &f), S_OK);
  return f;
}

inline SPixelFormat Bgra32Premultiplied() {
  SPixelFormat f = Predefined(EPredefinedPixelFormat::BGRA32);
  // Only the alpha mode differs from the predefined format; channel order and size stay.
  f.AlphaMode = EAlphaMode::Premultiplied;
  return f;
}

inline SPixelFormat AlphaOnly8() {
  // One channel of one byte that holds alpha itself. CTestColor answers it with a single byte, 128
  // for alpha 0.5.
  return SPixelFormat{1, 1, EChannelType::UInt8, EAlphaMode::Straight, 0, EColorModel::AlphaOnly, 0};
}

// A bitmap of format and size with every pixel set to fill (bytes of one pixel).
inline CComPtr<IBitmap> MakeBitmap(const SPixelFormat& format, std::uint32_t w, std::uint32_t h,
                                   const std::vector<std::uint8_t>& fill = {}) {
  CComPtr<IBitmap> bitmap;
  EXPECT_EQ(CreateBitmap(format, SBitmapSize{w, h}, SResolution{96, 96}, &bitmap), S_OK);
  // The null check is needed because a failed EXPECT above does not stop the function.
  if (bitmap != nullptr && !fill.empty()) {
    EXPECT_EQ(bitmap->Fill(fill.data(), fill.size()), S_OK);
  }
  return bitmap;
}

// The bytes of pixel (x, y), read with the bitmap's own stride.
inline std::vector<std::uint8_t> PixelAt(IBitmap* bitmap, std::uint32_t x, std::uint32_t y) {
  SPixelFormat f{};
  std::uint64_t stride = 0;
  void* data = nullptr;
  std::uint64_t size = 0;
  EXPECT_EQ(bitmap->GetPixelFormat(&f), S_OK);
  EXPECT_EQ(bitmap->GetStride(&stride), S_OK);
  EXPECT_EQ(bitmap->Lock(&data, &size), S_OK);
  const std::size_t pixel = static_cast<std::size_t>(f.ChannelCount * f.BytesPerChannel);
  // Rows are stride bytes apart, which may exceed width times pixel size. With stride 16 and
  // 4-byte pixels, pixel (2, 1) starts at 16 + 8 = 24.
  const std::size_t offset = static_cast<std::size_t>(y * stride + x * pixel);
  std::vector<std::uint8_t> bytes;
  // A pixel that would end past the locked bytes gives an empty vector. Only the whole size is
  // tested, so x must be inside the row.
  if (offset + pixel <= size) {
    const auto* p = static_cast<const std::uint8_t*>(data) + offset;
    bytes.assign(p, p + pixel);
  }
  // The bytes were copied out first, since the data pointer belongs to the lock.
  bitmap->Unlock();
  return bytes;
}

// Returns 0 for a channel or pixel that does not exist, so a result of 0 alone does not prove that
// the pixel was there.
inline std::uint8_t ChannelAt(IBitmap* bitmap, std::uint32_t x, std::uint32_t y, std::size_t channel) {
  const std::vector<std::uint8_t> p = PixelAt(bitmap, x, y);
  return channel < p.size() ? p[channel] : 0;
}

// A font whose glyph outlines are already on the run's records.
class CPlacedFont final : public CFontStub {};

// A plug-in that records what it hears and can fail one operation or take
// over group composites.
struct SPluginLog {
  // The three created lists grow together, one entry per CreatePlugin call, including calls that
  // then fail or give no plug-in.
  std::vector<SBitmapSize> createdSizes;
  std::vector<SPixelFormat> createdFormats;
  std::vector<std::uint32_t> createdOptions;
  std::vector<std::vector<std::uint32_t>> beginObjects;  // kind, zero, brush type
  // The five layer lists share an index: entry i of each belongs to the same BlendLayer call.
  std::vector<std::int32_t> layerOpacities;
  std::vector<POINT> layerDestinations;
  std::vector<SBlendLayerRect> layerSources;
  // Held without a reference, so these are for comparing addresses and not for calling.
  std::vector<IUnknown*> layerResults;
  std::vector<bool> layerMasked;
  // Each span as BeginSpan gave it, with the number of objects begun so far.
  struct SSpan {
    std::int32_t x, y;
    std::uint32_t length;
    // Ties a span to its object: 2 means it was begun after the second BeginObject.
    std::size_t objects;
    // Filled in by BlendSpan; they stay 0 for a span that was begun but not blended.
    std::uint32_t colourBytes = 0, alphas = 0;
    std::int32_t stateX = 0, stateY = 0;
  };
  std::vector<SSpan> spans;
  // Each of these codes is returned by the call it is named for; S_OK lets the call succeed.
  HRESULT failBeginObject = S_OK;
  HRESULT failBlendLayer = S_OK;
  HRESULT failGetResult = S_OK;
  HRESULT failCreate = S_OK;
  HRESULT failBlendSpan = S_OK;
  // CreatePlugin then succeeds but hands out null, a case apart from failCreate.
  bool nullPlugin = false;
  bool clearFlag = false;  // every span blended by the plug-in itself
  bool takeOverLayers = false;
  std::function<void(std::size_t)> onBeginObject;  // with the count so far
};

class CRecordingPlugin final : public CUnknownImplT<IBlenderPlugin, IID_IUnknown> {
 public:
  // The log is borrowed and must outlive the plug-in. The 1 by 1 bitmap gives GetResult a real
  // object whose address a test can find again in layerResults.
  CRecordingPlugin(SPluginLog* log, std::uint32_t option) : m_log(log), m_option(option) {
    CreateBitmap(SPixelFormat{1, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::Gray, 0},
                 SBitmapSize{1, 1}, SResolution{96, 96}, &result);
  }
  HRESULT BeginObject(std::uint32_t kind, std::uint32_t zero, std::uint32_t brush) override {
    m_log->beginObjects.push_back({kind, zero, brush});
    // Runs after the record and before the return value is read, so the callback can set
    // failBeginObject when the count reaches 2 and make just that object fail.
    if (m_log->onBeginObject) m_log->onBeginObject(m_log->beginObjects.size());
    return m_log->failBeginObject;
  }
  HRESULT BeginSpan(POINT start, std::uint32_t length) override {
    // The four values fill the leading members; the rest keep their zeros until BlendSpan.
    m_log->spans.push_back({start.x, start.y, length, m_log->beginObjects.size()});
    return S_OK;
  }
  HRESULT BlendSpan(const void*, std::uint32_t colourBytes, const std::uint32_t*, std::uint32_t length,
                    SBlendSpanState* state) override {
    // Completes the span begun last. A second BlendSpan for the same span overwrites the numbers
    // of the first.
    if (!m_log->spans.empty()) {
      SPluginLog::SSpan& span = m_log->spans.back();
      span.colourBytes = colourBytes;
      span.alphas = length;
      span.stateX = state->x;
      span.stateY = state->y;
    }
    // Otherwise the flag keeps the value the caller gave it.
    if (m_log->clearFlag) state->useDefaultBlend = false;
    return m_log->failBlendSpan;
  }
  HRESULT BlendLayer(POINT destination, const SBlendLayerRect* source, std::int32_t opacity, const void* mask,
                     std::uint64_t, const SPixelFormat*, SBlendLayerSize, std::uint64_t, IUnknown* groupResult,
                     BYTE* useDefault) override {
    m_log->layerOpacities.push_back(opacity);
    m_log->layerDestinations.push_back(destination);
    m_log->layerSources.push_back(*source);
    m_log->layerResults.push_back(groupResult);
    // Only the presence of a mask is kept; its bytes are not read.
    m_log->layerMasked.push_back(mask != nullptr);
    // Written only when taking over, so the caller's own default stands in the other case.
    if (m_log->takeOverLayers) *useDefault = 0;
    return m_log->failBlendLayer;
  }
  HRESULT GetResult(IUnknown** out) override {
    // On failure out is left untouched.
    if (FAILED(m_log->failGetResult)) return m_log->failGetResult;
    *out = result.p;
    if (result != nullptr) result->AddRef();
    return S_OK;
  }
  HRESULT SetColorFormat(const SPixelFormat*) override { return S_OK; }

  CComPtr<IBitmap> result;  // any object stands for the client's result

 private:
  SPluginLog* m_log;
  std::uint32_t m_option;
};

class CRecordingPluginFactory final : public CUnknownImplT<IBlenderPluginFactory, IID_IBlenderPluginFactory> {
 public:
  explicit CRecordingPluginFactory(SPluginLog* log) : m_log(log) {}
  HRESULT CreatePlugin(SBitmapSize size, const SPixelFormat* format, std::uint32_t option,
                       IBlenderPlugin** out) override {
    // Recorded before any failure is returned, so a test can see what a failed creation asked for.
    m_log->createdSizes.push_back(size);
    m_log->createdFormats.push_back(*format);
    m_log->createdOptions.push_back(option);
    if (FAILED(m_log->failCreate)) return m_log->failCreate;
    *out = m_log->nullPlugin ? nullptr : new CRecordingPlugin(m_log, option);
    return S_OK;
  }

 private:
  // Passed on to each plug-in made, so the calls of several plug-ins land in one log in the order
  // they happen.
  SPluginLog* m_log;
};

}  // namespace Korv::Testing
