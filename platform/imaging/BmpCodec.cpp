// Our own BMP reader: core, info and the later header sizes; palette, RLE,
// 16-bit bit fields, 24- and 32-bit pixels. Every offset, count, mask and RLE
// code is checked against the file.
#include <cstring>

#include "imaging/CFileBytes.h"
#include "imaging/ImagingCommon.h"

namespace Imaging {
namespace {

constexpr UINT kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;

// Reads byte by byte, so neither the host's byte order nor the alignment of p matters. The bytes
// 34 12 give 0x1234.
UINT Le16(const BYTE* p) { return p[0] | (p[1] << 8); }
// The top byte is widened to UINT before its shift, because shifting a promoted int by 24 could
// reach the sign bit. Signed header fields are cast back to LONG by ReadLayout.
UINT Le32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<UINT>(p[3]) << 24); }

// What ReadLayout learned and checked about the file, and all that the decoding step needs besides
// the bytes. The height is a positive row count, with the direction kept in topDown. The
// resolution stays 0 for the 12-byte header, which has none.
struct SBmpLayout {
  UINT width = 0, height = 0;
  bool topDown = false;
  UINT bits = 0, compression = 0;
  ULONGLONG pixelOffset = 0;
  ULONGLONG fileStride = 0;
  GUID format = GUID_WICPixelFormatDontCare;
  double dpiX = 0, dpiY = 0;
  std::vector<WICColor> palette;
};

