// A bitmap whose pixels stay inside a WIC bitmap. WIC pixel formats without a
// descriptor row are converted by WIC on the way in. Locks nest like CBitmap's:
// the first takes WIC's write lock, the last Unlock releases it.
#pragma once

#include <cstdint>

#include "CBitmap.h"
#include "imaging/Wic.h"

namespace Korv {

// False for the placeholder rows 0-7, 9, 10, 20 and 36; E_INVALIDARG above 65.
bool IsSupportedWICPixelFormat(std::uint32_t row);

// The format CWICBitmap converts a WIC format to, or null when it takes the
// format as it is or has no conversion for it (an unknown format included).
const GUID* WICConversionFormat(REFGUID format);

class CWICBitmap : public CBitmap {
 public:
  // Takes its own reference to bitmap. Throws on failure.
  explicit CWICBitmap(IWICBitmap* bitmap);
  ~CWICBitmap() override;

  HRESULT Lock(void** data, std::uint64_t* size) override;
  void Unlock() override;
  // Kept palette indexes (GetIndexedPixels) answer through their colours,
  // without widening the bitmap; otherwise as every bitmap answers.
  BOOL HasTransparency() override;

  // The pixels as 8-bit indexes into 256 pixels of the bitmap's own format
  // (IIndexedPixels), while its imaging bitmap keeps them so: index rows
  // `stride` bytes apart in `size` bytes and the 256 pixels' bytes. False
  // once a lock has handed out the memory, or for any other bitmap. The views
  // stay valid while the bitmap lives and is not locked.
  bool GetIndexedPixels(const std::uint8_t** rows, std::uint64_t* stride, std::uint64_t* size,
                        const std::uint32_t** palette) const;

 private:
  void ReadStride(IWICBitmap* bitmap);
  void ConvertTo(std::uint32_t targetRow);
  void ReleaseMembers();

  IWICBitmap* m_wicBitmap = nullptr;
  IWICBitmapLock* m_wicLock = nullptr;
  void* m_lockedData = nullptr;
  std::uint64_t m_lockedSize = 0;
};

}  // namespace Korv
