// A colour of a page: channel bytes in the format the markup gave, with its
// own profiles, matched to the target profile and intent anew at each request.
// Only the answer to the first alpha-only request is kept.
#pragma once

#include <cstddef>
#include <vector>

#include "CColorMatched.h"
#include "CLiveCountT.h"
#include "IColorMatchedColor.h"

namespace Korv {

class CColorMatchedColor final : public CColorMatched<IColorMatchedColor, IID_IColorMatchedColor> {
 public:
  CColorMatchedColor(IColorCache* cache, BSTR defaultUri, ILockStream* defaultProfile, IBitmapConverter* converter);

  HRESULT GetPixelFormat(SPixelFormat* format) override;
  BOOL IsTranslucent() override;
  HRESULT SetColor(const void* data, std::size_t size, const SPixelFormat* format) override;
  HRESULT GetColor(const void** data, std::size_t* size, SPixelFormat* format) override;
  HRESULT GetMatchedColor(const SPixelFormat* target, const void** data, std::size_t* size) override;
  // A colour keeps nothing that depends on the target between requests.
  void Invalidate() override {}

 private:
  // Re-encodes linear colour bytes as 16-bit BGR sRGB, in place.
  void ReencodeAsSRGB();
  // Fills m_matched without a profile transform.
  void ConvertWithoutTransform(const SPixelFormat& target);

  SPixelFormat m_format;
  std::vector<unsigned char> m_color;
  std::vector<unsigned char> m_matched;
  std::vector<unsigned char> m_alpha;
  [[no_unique_address]] CLiveCountT<CColorMatchedColor> m_live;
};

}  // namespace Korv
