// The in-memory raster: one image of fixed format, size and resolution in a
// lockable memory stream, with a property bag of its own. Bitmaps that keep
// their pixels elsewhere derive from it and replace Lock and Unlock.
#pragma once

#include <cstdint>

#include "CUnknownImplT.h"
#include "IBitmap.h"

struct ILockStream;
struct IPropertyMap;

namespace Korv {

class CBitmap : public CUnknownImplT<IBitmapEx, IID_IBitmap> {
 public:
  // Validates the format, size and resolution and makes zeroed pixel memory of
  // Stride x Height bytes and a property bag. Throws on failure.
  CBitmap(const SPixelFormat& format, SBitmapSize size, SResolution resolution);
  ~CBitmap() override;

  // IUnknown, IBitmap and IBitmapEx.
  HRESULT QueryInterface(REFIID riid, void** object) override;

  HRESULT GetPixelFormat(SPixelFormat* format) override;
  HRESULT GetSize(SBitmapSize* size) override;
  HRESULT GetStride(std::uint64_t* stride) override;
  HRESULT Lock(void** data, std::uint64_t* size) override;
  void Unlock() override;
  HRESULT GetResolution(SResolution* resolution) override;
  HRESULT Fill(const void* pixel, std::uint64_t pixelSize) override;
  HRESULT SetProperty(const WCHAR* name, const VARIANT* value) override;
  HRESULT GetProperty(const WCHAR* name, VARIANT* value) override;
  HRESULT RemoveProperty(const WCHAR* name) override;

  HRESULT MarkPremultiplied() override;
  HRESULT MarkStraight() override;
  HRESULT MarkPremultipliedIfAlpha() override;
  HRESULT Clone(IBitmap** out) override;
  BOOL HasTransparency() override;

 protected:
  // For a derived bitmap that holds its pixels itself: no pixel stream and no
  // bag; the stride is the derived bitmap's own.
  CBitmap(const SPixelFormat& format, SBitmapSize size, SResolution resolution, std::uint64_t stride);

  SPixelFormat m_format;
  SBitmapSize m_size;
  SResolution m_resolution;
  std::uint64_t m_stride = 0;
  IPropertyMap* m_propertyBag = nullptr;
  ILockStream* m_pixelStream = nullptr;
  // Locks taken and not yet ended; Unlock at zero does nothing.
  std::uint64_t m_lockCount = 0;

 private:
  void ReleaseMembers();
};

}  // namespace Korv
