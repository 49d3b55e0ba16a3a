/*
 * Checks and stores encoder options one property at a time. Write passes each pair to WriteOne,
 * which matches the name together with the container, so a name known to one container is not
 * found in another. Accepted values gather in m_options, which CFrameEncode reads through Options.
 */
#include "imaging/CEncoderOptions.h"

#include <cmath>

namespace Imaging {
namespace {

// Exact, case-sensitive comparison. A shorter name stops at its own terminator, which differs from
// the next ASCII character, and a longer one such as "Lossless2" fails the final test for the end.
bool NameIs(const WCHAR* name, const char* ascii) {
  for (; *ascii != '\0'; ++name, ++ascii) {
    if (*name != static_cast<WCHAR>(*ascii)) return false;
  }
  return *name == 0;
}

// A quality: a finite value in [0, 1].
HRESULT TakeUnit(const VARIANT& value, float* out) {
  if (value.vt != VT_R4) return WINCODEC_ERR_PROPERTYUNEXPECTEDTYPE;
  const float v = value.fltVal;
  // A NaN compares false with both bounds, so isfinite is the test that refuses it.
  if (!std::isfinite(v) || v < 0.0f || v > 1.0f) return E_INVALIDARG;
  *out = v;
  return S_OK;
}

}  // namespace

HRESULT CEncoderOptions::Write(ULONG count, PROPBAG2* properties, VARIANT* values) {
  if (count == 0) return S_OK;
  if (properties == nullptr || values == nullptr) return E_INVALIDARG;
  for (ULONG i = 0; i < count; ++i) {
    const HRESULT hr = WriteOne(properties[i], values[i]);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CEncoderOptions::WriteOne(const PROPBAG2& property, const VARIANT& value) {
  const WCHAR* name = property.pstrName;
  if (name == nullptr) return E_INVALIDARG;
  if (m_container == GUID_ContainerFormatJpeg && NameIs(name, "ImageQuality")) {
    float quality = 0.0f;
    const HRESULT hr = TakeUnit(value, &quality);
    if (FAILED(hr)) return hr;
    // The flag tells a quality that was written from one never set, which the number alone could
    // not show.
    m_options.HasImageQuality = true;
    m_options.ImageQuality = quality;
    return S_OK;
  }
  if (m_container == GUID_ContainerFormatTiff && NameIs(name, "TiffCompressionMethod")) {
    // The type is checked before bVal is read because a VARIANT keeps its value in a union.
    if (value.vt != VT_UI1) return WINCODEC_ERR_PROPERTYUNEXPECTEDTYPE;
    // None, LZW, PackBits and Adobe Deflate.
    const BYTE method = value.bVal;
    if (method != 1 && method != 4 && method != 5 && method != 6) return E_INVALIDARG;
    m_options.TiffMethod = method;
    return S_OK;
  }
  if (m_container == GUID_ContainerFormatTiff && NameIs(name, "CompressionQuality")) {
    float quality = 0.0f;
    const HRESULT hr = TakeUnit(value, &quality);
    if (FAILED(hr)) return hr;
    m_options.HasCompressionQuality = true;
    m_options.CompressionQuality = quality;
    return S_OK;
  }
  if (m_container == GUID_ContainerFormatWmp && NameIs(name, "Lossless")) {
    if (value.vt != VT_BOOL) return WINCODEC_ERR_PROPERTYUNEXPECTEDTYPE;
    m_options.Lossless = value.boolVal == VARIANT_TRUE;
    return S_OK;
  }
  return WINCODEC_ERR_PROPERTYNOTFOUND;
}

}  // namespace Imaging
