// Shared pieces of the imaging layer: owning references, the description of a
// decoded frame that every reader fills, the decode limit and pixel sizes.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <new>
#include <vector>

#include "imaging/Wic.h"
#include "memory/Memory.h"

namespace Imaging {

// Byte vectors whose new elements are left uninitialised: a file read into one
// is written once, by the read, not zeroed first. Their blocks are large
// blocks.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <class U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
  T* allocate(std::size_t count) {
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    void* block = LargeBlockAlloc(count > 0 ? count * sizeof(T) : 1);
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* block, std::size_t) noexcept { LargeBlockFree(block); }
  template <class U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... TArgs>
  void construct(U* at, TArgs&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<TArgs>(args)...);
  }
};
using Bytes = std::vector<BYTE, UninitialisedAllocator<BYTE>>;
// The bytes of an opened file, which its readers share (CFileBytes.h).
class CFileBytes;
using SharedBytes = std::shared_ptr<const CFileBytes>;

struct ReleaseDeleter {
  void operator()(IUnknown* object) const noexcept {
    if (object != nullptr) object->Release();
  }
};
// An owned interface reference.
template <class T>
using Ref = std::unique_ptr<T, ReleaseDeleter>;

// Takes an extra reference to object.
template <class T>
Ref<T> Share(T* object) {
  if (object != nullptr) object->AddRef();
  return Ref<T>(object);
}

// Writes the whole frame, top row first, `stride` bytes apart, into a buffer of
// `size` bytes (already checked to hold it).
using PixelDecoder = std::function<HRESULT(BYTE* buffer, UINT stride, ULONGLONG size)>;

// What opening a frame learns before any pixel is decoded.
struct SFrameSpec {
  GUID Container = GUID_ContainerFormatBmp;  // set by the decoder
  UINT Width = 0;
  UINT Height = 0;
  GUID Format = GUID_WICPixelFormatDontCare;
  double DpiX = 0.0;
  double DpiY = 0.0;
  Bytes Icc;                       // the ICC profile, empty when none
  std::vector<WICColor> Palette;   // indexed formats only
  std::vector<Ref<IWICMetadataReader>> Blocks;
  PixelDecoder Decode;
};

// Reads frame `index` of an opened file.
using FrameReader = std::function<HRESULT(UINT index, SFrameSpec* frame)>;

// Bits per pixel of a pixel format this layer knows, 0 for an unknown one.
UINT BitsPerPixel(REFGUID format);

// Row bytes (bits rounded up to bytes) and the memory bitmap's stride (row bytes
// rounded up to 4), refused with WINCODEC_ERR_COMPONENTINITIALIZEFAILURE when
// stride x height overflows or exceeds the decode limit, and with
// WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT for an unknown format.
HRESULT FrameLayout(UINT width, UINT height, REFGUID format, UINT* rowBytes, UINT* stride);

// Whether `size` bytes hold `height` rows of `rowBytes` bytes `stride` apart.
bool RowsFit(UINT height, UINT stride, UINT rowBytes, ULONGLONG size);

// A resolution as the layer reports it: finite and positive, else 0.
double CleanDpi(double value);

// Converts the failure of a C++ allocation into an HRESULT at the edge of a call.
template <class F>
HRESULT Guarded(F&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

// Readers for each format: on success *count holds the frames and *reader
// opens one of them. Every reader owns a reference to the file's bytes.
HRESULT OpenBmp(const SharedBytes& file, UINT* count, FrameReader* reader);
HRESULT OpenPng(const SharedBytes& file, UINT* count, FrameReader* reader);
HRESULT OpenJpeg(const SharedBytes& file, UINT* count, FrameReader* reader);
HRESULT OpenTiff(const SharedBytes& file, UINT* count, FrameReader* reader);
HRESULT OpenHdPhoto(const SharedBytes& file, UINT* count, FrameReader* reader);

// A metadata reader over parsed items (ids and values are taken over).
struct SMetadataItem {
  PROPVARIANT Id;
  PROPVARIANT Value;
};
HRESULT CreateMetadataReader(REFGUID format, std::vector<SMetadataItem>&& items, IWICMetadataReader** reader);

// Parses the TIFF-style directory at `offset` of `data` (offsets relative to
// data) into a reader of `format`; EXIF, GPS and interoperability pointers
// become nested readers. Entries whose value lies outside the data are left out.
HRESULT ParseIfd(const BYTE* data, std::size_t size, bool littleEndian, ULONGLONG offset, REFGUID format,
                 IWICMetadataReader** reader);
// The same over a whole TIFF header ("II*\0" or "MM\0*") at data: its first directory.
HRESULT ParseTiffHeaderIfd(const BYTE* data, std::size_t size, REFGUID format, IWICMetadataReader** reader);

// Objects the factory hands out.
HRESULT CreatePaletteObject(IWICPalette** palette);
HRESULT CreateColorContextObject(IWICColorContext** context);
HRESULT CreateFormatConverterObject(IWICFormatConverter** converter);
HRESULT CreateMemoryBitmap(IWICBitmapSource* source, IWICBitmap** bitmap);
// Whether source is a converter of 8-bit palette indexes to 32bppBGRA, whose
// every pixel is then the 4 bytes of the colour its index picks: its source
// of indexes (borrowed) and its 256 colours (or more; valid while it lives).
bool IndexedConversion(IWICBitmapSource* source, IWICBitmapSource** indexes, const WICColor** palette);
HRESULT CreateDecoderObject(REFGUID container, UINT frameCount, FrameReader reader, IWICBitmapDecoder** decoder);
HRESULT CreateFrameObject(SFrameSpec&& desc, IWICBitmapFrameDecode** frame);

// 0xAARRGGBB from components.
inline WICColor MakeColor(BYTE a, BYTE r, BYTE g, BYTE b) {
  return (static_cast<UINT>(a) << 24) | (static_cast<UINT>(r) << 16) | (static_cast<UINT>(g) << 8) | b;
}

}  // namespace Imaging
