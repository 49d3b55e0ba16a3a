#include "CStrokeGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "CAutoBufferT.h"
#include "CException.h"
#include "CFlatStroke.h"
#include "CPathBuilderT.h"
#include "CPointBuffer.h"
#include "CStrokeProcessorT.h"
#include "CStrokeSegmentGeneratorT.h"
#include "CreateStrokeGenerator.h"
#include "IDataPath.h"
#include "IDataStroke.h"
#include "IGraphicPath.h"
#include "IGraphicsTreeFactory.h"
#include "atl/CComPtr.h"

namespace Korv {

struct CStrokeGenerator::SJob {
  const double* dashes = nullptr;
  std::size_t dashCount = 0;
  double dashOffset = 0;
  std::int32_t startCap = 0, dashCap = 0, endCap = 0, join = 0;
  double miterLimit = 10;
  double thickness = 1;
  CTransformT<double> device;
  CTransformT<double> geometry;
  SRect box;
  bool boxed = false;
  bool hairline = false;
  bool leftOut = false;
};

namespace {

// A pattern with a negative or non-finite element, or whose scaled sum is not
// a finite value above 0, is no pattern at all.
bool IsUsablePattern(const double* dashes, std::size_t count, double thickness) {
  if (dashes == nullptr || count == 0) return false;
  double sum = 0;
  for (std::size_t k = 0; k < count; ++k) {
    if (!std::isfinite(dashes[k]) || dashes[k] < 0) return false;
    sum += dashes[k] * thickness;
  }
  return std::isfinite(sum) && sum > 0;
}

// What strokes on one thread reuse: the outline is written into a store that
// keeps its room from stroke to stroke, by segment generators that are
// restarted instead of made anew, and then copied into a buffer made in one
// block at its exact size. A stroke made while another is being made on the
// same thread (which the generator never does) gets a scratch of its own.
// Room past kKeptBytes is given back after the stroke that needed it, so that
// one huge outline does not stay with the thread.
template <class T>
struct SStrokeScratchT {
  static constexpr std::size_t kKeptBytes = std::size_t{1} << 20;

  std::unique_ptr<CPathBuilderT<T>> store;
  CComPtr<IStrokeSegmentGenerator> generators[2];  // outline, hairline
  bool busy = false;

  CPathBuilderT<T>& Store() {
    if (!store) store = std::make_unique<CPathBuilderT<T>>();
    return *store;
  }
  void Trim() {
    if (store && store->GetValueCapacity() * sizeof(T) + store->GetTypeCapacity() > kKeptBytes) store.reset();
  }

  CStrokeSegmentGeneratorT<T>& Generator(bool hairline) {
    CComPtr<IStrokeSegmentGenerator>& made = generators[hairline ? 1 : 0];
    if (!made) KORV_CHECK_HR(CreateStrokeSegmentGenerator<T>(hairline ? 1 : 0, &made));
    KORV_CHECK(made != nullptr, E_OUTOFMEMORY);
    // Both kinds of segment generator share this base.
    return *static_cast<CStrokeSegmentGeneratorT<T>*>(made.p);
  }
};

template <class T>
class CStrokeScratchUseT {
 public:
  CStrokeScratchUseT() {
    thread_local SStrokeScratchT<T> shared;
    if (shared.busy) {
      m_own = std::make_unique<SStrokeScratchT<T>>();
      m_scratch = m_own.get();
    } else {
      m_scratch = &shared;
    }
    m_scratch->busy = true;
  }
  ~CStrokeScratchUseT() {
    m_scratch->Trim();
    m_scratch->busy = false;
  }
  CStrokeScratchUseT(const CStrokeScratchUseT&) = delete;
  CStrokeScratchUseT& operator=(const CStrokeScratchUseT&) = delete;
  SStrokeScratchT<T>* operator->() const { return m_scratch; }

