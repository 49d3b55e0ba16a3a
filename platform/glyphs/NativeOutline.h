// The native outline records of a glyph loaded unscaled in a FreeType slot,
// shared by the GDI and GDI+ calls of the glyph layer (not for other callers).
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Glyphs.h"

namespace KorvGlyphsDetail {

// One TTPOLYGONHEADER with its TTPOLYCURVE records per contour (16.16 values,
// starting on an on-curve point), and the metrics from the outline's control
// box and the advance. A slot without an outline gives no records.
void BuildNativeOutline(FT_GlyphSlot slot, GLYPHMETRICS& metrics, std::vector<std::uint8_t>& out);

// The same records written as 32-bit words at the start of storage, which is
// grown as needed (never shrunk, so storage kept between glyphs stops growing
// once warm); returns their length in bytes. With boxFromSlot, the control
// box is taken from the slot's metrics (bearings and size) instead of the
// points: only for a slot whose metrics were set from that box, as a
// TrueType face's unscaled load sets them.
std::size_t BuildNativeOutlineInto(FT_GlyphSlot slot, GLYPHMETRICS& metrics, std::vector<std::uint32_t>& storage,
                                   bool boxFromSlot = false);

// The most bytes the records of the slot can take, whatever its contour ends
// say.
std::size_t NativeOutlineBound(FT_GlyphSlot slot);

// The same records written at data, which must be 4-byte aligned and hold
// NativeOutlineBound(slot) bytes; returns their length in bytes.
std::size_t BuildNativeOutlineAt(FT_GlyphSlot slot, GLYPHMETRICS& metrics, std::uint32_t* data,
                                 bool boxFromSlot = false);

}  // namespace KorvGlyphsDetail
