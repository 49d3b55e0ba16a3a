// The front end to the image codecs: a container that decodes an image file
// held in a stream (frames, their bitmaps and embedded ICC profile) or encodes
// bitmaps into a new stream.
#pragma once

#include <cstdint>

#include "IBitmap.h"
#include "ILockStream.h"
#include "SBitmapSize.h"
#include "SPixelFormat.h"
#include "SResolution.h"
#include "com/Streams.h"

namespace Korv {

// The image file format of a container. Undetected is a decoding container
// before its format is known; encoders take 0 to 4 only.
enum class EBitmapContainerType : std::int32_t {
  JPEG = 0,
  PNG = 1,
  HDPhoto = 2,
  TIFF = 3,
  BMP = 4,
  Undetected = 5,
};

// The compression of a TIFF encoder: none, LZW, PackBits run lengths, Deflate.
enum class ETiffCompression : std::int32_t {
  None = 0,
  LZW = 1,
  RLE = 2,
  ZIP = 3,
};

// {EBFA24B2-516F-44D3-BA03-F077439AC11C}
inline constexpr IID IID_IBitmapContainer = {0xEBFA24B2, 0x516F, 0x44D3, {0xBA, 0x03, 0xF0, 0x77, 0x43, 0x9A, 0xC1, 0x1C}};

struct IBitmapContainer : public IUnknown {
  // The container's stream (the input file, or the encoded output), referenced for the caller.
  virtual HRESULT GetStream(IStream** out) = 0;
  // Selects frame `index` and returns its bitmap.
  virtual HRESULT GetFrame(UINT index, IBitmap** out) = 0;
  // A new bitmap of the current frame on every call.
  virtual HRESULT GetBitmap(IBitmap** out) = 0;
  // Whether the current frame carries an ICC profile.
  virtual BOOL HasColorProfile() = 0;
  // A new memory stream (at least 4096 bytes) holding the profile from offset 0;
  // HRESULT_FROM_WIN32(ERROR_NOT_FOUND) without one.
  virtual HRESULT GetColorProfile(ILockStream** out) = 0;
  virtual EBitmapContainerType GetContainerType() = 0;
  virtual HRESULT GetFrameCount(UINT* count) = 0;
  // Encoding: further frames.
  virtual HRESULT AddFrame(IBitmap* bitmap, ILockStream* colorProfile) = 0;
  virtual HRESULT AddFrameFromStream(IStream* pixels, const SPixelFormat* format, const SBitmapSize* size,
                                     std::uint64_t stride, const SResolution* resolution,
                                     ILockStream* colorProfile) = 0;
  virtual HRESULT AddFrameFromMemory(const SPixelFormat* format, const SBitmapSize* size, const void* pixels,
                                     std::uint64_t dataSize, std::uint64_t stride, const SResolution* resolution,
                                     ILockStream* colorProfile) = 0;
  // The current frame's metadata items.
  virtual HRESULT GetMetadata(IEnumUnknown** out) = 0;
};

// Opens a decoder on the stream (read from offset 0) with the format detected
// and frame 0 selected. On failure *out is left as it was.
HRESULT CreateBitmapDecoder(IStream* stream, IBitmapContainer** out);
// The same over a lockable stream whose locked content stays as it is while
// the container, or anything decoded from it, lives: the decoder reads that
// content where it lies instead of a copy (the stream stays locked meanwhile).
HRESULT CreateBitmapDecoderInPlace(ILockStream* stream, IBitmapContainer** out);

// An encoder of `type` (JPEG to BMP) writing into a new memory stream. With a
// bitmap, its first frame is written and the output reopened for reading, so
// the container answers GetFrame, GetBitmap and the profile calls for what it
// wrote. Qualities are clamped to [0, 1]; image quality 1 means lossless HD
// Photo. Each committed frame leaves a complete file in GetStream's stream.
// On failure *out is left as it was.
HRESULT CreateBitmapEncoder(IBitmap* bitmap, EBitmapContainerType type, float imageQuality,
                            float compressionQuality, ETiffCompression tiffCompression, ILockStream* colorProfile,
                            IBitmapContainer** out);

}  // namespace Korv
