// The imaging component: factory, decoders, frames, memory bitmaps and their
// locks, the format converter, colour contexts and metadata readers, over
// libjpeg-turbo, libpng, libtiff, jxrlib (in a child program) and a BMP reader
// of our own. Methods are declared in their published order; only those the SDK
// calls exist.
#pragma once

#include "com/PropVariant.h"
#include "com/PropertyBag2.h"
#include "com/Streams.h"
#include "com/Unknown.h"

// Container formats (published identifiers).
inline constexpr GUID GUID_ContainerFormatBmp = {0x0AF1D87E, 0xFCFE, 0x4188, {0xBD, 0xEB, 0xA7, 0x90, 0x64, 0x71, 0xCB, 0xE3}};
inline constexpr GUID GUID_ContainerFormatPng = {0x1B7CFAF4, 0x713F, 0x473C, {0xBB, 0xCD, 0x61, 0x37, 0x42, 0x5F, 0xAE, 0xAF}};
inline constexpr GUID GUID_ContainerFormatIco = {0xA3A860C4, 0x338F, 0x4C17, {0x91, 0x9A, 0xFB, 0xA4, 0xB5, 0x62, 0x8F, 0x21}};
inline constexpr GUID GUID_ContainerFormatJpeg = {0x19E4A5AA, 0x5662, 0x4FC5, {0xA0, 0xC0, 0x17, 0x58, 0x02, 0x8E, 0x10, 0x57}};
inline constexpr GUID GUID_ContainerFormatTiff = {0x163BCC30, 0xE2E9, 0x4F0B, {0x96, 0x1D, 0xA3, 0xE9, 0xFD, 0xB7, 0x88, 0xA3}};
inline constexpr GUID GUID_ContainerFormatGif = {0x1F8A5601, 0x7D4D, 0x4CBD, {0x9C, 0x82, 0x1B, 0xC8, 0xD4, 0xEE, 0xB9, 0xA5}};
inline constexpr GUID GUID_ContainerFormatWmp = {0x57A37CAA, 0x367A, 0x4540, {0x91, 0x6B, 0xF1, 0x83, 0xC5, 0x09, 0x3A, 0x4B}};

// Pixel formats (published identifiers); most share one stem and differ in the last byte.
#define KORV_WIC_PIXEL_FORMAT(name, last) \
  inline constexpr GUID name = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, last}}
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormatDontCare, 0x00);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat1bppIndexed, 0x01);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat2bppIndexed, 0x02);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat4bppIndexed, 0x03);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat8bppIndexed, 0x04);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormatBlackWhite, 0x05);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat2bppGray, 0x06);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat4bppGray, 0x07);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat8bppGray, 0x08);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat16bppBGR555, 0x09);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat16bppBGR565, 0x0A);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat16bppGray, 0x0B);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat24bppBGR, 0x0C);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat24bppRGB, 0x0D);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat32bppBGR, 0x0E);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat32bppBGRA, 0x0F);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat32bppPBGRA, 0x10);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat32bppGrayFloat, 0x11);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat48bppRGBFixedPoint, 0x12);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat16bppGrayFixedPoint, 0x13);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat32bppBGR101010, 0x14);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat48bppRGB, 0x15);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat64bppRGBA, 0x16);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat64bppPRGBA, 0x17);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat96bppRGBFixedPoint, 0x18);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat128bppRGBAFloat, 0x19);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat128bppPRGBAFloat, 0x1A);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat128bppRGBFloat, 0x1B);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat32bppCMYK, 0x1C);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat64bppRGBAFixedPoint, 0x1D);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat128bppRGBAFixedPoint, 0x1E);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat64bppCMYK, 0x1F);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat24bpp3Channels, 0x20);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat32bpp4Channels, 0x21);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat40bpp5Channels, 0x22);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat48bpp6Channels, 0x23);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat56bpp7Channels, 0x24);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat64bpp8Channels, 0x25);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat48bpp3Channels, 0x26);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat64bpp4Channels, 0x27);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat80bpp5Channels, 0x28);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat96bpp6Channels, 0x29);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat112bpp7Channels, 0x2A);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat128bpp8Channels, 0x2B);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat40bppCMYKAlpha, 0x2C);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat80bppCMYKAlpha, 0x2D);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat32bpp3ChannelsAlpha, 0x2E);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat40bpp4ChannelsAlpha, 0x2F);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat48bpp5ChannelsAlpha, 0x30);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat56bpp6ChannelsAlpha, 0x31);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat64bpp7ChannelsAlpha, 0x32);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat72bpp8ChannelsAlpha, 0x33);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat64bpp3ChannelsAlpha, 0x34);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat80bpp4ChannelsAlpha, 0x35);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat96bpp5ChannelsAlpha, 0x36);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat112bpp6ChannelsAlpha, 0x37);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat128bpp7ChannelsAlpha, 0x38);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat144bpp8ChannelsAlpha, 0x39);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat64bppRGBAHalf, 0x3A);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat48bppRGBHalf, 0x3B);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat32bppRGBE, 0x3D);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat16bppGrayHalf, 0x3E);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat32bppGrayFixedPoint, 0x3F);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat64bppRGBFixedPoint, 0x40);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat128bppRGBFixedPoint, 0x41);
KORV_WIC_PIXEL_FORMAT(GUID_WICPixelFormat64bppRGBHalf, 0x42);
#undef KORV_WIC_PIXEL_FORMAT
inline constexpr GUID GUID_WICPixelFormat32bppRGBA = {0xF5C7AD2D, 0x6A8D, 0x43DD, {0xA7, 0xA8, 0xA2, 0x99, 0x35, 0x26, 0x1A, 0xE9}};