// Parses the headers into a local layout and moves it to *out only at the end, so a refused file
// leaves *out untouched. OpenBmp and ReadFrame both come through here, and the decoders rely on
// the bounds proved here.
HRESULT ReadLayout(const CFileBytes& f, SBmpLayout* out) {
  // 18 bytes cover the 14-byte file header and the size field of the header after it, which are
  // read next.
  if (f.size() < 18) return WINCODEC_ERR_BADIMAGE;
  const ULONGLONG pixelOffset = Le32(&f[10]);
  const UINT headerSize = Le32(&f[14]);
  if (headerSize != 12 && headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 &&
      headerSize != 124) {
    return WINCODEC_ERR_BADIMAGE;
  }
  if (14ull + headerSize > f.size()) return WINCODEC_ERR_BADIMAGE;
  const BYTE* h = &f[14];
  SBmpLayout l;
  LONG width = 0, height = 0;
  UINT planes = 0;
  UINT colorsUsed = 0;
  UINT masks[4] = {0, 0, 0, 0};
  // The palette follows the header directly, unless masks stand between them, as they can after a
  // 40-byte header.
  ULONGLONG paletteAt = 14ull + headerSize;
  UINT entryBytes = 4;
  if (headerSize == 12) {
    width = static_cast<LONG>(Le16(h + 4));
    height = static_cast<LONG>(Le16(h + 6));
    planes = Le16(h + 8);
    l.bits = Le16(h + 10);
    entryBytes = 3;
  } else {
    width = static_cast<LONG>(Le32(h + 4));
    height = static_cast<LONG>(Le32(h + 8));
    planes = Le16(h + 12);
    l.bits = Le16(h + 14);
    l.compression = Le32(h + 16);
    // The file holds pixels per metre, and 0.0254 metres make an inch: 2835 becomes about 72 dpi.
    l.dpiX = CleanDpi(static_cast<LONG>(Le32(h + 24)) * 0.0254);
    l.dpiY = CleanDpi(static_cast<LONG>(Le32(h + 28)) * 0.0254);
    colorsUsed = Le32(h + 32);
    if (l.compression == kBitFields || l.compression == kAlphaBitFields) {
      const UINT maskCount = l.compression == kAlphaBitFields ? 4 : 3;
      // A 40-byte header has no room for masks, so they follow it and push the palette back.
      // Longer headers hold them from byte 40 on: a 52-byte one has three, leaving the alpha mask
      // 0, and from 56 bytes on there are four.
      if (headerSize == 40) {
        if (paletteAt + 4ull * maskCount > f.size()) return WINCODEC_ERR_BADIMAGE;
        for (UINT i = 0; i < maskCount; ++i) masks[i] = Le32(&f[paletteAt + 4 * i]);
        paletteAt += 4ull * maskCount;
      } else {
        const UINT inHeader = (headerSize - 40) / 4;
        for (UINT i = 0; i < inHeader && i < 4; ++i) masks[i] = Le32(h + 40 + 4 * i);
      }
    }
  }
  if (planes != 1) return WINCODEC_ERR_BADIMAGE;
  // INT32_MIN has no positive counterpart, so it has to go before the height is negated below.
  if (width <= 0 || height == 0 || height == INT32_MIN) return WINCODEC_ERR_BADIMAGE;
  l.width = static_cast<UINT>(width);
  l.topDown = height < 0;
  l.height = static_cast<UINT>(height < 0 ? -height : height);

  const bool rle = l.compression == kRle8 || l.compression == kRle4;
  // RLE rows are placed from the bottom up in DecodeRle, so a negative height is refused, as is a
  // pixel depth that differs from the scheme's own.
  if (rle && (l.topDown || (l.compression == kRle8 && l.bits != 8) || (l.compression == kRle4 && l.bits != 4))) {
    return WINCODEC_ERR_BADIMAGE;
  }
  switch (l.bits) {
    case 1: case 4: case 8: {
      if (l.compression != kRgb && !rle) return WINCODEC_ERR_BADIMAGE;
      const UINT maxColors = 1u << l.bits;
      // Zero colours used means a full palette, for example 256 entries at 8 bits. A larger count
      // than the depth can index is refused, which also bounds the resize below.
      const UINT count = colorsUsed == 0 ? maxColors : colorsUsed;
      if (count > maxColors) return WINCODEC_ERR_BADIMAGE;
      if (paletteAt + static_cast<ULONGLONG>(count) * entryBytes > f.size()) return WINCODEC_ERR_BADIMAGE;
      l.palette.resize(count);
      for (UINT i = 0; i < count; ++i) {
        const BYTE* e = &f[paletteAt + static_cast<ULONGLONG>(i) * entryBytes];
        // Entries lie as blue, green, red. The fourth byte of a 4-byte entry is ignored and every
        // colour is made opaque.
        l.palette[i] = MakeColor(0xFF, e[2], e[1], e[0]);
      }
      l.format = l.bits == 1 ? GUID_WICPixelFormat1bppIndexed
                 : l.bits == 4 ? GUID_WICPixelFormat4bppIndexed
                               : GUID_WICPixelFormat8bppIndexed;
      break;
    }
    case 16:
      if (l.compression == kRgb || (masks[0] == 0x7C00 && masks[1] == 0x03E0 && masks[2] == 0x001F)) {
        l.format = GUID_WICPixelFormat16bppBGR555;
      } else if (masks[0] == 0xF800 && masks[1] == 0x07E0 && masks[2] == 0x001F) {
        l.format = GUID_WICPixelFormat16bppBGR565;
      } else {
        return WINCODEC_ERR_BADIMAGE;
      }
      if (l.compression != kRgb && l.compression != kBitFields && l.compression != kAlphaBitFields) {
        return WINCODEC_ERR_BADIMAGE;
      }
      break;
    case 24:
      if (l.compression != kRgb) return WINCODEC_ERR_BADIMAGE;
      l.format = GUID_WICPixelFormat24bppBGR;
      break;
    case 32:
      if (l.compression == kRgb) {
        l.format = GUID_WICPixelFormat32bppBGR;
      } else if (l.compression == kBitFields || l.compression == kAlphaBitFields) {
        if (masks[0] != 0x00FF0000 || masks[1] != 0x0000FF00 || masks[2] != 0x000000FF) return WINCODEC_ERR_BADIMAGE;
        // Only the alpha mask separates BGRA from BGR here. A zero mask means the fourth byte
        // carries no alpha.
        if (masks[3] == 0xFF000000u) {
          l.format = GUID_WICPixelFormat32bppBGRA;
        } else if (masks[3] == 0) {
          l.format = GUID_WICPixelFormat32bppBGR;
        } else {
          return WINCODEC_ERR_BADIMAGE;
        }
      } else {
        return WINCODEC_ERR_BADIMAGE;
      }
      break;
    default:
      return WINCODEC_ERR_BADIMAGE;
  }
  if (pixelOffset > f.size() || pixelOffset < 14ull + headerSize) return WINCODEC_ERR_BADIMAGE;
  l.pixelOffset = pixelOffset;
  // Rows are padded to 32 bits: 5 pixels of 24 bits are 120 bits, which round up to 128, or 16
  // bytes.
  l.fileStride = ((static_cast<ULONGLONG>(l.width) * l.bits + 31) / 32) * 4;
  const HRESULT hr = FrameLayout(l.width, l.height, l.format, nullptr, nullptr);
  if (FAILED(hr)) return hr;
  // The subtraction cannot wrap, as the offset was checked above. RLE data has no length known in
  // advance, so DecodeRle checks it code by code.
  if (!rle && l.fileStride * l.height > f.size() - pixelOffset) return WINCODEC_ERR_BADIMAGE;
  *out = std::move(l);
  return S_OK;
}

// Sets pixel x of a row of `bits`-bit indices.
inline void PutIndex(BYTE* row, UINT x, UINT bits, UINT value) {
  if (bits == 8) {
    row[x] = static_cast<BYTE>(value);
  } else {
    const UINT shift = (x & 1) ? 0 : 4;
    row[x / 2] = static_cast<BYTE>((row[x / 2] & ~(0xF << shift)) | ((value & 0xF) << shift));
  }
}

