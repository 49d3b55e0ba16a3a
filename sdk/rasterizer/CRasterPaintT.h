// The reference counting, QueryInterface (IUnknown, IRasterPaint, then the
// paint's own interface) and colour operations shared by the four paints.
#pragma once

#include "CRasterPaint.h"
#include "CUnknownImplT.h"
#include "IRasterPaint.h"

namespace Korv {

template <class TInterface, const IID& TIid, ERasterPaintKind TKind>
class CRasterPaintT : public CUnknownImplT<TInterface, IID_IRasterPaint, TIid> {
 public:
  HRESULT GetKind(ERasterPaintKind* kind) override { return m_head.GetKindOf(kind); }
  HRESULT SetColor(const void* color, std::uint64_t size, const SPixelFormat* format) override {
    return m_head.SetColorBytes(color, size, format);
  }
  HRESULT GetColor(const void** color, std::uint64_t* size, SPixelFormat* format) override {
    return m_head.GetColorBytes(color, size, format);
  }

 protected:
  CRasterPaintT() : m_head(TKind) {}

 private:
  CRasterPaint m_head;
};

}  // namespace Korv
