// One frame being encoded: it buffers size, resolution, format, rows, profile
// and options, and hands them to its encoder at Commit.
#pragma once

#include <memory>

#include "CUnknownImplT.h"
#include "imaging/CBitmapEncoder.h"
#include "imaging/CEncoderOptions.h"

namespace Imaging {

class CFrameEncode : public Korv::CUnknownImplT<IWICBitmapFrameEncode, IID_IWICBitmapFrameEncode> {
 public:
  CFrameEncode(CBitmapEncoder* encoder, unsigned serial);

  HRESULT Initialize(IPropertyBag2* options) override;
  HRESULT SetSize(UINT width, UINT height) override;
  HRESULT SetResolution(double dpiX, double dpiY) override;
  HRESULT SetPixelFormat(WICPixelFormatGUID* format) override;
  HRESULT SetColorContexts(UINT count, IWICColorContext** contexts) override;
  HRESULT WritePixels(UINT lines, UINT stride, UINT size, BYTE* pixels) override;
  HRESULT Commit() override;

  IPropertyBag2* OptionsBag() const { return m_options.get(); }

 private:
  Ref<CBitmapEncoder> m_encoder;
  unsigned m_serial;
  Ref<CEncoderOptions> m_options;
  std::unique_ptr<SEncodeFrame> m_frame;
  UINT m_rows = 0;  // rows written so far
  bool m_initialized = false;
  bool m_hasFormat = false;
  bool m_committed = false;
};

}  // namespace Imaging