// Metadata formats of the blocks the decoders hand out.
inline constexpr GUID GUID_MetadataFormatApp0 = {0x79007028, 0x268D, 0x45D6, {0xA3, 0xC2, 0x35, 0x4E, 0x6A, 0x50, 0x4B, 0xC9}};
inline constexpr GUID GUID_MetadataFormatApp1 = {0x8FD3DFC3, 0xF951, 0x492B, {0x81, 0x7F, 0x69, 0xC2, 0xE6, 0xD9, 0xA5, 0xB0}};
inline constexpr GUID GUID_MetadataFormatIfd = {0x537396C6, 0x2D8A, 0x4BB6, {0x9B, 0xF8, 0x2F, 0x0A, 0x8E, 0x2A, 0x3A, 0xDF}};
inline constexpr GUID GUID_MetadataFormatExif = {0x1C3C4F9D, 0xB84A, 0x467D, {0x94, 0x93, 0x36, 0xCF, 0xBD, 0x59, 0xEA, 0x57}};
inline constexpr GUID GUID_MetadataFormatGps = {0x7134AB8A, 0x9351, 0x44AD, {0xAF, 0x62, 0x44, 0x8D, 0xB6, 0xB5, 0x02, 0xEC}};
inline constexpr GUID GUID_MetadataFormatInterop = {0xED686F8E, 0x681F, 0x4C8B, {0xBD, 0x41, 0xA8, 0xAD, 0xDB, 0xF6, 0xB3, 0xFC}};
inline constexpr GUID GUID_MetadataFormatUnknown = {0xA45E592F, 0x9078, 0x4A7C, {0xAD, 0xB5, 0x4E, 0xDC, 0x4F, 0xD6, 0x1B, 0x1F}};
inline constexpr GUID GUID_MetadataFormatChunktEXt = {0x568D8936, 0xC0A9, 0x4923, {0x90, 0x5D, 0xDF, 0x2B, 0x38, 0x23, 0x8F, 0xBC}};
inline constexpr GUID GUID_MetadataFormatChunkiTXt = {0xC2BEC729, 0x0B68, 0x4B77, {0xAA, 0x0E, 0x62, 0x95, 0xA6, 0xAC, 0x18, 0x14}};

