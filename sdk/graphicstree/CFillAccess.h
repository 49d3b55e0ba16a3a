// The fill of a path, glyph run, stroke or gradient stop: a brush, a colour, or
// both. A member of its owner (the owner's reference count covers it); a held
// brush wins, and a held colour becomes a new solid brush, made by the factory
// the owner passes, at every request. The owner keeps the factory: a path
// holds one already, so the fill does not hold another.
#pragma once

#include "IColorMatchedColor.h"
#include "IDataBrush.h"
#include "IGraphicsTreeFactory.h"
#include "atl/CComPtr.h"

namespace Korv {

class CFillAccess {
 public:
  BOOL HasFill() const;
  HRESULT SetColor(IColorMatchedColor* color);
  // SetColor for a colour the caller gives up: its reference is taken over.
  HRESULT SetColor(CComPtr<IColorMatchedColor>&& color);
  HRESULT SetFill(IDataBrush* brush);
  // The held brush, or a new solid brush of the held colour from factory
  // (E_POINTER when that is needed and null), or null when nothing is held.
  HRESULT GetFill(IGraphicsTreeFactory* factory, IDataBrush** brush);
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
};

}  // namespace Korv
