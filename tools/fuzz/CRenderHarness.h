// The render-mode fuzz harness: one input page is parsed with a fresh page
// parser over the resource provider of the package (or fixture folder) it
// came from, its transparency flattened on some runs, and drawn twice by a
// fresh graphics tree renderer, which runs the page's tree processors first:
// once into BGR24 and once, with the other edge mode, into a second pixel
// format. The target is small: the page fitted into 256 x 256 pixels, or on
// zoomed runs a window of at most 256 x 256 pixels onto the page scaled up.
#pragma once

#include <cstdint>
#include <string>

#include "CFuzzPackage.h"
#include "IResourceProvider.h"
#include "SPixelFormat.h"
#include "com/WinError.h"
#include "com/WinTypes.h"

namespace Korv {

class CRenderHarness {
 public:
  // The largest side of a target, in pixels.
  static constexpr std::uint32_t kMaxSide = 256;

  struct SView {
    bool aliasedFirst = false;  // the BGR24 drawing aliased, the second anti-aliased
    EPredefinedPixelFormat second = EPredefinedPixelFormat::BGRA32;
    bool flatten = false;       // transparency flattened before drawing
    double zoom = 1;            // 1: the page fitted; above 1, scaled up from there
    double panX = 0, panY = 0;  // 0 to 1: where the window stands on a zoomed page
  };

  struct SOutcome {
    HRESULT parsed = E_FAIL;
    HRESULT flattened = S_OK;
    HRESULT rendered[2] = {E_FAIL, E_FAIL};
    bool reached = false;  // the renderer was given the page
  };

  // base: the folder the page stands in ("/Documents/1/Pages/").
  static SOutcome Run(IResourceProvider* resources, const std::u16string& base, const FuzzBytes& page,
                      const SView& view);

  // One line naming the view ("aa+Gray8 flat zoom 4 at 0.25,0.5").
  static std::string Describe(const SView& view);
};

}  // namespace Korv