HRESULT DecodeRle(const CFileBytes& f, const SBmpLayout& l, BYTE* buffer, UINT stride, UINT rowBytes) {
  // Codes may skip pixels or end the bitmap early, and whatever they leave out stays index 0.
  for (UINT y = 0; y < l.height; ++y) std::memset(buffer + static_cast<std::size_t>(y) * stride, 0, rowBytes);
  const UINT bits = l.compression == kRle8 ? 8 : 4;
  std::size_t at = static_cast<std::size_t>(l.pixelOffset);
  const std::size_t end = f.size();
  UINT x = 0, y = 0;  // y counts rows from the bottom
  auto row = [&](UINT fromBottom) { return buffer + static_cast<std::size_t>(l.height - 1 - fromBottom) * stride; };
  while (y < l.height) {
    if (at + 2 > end) return WINCODEC_ERR_BADIMAGE;
    const UINT count = f[at], code = f[at + 1];
    at += 2;
    if (count != 0) {  // a run of one value (two alternating nibbles for RLE4)
      // A run is cut at the right edge and does not wrap; only an end of line or a delta moves to
      // another row.
      for (UINT i = 0; i < count && x < l.width; ++i, ++x) {
        const UINT v = bits == 8 ? code : ((i & 1) ? (code & 0xF) : (code >> 4));
        PutIndex(row(y), x, bits, v);
      }
      continue;
    }
    if (code == 0) {  // end of line
      x = 0;
      ++y;
    } else if (code == 1) {  // end of bitmap
      break;
    } else if (code == 2) {  // delta
      if (at + 2 > end) return WINCODEC_ERR_BADIMAGE;
      // The move is relative to the current position. If it leaves the bitmap at the top, the loop
      // ends; too far right, later pixels are dropped.
      x += f[at];
      y += f[at + 1];
      at += 2;
    } else {  // literal pixels, padded to a 16-bit boundary
      // Five RLE4 literals take 3 bytes, and the padding makes the reader advance by 4.
      const std::size_t bytes = bits == 8 ? code : (code + 1) / 2;
      if (at + bytes > end) return WINCODEC_ERR_BADIMAGE;
      for (UINT i = 0; i < code; ++i) {
        const UINT v = bits == 8 ? f[at + i] : ((i & 1) ? (f[at + i / 2] & 0xF) : (f[at + i / 2] >> 4));
        if (x < l.width && y < l.height) PutIndex(row(y), x, bits, v);
        ++x;
      }
      at += bytes + (bytes & 1);
    }
  }
  return S_OK;
}

HRESULT ReadFrame(const SharedBytes& file, SFrameSpec* frame) {
  SBmpLayout l;
  HRESULT hr = ReadLayout(*file, &l);
  if (FAILED(hr)) return hr;
  frame->Width = l.width;
  frame->Height = l.height;
  frame->Format = l.format;
  frame->DpiX = l.dpiX;
  frame->DpiY = l.dpiY;
  frame->Palette = l.palette;
  // The closure holds its own copies of the file handle and the layout, so it can run after
  // ReadFrame has returned.
  frame->Decode = [file, l](BYTE* buffer, UINT stride, ULONGLONG) -> HRESULT {
    UINT rowBytes = 0;
    const HRESULT layout = FrameLayout(l.width, l.height, l.format, &rowBytes, nullptr);
    if (FAILED(layout)) return layout;
    if (l.compression == kRle8 || l.compression == kRle4) return DecodeRle(*file, l, buffer, stride, rowBytes);
    for (UINT y = 0; y < l.height; ++y) {
      // Output rows run from the top. In a bottom-up file of 3 rows, output row 0 comes from file
      // row 2. Only rowBytes are copied, without the file's padding.
      const UINT fileRow = l.topDown ? y : l.height - 1 - y;
      std::memcpy(buffer + static_cast<std::size_t>(y) * stride,
                  file->data() + l.pixelOffset + static_cast<ULONGLONG>(fileRow) * l.fileStride, rowBytes);
    }
    return S_OK;
  };
  return S_OK;
}

}  // namespace

// Parses the layout once so that a bad file fails on opening, before count or reader is set. The
// reader parses it again for the frame and ignores the index, as there is a single frame.
HRESULT OpenBmp(const SharedBytes& file, UINT* count, FrameReader* reader) {
  SBmpLayout probe;
  const HRESULT hr = ReadLayout(*file, &probe);
  if (FAILED(hr)) return hr;
  *count = 1;
  *reader = [file](UINT, SFrameSpec* frame) { return ReadFrame(file, frame); };
  return S_OK;
}

}  // namespace Imaging
