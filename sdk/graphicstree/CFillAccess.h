// The fill of a path, glyph run, stroke or gradient stop: a brush, a colour, or
// both. A member of its owner (the owner's reference count covers it); a held
// brush wins, and a held colour becomes a new solid brush at every request.
#pragma once

#include "IColorMatchedColor.h"
#include "IDataBrush.h"
#include "IGraphicsTreeFactory.h"
#include "atl/CComPtr.h"

namespace Korv {

class CFillAccess {
 public:
  // Throws E_POINTER for a null factory.
  explicit CFillAccess(IGraphicsTreeFactory* factory);

  BOOL HasFill() const;
  HRESULT SetColor(IColorMatchedColor* color);
  HRESULT SetFill(IDataBrush* brush);
  HRESULT GetFill(IDataBrush** brush);
  HRESULT GetFillColor(IColorMatchedColor** color);

  // What is held, without making anything (null when unset).
  IDataBrush* HeldBrush() const { return m_brush; }
  IColorMatchedColor* HeldColor() const { return m_color; }

  // Whether the held brush or the held colour is translucent; nothing held is opaque.
  bool HeldIsTranslucent() const {
    if (m_brush != nullptr && m_brush->IsTranslucent()) return true;
    return m_color != nullptr && m_color->IsTranslucent();
  }

 private:
  CComPtr<IDataBrush> m_brush;
  CComPtr<IColorMatchedColor> m_color;
  CComPtr<IGraphicsTreeFactory> m_factory;
};

}  // namespace Korv
