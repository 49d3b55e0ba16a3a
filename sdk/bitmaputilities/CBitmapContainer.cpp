/*
 * Decodes an image held in a stream through the Windows Imaging Component and hands its frames out
 * as bitmaps. Construction takes a reference on the stream, creates the factory and runs
 * OpenDecoder, which identifies the container, counts the frames and selects frame 0 together with
 * its metadata reader and colour context. GetFrame moves that shared current frame and ends in
 * GetBitmap, so the colour profile methods answer for the frame selected last. The private helpers
 * throw on failure, and the interface methods turn what is thrown into an HRESULT.
 */
#include "CBitmapContainer.h"

#include "CException.h"
#include "CLockHandler.h"
#include "CLockStreamBytes.h"
#include "CWICBitmap.h"
#include "CreateObject.h"
#include "WICTables.h"
#include "atl/CComPtr.h"
#include "com/ComClasses.h"

namespace Korv {

namespace {

template <class T>
void ReleaseHeld(T*& object) {
  // Nulling the pointer makes a repeated call do nothing, so OpenDecoder, SelectFrame and
  // ReleaseMembers can pass the same member in any order without releasing it twice.
  if (object != nullptr) {
    object->Release();
    object = nullptr;
  }
}

}  // namespace

IWICImagingFactory* CreateWICImagingFactory() {
  IWICImagingFactory* factory = nullptr;
  KORV_CHECK_HR(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_ALL, IID_IWICImagingFactory,
                                 reinterpret_cast<void**>(&factory)));
  KORV_CHECK(factory != nullptr, E_FAIL);
  return factory;
}

// The index is what FindDecoderContainer returns for the decoder's container GUID, so these cases
// and that lookup must change together; index 3, for example, gives JPEG.
EBitmapContainerType ContainerTypeFromDecoderIndex(std::uint32_t index) {
  switch (index) {
    case 0: return EBitmapContainerType::BMP;
    case 1: return EBitmapContainerType::PNG;
    case 3: return EBitmapContainerType::JPEG;
    case 4: return EBitmapContainerType::TIFF;
    case 6: return EBitmapContainerType::HDPhoto;
    case 2:
    case 5: KORV_THROW(E_NOTIMPL);
    default: KORV_THROW(E_INVALIDARG);
  }
}

std::uint32_t FindBitmapFormatRow(IBitmap* bitmap) {
  KORV_CHECK_POINTER(bitmap);
  CComPtr<IBitmap> held(bitmap);
  SPixelFormat format;
  KORV_CHECK_HR(held->GetPixelFormat(&format));
  std::uint32_t row = FindPixelFormatRow(format);
  // kWICPixelFormatCount is the lookup's not-found value. Only the local copy of the format is
  // switched to RGB, and the caller learns just the row, which is why EncodeBitmap repeats the
  // lookup with the bitmap's own format to find out whether red and blue must be exchanged.
  if (row == kWICPixelFormatCount && format.ColorModel == EColorModel::BGR) {
    format.ColorModel = EColorModel::RGB;
    row = FindPixelFormatRow(format);
  }
  return row;
}

HRESULT CreateBitmapDecoder(IStream* stream, IBitmapContainer** out) {
  if (stream == nullptr || out == nullptr) return E_POINTER;
  return CreateObject<CBitmapContainer>(out, stream);
}

HRESULT CreateBitmapDecoderInPlace(ILockStream* stream, IBitmapContainer** out) {
  if (stream == nullptr || out == nullptr) return E_POINTER;
  return CreateObject<CBitmapContainer>(out, stream, true);
}

CBitmapContainer::CBitmapContainer(IStream* stream) {
  try {
    KORV_CHECK_POINTER(stream);
    stream->AddRef();
    m_stream = stream;
    m_factory = CreateWICImagingFactory();
    OpenDecoder();
  } catch (...) {
    // A constructor that throws gets no destructor call, so the references taken so far are
    // released here before the exception goes on.
    ReleaseMembers();
    throw;
  }
}

CBitmapContainer::CBitmapContainer(ILockStream* stream, bool inPlace) {
  try {
    KORV_CHECK_POINTER(stream);
    stream->AddRef();
    m_stream = stream;
    // m_inPlace is borrowed: the reference taken for m_stream keeps the object alive for both, so
    // the two members must go on naming the same stream.
    if (inPlace) m_inPlace = stream;
    m_factory = CreateWICImagingFactory();
    OpenDecoder();
  } catch (...) {
    ReleaseMembers();
    throw;
  }
}

CBitmapContainer::~CBitmapContainer() {
  // Every frame is in the stream already; the encoder's commit only closes it.
  if (m_encoder != nullptr) (void)m_encoder->Commit();
  ReleaseMembers();
}

