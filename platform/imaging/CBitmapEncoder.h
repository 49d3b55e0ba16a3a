// An encoder over a stream. Each frame's Commit rewrites the whole file, with
// every frame committed so far, over the stream from offset 0, so the stream
// is a complete file after every frame.
#pragma once

#include <memory>

#include "CUnknownImplT.h"
#include "imaging/EncoderCommon.h"

namespace Imaging {

class CBitmapEncoder : public Korv::CUnknownImplT<IWICBitmapEncoder, IID_IWICBitmapEncoder> {
 public:
  explicit CBitmapEncoder(const SEncoderKind& kind) : m_kind(kind) {}

  HRESULT Initialize(IStream* stream, WICBitmapEncoderCacheOption option) override;
  HRESULT GetContainerFormat(GUID* format) override;
  // A frame created while another is uncommitted drops that one. A container
  // that holds one frame refuses a second with WINCODEC_ERR_UNSUPPORTEDOPERATION.
  HRESULT CreateNewFrame(IWICBitmapFrameEncode** frame, IPropertyBag2** options) override;
  HRESULT Commit() override;

  // Called by frame `serial` at its Commit: encodes and writes the file, and
  // takes the frame over on success.
  HRESULT CommitFrame(unsigned serial, std::unique_ptr<SEncodeFrame>& frame);
  const SEncoderKind& Kind() const { return m_kind; }

 private:
  const SEncoderKind& m_kind;
  Ref<IStream> m_stream;
  std::vector<std::unique_ptr<SEncodeFrame>> m_frames;
  unsigned m_serial = 0;  // of the frame created last
  bool m_committed = false;
};

}  // namespace Imaging
