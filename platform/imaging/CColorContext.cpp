// A colour context: an ICC profile in memory or an EXIF colour-space number.
#include <cstring>

#include "CUnknownImplT.h"
#include "imaging/ImagingCommon.h"

namespace Imaging {
namespace {

// Can be initialised once, as one of two kinds. m_type says which of m_profile and m_exif holds a
// value, and the getter for the other kind gives WINCODEC_ERR_UNSUPPORTEDOPERATION.
class CColorContext : public Korv::CUnknownImplT<IWICColorContext, IID_IWICColorContext> {
 public:
  HRESULT InitializeFromMemory(const BYTE* buffer, UINT size) override {
    if (buffer == nullptr || size == 0) return E_INVALIDARG;
    if (m_type != WICColorContextUninitialized) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    return Guarded([&] {
      // The bytes are copied, so the caller may free its buffer afterwards. The type is set only
      // after the copy, so if the allocation throws, the context stays uninitialised.
      m_profile.assign(buffer, buffer + size);
      m_type = WICColorContextProfile;
      return S_OK;
    });
  }
  HRESULT InitializeFromExifColorSpace(UINT value) override {
    if (m_type != WICColorContextUninitialized) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    m_exif = value;
    m_type = WICColorContextExifColorSpace;
    return S_OK;
  }
  HRESULT GetType(WICColorContextType* type) override {
    if (type == nullptr) return E_INVALIDARG;
    *type = m_type;
    return S_OK;
  }
  HRESULT GetProfileBytes(UINT size, BYTE* buffer, UINT* actual) override {
    if (actual == nullptr || (buffer == nullptr && size != 0)) return E_INVALIDARG;
    if (m_type != WICColorContextProfile) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    // The needed size is reported before the buffer is looked at, so a caller can ask with size 0
    // and a null buffer, allocate, and call again. For a 500-byte profile, a 100-byte buffer gets
    // WINCODEC_ERR_INSUFFICIENTBUFFER with *actual set to 500 and nothing copied.
    const auto needed = static_cast<UINT>(m_profile.size());
    *actual = needed;
    if (buffer == nullptr) return S_OK;
    if (size < needed) return WINCODEC_ERR_INSUFFICIENTBUFFER;
    std::memcpy(buffer, m_profile.data(), needed);
    return S_OK;
  }
  HRESULT GetExifColorSpace(UINT* value) override {
    if (value == nullptr) return E_INVALIDARG;
    if (m_type != WICColorContextExifColorSpace) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    *value = m_exif;
    return S_OK;
  }

 private:
  WICColorContextType m_type = WICColorContextUninitialized;
  Bytes m_profile;
  UINT m_exif = 0;
};

}  // namespace

HRESULT CreateColorContextObject(IWICColorContext** context) {
  if (context == nullptr) return E_INVALIDARG;
  return Guarded([&] {
    *context = new CColorContext();
    return S_OK;
  });
}

}  // namespace Imaging
