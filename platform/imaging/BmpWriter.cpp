// BMP files of our own making: bottom-up rows padded to 4 bytes; 24-bit BGR and
// 32-bit BGR under a plain header, 32-bit BGRA under a V5 header whose alpha
// mask is set, 8-bit gray as indexed pixels over a gray-ramp palette.
#include <cstring>

#include "imaging/EncoderCommon.h"

namespace Imaging {
namespace {

// Appends the low byte first, as BMP needs on any host, and drops bits above the sixteenth.
void Put16(Bytes* out, std::uint32_t v) {
  out->push_back(static_cast<BYTE>(v));
  out->push_back(static_cast<BYTE>(v >> 8));
}
void Put32(Bytes* out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

constexpr std::uint32_t kFileHeader = 14;
constexpr std::uint32_t kInfoHeader = 40;
constexpr std::uint32_t kV5Header = 124;
constexpr std::uint32_t kBitFields = 3;
constexpr std::uint32_t kSRGBSpace = 0x73524742;  // 'sRGB'

}  // namespace

// Writes the file in order: headers, palette, then pixels. The size is worked out first, so a
// refused call leaves *file as it was. Any format other than 8-bit gray, 24-bit BGR or 32-bit BGRA
// is laid out as 32-bit BGR.
HRESULT WriteBmpFile(const std::vector<const SEncodeFrame*>& frames, Bytes* file) {
  if (frames.size() != 1) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
  const SEncodeFrame& f = *frames[0];
  const bool gray = f.Format == GUID_WICPixelFormat8bppGray;
  const bool alpha = f.Format == GUID_WICPixelFormat32bppBGRA;
  const std::uint32_t bits = gray ? 8 : f.Format == GUID_WICPixelFormat24bppBGR ? 24 : 32;
  // Rounds up to a multiple of 4: 5 pixels of 24 bits are 15 bytes, stored as 16.
  const std::uint64_t rowBytes = (static_cast<std::uint64_t>(f.Width) * bits / 8 + 3) & ~3ull;
  const std::uint32_t header = alpha ? kV5Header : kInfoHeader;
  const std::uint32_t palette = gray ? 256 * 4 : 0;
  // For gray this is 14 + 40 + 1024 = 1078. The bytes appended below must add up to it, since the
  // header states it as the start of the pixels.
  const std::uint64_t offset = kFileHeader + header + palette;
  const std::uint64_t total = offset + rowBytes * f.Height;
  // The file size field has 32 bits, so a larger total could not be written there.
  if (total > 0xFFFFFFFFull) return WINCODEC_ERR_COMPONENTINITIALIZEFAILURE;

  file->clear();
  file->reserve(static_cast<std::size_t>(total));
  file->push_back('B');
  file->push_back('M');
  Put32(file, static_cast<std::uint32_t>(total));
  Put32(file, 0);
  Put32(file, static_cast<std::uint32_t>(offset));

  Put32(file, header);
  Put32(file, f.Width);
  Put32(file, f.Height);  // positive: bottom-up
  Put16(file, 1);
  Put16(file, bits);
  Put32(file, alpha ? kBitFields : 0);
  Put32(file, static_cast<std::uint32_t>(rowBytes * f.Height));
  Put32(file, DpiToPerMetre(f.DpiX));
  Put32(file, DpiToPerMetre(f.DpiY));
  Put32(file, gray ? 256 : 0);
  Put32(file, 0);
  // These 21 values add 84 bytes and bring the 40 already written to the 124 the header declares.
  if (alpha) {
    Put32(file, 0x00FF0000);
    Put32(file, 0x0000FF00);
    Put32(file, 0x000000FF);
    Put32(file, 0xFF000000);
    Put32(file, kSRGBSpace);
    for (int i = 0; i < 9 + 3; ++i) Put32(file, 0);  // endpoints and gamma
    Put32(file, 4);                                  // intent: images
    Put32(file, 0);
    Put32(file, 0);
    Put32(file, 0);
  }
  if (gray) {
    // Entry i is the gray level i, so the gray samples serve as indices unchanged.
    for (std::uint32_t i = 0; i < 256; ++i) Put32(file, MakeColor(0, i, i, i));
  }
  const std::size_t start = file->size();
  // Growing with zeros also fills the row padding, which the copies below do not touch.
  file->resize(static_cast<std::size_t>(total), 0);
  for (UINT y = 0; y < f.Height; ++y) {
    // The frame's top row goes last in the file. The target steps by the padded row size, the
    // source by the frame's own RowBytes.
    std::memcpy(file->data() + start + static_cast<std::size_t>(f.Height - 1 - y) * rowBytes,
                f.Pixels.data() + static_cast<std::size_t>(y) * f.RowBytes, f.RowBytes);
  }
  return S_OK;
}

}  // namespace Imaging
