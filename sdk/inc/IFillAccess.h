// The fill of a path, glyph run, stroke or gradient stop: a colour, a brush or
// both. A plain base of its owner (no identifier, no reference count of its own).
#pragma once

#include "com/WinError.h"

namespace Korv {

struct IColorMatchedColor;
struct IDataBrush;

struct IFillAccess {
  // TRUE when a brush or a colour is held.
  virtual BOOL HasFill() = 0;
  // Null is E_POINTER; the colour already held changes nothing.
  virtual HRESULT SetColor(IColorMatchedColor* color) = 0;
  // Null is E_POINTER; the brush already held changes nothing.
  virtual HRESULT SetFill(IDataBrush* brush) = 0;
  // The held brush; else a new solid brush of the held colour; else null.
  virtual HRESULT GetFill(IDataBrush** brush) = 0;
  // When no brush is held: the held colour (with a reference) that GetFill
  // would make its solid brush of, or null. With a brush held: null. Makes
  // nothing, for callers that need only the colour.
  virtual HRESULT GetFillColor(IColorMatchedColor** color) = 0;

 protected:
  ~IFillAccess() = default;
};

}  // namespace Korv
