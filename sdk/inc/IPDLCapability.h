// A client's description of what its page description language (a printer
// language) can express. The tree check hands it each canvas, path and glyph
// run with a zeroed feature record; the object sets the bits and words of the
// features it cannot render. What each bit stands for is agreed between the
// client's object and its own translator; the check only reads whether any
// used bit or word is set.
#pragma once

#include <cstdint>

#include "IGraphicCanvas.h"
#include "IGraphicGlyphs.h"
#include "IGraphicPath.h"
#include "com/Unknown.h"

namespace Korv {

// The features of a path node. Bits outside the used masks are never read.
struct SPDLPathFeatures {
  std::uint8_t Flags0;  // bits 0..2 used
  std::uint32_t Word0;
  std::uint32_t Word1;
  std::uint8_t Flags1;  // bits 0..6 used
  std::uint8_t Flags2;  // bits 0..6 used
};

// The features of a glyph run.
struct SPDLGlyphsFeatures {
  std::uint8_t Flags0;  // bits 0 and 1 used
  std::uint32_t Word0;
  std::uint8_t Flags1;  // bits 0..6 used
};

// The features of a canvas.
struct SPDLCanvasFeatures {
  std::uint8_t Flags0;  // bits 0 and 1 used
  std::uint8_t Flags1;  // bits 0..6 used
};

static_assert(sizeof(SPDLPathFeatures) == 16 && alignof(SPDLPathFeatures) == 4, "path record layout");
static_assert(sizeof(SPDLGlyphsFeatures) == 12, "glyph record layout");
static_assert(sizeof(SPDLCanvasFeatures) == 2, "canvas record layout");

inline constexpr std::uint8_t kPDLThreeBits = 0x07;
inline constexpr std::uint8_t kPDLTwoBits = 0x03;
inline constexpr std::uint8_t kPDLSevenBits = 0x7F;

// Implemented by clients only. A failing result ends the check with it.
struct IPDLCapability : public IUnknown {
  virtual HRESULT CheckPath(IGraphicPath* path, SPDLPathFeatures* features) = 0;
  virtual HRESULT CheckCanvas(IGraphicCanvas* canvas, SPDLCanvasFeatures* features) = 0;
  virtual HRESULT CheckGlyphs(IGraphicGlyphs* glyphs, SPDLGlyphsFeatures* features) = 0;
};

}  // namespace Korv