// Also runs from a constructor that stopped halfway, where the members not yet set are null and
// are skipped. m_inPlace is left out because it holds no reference of its own.
void CBitmapContainer::ReleaseMembers() {
  ReleaseHeld(m_encoderOptions);
  ReleaseHeld(m_encoder);
  ReleaseHeld(m_stream);
  ReleaseHeld(m_factory);
  ReleaseHeld(m_decoder);
  ReleaseHeld(m_frame);
  ReleaseHeld(m_metadataBlockReader);
  ReleaseHeld(m_colorContext);
}

// Rewinds the stream, opens a decoder on it and selects frame 0. The encoding constructor calls
// this too, once its first frame is committed, when the stream no longer stands at its beginning.
void CBitmapContainer::OpenDecoder() {
  KORV_CHECK(m_stream != nullptr, E_PENDING);
  KORV_CHECK_HR(m_stream->Seek(MakeLargeInteger(0), STREAM_SEEK_SET, nullptr));
  ReleaseHeld(m_decoder);
  // In place, the decoder gets the locked content; a stream that cannot be
  // locked is read into a copy as any other.
  CComPtr<IStream> source(m_stream);
  // The source starts out as m_stream, and Attach replaces it only when the wrapper was
  // constructed. Swallowing the exception therefore leaves the ordinary stream in place as the
  // fallback.
  if (m_inPlace != nullptr) {
    try {
      source.Attach(new CLockStreamBytes(m_inPlace));
    } catch (...) {
    }
  }
  KORV_CHECK_HR(m_factory->CreateDecoderFromStream(source, nullptr, WICDecodeMetadataCacheOnDemand, &m_decoder));
  GUID container{};
  KORV_CHECK_HR(m_decoder->GetContainerFormat(&container));
  m_containerType = ContainerTypeFromDecoderIndex(FindDecoderContainer(container));
  KORV_CHECK_HR(m_decoder->GetFrameCount(&m_frameCount));
  SelectFrame(0);
}

// Releases the current frame, opens frame `index` with its metadata access and
// reads its colour context. On failure no frame is current.
void CBitmapContainer::SelectFrame(UINT index) {
  // Everything that belongs to the old frame goes first, so a failure below cannot leave its
  // metadata or colour context paired with another frame.
  ReleaseHeld(m_frame);
  ReleaseHeld(m_metadataBlockReader);
  ReleaseHeld(m_colorContext);
  IWICBitmapFrameDecode* frame = nullptr;
  KORV_CHECK_HR(m_decoder->GetFrame(index, &frame));
  m_frame = frame;
  m_currentFrame = index;
  const HRESULT hr = m_frame->QueryInterface(IID_IWICMetadataBlockReader, reinterpret_cast<void**>(&m_metadataBlockReader));
  // m_currentFrame already holds the new index here, so the frame itself has to be dropped.
  // GetFrame then finds m_frame null and selects again instead of serving a half-opened frame.
  if (FAILED(hr)) {
    m_metadataBlockReader = nullptr;
    ReleaseHeld(m_frame);
    KORV_THROW(hr);
  }
  try {
    ReadColorContext();
  } catch (...) {
    ReleaseHeld(m_frame);
    ReleaseHeld(m_metadataBlockReader);
    throw;
  }
}

// Keeps the frame's first colour context when it is an ICC profile.
void CBitmapContainer::ReadColorContext() {
  ReleaseHeld(m_colorContext);
  KORV_CHECK_HR(m_factory->CreateColorContext(&m_colorContext));
  UINT count = 0;
  // At most one context is asked for, and it is filled into the object created above. A count of 0
  // means the frame has none, so the empty object is released and m_colorContext stays null.
  HRESULT hr = m_frame->GetColorContexts(1, &m_colorContext, &count);
  if (FAILED(hr)) {
    ReleaseHeld(m_colorContext);
    KORV_THROW(hr);
  }
  if (count == 0) {
    ReleaseHeld(m_colorContext);
    return;
  }
  WICColorContextType type = WICColorContextUninitialized;
  hr = m_colorContext->GetType(&type);
  // A context that only names an EXIF colour space has no profile bytes to give, so it is dropped.
  // The release comes before hr is checked so that a failed GetType leaves no context behind
  // either.
  if (FAILED(hr) || type != WICColorContextProfile) ReleaseHeld(m_colorContext);
  KORV_CHECK_HR(hr);
}

HRESULT CBitmapContainer::GetStream(IStream** out) {
  if (out == nullptr) return E_POINTER;
  if (m_stream == nullptr) return E_PENDING;
  m_stream->AddRef();
  *out = m_stream;
  return S_OK;
}

HRESULT CBitmapContainer::GetFrame(UINT index, IBitmap** out) {
  // With three frames, 0 to 2 pass and 3 is refused. An encoding container built without a first
  // bitmap still has a frame count of 0, so it refuses every index before the null decoder could
  // be used.
  if (index >= m_frameCount) return E_INVALIDARG;
  if (out == nullptr) return E_POINTER;
  HRESULT hr = S_OK;
  KORV_TRY {
    // A failed selection leaves no frame; the next call selects again.
    if (index != m_currentFrame || m_frame == nullptr) SelectFrame(index);
  }
  KORV_CATCH_HR(hr)
  if (FAILED(hr)) return hr;
  return GetBitmap(out);
}

