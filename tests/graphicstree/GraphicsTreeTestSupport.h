// Shared aids of the graphics-tree tests: a fixture that checks every test
// leaves no counted object behind, a leaf node with a fixed rectangle, and
// small stand-ins for the colour, bitmap and data path objects.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "CGraphicT.h"
#include "CLiveCountT.h"
#include "CPointBuffer.h"
#include "CUnknownImplT.h"
#include "CWrapperT.h"
#include "IColorMatchedBitmap.h"
#include "IColorMatchedColor.h"
#include "IDataPath.h"
#include "IGraphicsTreeFactory.h"
#include "atl/CComPtr.h"

namespace Korv::Testing {

// One reading means little by itself. Tests compare a reading taken before a step with one taken
// after it, so objects alive beforehand do not disturb the result.
inline long LiveObjects() { return LiveObjectTotal().load(); }

inline const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

// Every test starts with a factory and must end with as many counted objects
// alive as it started with.
class GraphicsTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without counting, both readings would agree whatever was left behind, so the test stops here
    // instead of passing for no reason.
    ASSERT_TRUE(CLiveCountT<int>::Enabled()) << "the test build counts live objects";
    // Read before the factory is made, so the factory counts as something the test has to give
    // back.
    m_liveAtStart = LiveObjects();
    ASSERT_EQ(CreateGraphicsTreeFactory(&factory), S_OK);
  }
  void TearDown() override {
    // The fixture's own reference has to go before the count is compared. Smart pointers local to
    // the test body are already destroyed by the time TearDown runs.
    factory.Release();
    EXPECT_EQ(LiveObjects(), m_liveAtStart) << "objects left behind";
  }

  CComPtr<IGraphicsTreeFactory> factory;

 private:
  long m_liveAtStart = 0;
};

// Compares the stored bytes, so 0.0 and -0.0 differ, while a NaN equals a NaN with the same bits.
inline bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; }

inline bool SameMatrix(const CTransformT<double>& a, const CTransformT<double>& b) {
  return SameBits(a.m11, b.m11) && SameBits(a.m12, b.m12) && SameBits(a.m21, b.m21) && SameBits(a.m22, b.m22) &&
         SameBits(a.dx, b.dx) && SameBits(a.dy, b.dy);
}

// EXPECT_DOUBLE_EQ accepts a few units in the last place. Each side is checked separately, so one
// wrong value does not hide the others.
inline void ExpectRect(const SRect& r, double x, double y, double w, double h) {
  EXPECT_DOUBLE_EQ(r.X, x);
  EXPECT_DOUBLE_EQ(r.Y, y);
  EXPECT_DOUBLE_EQ(r.Width, w);
  EXPECT_DOUBLE_EQ(r.Height, h);
}

// A leaf node whose content is a fixed rectangle: its bounds map the four
// corners through the matrix it is given. It counts the calls it answers and
// can be told to fail its bounds or to be translucent.
class CTestLeaf final : public CGraphicT<IGraphic> {
 public:
  CTestLeaf(IGraphicsTreeFactory* factory, EGraphicType type, SRect rect = SRect(0, 0, 10, 10))
      : CGraphicT<IGraphic>(factory), m_type(type), m_rect(rect) {}

  // The navigator and applyClip are ignored: a clip set on the leaf does not change what it
  // answers.
  HRESULT GetBounds(IGraphicsTreeNavigator* navigator, const CTransformT<double>* transform, BOOL applyClip,
                    SRect* bounds, BOOL* hasBounds) override {
    // Counted before the pointer checks, so a refused call counts too.
    ++boundsCalls;
    if (transform == nullptr || bounds == nullptr || hasBounds == nullptr) return E_POINTER;
    // Stored ahead of the forced failure, so a test can see which matrix arrived even when
    // boundsResult makes the call fail.
    lastTransform = *transform;
    if (FAILED(boundsResult)) return boundsResult;
    // An empty leaf succeeds and leaves bounds as the caller had them; only hasBounds tells that
    // there is no rectangle.
    if (empty) {
      *hasBounds = FALSE;
      return S_OK;
    }
    // All four corners are needed because a turn can make any of them the extreme one. A quarter
    // turn that sends (x, y) to (-y, x) moves the default square to x from -10 to 0 and y from 0
    // to 10.
    SBounds extent;
    const double xs[2] = {m_rect.X, m_rect.X + m_rect.Width};
    const double ys[2] = {m_rect.Y, m_rect.Y + m_rect.Height};
    for (double x : xs) {
      for (double y : ys) {
        // TransformPoint changes its arguments in place, so each corner works on copies and x
        // stays intact for the second y.
        double px = x, py = y;
        transform->TransformPoint(px, py);
        extent.AddPoint(px, py);
      }
    }
    *bounds = SRect(extent.Left, extent.Top, extent.Right - extent.Left, extent.Bottom - extent.Top);
    *hasBounds = TRUE;
    return S_OK;
  }
  EGraphicType GetType() override { return m_type; }
  BOOL IsTranslucent() override { return (IsTranslucentBase() || translucent) ? TRUE : FALSE; }
  HRESULT HasTranslucency(IGraphicsTreeNavigator* navigator, BOOL* result) override {
    // Only calls through HasTranslucency are counted; a direct IsTranslucent call leaves the
    // counter alone.
    ++translucencyCalls;
    if (result == nullptr) return E_POINTER;
    if (FAILED(translucencyResult)) return translucencyResult;
    *result = IsTranslucent();
    return S_OK;
  }