// The factory's class and the interface identifiers (ours; they only need to agree).
inline constexpr CLSID CLSID_WICImagingFactory = {0xCACAF262, 0x9370, 0x4615, {0xA1, 0x3B, 0x9F, 0x55, 0x39, 0xDA, 0x4C, 0x0A}};
inline constexpr IID IID_IWICImagingFactory = {0xEC5EC8A9, 0xC395, 0x4314, {0x9C, 0x77, 0x54, 0xD7, 0xA9, 0x35, 0xFF, 0x70}};
inline constexpr IID IID_IWICBitmapSource = {0x00000120, 0xA8F2, 0x4877, {0xBA, 0x0A, 0xFD, 0x2B, 0x66, 0x45, 0xFB, 0x94}};
inline constexpr IID IID_IWICBitmap = {0x00000121, 0xA8F2, 0x4877, {0xBA, 0x0A, 0xFD, 0x2B, 0x66, 0x45, 0xFB, 0x94}};
inline constexpr IID IID_IWICBitmapLock = {0x00000123, 0xA8F2, 0x4877, {0xBA, 0x0A, 0xFD, 0x2B, 0x66, 0x45, 0xFB, 0x94}};
inline constexpr IID IID_IWICPalette = {0x00000040, 0xA8F2, 0x4877, {0xBA, 0x0A, 0xFD, 0x2B, 0x66, 0x45, 0xFB, 0x94}};
inline constexpr IID IID_IWICFormatConverter = {0x00000301, 0xA8F2, 0x4877, {0xBA, 0x0A, 0xFD, 0x2B, 0x66, 0x45, 0xFB, 0x94}};
inline constexpr IID IID_IWICBitmapDecoder = {0x9EDDE9E7, 0x8DEE, 0x47EA, {0x99, 0xDF, 0xE6, 0xFA, 0xF2, 0xED, 0x44, 0xBF}};
inline constexpr IID IID_IWICBitmapFrameDecode = {0x3B16811B, 0x6A43, 0x4EC9, {0xA8, 0x13, 0x3D, 0x93, 0x0C, 0x13, 0xB9, 0x40}};
inline constexpr IID IID_IWICColorContext = {0x3C613A02, 0x34B2, 0x44EA, {0x9A, 0x7C, 0x45, 0xAE, 0xA9, 0xC6, 0xFD, 0x6D}};
inline constexpr IID IID_IWICMetadataBlockReader = {0xFEAA2A8D, 0xB3F3, 0x43E4, {0xB2, 0x5C, 0xD1, 0xDE, 0x99, 0x0A, 0x1A, 0xE1}};
inline constexpr IID IID_IWICMetadataReader = {0x9204FE99, 0xD8FC, 0x4FD5, {0xA0, 0x01, 0x95, 0x36, 0xB0, 0x67, 0xA8, 0x99}};
inline constexpr IID IID_IWICBitmapEncoder = {0x00000103, 0xA8F2, 0x4877, {0xBA, 0x0A, 0xFD, 0x2B, 0x66, 0x45, 0xFB, 0x94}};
inline constexpr IID IID_IWICBitmapFrameEncode = {0x00000105, 0xA8F2, 0x4877, {0xBA, 0x0A, 0xFD, 0x2B, 0x66, 0x45, 0xFB, 0x94}};
inline constexpr IID IID_IWICEnumMetadataItem = {0xDC2BB46D, 0x3F07, 0x481E, {0x86, 0x25, 0x22, 0x0C, 0x4A, 0xED, 0xBB, 0x33}};

using WICColor = UINT;  // 0xAARRGGBB
using WICPixelFormatGUID = GUID;
using REFWICPixelFormatGUID = const GUID&;

struct WICRect {
  INT X;
  INT Y;
  INT Width;
  INT Height;
};

enum WICDecodeOptions : DWORD { WICDecodeMetadataCacheOnDemand = 0, WICDecodeMetadataCacheOnLoad = 1 };
enum WICBitmapCreateCacheOption : DWORD { WICBitmapNoCache = 0, WICBitmapCacheOnDemand = 1, WICBitmapCacheOnLoad = 2 };
enum WICBitmapLockFlags : DWORD { WICBitmapLockRead = 1, WICBitmapLockWrite = 2 };
enum WICBitmapDitherType : DWORD { WICBitmapDitherTypeNone = 0 };
enum WICBitmapPaletteType : DWORD { WICBitmapPaletteTypeCustom = 0 };
enum WICColorContextType : DWORD { WICColorContextUninitialized = 0, WICColorContextProfile = 1, WICColorContextExifColorSpace = 2 };

