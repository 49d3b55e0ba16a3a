// The graphics tree renderer: draws a parsed page, or any graphics tree, into
// a bitmap through the rasterizer.
#pragma once

#include <cstdint>

#include "IBitmap.h"
#include "IBlenderPluginFactory.h"
#include "IGraphicsTreeNavigator.h"
#include "SBitmapSize.h"
#include "SPixelFormat.h"
#include "com/Unknown.h"
#include "com/WinTypes.h"

namespace Korv {

// {495340C5-8F17-48AD-A2B5-7252FC0F5F00}
inline constexpr IID IID_IGraphicsTreeRenderer = {
    0x495340C5, 0x8F17, 0x48AD, {0xA2, 0xB5, 0x72, 0x52, 0xFC, 0x0F, 0x5F, 0x00}};
// The renderer's class identifier, answered by its QueryInterface too.
// {9CA86B55-9F7A-4401-8F0F-F44A7CDD5D92}
inline constexpr IID CLSID_GraphicsTreeRenderer = {
    0x9CA86B55, 0x9F7A, 0x4401, {0x8F, 0x0F, 0xF4, 0x4A, 0x7C, 0xDD, 0x5D, 0x92}};

// The largest bitmap, in pixels, that the renderer and its clients make from
// markup or zoom: a page bitmap, or a visual brush's tile, above it is not
// allocated (2^28 pixels: 1 GiB at four bytes a pixel). A page bitmap above it
// fails with E_OUTOFMEMORY before anything is allocated; a visual brush's tile
// is made coarser until it fits.
inline constexpr std::uint64_t PagePixelLimit = std::uint64_t{1} << 28;

struct IGraphicsTreeRenderer : public IUnknown {
  // Draws a parsed page (an IPageGraphics) into target after running the
  // page's processors; the target is not cleared.
  virtual HRESULT Render(IUnknown* page, IBitmap* target) = 0;
  // Forgets the per-page drawing state.
  virtual HRESULT Reset() = 0;
  // Draws a tree into target, cleared first when clear is nonzero (opaque
  // white, or transparent for premultiplied formats).
  virtual HRESULT RenderTree(IGraphicsTreeNavigator* tree, BOOL clear, IBitmap* target) = 0;
  // Draws a tree into a new bitmap of the given description, filled with the
  // clear pixel; *out is null (with S_OK) when nothing was drawn.
  virtual HRESULT RenderToMemory(IGraphicsTreeNavigator* tree, const SPixelFormat* format, SBitmapSize size,
                                 const double resolution[2], const void* clearPixel, std::uint64_t clearPixelBytes,
                                 IBitmap** out) = 0;
  // The result of the last walk's blender plug-in; E_PENDING without one.
  virtual HRESULT GetBlenderPluginResult(IUnknown** out) = 0;
  // 0 to 2, handed to the plug-in factory.
  virtual HRESULT SetBlenderPluginOption(std::uint32_t option) = 0;
  // 0 anti-aliased, 1 aliased.
  virtual HRESULT SetAliasing(std::uint32_t aliasing) = 0;
  virtual HRESULT SetBlenderPluginFactory(IBlenderPluginFactory* factory) = 0;
  // Stops a running walk after the child being drawn at each level, for good:
  // S_OK the first time, S_FALSE afterwards. May be called from any thread.
  virtual HRESULT Abort() = 0;
  virtual ~IGraphicsTreeRenderer() = default;
};

// A new renderer with one reference; E_POINTER for a null out-pointer.
HRESULT CreateGraphicsTreeRenderer(IGraphicsTreeRenderer** out);

}  // namespace Korv