  // Only failure codes have an effect. With a success code such as S_FALSE, GetBounds still does
  // its work and returns S_OK.
  HRESULT boundsResult = S_OK;
  HRESULT translucencyResult = S_OK;
  bool empty = false;
  bool translucent = false;
  int boundsCalls = 0;
  int translucencyCalls = 0;
  CTransformT<double> lastTransform;

 private:
  EGraphicType m_type;
  SRect m_rect;
  // Ties the leaf to the live count, so a leaf that is still referenced shows up in TearDown.
  [[no_unique_address]] CLiveCountT<CTestLeaf> m_live;
};

inline CComPtr<CTestLeaf> MakeLeaf(IGraphicsTreeFactory* factory, EGraphicType type = EGraphicType::Path,
                                   SRect rect = SRect(0, 0, 10, 10)) {
  CComPtr<CTestLeaf> leaf;
  // Attach takes over the reference the new object is born with. Plain assignment would add a
  // second one that nobody releases.
  leaf.Attach(new CTestLeaf(factory, type, rect));
  return leaf;
}

// The colour-matched operations the fakes below do not need.
template <class TInterface, const IID& TIid>
class CFakeColorMatchedT : public CUnknownImplT<TInterface, IID_IColorMatched, TIid> {
 public:
  // The unsupported operations fail and leave their output arguments untouched, so code that
  // starts to rely on one gets an error instead of a made-up value.
  HRESULT SetTargetProfile(BSTR, IUnknown*) override { return E_NOTIMPL; }
  HRESULT GetTargetProfile(BSTR*, IUnknown**) override { return E_NOTIMPL; }
  HRESULT AddProfile(BSTR, IUnknown*) override { return E_NOTIMPL; }
  HRESULT EnumProfiles(IEnumUnknown**) override { return E_NOTIMPL; }
  HRESULT GetProfileUris(BSTR**, std::size_t*) override { return E_NOTIMPL; }
  HRESULT SetRenderingIntent(EColorMatchingIntent) override { return E_NOTIMPL; }
  // There is no HRESULT here to refuse with, so a fixed intent is returned.
  EColorMatchingIntent GetRenderingIntent() override { return EColorMatchingIntent::RelativeColorimetric; }
  HRESULT GetPixelFormat(SPixelFormat*) override { return E_NOTIMPL; }
  // Reads the reference count without changing it, so a test can tell whether some holder kept the
  // object.
  ULONG RefCount() const { return this->m_refCount; }
};

// A colour whose translucency the test sets, counting how often it is asked.
class CFakeColor final : public CFakeColorMatchedT<IColorMatchedColor, IID_IColorMatchedColor> {
 public:
  explicit CFakeColor(bool isTranslucent = false) : translucent(isTranslucent) {}
  BOOL IsTranslucent() override {
    ++translucencyCalls;
    return translucent ? TRUE : FALSE;
  }
  HRESULT SetColor(const void*, std::size_t, const SPixelFormat*) override { return E_NOTIMPL; }
  HRESULT GetColor(const void**, std::size_t*, SPixelFormat*) override { return E_NOTIMPL; }
  HRESULT GetMatchedColor(const SPixelFormat*, const void**, std::size_t*) override { return E_NOTIMPL; }

  // Public and read at each call, so a test can change the answer after handing the colour over.
  bool translucent;
  int translucencyCalls = 0;

 private:
  [[no_unique_address]] CLiveCountT<CFakeColor> m_live;
};

inline CComPtr<CFakeColor> MakeColor(bool translucent = false) {
  CComPtr<CFakeColor> color;
  color.Attach(new CFakeColor(translucent));
  return color;
}

// A bitmap whose translucency the test sets.
class CFakeBitmap final : public CFakeColorMatchedT<IColorMatchedBitmap, IID_IColorMatchedBitmap> {
 public:
  explicit CFakeBitmap(bool isTranslucent = false) : translucent(isTranslucent) {}
  BOOL IsTranslucent() override { return translucent ? TRUE : FALSE; }
  HRESULT SetSource(BSTR, IUnknown*) override { return E_NOTIMPL; }
  HRESULT GetSource(BSTR*, IUnknown**) override { return E_NOTIMPL; }
  HRESULT SetBitmap(IBitmap*) override { return E_NOTIMPL; }
  HRESULT GetBitmap(IBitmap**) override { return E_NOTIMPL; }
  HRESULT GetMatchedBitmap(const SPixelFormat*, IBitmap**) override { return E_NOTIMPL; }