struct IWICPalette : IUnknown {
  virtual HRESULT InitializeCustom(const WICColor* colors, UINT count) = 0;
  virtual HRESULT GetColorCount(UINT* count) = 0;
  virtual HRESULT GetColors(UINT count, WICColor* colors, UINT* actual) = 0;
};

struct IWICBitmapSource : IUnknown {
  virtual HRESULT GetSize(UINT* width, UINT* height) = 0;
  virtual HRESULT GetPixelFormat(WICPixelFormatGUID* format) = 0;
  virtual HRESULT GetResolution(double* dpiX, double* dpiY) = 0;
  virtual HRESULT CopyPalette(IWICPalette* palette) = 0;
  // Writes the rectangle's rows (null: the whole image) at `stride` into `buffer`
  // of `bufferSize` bytes.
  virtual HRESULT CopyPixels(const WICRect* rect, UINT stride, UINT bufferSize, BYTE* buffer) = 0;
};

struct IWICBitmapLock : IUnknown {
  virtual HRESULT GetSize(UINT* width, UINT* height) = 0;
  virtual HRESULT GetStride(UINT* stride) = 0;
  virtual HRESULT GetDataPointer(UINT* size, BYTE** data) = 0;
  virtual HRESULT GetPixelFormat(WICPixelFormatGUID* format) = 0;
};

struct IWICBitmap : IWICBitmapSource {
  virtual HRESULT Lock(const WICRect* rect, DWORD flags, IWICBitmapLock** lock) = 0;
  virtual HRESULT SetPalette(IWICPalette* palette) = 0;
  virtual HRESULT SetResolution(double dpiX, double dpiY) = 0;
};

struct IWICColorContext : IUnknown {
  virtual HRESULT InitializeFromMemory(const BYTE* buffer, UINT size) = 0;
  virtual HRESULT InitializeFromExifColorSpace(UINT value) = 0;
  virtual HRESULT GetType(WICColorContextType* type) = 0;
  // Copies the profile into buffer (up to size bytes); *actual receives the
  // profile's size. A null buffer with size 0 only asks for the size; a buffer
  // too small gives WINCODEC_ERR_INSUFFICIENTBUFFER.
  virtual HRESULT GetProfileBytes(UINT size, BYTE* buffer, UINT* actual) = 0;
  virtual HRESULT GetExifColorSpace(UINT* value) = 0;
};

struct IWICEnumMetadataItem : IUnknown {
  // Ends with S_FALSE once fewer than `count` items remain.
  virtual HRESULT Next(ULONG count, PROPVARIANT* schemas, PROPVARIANT* ids, PROPVARIANT* values, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IWICEnumMetadataItem** clone) = 0;
};

struct IWICMetadataReader : IUnknown {
  virtual HRESULT GetMetadataFormat(GUID* format) = 0;
  virtual HRESULT GetCount(UINT* count) = 0;
  virtual HRESULT GetValueByIndex(UINT index, PROPVARIANT* schema, PROPVARIANT* id, PROPVARIANT* value) = 0;
  virtual HRESULT GetValue(const PROPVARIANT* schema, const PROPVARIANT* id, PROPVARIANT* value) = 0;
  virtual HRESULT GetEnumerator(IWICEnumMetadataItem** enumerator) = 0;
};

struct IWICMetadataBlockReader : IUnknown {
  virtual HRESULT GetContainerFormat(GUID* format) = 0;
  virtual HRESULT GetCount(UINT* count) = 0;
  virtual HRESULT GetReaderByIndex(UINT index, IWICMetadataReader** reader) = 0;
  virtual HRESULT GetEnumerator(IEnumUnknown** enumerator) = 0;
};

struct IWICBitmapFrameDecode : IWICBitmapSource {
  // The frame's colour contexts (at most one here); *actual receives how many
  // the frame has. `contexts` must come from the factory.
  virtual HRESULT GetColorContexts(UINT count, IWICColorContext** contexts, UINT* actual) = 0;
};

