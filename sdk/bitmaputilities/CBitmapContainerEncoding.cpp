// The encoding side of CBitmapContainer: the encoder's construction, its
// options per frame, and the frames written from bitmaps, memory and streams.
#include <cmath>
#include <cstring>
#include <vector>

#include "CAutoBufferT.h"
#include "CBitmapContainer.h"
#include "CException.h"
#include "CLockHandler.h"
#include "CreateObject.h"
#include "WICTables.h"
#include "atl/CComPtr.h"

namespace Korv {

namespace {

// The bound for 64-bit counts that are narrowed to UINT or ULONG; without the comparison a larger
// count would lose its upper half in the cast.
constexpr std::uint64_t kMaxUInt32 = 0xFFFFFFFFull;

// The imaging component's byte for each ETiffCompression.
constexpr BYTE kTiffMethods[4] = {1, 4, 5, 6};

// Writes one named option into a frame's bag.
void WriteOption(IPropertyBag2* bag, const char16_t* name, VARIANT& value) {
  // PROPBAG2 takes a writable name pointer, so the literal is copied into a buffer that lives
  // until Write has returned.
  std::u16string buffer(name);
  PROPBAG2 property{};
  property.pstrName = buffer.data();
  const HRESULT hr = bag->Write(1, &property, &value);
  // The value is cleared whether or not Write succeeded, and before the check can throw. That also
  // leaves the VARIANT empty and ready for the caller's next option.
  VariantClear(&value);
  KORV_CHECK_HR(hr);
}

// Brings a quality into the range 0 to 1: -0.5 gives 0, 1.7 gives 1, and 0.8 stays as it is.
float Clamp01(float value) {
  // NaN passes through and is refused where it is written.
  if (value < 0.0f) return 0.0f;
  if (value > 1.0f) return 1.0f;
  return value;
}

}  // namespace

HRESULT CreateBitmapEncoder(IBitmap* bitmap, EBitmapContainerType type, float imageQuality,
                            float compressionQuality, ETiffCompression tiffCompression, ILockStream* colorProfile,
                            IBitmapContainer** out) {
  if (out == nullptr) return E_POINTER;
  return CreateObject<CBitmapContainer>(out, bitmap, type, imageQuality, compressionQuality, tiffCompression,
                                        colorProfile);
}

// With a bitmap, the first frame is encoded and the stream is reopened for reading at once. With a
// null bitmap only the encoder is opened: frames can then be added, while the reading side stays
// closed and the frame count stays 0.
CBitmapContainer::CBitmapContainer(IBitmap* bitmap, EBitmapContainerType type, float imageQuality,
                                   float compressionQuality, ETiffCompression tiffCompression,
                                   ILockStream* colorProfile) {
  m_containerType = type;
  m_imageQuality = imageQuality;
  m_compressionQuality = compressionQuality;
  m_tiffCompression = static_cast<std::int32_t>(tiffCompression);
  try {
    const auto typeValue = static_cast<std::int32_t>(type);
    // These range checks must come before OpenEncoder and CreateFrame, which use the two values as
    // indices: the type into EncoderContainerFormats, the compression into the four entries of
    // kTiffMethods.
    KORV_CHECK(typeValue >= 0 && typeValue <= 4, E_INVALIDARG);
    KORV_CHECK(m_tiffCompression >= 0 && m_tiffCompression <= 3, E_INVALIDARG);
    OpenEncoder(bitmap);
    if (bitmap != nullptr) {
      CComPtr<IWICBitmapFrameEncode> frame;
      CreateFrame(&frame);
      EncodeBitmap(bitmap, frame, m_encoderOptions, colorProfile);
      OpenDecoder();
    }
  } catch (...) {
    ReleaseMembers();
    throw;
  }
}

// Clamps the qualities, creates the factory and the encoder, and binds the encoder to m_stream,
// which is created here when there is none yet. It has to run before the first CreateFrame.
void CBitmapContainer::OpenEncoder(IBitmap* bitmap) {
  m_imageQuality = Clamp01(m_imageQuality);
  m_compressionQuality = Clamp01(m_compressionQuality);
  // The new factory is created before the old one is released, so a failure leaves the member as
  // it was.
  IWICImagingFactory* factory = CreateWICImagingFactory();
  if (m_factory != nullptr) m_factory->Release();
  m_factory = factory;
  const GUID& container = EncoderContainerFormats[static_cast<std::int32_t>(m_containerType)];
  KORV_CHECK_HR(m_factory->CreateEncoder(container, nullptr, &m_encoder));
  KORV_CHECK(m_encoder != nullptr, E_FAIL);
  if (m_stream == nullptr) {
    std::uint64_t length = 4096;
    if (bitmap != nullptr) {
      // The bitmap is locked only to learn its byte count: one that locks 40000 bytes asks for a
      // stream of 40000, and without a bitmap 4096 is used. The lock ends with this block, before
      // the stream is created.
      CLockHandler<IBitmap> lock(bitmap);
      void* data = nullptr;
      length = lock.GetData(&data);
    }
    ILockStream* stream = nullptr;
    KORV_CHECK_HR(CreateLockStream(length, &stream));
    // m_stream takes over the reference that CreateLockStream returned, so no AddRef belongs here.
    m_stream = stream;
  }
  // The constructor reopens this same stream for reading while the encoder is still uncommitted,
  // so finished frames must not wait in an encoder cache.
  KORV_CHECK_HR(m_encoder->Initialize(m_stream, WICBitmapEncoderNoCache));
}

// Starts a frame and fills its property bag with the options of the container type. The bag
// belongs to this frame alone and has to reach the frame's Initialize, so WriteFrame must run
// before another CreateFrame replaces m_encoderOptions.
void CBitmapContainer::CreateFrame(IWICBitmapFrameEncode** frame) {
  KORV_CHECK_POINTER(frame);
  // CreateNewFrame writes a new pointer into this member, so the previous bag has to be released
  // first or its reference would be lost.
  if (m_encoderOptions != nullptr) {
    m_encoderOptions->Release();
    m_encoderOptions = nullptr;
  }
  KORV_CHECK_HR(m_encoder->CreateNewFrame(frame, &m_encoderOptions));
  KORV_CHECK(*frame != nullptr && m_encoderOptions != nullptr, E_FAIL);
  VARIANT value;
  VariantInit(&value);
  switch (m_containerType) {
    case EBitmapContainerType::JPEG:
      value.vt = VT_R4;
      value.fltVal = m_imageQuality;
      WriteOption(m_encoderOptions, u"ImageQuality", value);
      break;
    case EBitmapContainerType::TIFF:
      value.vt = VT_UI1;
      // The constructor limited the index to 0 to 3; a value of 2, for example, writes method byte
      // 5.
      value.bVal = kTiffMethods[m_tiffCompression];
      WriteOption(m_encoderOptions, u"TiffCompressionMethod", value);
      value.vt = VT_R4;
      value.fltVal = m_compressionQuality;
      WriteOption(m_encoderOptions, u"CompressionQuality", value);
      break;
    case EBitmapContainerType::HDPhoto:
      // Only exactly 1 asks for lossless. A requested 1.5 was clamped to 1 in OpenEncoder and
      // counts too, while 0.99 writes no option and leaves the bag as the encoder made it.
      if (m_imageQuality == 1.0f) {
        value.vt = VT_BOOL;
        value.boolVal = VARIANT_TRUE;
        WriteOption(m_encoderOptions, u"Lossless", value);
      }
      break;
    default:
      break;
  }
}

void CBitmapContainer::EncodeBitmap(IBitmap* bitmap, IWICBitmapFrameEncode* frame, IPropertyBag2* options,
                                    ILockStream* colorProfile) {
  KORV_CHECK_POINTER(bitmap);
  KORV_CHECK_POINTER(frame);
  SBitmapSize size;
  SResolution resolution;
  KORV_CHECK_HR(bitmap->GetSize(&size));
  KORV_CHECK_HR(bitmap->GetResolution(&resolution));
  const std::uint32_t row = FindBitmapFormatRow(bitmap);
  // A BGR format found only as RGB has its red and blue exchanged on the way.
  SPixelFormat format;
  KORV_CHECK_HR(bitmap->GetPixelFormat(&format));
  // The row was found either with the bitmap's own format or with RGB put in place of BGR. If the
  // own format does not lead to the same row, the replacement was needed and the channels must be
  // exchanged. A format without any row gives false here and is refused by WriteFrame.
  const bool swapRedBlue = row < kWICPixelFormatCount && FindPixelFormatRow(format) != row;
  std::uint64_t stride = 0;
  KORV_CHECK_HR(bitmap->GetStride(&stride));
  // The lock has to live until WriteFrame returns, since the pixel pointer is valid only while it
  // is held.
  CLockHandler<IBitmap> lock(bitmap);
  void* data = nullptr;
  const std::uint64_t locked = lock.GetData(&data);
  WriteFrame(row, size, data, locked, stride, resolution, frame, options, colorProfile, swapRedBlue);
}

void CBitmapContainer::WriteFrame(std::uint32_t row, const SBitmapSize& size, const void* pixels,
                                  std::uint64_t dataSize, std::uint64_t stride, const SResolution& resolution,
                                  IWICBitmapFrameEncode* frame, IPropertyBag2* options, ILockStream* colorProfile,
                                  bool swapRedBlue) {
  // Checked before the row indexes the two tables below; the lookup's not-found value equals
  // kWICPixelFormatCount and so stops here.
  KORV_CHECK(row < kWICPixelFormatCount, E_INVALIDARG);
  KORV_CHECK(size.Width != 0 && size.Height != 0, E_INVALIDARG);
  KORV_CHECK_POINTER(pixels);
  KORV_CHECK(dataSize != 0, E_INVALIDARG);
  KORV_CHECK(stride != 0 && stride <= dataSize, E_INVALIDARG);
  // The rows must lie inside the buffer, and the counts fit the component's
  // 32-bit arguments.
  const SPixelFormat& format = WICPixelFormatTable[row].Format;
  std::uint64_t pixelBytes = 0, rowBytes = 0, start = 0, end = 0;
  KORV_CHECK(!__builtin_mul_overflow(format.ChannelCount, format.BytesPerChannel, &pixelBytes), E_INVALIDARG);
  KORV_CHECK(!__builtin_mul_overflow(pixelBytes, std::uint64_t{size.Width}, &rowBytes), E_INVALIDARG);
  KORV_CHECK(stride >= rowBytes, E_INVALIDARG);
  // The last row needs no padding: three rows of ten 3-byte pixels at stride 32 need 2 * 32 + 30 =
  // 94 bytes, not 96. A height of 0 was refused above, so the subtraction cannot wrap.
  KORV_CHECK(!__builtin_mul_overflow(std::uint64_t{size.Height} - 1, stride, &start) &&
                 !__builtin_add_overflow(start, rowBytes, &end) && end <= dataSize,
             E_INVALIDARG);
  KORV_CHECK(stride <= kMaxUInt32 && dataSize <= kMaxUInt32 && size.Height <= kMaxUInt32, E_INVALIDARG);

  const GUID& wanted = WICPixelFormats[row];
  // Initialize must be the first call on a new frame, and it takes the bag that CreateFrame
  // filled.
  KORV_CHECK_HR(frame->Initialize(options));
  KORV_CHECK_HR(frame->SetSize(size.Width, size.Height));
  KORV_CHECK_HR(frame->SetResolution(resolution.X, resolution.Y));
  GUID granted = wanted;
  // The argument goes both ways: the encoder may put the nearest format it supports into granted
  // and still report success, so success alone does not mean that the wanted format was accepted.
  KORV_CHECK_HR(frame->SetPixelFormat(&granted));
  // Pixels are never written under a format the file would not declare.
  KORV_CHECK(granted == wanted, WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT);

  if (swapRedBlue) {
    KORV_CHECK(format.ChannelCount >= 3, E_INVALIDARG);
    // The exchange is made in a copy because the caller's pixels are const and must keep their
    // order. The copy stops after the last pixel, so WritePixels is given end as its size and not
    // dataSize.
    std::vector<BYTE> copy(static_cast<std::size_t>(end));
    const auto* source = static_cast<const BYTE*>(pixels);
    const std::size_t element = static_cast<std::size_t>(format.BytesPerChannel);
    for (std::uint32_t y = 0; y < size.Height; ++y) {
      const std::size_t at = static_cast<std::size_t>(y) * stride;
      // Copying the whole row first carries over green and a fourth channel if there is one. The
      // loop then overwrites only the first and third elements, so an 8-bit pixel 1, 2, 3, 4
      // becomes 3, 2, 1, 4.
      std::memcpy(copy.data() + at, source + at, static_cast<std::size_t>(rowBytes));
      for (std::uint32_t x = 0; x < size.Width; ++x) {
        BYTE* p = copy.data() + at + static_cast<std::size_t>(x) * pixelBytes;
        std::memcpy(p, source + at + static_cast<std::size_t>(x) * pixelBytes + 2 * element, element);
        std::memcpy(p + 2 * element, source + at + static_cast<std::size_t>(x) * pixelBytes, element);
      }
    }
    KORV_CHECK_HR(frame->WritePixels(size.Height, static_cast<UINT>(stride), static_cast<UINT>(end), copy.data()));
  } else {
    KORV_CHECK_HR(frame->WritePixels(size.Height, static_cast<UINT>(stride), static_cast<UINT>(dataSize),
                                     static_cast<BYTE*>(const_cast<void*>(pixels))));
  }

  if (colorProfile != nullptr) {
    // CreateColorContext writes a new pointer into the member, so the old context must be released
    // before the call.
    if (m_colorContext != nullptr) {
      m_colorContext->Release();
      m_colorContext = nullptr;
    }
    KORV_CHECK_HR(m_factory->CreateColorContext(&m_colorContext));
    CLockHandler<ILockStream> lock(colorProfile);
    BYTE* profile = nullptr;
    const std::uint64_t profileSize = lock.GetData(&profile);
    KORV_CHECK(profileSize <= kMaxUInt32, E_INVALIDARG);
    KORV_CHECK_HR(m_colorContext->InitializeFromMemory(profile, static_cast<UINT>(profileSize)));
    KORV_CHECK_HR(frame->SetColorContexts(1, &m_colorContext));
  }
  // This finishes the frame only. The encoder stays uncommitted so that more frames can follow,
  // and the destructor commits it.
  KORV_CHECK_HR(frame->Commit());
}

HRESULT CBitmapContainer::AddFrame(IBitmap* bitmap, ILockStream* colorProfile) {
  // A container opened for decoding has no encoder, so adding frames to it is refused before
  // anything is created.
  if (m_encoder == nullptr) return E_ACCESSDENIED;
  KORV_TRY {
    CComPtr<IWICBitmapFrameEncode> frame;
    CreateFrame(&frame);
    EncodeBitmap(bitmap, frame, m_encoderOptions, colorProfile);
  }
  KORV_CATCH_RETURN
}

HRESULT CBitmapContainer::AddFrameFromMemory(const SPixelFormat* format, const SBitmapSize* size, const void* pixels,
                                             std::uint64_t dataSize, std::uint64_t stride,
                                             const SResolution* resolution, ILockStream* colorProfile) {
  if (format == nullptr || size == nullptr || resolution == nullptr) return E_POINTER;
  if (m_encoder == nullptr) return E_ACCESSDENIED;
  // Raw memory is matched by its exact format, so swapRedBlue is false: a BGR format without a row
  // of its own is refused by WriteFrame here, whereas AddFrame would exchange its channels.
  KORV_TRY {
    CComPtr<IWICBitmapFrameEncode> frame;
    CreateFrame(&frame);
    const std::uint32_t row = FindPixelFormatRow(*format);
    WriteFrame(row, *size, pixels, dataSize, stride, *resolution, frame, m_encoderOptions, colorProfile, false);
  }
  KORV_CATCH_RETURN
}

// Gets the stream's bytes into memory and passes them to AddFrameFromMemory, which checks the
// other pointers and the encoder. A lockable stream is used in place; any other is read whole into
// a buffer.
HRESULT CBitmapContainer::AddFrameFromStream(IStream* pixels, const SPixelFormat* format, const SBitmapSize* size,
                                             std::uint64_t stride, const SResolution* resolution,
                                             ILockStream* colorProfile) {
  if (pixels == nullptr) return E_POINTER;
  IBitmapContainer* self = this;
  KORV_TRY {
    CComPtr<ILockStream> lockable;
    if (SUCCEEDED(pixels->QueryInterface(IID_ILockStream, reinterpret_cast<void**>(&lockable))) &&
        lockable != nullptr) {
      // The lock stays open until the frame is written, because data points into the locked
      // content.
      CLockHandler<ILockStream> lock(lockable);
      BYTE* data = nullptr;
      const std::uint64_t locked = lock.GetContent(&data);
      KORV_CHECK_HR(self->AddFrameFromMemory(format, size, data, locked, stride, resolution, colorProfile));
    } else {
      ULARGE_INTEGER end{};
      // Seeking to the end yields the length, after which the stream has to be rewound for the
      // read. The caller's own position is not restored.
      KORV_CHECK_HR(pixels->Seek(MakeLargeInteger(0), STREAM_SEEK_END, &end));
      // One read of a 32-bit count: a longer stream would be read short.
      KORV_CHECK(end.QuadPart <= kMaxUInt32, E_INVALIDARG);
      KORV_CHECK_HR(pixels->Seek(MakeLargeInteger(0), STREAM_SEEK_SET, nullptr));
      const auto length = static_cast<std::size_t>(end.QuadPart);
      CAutoVirtualBuffer buffer;
      // An empty stream skips the allocation and the read, and its length of 0 is refused in
      // WriteFrame.
      if (length != 0) {
        buffer.Reserve(length);
        ULONG read = 0;
        KORV_CHECK_HR(pixels->Read(buffer.GetData(), static_cast<ULONG>(length), &read));
        // Read may deliver fewer bytes than asked for and still succeed, so the count is compared
        // to keep a partial image from being encoded.
        KORV_CHECK(read == length, HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
      }
      KORV_CHECK_HR(self->AddFrameFromMemory(format, size, buffer.GetData(), length, stride, resolution,
                                             colorProfile));
    }
  }
  KORV_CATCH_RETURN
}

}  // namespace Korv
