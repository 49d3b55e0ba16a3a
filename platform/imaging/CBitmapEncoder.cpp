/*
 * Keeps every committed frame in memory and rebuilds the file from them. Initialize has to supply
 * the stream before CreateNewFrame, which hands out a CFrameEncode carrying a serial number. That
 * frame's Commit comes back through CommitFrame, where the serial tells whether it is still the
 * current frame. The encoder's own Commit then closes the sequence to further frames.
 */
#include "imaging/CBitmapEncoder.h"

#include "imaging/CFrameEncode.h"

namespace Imaging {

HRESULT CBitmapEncoder::Initialize(IStream* stream, WICBitmapEncoderCacheOption) {
  if (stream == nullptr) return E_INVALIDARG;
  if (m_stream) return WINCODEC_ERR_WRONGSTATE;
  m_stream = Share(stream);
  return S_OK;
}

HRESULT CBitmapEncoder::GetContainerFormat(GUID* format) {
  if (format == nullptr) return E_INVALIDARG;
  *format = *m_kind.Container;
  return S_OK;
}

HRESULT CBitmapEncoder::CreateNewFrame(IWICBitmapFrameEncode** frame, IPropertyBag2** options) {
  if (frame == nullptr) return E_INVALIDARG;
  *frame = nullptr;
  if (options != nullptr) *options = nullptr;
  if (!m_stream || m_committed) return WINCODEC_ERR_WRONGSTATE;
  // Only committed frames count here, so an uncommitted frame can still be replaced in a
  // single-frame container.
  if (!m_kind.MultiFrame && !m_frames.empty()) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
  return Guarded([&] {
    // Raising the serial is what drops the previous frame: its number no longer equals m_serial,
    // so CommitFrame refuses it.
    Ref<CFrameEncode> created(new CFrameEncode(this, ++m_serial));
    if (options != nullptr) {
      *options = created->OptionsBag();
      (*options)->AddRef();
    }
    *frame = created.release();
    return S_OK;
  });
}

HRESULT CBitmapEncoder::Commit() {
  // Nothing is written here, since each CommitFrame has already written the file. The flag makes
  // later CreateNewFrame and CommitFrame calls fail.
  m_committed = true;
  return S_OK;
}

HRESULT CBitmapEncoder::CommitFrame(unsigned serial, std::unique_ptr<SEncodeFrame>& frame) {
  // A frame replaced by a newer one never reaches the file.
  if (serial != m_serial || m_committed || !m_stream) return WINCODEC_ERR_WRONGSTATE;
  if (!m_kind.MultiFrame && !m_frames.empty()) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
  return Guarded([&] {
    std::vector<const SEncodeFrame*> all;
    for (const auto& f : m_frames) all.push_back(f.get());
    // The new frame is only borrowed until the write has succeeded, so after a failure the caller
    // still owns it.
    all.push_back(frame.get());
    Bytes file;
    HRESULT hr = m_kind.Write(all, &file);
    if (FAILED(hr)) return hr;
    hr = m_stream->Seek(MakeLargeInteger(0), STREAM_SEEK_SET, nullptr);
    if (FAILED(hr)) return hr;
    std::size_t done = 0;
    while (done < file.size()) {
      // Write takes a 32-bit count, so large files go out in pieces of at most 1 GiB: 2.5 GiB
      // takes pieces of 1, 1 and 0.5 GiB.
      const auto chunk = static_cast<ULONG>(std::min<std::size_t>(file.size() - done, 1u << 30));
      ULONG written = 0;
      hr = m_stream->Write(file.data() + done, chunk, &written);
      if (FAILED(hr)) return hr;
      // A stream that reports success but takes no bytes would otherwise keep this loop running
      // forever.
      if (written == 0) return E_FAIL;
      done += written;
    }
    m_frames.push_back(std::move(frame));
    ++m_serial;  // the committed frame is done with
    return S_OK;
  });
}

HRESULT CreateEncoderObject(REFGUID container, IWICBitmapEncoder** encoder) {
  if (encoder == nullptr) return E_INVALIDARG;
  *encoder = nullptr;
  const SEncoderKind* kind = FindEncoderKind(container);
  if (kind == nullptr) return WINCODEC_ERR_COMPONENTNOTFOUND;
  return Guarded([&] {
    *encoder = new CBitmapEncoder(*kind);
    return S_OK;
  });
}

}  // namespace Imaging
