// A colour table of up to 256 entries.
#include <algorithm>
#include <cstring>

#include "CUnknownImplT.h"
#include "imaging/ImagingCommon.h"

namespace Imaging {
namespace {

// Holds a colour table that InitializeCustom replaces as a whole and the getters copy out. Bad
// arguments are refused before the table is touched, so the old colours stay; a count of 0 empties
// it.
class CPalette : public Korv::CUnknownImplT<IWICPalette, IID_IWICPalette> {
 public:
  HRESULT InitializeCustom(const WICColor* colors, UINT count) override {
    if (colors == nullptr && count != 0) return E_INVALIDARG;
    if (count > 256) return E_INVALIDARG;
    return Guarded([&] {
      m_colors.assign(colors, colors + count);
      return S_OK;
    });
  }
  HRESULT GetColorCount(UINT* count) override {
    if (count == nullptr) return E_INVALIDARG;
    *count = static_cast<UINT>(m_colors.size());
    return S_OK;
  }
  HRESULT GetColors(UINT count, WICColor* colors, UINT* actual) override {
    if (colors == nullptr || actual == nullptr) return E_INVALIDARG;
    // The caller's capacity and the table size both limit the copy: asking for 256 of 16 colours
    // writes 16 and reports 16.
    const UINT n = std::min<UINT>(count, static_cast<UINT>(m_colors.size()));
    if (n != 0) std::memcpy(colors, m_colors.data(), n * sizeof(WICColor));
    *actual = n;
    return S_OK;
  }

 private:
  std::vector<WICColor> m_colors;
};

}  // namespace

HRESULT CreatePaletteObject(IWICPalette** palette) {
  if (palette == nullptr) return E_INVALIDARG;
  return Guarded([&] {
    *palette = new CPalette();
    return S_OK;
  });
}

}  // namespace Imaging
