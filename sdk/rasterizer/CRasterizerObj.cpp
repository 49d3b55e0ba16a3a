/*
 * Creates the rasterizer's objects: contexts, images, paths, paints and scanline rasterizers. Most
 * methods pass straight to CreateObject with a concrete class, while a context first has its pixel
 * descriptor reduced to an enumerator that picks a template specialization. The two free functions
 * at the end let a caller reuse a raster path: one tells whether it is the only holder, the other
 * empties the path.
 */
#include "CRasterizerObj.h"

#include <typeinfo>

#include "CRasterImage.h"
#include "CRasterPaintImage.h"
#include "CRasterPaintLinear.h"
#include "CRasterPaintRadial.h"
#include "CRasterPaintSolid.h"
#include "CRasterPath.h"
#include "CScanlineRasterizer.h"
#include "CreateObject.h"
#include "GetRasterPixelFormat.h"
#include "NewRasterContext.h"

namespace Korv {

namespace {

// Maps the run-time format to a factory specialization, each defined in its own source file. A new
// pixel format needs both that file and a case here.
IRasterContext* NewContext(ERasterPixelFormat format, const SPixelFormat* descriptor) {
  switch (format) {
    case ERasterPixelFormat::Alpha8:
      return NewRasterContext<ERasterPixelFormat::Alpha8>(descriptor);
    case ERasterPixelFormat::Gray8:
      return NewRasterContext<ERasterPixelFormat::Gray8>(descriptor);
    case ERasterPixelFormat::Gray16:
      return NewRasterContext<ERasterPixelFormat::Gray16>(descriptor);
    case ERasterPixelFormat::GrayAlpha8:
      return NewRasterContext<ERasterPixelFormat::GrayAlpha8>(descriptor);
    case ERasterPixelFormat::GrayAlpha16:
      return NewRasterContext<ERasterPixelFormat::GrayAlpha16>(descriptor);
    case ERasterPixelFormat::Rgb24:
      return NewRasterContext<ERasterPixelFormat::Rgb24>(descriptor);
    case ERasterPixelFormat::Bgr24:
      return NewRasterContext<ERasterPixelFormat::Bgr24>(descriptor);
    case ERasterPixelFormat::Rgb48:
      return NewRasterContext<ERasterPixelFormat::Rgb48>(descriptor);
    case ERasterPixelFormat::Bgr48:
      return NewRasterContext<ERasterPixelFormat::Bgr48>(descriptor);
    case ERasterPixelFormat::Rgba32:
      return NewRasterContext<ERasterPixelFormat::Rgba32>(descriptor);
    case ERasterPixelFormat::Bgra32:
      return NewRasterContext<ERasterPixelFormat::Bgra32>(descriptor);
    case ERasterPixelFormat::Rgba64:
      return NewRasterContext<ERasterPixelFormat::Rgba64>(descriptor);
    case ERasterPixelFormat::Bgra64:
      return NewRasterContext<ERasterPixelFormat::Bgra64>(descriptor);
  }
  // Reached only by a value that matches no case; the throw happens inside the KORV_TRY of
  // CreateRasterContext.
  KORV_THROW(E_INVALIDARG);
}

}  // namespace

HRESULT CRasterizerObj::CreateRasterContext(const SPixelFormat* targetFormat, IRasterContext** out) {
  if (targetFormat == nullptr || out == nullptr) return E_POINTER;
  ERasterPixelFormat format{};
  const HRESULT hr = GetRasterPixelFormat(*targetFormat, &format);
  // A descriptor with no matching raster format ends here, with the lookup's own error and out not
  // written.
  if (FAILED(hr)) return hr;
  KORV_TRY { *out = NewContext(format, targetFormat); }
  KORV_CATCH_RETURN
}

HRESULT CRasterizerObj::CreateRasterImage(const SPixelFormat* format, IRasterImage** out) {
  return CreateObject<CRasterImage>(out, format);
}

HRESULT CRasterizerObj::CreateRasterPath(IRasterPath** out) { return CreateObject<CRasterPath>(out); }

HRESULT CRasterizerObj::CreateSolidPaint(IRasterPaintSolid** out) { return CreateObject<CRasterPaintSolid>(out); }

// The format argument is ignored: the paint starts without an image and gets one through SetImage.
HRESULT CRasterizerObj::CreateImagePaint(const SPixelFormat*, IRasterPaintImage** out) {
  return CreateObject<CRasterPaintImage>(out);
}

HRESULT CRasterizerObj::CreateLinearGradientPaint(IRasterPaintLinear** out) {
  return CreateObject<CRasterPaintLinear>(out);
}

HRESULT CRasterizerObj::CreateRadialGradientPaint(IRasterPaintRadial** out) {
  return CreateObject<CRasterPaintRadial>(out);
}

HRESULT CRasterizerObj::CreateScanlineRasterizer(EScanlineRasterizerKind kind, IScanlineRasterizer** out) {
  if (out == nullptr) return E_POINTER;
  switch (kind) {
    case EScanlineRasterizerKind::AntiAliased:
      return CreateObject<CScanlineRasterizerAA>(out);
    case EScanlineRasterizerKind::Aliased:
      return CreateObject<CScanlineRasterizerAliased>(out);
    case EScanlineRasterizerKind::Hairline:
      return CreateObject<CScanlineRasterizerHairline>(out);
  }
  // A kind outside the three cases leaves out untouched.
  return E_INVALIDARG;
}

HRESULT CreateRasterizer(IRasterizer** out) { return CreateObject<CRasterizerObj>(out); }

HRESULT ResetRasterPath(IRasterPath* path) {
  if (path == nullptr) return E_POINTER;
  // CRasterPath is final: a test of the exact type does what a dynamic_cast
  // would, without walking the class hierarchy for every object drawn.
  if (typeid(*path) != typeid(CRasterPath)) return E_NOINTERFACE;
  // The static_cast relies on the exact type test above; another IRasterPath implementation has
  // already been turned away with E_NOINTERFACE.
  auto* own = static_cast<CRasterPath*>(path);
  // Reset may allocate a new inner store when the old one is shared, and that allocation can
  // throw.
  KORV_TRY { own->Reset(); }
  KORV_CATCH_RETURN
}

// The path must not be null, as it is dereferenced at once. The answer covers references on the
// raster path itself, not on its inner store, which Reset checks separately.
bool IsOnlyRasterPathHolder(IRasterPath* path) {
  if (typeid(*path) == typeid(CRasterPath)) return static_cast<CRasterPath*>(path)->IsHeldOnce();
  const ULONG holders = path->AddRef();
  path->Release();
  // AddRef returns the count including the one just added, so a sole holder gives 1 + 1 = 2. This
  // depends on the other implementation returning its true count.
  return holders == 2;
}

}  // namespace Korv