 private:
  std::unique_ptr<SStrokeScratchT<T>> m_own;
  SStrokeScratchT<T>* m_scratch = nullptr;
};

// A new point buffer (one reference) holding what the store holds, as the
// store itself would go on holding it.
template <class T>
IPointBuffer* CopyOfStore(const CPathBuilderT<T>& from) {
  const std::size_t values = from.GetValueCount(), types = from.GetTypeCount();
  CPathBuilderT<T>* store = nullptr;
  CComPtr<IPointBuffer> buffer;
  buffer.p = PointBufferInOneBlock(values, types, &store);
  KORV_CHECK_POINTER(store);
  if (values != 0) std::memcpy(store->GetValueData(), from.GetValueData(), values * sizeof(T));
  if (types != 0) std::memcpy(store->GetTypeData(), from.GetTypeData(), types);
  EPathKindMask kinds = static_cast<EPathKindMask>(0);
  from.GetKindMask(&kinds);
  store->CommitWritten(values, types, kinds, from.GetLastMove());
  return buffer.Detach();
}

}  // namespace

bool CStrokeGenerator::IsDashHairline(const double* dashes, std::size_t count, double thickness, double offset) {
  if (dashes == nullptr || count == 0 || !(thickness < 1.0)) return false;
  double sum = 0;
  for (std::size_t k = 0; k < count; ++k) sum += dashes[k];
  return offset <= -2.0 * sum;
}

bool CStrokeGenerator::IsTransformHairline(const CTransformT<double>& m, double thickness) {
  const double x = std::sqrt(m.m11 * m.m11 + m.m12 * m.m12);
  const double y = std::sqrt(m.m21 * m.m21 + m.m22 * m.m22);
  return x == y && x * thickness <= 1.0;
}

HRESULT CStrokeGenerator::Generate(IGraphicPath* path, const CTransformT<double>* transform, std::int32_t mode,
                                   IFlatStroke** outline) {
  return GenerateWithin(path, transform, mode, nullptr, outline, nullptr);
}

HRESULT CStrokeGenerator::GenerateWithin(IGraphicPath* path, const CTransformT<double>* transform, std::int32_t mode,
                                         const SRect* box, IFlatStroke** outline, BOOL* leftOut) {
  if (path == nullptr || transform == nullptr || outline == nullptr) return E_POINTER;
  if (leftOut != nullptr) *leftOut = FALSE;
  KORV_TRY {
    SJob job;
    job.boxed = box != nullptr;
    if (box != nullptr) job.box = *box;
    job.leftOut = false;
    CComPtr<IGraphicsTreeFactory> factory;
    KORV_CHECK_HR(CreateGraphicsTreeFactory(&factory));
    CComPtr<IDataPath> data;
    KORV_CHECK_HR(path->GetData(&data));
    CComPtr<IDataStroke> stroke;
    KORV_CHECK_HR(path->GetStroke(&stroke));
    KORV_CHECK(stroke != nullptr && data != nullptr, E_POINTER);

    const double* dashes = nullptr;
    std::uint64_t dashCount = 0;
    KORV_CHECK_HR(stroke->GetDashArray(&dashes, &dashCount));
    KORV_CHECK(dashes != nullptr || dashCount == 0, E_FAIL);
    job.dashCap = static_cast<std::int32_t>(stroke->GetDashCap());
    job.dashOffset = stroke->GetDashOffset();
    job.endCap = static_cast<std::int32_t>(stroke->GetEndLineCap());
    job.startCap = static_cast<std::int32_t>(stroke->GetStartLineCap());
    job.join = static_cast<std::int32_t>(stroke->GetLineJoin());
    job.miterLimit = stroke->GetMiterLimit();
    job.thickness = stroke->GetThickness();
    if (!std::isfinite(job.dashOffset)) job.dashOffset = 0;
    const bool usable = IsUsablePattern(dashes, static_cast<std::size_t>(dashCount), job.thickness);
    job.dashes = usable ? dashes : nullptr;
    job.dashCount = usable ? static_cast<std::size_t>(dashCount) : 0;

    CComPtr<IPointBuffer> input;
    KORV_CHECK_HR(data->GetGeometry(&input));
    job.geometry = data->GetTransform();
    job.device = *transform;

    const EPointPrecision precision = input->GetPrecision();
    KORV_CHECK(precision == 0 || precision == 1, E_INVALIDARG);

    CComPtr<IFlatStroke> flat;
    flat.Attach(new (std::nothrow) CFlatStroke());
    KORV_CHECK(flat != nullptr, E_OUTOFMEMORY);
    KORV_CHECK(mode >= 0, E_INVALIDARG);
    KORV_CHECK_HR(flat->SetMode(static_cast<UINT>(mode)));
    CTransformT<double> combined = job.geometry;
    combined.Multiply(job.device);
    KORV_CHECK_HR(flat->SetTransform(&combined));

    // The outline is built after the geometry transform with the thickness
    // unscaled; only the device transform maps that space to pixels, so the
    // hairline test reads the device transform.
    bool hairline = false;
    if (mode != 0) {
      hairline = IsDashHairline(job.dashes, job.dashCount, job.thickness, job.dashOffset) ||
                 IsTransformHairline(job.device, job.thickness);
    }
    KORV_CHECK_HR(flat->SetHairline(hairline ? TRUE : FALSE));
    job.hairline = hairline;

    CComPtr<IPointBuffer> output;
    output.p = precision == 0 ? StrokeToBuffer<float>(job, input, hairline)
                              : StrokeToBuffer<double>(job, input, hairline);

    CComPtr<IDataPath> result;
    KORV_CHECK_HR(factory->CreateDataPath(output, &result));
    KORV_CHECK_HR(result->SetFillRule(1));
    KORV_CHECK_HR(flat->SetDataPath(result));
    *outline = flat.Detach();
    if (leftOut != nullptr) *leftOut = job.leftOut ? TRUE : FALSE;
  }
  KORV_CATCH_RETURN
}

template <class T>
IPointBuffer* CStrokeGenerator::StrokeToBuffer(SJob& job, IPointBuffer* input, bool hairline) {
  CStrokeScratchUseT<T> scratch;
  try {
    StrokePath<T>(job, scratch->Store(), scratch->Generator(hairline), input, true);
  } catch (const CException& e) {
    if (e.hr != CStrokeProcessorT<double>::kTooManyPieces) throw;
    // Dashing cut too many pieces: start over without dashes.
    StrokePath<T>(job, scratch->Store(), scratch->Generator(hairline), input, false);
  }
  return CopyOfStore(scratch->Store());
}

template <class T>
void CStrokeGenerator::StrokePath(SJob& job, CPathBuilderT<T>& output, CStrokeSegmentGeneratorT<T>& segments,
                                  IPointBuffer* input, bool dashed) {
  output.Clear();
  void* points = nullptr;
  std::size_t size = 0, valueCount = 0;
  KORV_CHECK_HR(input->GetPoints(&points, &size, &valueCount));
  const std::uint8_t* types = nullptr;
  std::size_t typeCount = 0;
  KORV_CHECK_HR(input->GetTypes(&types, &typeCount));
  KORV_CHECK(size >= typeCount, STRSAFE_E_INSUFFICIENT_BUFFER);

  const std::size_t dashCount = dashed ? job.dashCount : 0;
  CAutoBufferT<double> scaled(dashCount);
  for (std::size_t k = 0; k < dashCount; ++k) scaled[k] = job.dashes[k] * job.thickness;

  segments.Restart(&output, job.join, job.miterLimit);
  CStrokeProcessorT<T> processor(&segments, job.device, job.thickness, dashCount ? scaled.GetData() : nullptr,
                                 dashCount, job.startCap, job.dashCap, job.endCap, job.dashOffset);
  if (typeCount == 0 || points == nullptr) return;
  const CPathT<T> view(static_cast<T*>(points), valueCount, types, typeCount);
  if (job.boxed) {
    // A stroke whose path points all land inside the box keeps every figure:
    // each one the box tests would refuse holds such a point.
    const CVisibleBox visible(job.device, job.box);
    if (job.hairline || !PathPointsInside(view, job.geometry, visible)) {
      segments.SetVisibleBox(visible);
      processor.SetVisibleBox(visible);
    }
  }
  processor.Walk(view, CTransformT<T>(job.geometry));
  processor.EndFigure();
  segments.Finish();
  if (segments.LeftOut() || processor.LeftOut()) job.leftOut = true;
}

template <class T>
bool CStrokeGenerator::PathPointsInside(const CPathT<T>& path, const CTransformT<double>& geometry,
                                        const CVisibleBox& visible) {
  const T* values = path.GetPoints();
  const std::uint8_t* types = path.GetTypes();
  const std::size_t valueCount = path.GetValueCount(), typeCount = path.GetTypeCount();
  if (typeCount == 0 || values == nullptr || SegmentKindOf(types[0]) != SegmentMove) return false;
  // The rectangle of the path's own values: every point lies in it, and so
  // every point's image under the geometry transform lies in the box of its
  // corners' images. A NaN makes it empty.
  T minX = values[0], maxX = values[0], minY = values[1], maxY = values[1];
  bool nan = false;
  std::size_t at = 0;
  for (std::size_t i = 0; i < typeCount; ++i) {
    const int kind = SegmentKindOf(types[i]);
    if (kind == SegmentClose) continue;
    if (kind == SegmentMove || kind == SegmentLine) {
      if (valueCount - at < 2) return false;
      const T x = values[at], y = values[at + 1];
      at += 2;
      nan = nan || x != x || y != y;
      minX = std::min(minX, x);
      maxX = std::max(maxX, x);
      minY = std::min(minY, y);
      maxY = std::max(maxY, y);
    } else if (kind == SegmentLineH || kind == SegmentLineV) {
      // The other coordinate is the current point's, already taken in.
      if (valueCount - at < 1) return false;
      const T v = values[at++];
      nan = nan || v != v;
      T& lo = kind == SegmentLineH ? minX : minY;
      T& hi = kind == SegmentLineH ? maxX : maxY;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    } else {
      return false;
    }
  }
  if (nan) return false;
  double left = 0, right = 0, top = 0, bottom = 0, terms = 0;
  bool first = true;
  for (const double x : {static_cast<double>(minX), static_cast<double>(maxX)}) {
    for (const double y : {static_cast<double>(minY), static_cast<double>(maxY)}) {
      const double px = x * geometry.m11 + y * geometry.m21 + geometry.dx;
      const double py = x * geometry.m12 + y * geometry.m22 + geometry.dy;
      terms = std::max({terms, std::fabs(x * geometry.m11) + std::fabs(y * geometry.m21) + std::fabs(geometry.dx),
                        std::fabs(x * geometry.m12) + std::fabs(y * geometry.m22) + std::fabs(geometry.dy)});
      left = first ? px : std::min(left, px);
      right = first ? px : std::max(right, px);
      top = first ? py : std::min(top, py);
      bottom = first ? py : std::max(bottom, py);
      first = false;
    }
  }
  // The walk maps the points with the transform in the path's precision and
  // rounds them to it; the outline's values are rounded to it again. All of
  // that lies far within this slack (a NaN or an infinity fails Holds).
  const double slack = (terms + 1) * 0x1p-16;
  return visible.Holds(left - slack, top - slack, right + slack, bottom + slack);
}

template bool CStrokeGenerator::PathPointsInside<float>(const CPathT<float>&, const CTransformT<double>&,
                                                        const CVisibleBox&);
template bool CStrokeGenerator::PathPointsInside<double>(const CPathT<double>&, const CTransformT<double>&,
                                                         const CVisibleBox&);

HRESULT CreateStrokeGenerator(IStrokeGenerator** generator) {
  if (generator == nullptr) return E_POINTER;
  *generator = new (std::nothrow) CStrokeGenerator();
  return *generator != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace Korv