// A frame in a format that CWICBitmap converts is decoded through the
// converter, which has the decoder write straight into the converted bitmap's
// memory and converts there: no bitmap of the decoded rows is made, filled and
// copied. Null when anything on the way fails or the result is not in the
// wanted format; the frame is then decoded and converted the usual way, which
// gives the failure its usual code.
IWICBitmap* CBitmapContainer::DecodeConverted() noexcept {
  try {
    GUID format{};
    if (FAILED(m_frame->GetPixelFormat(&format))) return nullptr;
    const GUID* target = WICConversionFormat(format);
    if (target == nullptr) return nullptr;
    CComPtr<IWICFormatConverter> converter;
    if (FAILED(m_factory->CreateFormatConverter(&converter)) || converter == nullptr) return nullptr;
    BOOL canConvert = FALSE;
    if (FAILED(converter->CanConvert(format, *target, &canConvert)) || !canConvert) return nullptr;
    if (FAILED(converter->Initialize(m_frame, *target, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom))) {
      return nullptr;
    }
    CComPtr<IWICBitmap> bitmap;
    if (FAILED(m_factory->CreateBitmapFromSource(converter, WICBitmapCacheOnDemand, &bitmap)) || bitmap == nullptr) {
      return nullptr;
    }
    GUID converted{};
    if (FAILED(bitmap->GetPixelFormat(&converted)) || !IsEqualGUID(converted, *target)) return nullptr;
    // Detach passes the single reference on, and GetBitmap attaches it without adding another.
    return bitmap.Detach();
  } catch (...) {
    return nullptr;
  }
}

HRESULT CBitmapContainer::GetBitmap(IBitmap** out) {
  if (out == nullptr) return E_POINTER;
  if (m_frame == nullptr) return E_PENDING;
  // The frame's resolution is set on the bitmap on both routes, so the result does not depend on
  // whether the converter or the plain copy made it. The output pointer is written last, after
  // every step that can fail.
  KORV_TRY {
    CComPtr<IWICBitmap> bitmap;
    bitmap.Attach(DecodeConverted());
    if (bitmap == nullptr) {
      KORV_CHECK_HR(m_factory->CreateBitmapFromSource(m_frame, WICBitmapCacheOnDemand, &bitmap));
    }
    KORV_CHECK(bitmap != nullptr, E_FAIL);
    double dpiX = 96.0, dpiY = 96.0;
    KORV_CHECK_HR(m_frame->GetResolution(&dpiX, &dpiY));
    KORV_CHECK_HR(bitmap->SetResolution(dpiX, dpiY));
    *out = new CWICBitmap(bitmap);
  }
  KORV_CATCH_RETURN
}

BOOL CBitmapContainer::HasColorProfile() { return m_colorContext != nullptr ? TRUE : FALSE; }

HRESULT CBitmapContainer::GetColorProfile(ILockStream** out) {
  if (out == nullptr) return E_POINTER;
  if (!HasColorProfile()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  // The size is asked for first, without a buffer, and the stream is made at least 4096 bytes
  // long: a 500-byte profile gives a length of 4096, a 10000-byte one 10000. The capacity is
  // capped at 0xFFFFFFFF because GetProfileBytes takes a 32-bit count. The lock ends with its
  // inner scope, before the stream is handed out.
  KORV_TRY {
    UINT size = 0;
    KORV_CHECK_HR(m_colorContext->GetProfileBytes(0, nullptr, &size));
    const std::uint64_t length = size > 4096u ? size : 4096u;
    CComPtr<ILockStream> stream;
    KORV_CHECK_HR(CreateLockStream(length, &stream));
    KORV_CHECK_HR(stream->Seek(MakeLargeInteger(static_cast<LONGLONG>(length)), STREAM_SEEK_SET, nullptr));
    KORV_CHECK_HR(stream->Seek(MakeLargeInteger(0), STREAM_SEEK_SET, nullptr));
    {
      CLockHandler<ILockStream> lock(stream);
      BYTE* data = nullptr;
      const std::uint64_t locked = lock.GetData(&data);
      KORV_CHECK(locked >= length, E_FAIL);
      UINT written = 0;
      const UINT capacity = locked > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<UINT>(locked);
      KORV_CHECK_HR(m_colorContext->GetProfileBytes(capacity, data, &written));
      KORV_CHECK(written <= locked, E_FAIL);
    }
    *out = stream.Detach();
  }
  KORV_CATCH_RETURN
}

EBitmapContainerType CBitmapContainer::GetContainerType() { return m_containerType; }

HRESULT CBitmapContainer::GetFrameCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = m_frameCount;
  return S_OK;
}

}  // namespace Korv
