// The imaging factory: recognises a file by its signature and opens the
// matching reader; makes memory bitmaps, converters and colour contexts.
#include <cstring>

#include "CUnknownImplT.h"
#include "imaging/CFileBytes.h"
#include "imaging/IStreamBytes.h"
#include "imaging/EncoderCommon.h"

namespace Imaging {
namespace {

// Opens an image stream by its content: ReadWhole turns the stream into one shared block of bytes,
// the signature table names the container from the leading bytes, and that container's opener
// returns a frame count and a FrameReader, which CreateDecoderObject wraps as the decoder. The
// other factory methods forward to the creation functions of the imaging layer.
// WICCreateImagingFactory makes the factory and hands it out through QueryInterface.
struct Signature {
  const char* bytes;
  std::size_t length;
  const GUID* container;
};

// Lengths are given explicitly because several signatures contain zero bytes: strlen would count 2
// for "MM\0*" instead of 4. No entry is a prefix of another, so the order of the rows does not
// affect the match.
constexpr Signature kSignatures[] = {
    {"BM", 2, &GUID_ContainerFormatBmp},
    {"\x89PNG\r\n\x1a\n", 8, &GUID_ContainerFormatPng},
    {"\xFF\xD8\xFF", 3, &GUID_ContainerFormatJpeg},
    {"II*\0", 4, &GUID_ContainerFormatTiff},
    {"MM\0*", 4, &GUID_ContainerFormatTiff},
    {"II+\0", 4, &GUID_ContainerFormatTiff},
    {"MM\0+", 4, &GUID_ContainerFormatTiff},
    {"II\xBC", 3, &GUID_ContainerFormatWmp},
    {"GIF8", 4, &GUID_ContainerFormatGif},
    {"\0\0\1\0", 4, &GUID_ContainerFormatIco},
};

// The whole stream from offset 0, its length from a seek to the end: the
// stream's own bytes when it lends them (IStreamBytes) at that length, else a
// copy read from offset 0.
HRESULT ReadWhole(IStream* stream, SharedBytes* out) {
  ULARGE_INTEGER end{};
  HRESULT hr = stream->Seek(MakeLargeInteger(0), STREAM_SEEK_END, &end);
  if (FAILED(hr)) return hr;
  // Checked before the bytes are borrowed or allocated, so the limit holds for both ways of
  // getting them.
  if (end.QuadPart > WICGetDecodeLimit()) return WINCODEC_ERR_COMPONENTINITIALIZEFAILURE;
  IStreamBytes* lender = nullptr;
  if (SUCCEEDED(stream->QueryInterface(IID_IStreamBytes, reinterpret_cast<void**>(&lender))) && lender != nullptr) {
    // Holds the reference QueryInterface gave: it is dropped if the lent bytes are refused, or
    // moved into the CFileBytes, which keeps the lender alive as long as its bytes are in use.
    Ref<IUnknown> owner(lender);
    const BYTE* data = nullptr;
    ULONGLONG size = 0;
    // A lender whose length differs from the seek's is passed over and the stream is read instead.
    // Null data is accepted only for an empty stream.
    if (SUCCEEDED(lender->GetBytes(&data, &size)) && size == end.QuadPart && (data != nullptr || size == 0)) {
      // A read would leave the position at the end, where the seek left it.
      *out = std::make_shared<const CFileBytes>(data, static_cast<std::size_t>(size), std::move(owner));
      return S_OK;
    }
  }
  hr = stream->Seek(MakeLargeInteger(0), STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  Bytes file(static_cast<std::size_t>(end.QuadPart));
  std::size_t done = 0;
  while (done < file.size()) {
    // Read takes a 32-bit count, so one request is capped at 1 GiB; a stream of 2.5 GiB needs at
    // least three. Read may also return less than asked, so the loop advances by what arrived.
    const auto chunk = static_cast<ULONG>(std::min<std::size_t>(file.size() - done, 1u << 30));
    ULONG read = 0;
    hr = stream->Read(file.data() + done, chunk, &read);
    if (FAILED(hr)) return hr;
    // Without this, a stream that keeps succeeding with zero bytes would loop for ever.
    if (read == 0) return WINCODEC_ERR_BADIMAGE;  // shorter than it said
    done += read;
  }
  *out = std::make_shared<const CFileBytes>(std::move(file));
  return S_OK;
}

class CImagingFactory : public Korv::CUnknownImplT<IWICImagingFactory, IID_IWICImagingFactory> {
 public:
  HRESULT CreateDecoderFromStream(IStream* stream, const GUID*, WICDecodeOptions,
                                  IWICBitmapDecoder** decoder) override {
    if (stream == nullptr || decoder == nullptr) return E_INVALIDARG;
    *decoder = nullptr;
    return Guarded([&] {
      SharedBytes file;
      HRESULT hr = ReadWhole(stream, &file);
      if (FAILED(hr)) return hr;
      const GUID* container = nullptr;
      for (const Signature& s : kSignatures) {
        // The size test comes first so that memcmp cannot run past a short file. An empty file
        // matches no row and ends as WINCODEC_ERR_COMPONENTNOTFOUND.
        if (file->size() >= s.length && std::memcmp(file->data(), s.bytes, s.length) == 0) {
          container = s.container;
          break;
        }
      }
      if (container == nullptr) return WINCODEC_ERR_COMPONENTNOTFOUND;
      // GIF and ICO are recognised but not opened: the caller gets a decoder with zero frames and
      // an empty reader, rather than an error.
      if (*container == GUID_ContainerFormatGif || *container == GUID_ContainerFormatIco) {
        return CreateDecoderObject(*container, 0, FrameReader(), decoder);
      }
      UINT count = 0;
      FrameReader reader;
      const SharedBytes& shared = file;
      if (*container == GUID_ContainerFormatBmp) {
        hr = OpenBmp(shared, &count, &reader);
      } else if (*container == GUID_ContainerFormatPng) {
        hr = OpenPng(shared, &count, &reader);
      } else if (*container == GUID_ContainerFormatJpeg) {
        hr = OpenJpeg(shared, &count, &reader);
      } else if (*container == GUID_ContainerFormatTiff) {
        hr = OpenTiff(shared, &count, &reader);
      } else {
        // Only GUID_ContainerFormatWmp is left here. A new container in kSignatures needs its own
        // branch above, or its files would go to OpenHdPhoto.
        hr = OpenHdPhoto(shared, &count, &reader);
      }
      if (FAILED(hr)) return hr;
      return CreateDecoderObject(*container, count, std::move(reader), decoder);
    });
  }
  HRESULT CreateEncoder(REFGUID container, const GUID*, IWICBitmapEncoder** encoder) override {
    return CreateEncoderObject(container, encoder);
  }
  HRESULT CreatePalette(IWICPalette** palette) override { return CreatePaletteObject(palette); }
  HRESULT CreateFormatConverter(IWICFormatConverter** converter) override {
    return CreateFormatConverterObject(converter);
  }
  HRESULT CreateColorContext(IWICColorContext** context) override { return CreateColorContextObject(context); }
  // The cache option has no effect: CreateMemoryBitmap copies the pixels out of the source before
  // it returns.
  HRESULT CreateBitmapFromSource(IWICBitmapSource* source, WICBitmapCreateCacheOption,
                                 IWICBitmap** bitmap) override {
    return CreateMemoryBitmap(source, bitmap);
  }
};

}  // namespace
}  // namespace Imaging

HRESULT WICCreateImagingFactory(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  return Imaging::Guarded([&] {
    Imaging::Ref<Imaging::CImagingFactory> factory(new Imaging::CImagingFactory());
    // QueryInterface adds the caller's reference and the Ref drops the creating one, so a refused
    // riid also frees the factory.
    return factory->QueryInterface(riid, object);
  });
}
