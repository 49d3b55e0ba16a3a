#include "CStrokeGenerator.h"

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
template <class T>
struct SStrokeScratchT {
  CPathBuilderT<T> store;
  CComPtr<IStrokeSegmentGenerator> generators[2];  // outline, hairline
  bool busy = false;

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
  ~CStrokeScratchUseT() { m_scratch->busy = false; }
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
    m_boxed = box != nullptr;
    if (box != nullptr) m_box = *box;
    m_leftOut = false;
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
    m_dashCap = static_cast<std::int32_t>(stroke->GetDashCap());
    m_dashOffset = stroke->GetDashOffset();
    m_endCap = static_cast<std::int32_t>(stroke->GetEndLineCap());
    m_startCap = static_cast<std::int32_t>(stroke->GetStartLineCap());
    m_join = static_cast<std::int32_t>(stroke->GetLineJoin());
    m_miterLimit = stroke->GetMiterLimit();
    m_thickness = stroke->GetThickness();
    if (!std::isfinite(m_dashOffset)) m_dashOffset = 0;
    const bool usable = IsUsablePattern(dashes, static_cast<std::size_t>(dashCount), m_thickness);
    m_dashes = usable ? dashes : nullptr;
    m_dashCount = usable ? static_cast<std::size_t>(dashCount) : 0;

    CComPtr<IPointBuffer> input;
    KORV_CHECK_HR(data->GetGeometry(&input));
    m_geometry = data->GetTransform();
    m_device = *transform;

    const EPointPrecision precision = input->GetPrecision();
    KORV_CHECK(precision == 0 || precision == 1, E_INVALIDARG);

    CComPtr<IFlatStroke> flat;
    flat.Attach(new (std::nothrow) CFlatStroke());
    KORV_CHECK(flat != nullptr, E_OUTOFMEMORY);
    KORV_CHECK(mode >= 0, E_INVALIDARG);
    KORV_CHECK_HR(flat->SetMode(static_cast<UINT>(mode)));
    CTransformT<double> combined = m_geometry;
    combined.Multiply(m_device);
    KORV_CHECK_HR(flat->SetTransform(&combined));

    // The outline is built after the geometry transform with the thickness
    // unscaled; only the device transform maps that space to pixels, so the
    // hairline test reads the device transform.
    bool hairline = false;
    if (mode != 0) {
      hairline = IsDashHairline(m_dashes, m_dashCount, m_thickness, m_dashOffset) ||
                 IsTransformHairline(m_device, m_thickness);
    }
    KORV_CHECK_HR(flat->SetHairline(hairline ? TRUE : FALSE));

    CComPtr<IPointBuffer> output;
    output.p = precision == 0 ? StrokeToBuffer<float>(input, hairline) : StrokeToBuffer<double>(input, hairline);

    CComPtr<IDataPath> result;
    KORV_CHECK_HR(factory->CreateDataPath(output, &result));
    KORV_CHECK_HR(result->SetFillRule(1));
    KORV_CHECK_HR(flat->SetDataPath(result));
    *outline = flat.Detach();
    if (leftOut != nullptr) *leftOut = m_leftOut ? TRUE : FALSE;
  }
  KORV_CATCH_RETURN
}

template <class T>
IPointBuffer* CStrokeGenerator::StrokeToBuffer(IPointBuffer* input, bool hairline) {
  CStrokeScratchUseT<T> scratch;
  try {
    StrokePath<T>(scratch->store, scratch->Generator(hairline), input, true);
  } catch (const CException& e) {
    if (e.hr != CStrokeProcessorT<double>::kTooManyPieces) throw;
    // Dashing cut too many pieces: start over without dashes.
    StrokePath<T>(scratch->store, scratch->Generator(hairline), input, false);
  }
  return CopyOfStore(scratch->store);
}

template <class T>
void CStrokeGenerator::StrokePath(CPathBuilderT<T>& output, CStrokeSegmentGeneratorT<T>& segments,
                                  IPointBuffer* input, bool dashed) {
  output.Clear();
  void* points = nullptr;
  std::size_t size = 0, valueCount = 0;
  KORV_CHECK_HR(input->GetPoints(&points, &size, &valueCount));
  const std::uint8_t* types = nullptr;
  std::size_t typeCount = 0;
  KORV_CHECK_HR(input->GetTypes(&types, &typeCount));
  KORV_CHECK(size >= typeCount, STRSAFE_E_INSUFFICIENT_BUFFER);

  const std::size_t dashCount = dashed ? m_dashCount : 0;
  CAutoBufferT<double> scaled(dashCount);
  for (std::size_t k = 0; k < dashCount; ++k) scaled[k] = m_dashes[k] * m_thickness;

  segments.Restart(&output, m_join, m_miterLimit);
  CStrokeProcessorT<T> processor(&segments, m_device, m_thickness, dashCount ? scaled.GetData() : nullptr, dashCount,
                                 m_startCap, m_dashCap, m_endCap, m_dashOffset);
  if (m_boxed) {
    const CVisibleBox visible(m_device, m_box);
    segments.SetVisibleBox(visible);
    processor.SetVisibleBox(visible);
  }
  if (typeCount == 0 || points == nullptr) return;
  const CPathT<T> view(static_cast<T*>(points), valueCount, types, typeCount);
  processor.Walk(view, CTransformT<T>(m_geometry));
  processor.EndFigure();
  segments.Finish();
  if (segments.LeftOut() || processor.LeftOut()) m_leftOut = true;
}

HRESULT CreateStrokeGenerator(IStrokeGenerator** generator) {
  if (generator == nullptr) return E_POINTER;
  *generator = new (std::nothrow) CStrokeGenerator();
  return *generator != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace Korv