struct IWICBitmapDecoder : IUnknown {
  virtual HRESULT GetContainerFormat(GUID* format) = 0;
  virtual HRESULT GetFrameCount(UINT* count) = 0;
  virtual HRESULT GetFrame(UINT index, IWICBitmapFrameDecode** frame) = 0;
};

struct IWICFormatConverter : IWICBitmapSource {
  virtual HRESULT Initialize(IWICBitmapSource* source, REFWICPixelFormatGUID format, WICBitmapDitherType dither,
                             IWICPalette* palette, double alphaThreshold, WICBitmapPaletteType paletteType) = 0;
  virtual HRESULT CanConvert(REFWICPixelFormatGUID from, REFWICPixelFormatGUID to, BOOL* canConvert) = 0;
};

enum WICBitmapEncoderCacheOption : DWORD {
  WICBitmapEncoderCacheInMemory = 0,
  WICBitmapEncoderCacheTempFile = 1,
  WICBitmapEncoderNoCache = 2
};

// A frame being encoded. It keeps everything it is given and encodes at Commit:
// size, resolution (96 dpi unless set), pixel format, rows, profile and the
// options written into the bag that came with it.
struct IWICBitmapFrameEncode : IUnknown {
  virtual HRESULT Initialize(IPropertyBag2* options) = 0;
  virtual HRESULT SetSize(UINT width, UINT height) = 0;
  virtual HRESULT SetResolution(double dpiX, double dpiY) = 0;
  // Takes exactly the formats the container encodes; never writes another back.
  virtual HRESULT SetPixelFormat(WICPixelFormatGUID* format) = 0;
  virtual HRESULT SetColorContexts(UINT count, IWICColorContext** contexts) = 0;
  // Adds `lines` rows, `stride` bytes apart in `size` bytes at `pixels`.
  virtual HRESULT WritePixels(UINT lines, UINT stride, UINT size, BYTE* pixels) = 0;
  // Encodes the file with every frame committed so far and writes it over the
  // stream from offset 0.
  virtual HRESULT Commit() = 0;
};

struct IWICBitmapEncoder : IUnknown {
  virtual HRESULT Initialize(IStream* stream, WICBitmapEncoderCacheOption option) = 0;
  virtual HRESULT GetContainerFormat(GUID* format) = 0;
  virtual HRESULT CreateNewFrame(IWICBitmapFrameEncode** frame, IPropertyBag2** options) = 0;
  // Every committed frame is already in the stream; nothing is left to do.
  virtual HRESULT Commit() = 0;
};

struct IWICImagingFactory : IUnknown {
  // Reads the whole stream once (from offset 0) and recognises the format by its
  // signature.
  virtual HRESULT CreateDecoderFromStream(IStream* stream, const GUID* vendor, WICDecodeOptions options,
                                          IWICBitmapDecoder** decoder) = 0;
  virtual HRESULT CreateEncoder(REFGUID containerFormat, const GUID* vendor, IWICBitmapEncoder** encoder) = 0;
  virtual HRESULT CreatePalette(IWICPalette** palette) = 0;
  virtual HRESULT CreateFormatConverter(IWICFormatConverter** converter) = 0;
  virtual HRESULT CreateColorContext(IWICColorContext** context) = 0;
  // A memory bitmap holding the source's pixels, decoded once, here.
  virtual HRESULT CreateBitmapFromSource(IWICBitmapSource* source, WICBitmapCreateCacheOption option,
                                         IWICBitmap** bitmap) = 0;
};

// The class behind CLSID_WICImagingFactory, for CoCreateInstance.
HRESULT WICCreateImagingFactory(REFIID riid, void** object);

// The decode limit: a frame whose stride x height exceeds it fails with
// WINCODEC_ERR_COMPONENTINITIALIZEFAILURE before any pixel memory is taken.
// 1 GiB by default; tests lower it. Values above 2^32 - 1 are clamped.
void WICSetDecodeLimit(ULONGLONG bytes);
ULONGLONG WICGetDecodeLimit();