  bool translucent;

 private:
  [[no_unique_address]] CLiveCountT<CFakeBitmap> m_live;
};

inline CComPtr<CFakeBitmap> MakeBitmap(bool translucent = false) {
  CComPtr<CFakeBitmap> bitmap;
  bitmap.Attach(new CFakeBitmap(translucent));
  return bitmap;
}

// A data path over a real point buffer (or none), with its own transform.
class CFakeDataPath final : public CUnknownImplT<IDataPath, IID_IDataPath> {
 public:
  HRESULT SetTransform(const CTransformT<double>* transform) override {
    KORV_TRY { StoreTransform(m_transform, transform); }
    KORV_CATCH_RETURN
  }
  CTransformT<double> GetTransform() override { return StoredTransform(m_transform); }
  // Null is refused, so a geometry can be replaced but not taken away again.
  HRESULT SetGeometry(IPointBuffer* geometry) override {
    if (geometry == nullptr) return E_POINTER;
    m_geometry = geometry;
    return S_OK;
  }
  HRESULT AppendGeometry(IPointBuffer*) override { return E_NOTIMPL; }
  HRESULT GetGeometry(IPointBuffer** geometry) override {
    if (geometry == nullptr) return E_POINTER;
    // A path without geometry reports E_PENDING. On success the caller receives a reference of its
    // own and has to release it.
    if (!m_geometry) return E_PENDING;
    *geometry = m_geometry;
    (*geometry)->AddRef();
    return S_OK;
  }
  HRESULT GetTransformedGeometry(const CTransformT<double>*, IPointBuffer**) override { return E_NOTIMPL; }
  // Only 0 and 1 are accepted. The initial 2 therefore marks a rule that was not set, and it
  // cannot be restored through this call.
  HRESULT SetFillRule(UINT rule) override {
    if (rule > 1) return E_INVALIDARG;
    m_rule = rule;
    return S_OK;
  }
  UINT GetFillRule() override { return m_rule; }
  // Both flag queries answer FALSE without looking at the buffer, even if its segments carry such
  // flags.
  BOOL HasUnstrokedSegments() override { return FALSE; }
  BOOL HasUnfilledFigures() override { return FALSE; }
  HRESULT Clone(IDataPath**) override { return E_NOTIMPL; }

 private:
  CComPtr<IPointBuffer> m_geometry;
  CWrapperT<CTransformT<double>> m_transform;
  UINT m_rule = 2;
  [[no_unique_address]] CLiveCountT<CFakeDataPath> m_live;
};

// A double-precision buffer holding the outline of rect, or an empty one.
inline CComPtr<IPointBuffer> MakeRectGeometry(const SRect* rect) {
  CComPtr<IPointBuffer> buffer;
  // EXPECT is used because ASSERT returns without a value and does not compile in a function that
  // has a result.
  EXPECT_EQ(CreatePointBuffer(1, &buffer), S_OK);
  if (rect != nullptr) {
    const double move[2] = {rect->X, rect->Y};
    // The closing segment supplies the fourth side. A rectangle at (1, 2), 3 wide and 4 high,
    // moves to (1, 2) and draws lines to (4, 2), (4, 6) and (1, 6).
    const double lines[3][2] = {{rect->X + rect->Width, rect->Y},
                                {rect->X + rect->Width, rect->Y + rect->Height},
                                {rect->X, rect->Y + rect->Height}};
    EXPECT_EQ(buffer->AddSegment(move, sizeof(move), 2, SegmentMove), S_OK);
    for (const auto& line : lines) EXPECT_EQ(buffer->AddSegment(line, sizeof(line), 2, SegmentLine), S_OK);
    EXPECT_EQ(buffer->AddSegment(nullptr, 0, 0, SegmentClose), S_OK);
  }
  return buffer;
}

// None leaves the path without a buffer, so GetGeometry answers E_PENDING; Empty gives it a buffer
// without segments; Rect gives it an outline.
enum class EClipGeometry { None, Empty, Rect };

// The rectangle matters only for EClipGeometry::Rect, and the path's transform stays unset unless
// own is given.
inline CComPtr<IDataPath> MakeClip(EClipGeometry kind, SRect rect = SRect(), const CTransformT<double>* own = nullptr) {
  CComPtr<CFakeDataPath> path;
  path.Attach(new CFakeDataPath());
  if (kind != EClipGeometry::None) {
    EXPECT_EQ(path->SetGeometry(MakeRectGeometry(kind == EClipGeometry::Rect ? &rect : nullptr)), S_OK);
  }
  if (own != nullptr) {
    EXPECT_EQ(path->SetTransform(own), S_OK);
  }
  // The result takes its own reference before the local pointer drops the first one, so the path
  // outlives this function.
  return CComPtr<IDataPath>(path.p);
}

}  // namespace Korv::Testing
