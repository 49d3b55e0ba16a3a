// A pixel-format adaptor that hands every span to a client's blender plug-in
// before blending it: BeginSpan, SetColorFormat, then BlendSpan with the
// span's colours and one alpha per pixel. Unless the plug-in clears
// useDefaultBlend, the wrapped pixel format then blends the span with the
// covers it was given. Written to Anti-Grain Geometry's conventions so its
// renderer_base and pixfmt_amask_adaptor take it like a pixel format.
//
// Alphas: ((cover + 1) x colour alpha) >> 8 for AGG's colour records; a pixel
// format may supply its own rule as plugin_alphas(len, colors, covers, cover,
// out), as the tile pixels of image paints do. Colours of alpha 0 still reach
// the plug-in. Plug-in failures are thrown as Korv::CException with the
// plug-in's HRESULT; with no plug-in attached every span throws E_PENDING.
#pragma once

#include <agg_basics.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "CException.h"
#include "IBlenderPlugin.h"
#include "SBlendSpanState.h"
#include "SPixelFormat.h"

namespace Korv {

template <class PixFmt>
class pixfmt_blender_plugin_adaptor {
 public:
  using pixfmt_type = PixFmt;
  using color_type = typename PixFmt::color_type;
  using row_data = typename PixFmt::row_data;
  using cover_type = agg::int8u;
  static constexpr std::uint32_t color_size = sizeof(color_type);

  pixfmt_blender_plugin_adaptor(PixFmt& pixf, const SPixelFormat& colorFormat)
      : m_pixf(&pixf), m_colorFormat(colorFormat) {}
  // The alpha buffer goes first, then the plug-in reference.
  ~pixfmt_blender_plugin_adaptor() {
    m_alphas.reset();
    if (m_plugin != nullptr) m_plugin->Release();
  }
  pixfmt_blender_plugin_adaptor(const pixfmt_blender_plugin_adaptor&) = delete;
  pixfmt_blender_plugin_adaptor& operator=(const pixfmt_blender_plugin_adaptor&) = delete;

  // Holds plugin (one reference) in place of the one held before; attaching
  // the current one again changes nothing. There is no detach.
  void attach(IBlenderPlugin* plugin) {
    KORV_CHECK_POINTER(plugin);
    if (plugin == m_plugin) return;
    plugin->AddRef();
    IBlenderPlugin* old = m_plugin;
    m_plugin = plugin;
    if (old != nullptr) old->Release();
  }
  void attach_pixfmt(PixFmt& pixf) { m_pixf = &pixf; }

  IBlenderPlugin* plugin() const { return m_plugin; }
  SPixelFormat& color_format() { return m_colorFormat; }
  const SPixelFormat& color_format() const { return m_colorFormat; }
  std::uint64_t capacity() const { return m_capacity; }
  const std::uint32_t* alphas() const { return m_alphas.get(); }

  unsigned width() const { return m_pixf->width(); }
  unsigned height() const { return m_pixf->height(); }

  void blend_hline(int x, int y, unsigned len, const color_type& c, cover_type cover) {
    SBlendSpanState state = NewState(x, y);
    CheckAttached();
    BeginSpan(x, y, len);
    std::uint32_t* alphas = Prepare(len);
    const std::uint32_t a = ((static_cast<std::uint32_t>(cover) + 1) * static_cast<std::uint32_t>(c.a)) >> 8;
    for (unsigned i = 0; i < len; ++i) alphas[i] = a;
    BlendSpan(&c, color_size, alphas, len, state);
    if (state.useDefaultBlend) m_pixf->blend_hline(x, y, len, c, cover);
  }

  void blend_solid_hspan(int x, int y, unsigned len, const color_type& c, const cover_type* covers) {
    SBlendSpanState state = NewState(x, y);
    CheckAttached();
    std::uint32_t* alphas = Prepare(len);
    for (unsigned i = 0; i < len; ++i) {
      alphas[i] = ((static_cast<std::uint32_t>(covers[i]) + 1) * static_cast<std::uint32_t>(c.a)) >> 8;
    }
    BeginSpan(x, y, len);
    BlendSpan(&c, color_size, alphas, len, state);
    if (state.useDefaultBlend) m_pixf->blend_solid_hspan(x, y, len, c, covers);
  }

  void blend_color_hspan(int x, int y, unsigned len, const color_type* colors, const cover_type* covers,
                         cover_type cover) {
    SBlendSpanState state = NewState(x, y);
    CheckAttached();
    const std::uint64_t bytes = static_cast<std::uint64_t>(len) * color_size;
    KORV_CHECK(bytes <= std::numeric_limits<std::uint32_t>::max(), E_INVALIDARG);
    BeginSpan(x, y, len);
    std::uint32_t* alphas = Prepare(len);
    if constexpr (requires { m_pixf->plugin_alphas(len, colors, covers, cover, alphas); }) {
      m_pixf->plugin_alphas(len, colors, covers, cover, alphas);
    } else {
      for (unsigned i = 0; i < len; ++i) {
        const std::uint32_t k = covers != nullptr ? covers[i] : cover;
        alphas[i] = ((k + 1) * static_cast<std::uint32_t>(colors[i].a)) >> 8;
      }
    }
    BlendSpan(colors, static_cast<std::uint32_t>(bytes), alphas, len, state);
    if (state.useDefaultBlend) m_pixf->blend_color_hspan(x, y, len, colors, covers, cover);
  }

 private:
  // A zeroed record (the padding and the reserved word are members with zero
  // initialisers, and the record has no implicit padding), so no stack bytes
  // reach the plug-in.
  static SBlendSpanState NewState(int x, int y) {
    SBlendSpanState state{};
    state.useDefaultBlend = true;
    state.x = x;
    state.y = y;
    return state;
  }

  void CheckAttached() const { KORV_CHECK(m_plugin != nullptr, E_PENDING); }

  // BeginSpan, then SetColorFormat.
  void BeginSpan(int x, int y, unsigned len) {
    POINT start;
    start.x = x;
    start.y = y;
    KORV_CHECK_HR(m_plugin->BeginSpan(start, len));
    KORV_CHECK_HR(m_plugin->SetColorFormat(&m_colorFormat));
  }

  void BlendSpan(const void* colors, std::uint32_t bytes, const std::uint32_t* alphas, unsigned len,
                 SBlendSpanState& state) {
    KORV_CHECK_HR(m_plugin->BlendSpan(colors, bytes, alphas, len, &state));
  }

  // The alpha buffer for len entries: grown to len + 256 when too small (the
  // new storage is in place before the old is freed), never shrunk.
  std::uint32_t* Prepare(unsigned len) {
    if (len > m_capacity || !m_alphas) {
      const std::uint64_t capacity = static_cast<std::uint64_t>(len) + 256;
      auto grown = std::make_unique<std::uint32_t[]>(static_cast<std::size_t>(capacity));
      m_alphas = std::move(grown);
      m_capacity = capacity;
    }
    return m_alphas.get();
  }

  PixFmt* m_pixf;
  IBlenderPlugin* m_plugin = nullptr;
  std::unique_ptr<std::uint32_t[]> m_alphas;
  std::uint64_t m_capacity = 0;
  SPixelFormat m_colorFormat;
};

}  // namespace Korv
