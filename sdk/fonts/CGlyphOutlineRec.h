// One cached glyph outline: the glyph metrics and glyph-data location the fetch
// produced, the outline in font units (one reference held) and the face's
// ascent and descent.
#pragma once

#include "IPointBuffer.h"
#include "atl/CComPtr.h"
#include "com/WinTypes.h"

namespace Korv {

// The seven 32-bit values that lead a glyph record: GLYPHMETRICS-shaped metrics
// (black box width and height, glyph origin, cell increments) and the glyph
// data's offset and length in the font.
struct SGlyphRecordValues {
  UINT blackBoxX = 0;
  UINT blackBoxY = 0;
  LONG originX = 0;
  LONG originY = 0;
  SHORT cellIncX = 0;
  SHORT cellIncY = 0;
  ULONG dataOffset = 0;
  ULONG dataLength = 0;

  bool operator==(const SGlyphRecordValues&) const = default;
};

class CGlyphOutlineRec {
 public:
  // Throws E_POINTER for a null outline.
  CGlyphOutlineRec(const SGlyphRecordValues& values, IPointBuffer* outline, float ascent, float descent);
  // The same, taking the reference outline holds (outline is then null).
  CGlyphOutlineRec(const SGlyphRecordValues& values, CComPtr<IPointBuffer>&& outline, float ascent, float descent);
  CGlyphOutlineRec(const CGlyphOutlineRec& other);
  CGlyphOutlineRec& operator=(const CGlyphOutlineRec& other);
  ~CGlyphOutlineRec();

  const SGlyphRecordValues& Values() const { return m_values; }
  IPointBuffer* Outline() const { return m_outline; }
  float Ascent() const { return m_ascent; }
  float Descent() const { return m_descent; }

 private:
  SGlyphRecordValues m_values;
  IPointBuffer* m_outline;
  float m_ascent;
  float m_descent;
};

}  // namespace Korv
