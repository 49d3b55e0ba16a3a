// TIFF through libtiff, a frame per directory. Each handle gets its own error
// and warning handlers (nothing is printed) and libtiff's single-allocation
// limit. Layouts with a table row are read directly; the rest (YCbCr, JPEG,
// Lab, planar, odd depths) go through libtiff's RGBA reader.
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "imaging/CFileBytes.h"
#include "imaging/ImagingCommon.h"

namespace Imaging {
namespace {

// Decodes TIFF files held in memory. OpenTiff first has the first directory's size checked, then
// counts the directories through a short-lived libtiff handle and hands back a reader that calls
// ReadFrame per index. ReadFrame describes one directory (size, format, resolution, profile,
// palette, metadata) and leaves behind a Decode closure that opens a fresh handle when pixels are
// wanted. ReadLayout makes the choice both steps depend on: DecodeDirect with ConvertRow for known
// sample layouts, DecodeRgba for the others. No libtiff state is shared between calls; only the
// file bytes are.
struct STiffInput {
  const BYTE* data;
  toff_t size;
  toff_t position;
};

// Copies at most what is left from the current position and advances it. Testing position against
// size first matters because SeekProc may park the position past the end, where the unsigned
// subtraction below would wrap. With size 100 and position 90, a request for 20 yields 10.
tmsize_t ReadProc(thandle_t handle, void* out, tmsize_t count) {
  auto* in = static_cast<STiffInput*>(handle);
  if (count <= 0 || in->position >= in->size) return 0;
  toff_t n = static_cast<toff_t>(count);
  if (n > in->size - in->position) n = in->size - in->position;
  std::memcpy(out, in->data + in->position, n);
  in->position += n;
  return static_cast<tmsize_t>(n);
}
tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return 0; }
toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  auto* in = static_cast<STiffInput*>(handle);
  toff_t base = whence == SEEK_CUR ? in->position : whence == SEEK_END ? in->size : 0;
  // toff_t is unsigned, so the sum is tested before it is formed. A refused seek leaves the
  // position as it was.
  if (offset > ~static_cast<toff_t>(0) - base) return static_cast<toff_t>(-1);
  in->position = base + offset;
  return in->position;
}
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return static_cast<STiffInput*>(handle)->size; }
int MapProc(thandle_t handle, void** base, toff_t* size) {
  auto* in = static_cast<STiffInput*>(handle);
  *base = const_cast<BYTE*>(in->data);
  *size = in->size;
  return 1;
}
void UnmapProc(thandle_t, void*, toff_t) {}
int QuietHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Owns one libtiff handle over the file's bytes. The bytes are borrowed, so the CFileBytes must
// outlive this object, and get() returns null if either the options or the open failed.
class CTiffHandle {
 public:
  explicit CTiffHandle(const CFileBytes& file) : m_input{file.data(), file.size(), 0} {
    static std::once_flag quiet;
    // These two handlers are global to libtiff, so they are cleared once per process, however many
    // threads open files.
    std::call_once(quiet, [] {
      TIFFSetErrorHandler(nullptr);
      TIFFSetWarningHandler(nullptr);
    });
    m_options = TIFFOpenOptionsAlloc();
    if (m_options == nullptr) return;
    // The nonzero return of QuietHandler tells libtiff that the message is dealt with and must not
    // go on to the global handler.
    TIFFOpenOptionsSetErrorHandlerExtR(m_options, QuietHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(m_options, QuietHandler, nullptr);
    // The limit is read at each open, so a later WICSetDecodeLimit affects only handles opened
    // after it.
    TIFFOpenOptionsSetMaxSingleMemAlloc(m_options, static_cast<tmsize_t>(WICGetDecodeLimit()));
    // The m in the mode turns libtiff's memory mapping off, so file data arrives through ReadProc
    // and SeekProc. libtiff keeps the address of m_input, which is why the class can't be copied.
    m_tiff = TIFFClientOpenExt("memory", "rm", &m_input, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                               MapProc, UnmapProc, m_options);
  }
  ~CTiffHandle() {
    if (m_tiff != nullptr) TIFFClose(m_tiff);
    if (m_options != nullptr) TIFFOpenOptionsFree(m_options);
  }
  CTiffHandle(const CTiffHandle&) = delete;
  CTiffHandle& operator=(const CTiffHandle&) = delete;
  TIFF* get() const { return m_tiff; }

 private:
  STiffInput m_input;
  TIFFOpenOptions* m_options = nullptr;
  TIFF* m_tiff = nullptr;
};

// How a directory's samples become a table row.
enum class Path { Direct, Rgba };

// Sample description of one directory plus the choice made from it. The initial values are the
// fallback: a layout nobody picks stays on the RGBA path and comes out as 32bppBGRA.
struct SLayout {
  UINT width = 0, height = 0;
  uint16_t spp = 1, bps = 1, photometric = 0, sampleFormat = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
  bool alpha = false, associated = false;
  Path path = Path::Rgba;
  GUID format = GUID_WICPixelFormat32bppBGRA;
};

// Reads the tags that decide the layout and picks a direct format only on an exact match.
// ReadFrame and the Decode closure both call it, so it must give the same answer for the same
// directory, or the announced format and the decoded rows would disagree.
SLayout ReadLayout(TIFF* tif) {
  SLayout l;
  uint32_t w = 0, h = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  l.width = w;
  l.height = h;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.sampleFormat);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  const bool hasPhotometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric) != 0;
  uint16_t extraCount = 0;
  uint16_t* extra = nullptr;
  // Only the first extra sample is examined. The array belongs to libtiff and is not kept.
  if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0 && extra != nullptr) {
    l.associated = extra[0] == EXTRASAMPLE_ASSOCALPHA;
  }
  // Separate planes matter only with several samples; a single plane is laid out like contiguous
  // data. Both JPEG compressions are left to the RGBA reader even if the photometric tag would
  // match a case below.
  const bool direct = hasPhotometric && (l.planar == PLANARCONFIG_CONTIG || l.spp == 1) &&
                      compression != COMPRESSION_JPEG && compression != COMPRESSION_OJPEG;
  if (!direct) return l;
  const bool uint = l.sampleFormat == SAMPLEFORMAT_UINT;
  const bool flt = l.sampleFormat == SAMPLEFORMAT_IEEEFP && l.bps == 32;
  // Sets format and path together, so a direct path can't be left with the fallback format.
  auto pick = [&](const GUID& format) {
    l.format = format;
    l.path = Path::Direct;
  };
  switch (l.photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
      if (l.spp != 1) break;
      if (uint) {
        switch (l.bps) {
          case 1: pick(GUID_WICPixelFormatBlackWhite); break;
          case 2: pick(GUID_WICPixelFormat2bppGray); break;
          case 4: pick(GUID_WICPixelFormat4bppGray); break;
          case 8: pick(GUID_WICPixelFormat8bppGray); break;
          case 16: pick(GUID_WICPixelFormat16bppGray); break;
          default: break;
        }
      } else if (flt && l.photometric == PHOTOMETRIC_MINISBLACK) {
        pick(GUID_WICPixelFormat32bppGrayFloat);
      }
      break;
    case PHOTOMETRIC_PALETTE:
      if (l.spp != 1 || !uint) break;
      switch (l.bps) {
        case 1: pick(GUID_WICPixelFormat1bppIndexed); break;
        case 2: pick(GUID_WICPixelFormat2bppIndexed); break;
        case 4: pick(GUID_WICPixelFormat4bppIndexed); break;
        case 8: pick(GUID_WICPixelFormat8bppIndexed); break;
        default: break;
      }
      break;
    // Three float samples widen from 12 to 16 bytes per pixel, as the only three-sample float
    // format picked here has a padding element. With four samples, the associated flag selects the
    // premultiplied variant of the format.
    case PHOTOMETRIC_RGB:
      if (l.spp == 3) {
        if (uint && l.bps == 8) pick(GUID_WICPixelFormat24bppBGR);
        if (uint && l.bps == 16) pick(GUID_WICPixelFormat48bppRGB);
        if (flt) pick(GUID_WICPixelFormat128bppRGBFloat);
      } else if (l.spp == 4) {
        l.alpha = true;
        if (uint && l.bps == 8) pick(l.associated ? GUID_WICPixelFormat32bppPBGRA : GUID_WICPixelFormat32bppBGRA);
        if (uint && l.bps == 16) pick(l.associated ? GUID_WICPixelFormat64bppPRGBA : GUID_WICPixelFormat64bppRGBA);
        if (flt) pick(l.associated ? GUID_WICPixelFormat128bppPRGBAFloat : GUID_WICPixelFormat128bppRGBAFloat);
      }
      break;
    case PHOTOMETRIC_SEPARATED: {
      uint16_t inkSet = INKSET_CMYK;
      TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkSet);
      // Ink sets other than CMYK and depths other than 8 or 16 bits fall through to the RGBA path.
      if (inkSet != INKSET_CMYK || !uint || (l.bps != 8 && l.bps != 16)) break;
      if (l.spp == 4) pick(l.bps == 8 ? GUID_WICPixelFormat32bppCMYK : GUID_WICPixelFormat64bppCMYK);
      if (l.spp == 5) pick(l.bps == 8 ? GUID_WICPixelFormat40bppCMYKAlpha : GUID_WICPixelFormat80bppCMYKAlpha);
      break;
    }
    default:
      break;
  }
  if (l.path == Path::Rgba) l.format = GUID_WICPixelFormat32bppBGRA;
  return l;
}

// Turns one scanline of the file into one row of the emitted format.
void ConvertRow(const SLayout& l, const BYTE* in, BYTE* out, UINT rowBytes) {
  // libtiff delivers R first while these formats want B first, so samples 0 and 2 trade places: 10
  // 20 30 becomes 30 20 10. A fourth sample is copied unchanged. Input and output must be
  // different buffers, because out is written before in[n * x] is read.
  if (l.format == GUID_WICPixelFormat24bppBGR || l.format == GUID_WICPixelFormat32bppBGRA ||
      l.format == GUID_WICPixelFormat32bppPBGRA) {
    const UINT n = l.spp;
    for (UINT x = 0; x < l.width; ++x) {
      out[n * x] = in[n * x + 2];
      out[n * x + 1] = in[n * x + 1];
      out[n * x + 2] = in[n * x];
      if (n == 4) out[n * x + 3] = in[n * x + 3];
    }
  } else if (l.format == GUID_WICPixelFormat128bppRGBFloat) {
    // Each pixel grows from three floats to four, with the fourth zeroed so the padding is
    // defined.
    for (UINT x = 0; x < l.width; ++x) {
      std::memcpy(out + 16 * x, in + 12 * x, 12);
      std::memset(out + 16 * x + 12, 0, 4);
    }
  } else {
    std::memcpy(out, in, rowBytes);
    // In these files zero means white, while the emitted grey formats have zero as black, so the
    // samples are inverted.
    if (l.photometric == PHOTOMETRIC_MINISWHITE) {
      if (l.bps == 16) {
        for (UINT i = 0; i + 1 < rowBytes; i += 2) {
          // Works on the sample's low byte first: bytes 02 01 are 258, which inverts to 65277 and
          // is stored as FD FE.
          const auto v = static_cast<uint16_t>(out[i] | (out[i + 1] << 8));
          const auto inv = static_cast<uint16_t>(65535 - v);
          out[i] = static_cast<BYTE>(inv);
          out[i + 1] = static_cast<BYTE>(inv >> 8);
        }
      } else {
        // Flipping whole bytes inverts each packed sample whatever its width: two 4-bit samples 3
        // and A in the byte 3A become C and 5.
        for (UINT i = 0; i < rowBytes; ++i) out[i] = static_cast<BYTE>(~out[i]);
      }
    }
  }
}

// Decodes tiles or strips into scratch memory, then sends every image row through ConvertRow into
// the caller's buffer. Rows in scratch are always one scanline apart, rows in the buffer one
// stride apart.
HRESULT DecodeDirect(TIFF* tif, const SLayout& l, BYTE* buffer, UINT stride, UINT rowBytes) {
  const tmsize_t scanline = TIFFScanlineSize(tif);
  // The scratch offsets below rest on tightly packed rows, so libtiff's scanline must match the
  // size computed from the tags. Ten 1-bit pixels need (10 + 7) / 8 = 2 bytes.
  const ULONGLONG expected = (static_cast<ULONGLONG>(l.width) * l.spp * l.bps + 7) / 8;
  if (scanline <= 0 || static_cast<ULONGLONG>(scanline) != expected) return WINCODEC_ERR_BADIMAGE;
  if (TIFFIsTiled(tif)) {
    uint32_t tw = 0, th = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
    const tmsize_t tileRow = TIFFTileRowSize(tif);
    const tmsize_t tileSize = TIFFTileSize(tif);
    if (tw == 0 || th == 0 || tileRow <= 0 || tileSize <= 0) return WINCODEC_ERR_BADIMAGE;
    // Tiles are joined by byte copies, so a tile's width must end on a byte boundary; otherwise
    // the next tile would start in the middle of a byte.
    if ((static_cast<ULONGLONG>(tw) * l.spp * l.bps) % 8 != 0) return WINCODEC_ERR_BADIMAGE;
    std::vector<BYTE> tile(static_cast<std::size_t>(tileSize));
    // Holds one horizontal run of tiles as full scanlines, since ConvertRow needs a complete row.
    std::vector<BYTE> band(static_cast<std::size_t>(scanline) * th);
    for (uint32_t ty = 0; ty < l.height; ty += th) {
      for (uint32_t tx = 0; tx < l.width; tx += tw) {
        if (TIFFReadTile(tif, tile.data(), tx, ty, 0, 0) < 0) return WINCODEC_ERR_BADIMAGE;
        const std::size_t at = static_cast<std::size_t>(static_cast<ULONGLONG>(tx) * l.spp * l.bps / 8);
        // Clips the last tile at the right edge. For 8-bit grey 20 pixels wide with 16-pixel
        // tiles, the second tile lands at byte 16 and only 4 of its 16 bytes are copied.
        const std::size_t copy = std::min<std::size_t>(static_cast<std::size_t>(tileRow), scanline - at);
        for (uint32_t r = 0; r < th; ++r) {
          std::memcpy(band.data() + r * static_cast<std::size_t>(scanline) + at, tile.data() + r * tileRow, copy);
        }
      }
      // Bottom tiles are stored at full height, so rows beyond the image are dropped here.
      for (uint32_t r = 0; r < th && ty + r < l.height; ++r) {
        ConvertRow(l, band.data() + r * static_cast<std::size_t>(scanline),
                   buffer + static_cast<std::size_t>(ty + r) * stride, rowBytes);
      }
    }
    return S_OK;
  }
  uint32_t rowsPerStrip = l.height;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  // A missing tag defaults to a huge value meaning one strip for the whole image. Clamping it to
  // the height keeps the strip buffer at the image's own size.
  if (rowsPerStrip == 0 || rowsPerStrip > l.height) rowsPerStrip = l.height;
  std::vector<BYTE> strip(static_cast<std::size_t>(scanline) * rowsPerStrip);
  for (uint32_t y = 0; y < l.height; y += rowsPerStrip) {
    // The last strip may be short: height 25 with 10 rows per strip gives 10, 10 and 5.
    const uint32_t rows = std::min(rowsPerStrip, l.height - y);
    const tmsize_t want = static_cast<tmsize_t>(scanline) * rows;
    const tmsize_t got = TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y, 0), strip.data(), want);
    if (got < 0) return WINCODEC_ERR_BADIMAGE;
    // A strip that decodes to fewer bytes than wanted is accepted with its tail zeroed. Without
    // this the tail would show rows of the previous strip, as the buffer is reused.
    if (got < want) std::memset(strip.data() + got, 0, static_cast<std::size_t>(want - got));
    for (uint32_t r = 0; r < rows; ++r) {
      ConvertRow(l, strip.data() + r * static_cast<std::size_t>(scanline),
                 buffer + static_cast<std::size_t>(y + r) * stride, rowBytes);
    }
  }
  return S_OK;
}

// Lets libtiff convert the whole image to 8-bit RGBA with the top row first, then reorders each
// pixel to BGRA.
HRESULT DecodeRgba(TIFF* tif, const SLayout& l, BYTE* buffer, UINT stride) {
  char message[1024];
  if (!TIFFRGBAImageOK(tif, message)) return WINCODEC_ERR_BADIMAGE;
  const std::size_t rowBytes = static_cast<std::size_t>(l.width) * 4;
  std::vector<uint32_t> own;
  uint32_t* raster = reinterpret_cast<uint32_t*>(buffer);
  // libtiff writes packed, aligned 32-bit pixels. If the caller's buffer fits that, it doubles as
  // the raster and no second image is allocated; otherwise a temporary one is used.
  if (stride != rowBytes || reinterpret_cast<std::uintptr_t>(buffer) % alignof(uint32_t) != 0) {
    own.resize(static_cast<std::size_t>(l.width) * l.height);
    raster = own.data();
  }
  if (!TIFFReadRGBAImageOriented(tif, l.width, l.height, raster, ORIENTATION_TOPLEFT, 0)) {
    return WINCODEC_ERR_BADIMAGE;
  }
  for (UINT y = 0; y < l.height; ++y) {
    const BYTE* in = reinterpret_cast<const BYTE*>(raster + static_cast<std::size_t>(y) * l.width);
    BYTE* out = buffer + static_cast<std::size_t>(y) * stride;
    for (UINT x = 0; x < l.width; ++x) {  // R, G, B, A in memory to B, G, R, A
      // All four bytes are read before any is written, because in and out are the same memory when
      // the raster is the caller's buffer.
      const BYTE r = in[4 * x], g = in[4 * x + 1], b = in[4 * x + 2], a = in[4 * x + 3];
      out[4 * x] = b;
      out[4 * x + 1] = g;
      out[4 * x + 2] = r;
      out[4 * x + 3] = a;
    }
  }
  return S_OK;
}

// Fills the frame's description without decoding pixels, so a frame can be examined cheaply. The
// handle closes on return, hence everything taken from libtiff is copied.
HRESULT ReadFrame(const SharedBytes& file, UINT index, SFrameSpec* frame) {
  CTiffHandle handle(*file);
  TIFF* tif = handle.get();
  if (tif == nullptr || !TIFFSetDirectory(tif, static_cast<tdir_t>(index))) return WINCODEC_ERR_BADIMAGE;
  const SLayout l = ReadLayout(tif);
  // Called only for its verdict on size and format; the null arguments skip the results that
  // Decode asks for later.
  HRESULT hr = FrameLayout(l.width, l.height, l.format, nullptr, nullptr);
  if (FAILED(hr)) return hr;
  frame->Width = l.width;
  frame->Height = l.height;
  frame->Format = l.format;
  float x = 0, y = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (unit != RESUNIT_NONE && TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y)) {
    // Pixels per centimetre become pixels per inch: 100 per centimetre gives 254 dpi. Without a
    // unit, or with either value missing, the frame's resolution is not touched.
    const double scale = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
    frame->DpiX = CleanDpi(x * scale);
    frame->DpiY = CleanDpi(y * scale);
  }
  uint32_t iccSize = 0;
  void* icc = nullptr;
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccSize, &icc) && icc != nullptr && iccSize != 0) {
    frame->Icc.assign(static_cast<const BYTE*>(icc), static_cast<const BYTE*>(icc) + iccSize);
  }
  // On the RGBA path libtiff has already turned indices into colours, so no palette is needed
  // there.
  if (l.photometric == PHOTOMETRIC_PALETTE && l.path == Path::Direct) {
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) || r == nullptr) return WINCODEC_ERR_BADIMAGE;
    const UINT count = 1u << l.bps;
    frame->Palette.resize(count);
    // Colour map entries have 16 bits and the palette takes 8, so the high byte is kept: 0x80FF
    // becomes 0x80.
    for (UINT i = 0; i < count; ++i) frame->Palette[i] = MakeColor(0xFF, r[i] >> 8, g[i] >> 8, b[i] >> 8);
  }
  IWICMetadataReader* block = nullptr;
  const bool little = (*file)[0] == 'I';
  // Version 43 marks BigTIFF, where classic files have 42. It sits in byte 2 for little-endian
  // files and byte 3 for big-endian ones. Such files get a reader created without ParseIfd.
  const bool big = file->size() >= 4 && ((*file)[2] == 43 || (*file)[3] == 43);
  hr = big ? CreateMetadataReader(GUID_MetadataFormatIfd, {}, &block)
           : ParseIfd(file->data(), file->size(), little, TIFFCurrentDirOffset(tif), GUID_MetadataFormatIfd, &block);
  if (FAILED(hr)) return hr;
  frame->Blocks.emplace_back(block);
  // The closure holds its own copy of the file reference and reopens the directory by index, so it
  // works after this call's handle is gone and shares no current directory with other decodes.
  frame->Decode = [file, index](BYTE* buffer, UINT stride, ULONGLONG) -> HRESULT {
    CTiffHandle decode(*file);
    TIFF* t = decode.get();
    if (t == nullptr || !TIFFSetDirectory(t, static_cast<tdir_t>(index))) return WINCODEC_ERR_BADIMAGE;
    const SLayout layout = ReadLayout(t);
    UINT rowBytes = 0;
    const HRESULT check = FrameLayout(layout.width, layout.height, layout.format, &rowBytes, nullptr);
    if (FAILED(check)) return check;
    return layout.path == Path::Direct ? DecodeDirect(t, layout, buffer, stride, rowBytes)
                                       : DecodeRgba(t, layout, buffer, stride);
  };
  return S_OK;
}

}  // namespace

// The size rule on the first directory, read by our own parser before libtiff
// sees the file (libtiff refuses some huge directories with a message of its own).
HRESULT CheckFirstDirectorySize(const CFileBytes& file) {
  IWICMetadataReader* reader = nullptr;
  HRESULT hr = ParseTiffHeaderIfd(file.data(), file.size(), GUID_MetadataFormatIfd, &reader);
  if (FAILED(hr)) return hr;
  Ref<IWICMetadataReader> directory(reader);
  // Reads one numeric tag, taking the first element of a 16-bit array, as with 8, 8, 8 for RGB bit
  // depths. An absent tag or another value type gives the fallback.
  auto number = [&](USHORT tag, ULONGLONG fallback) {
    PROPVARIANT id, value;
    PropVariantInit(&id);
    PropVariantInit(&value);
    id.vt = VT_UI2;
    id.uiVal = tag;
    ULONGLONG result = fallback;
    if (SUCCEEDED(directory->GetValue(nullptr, &id, &value))) {
      if (value.vt == VT_UI2) result = value.uiVal;
      if (value.vt == VT_UI4) result = value.ulVal;
      if (value.vt == (VT_VECTOR | VT_UI2) && value.caui.cElems != 0) result = value.caui.pElems[0];
    }
    PropVariantClear(&value);
    return result;
  };
  const ULONGLONG width = number(256, 0), height = number(257, 0);
  // Bits per pixel from the depth and sample count, such as 8 * 3 = 24, with at least 1 so that a
  // zero tag can't make the row size vanish.
  const ULONGLONG bits = std::max<ULONGLONG>(1, number(258, 1) * number(277, 1));
  // A missing or zero dimension is not judged by the size rule.
  if (width == 0 || height == 0 || width > 0xFFFFFFFFull || height > 0xFFFFFFFFull) return S_OK;
  // Row bytes rounded up to a multiple of 4: 101 pixels at 24 bits need 303 bytes, counted as 304.
  // Capping the bits at 1024 keeps the product within 64 bits.
  const ULONGLONG row = ((width * std::min<ULONGLONG>(bits, 1024) + 7) / 8 + 3) & ~3ull;
  ULONGLONG total = 0;
  if (__builtin_mul_overflow(row, height, &total) || total > WICGetDecodeLimit()) {
    return WINCODEC_ERR_COMPONENTINITIALIZEFAILURE;
  }
  return S_OK;
}

// The size check must come first so that an oversized image returns its own error code instead of
// the general one for a failed open.
HRESULT OpenTiff(const SharedBytes& file, UINT* count, FrameReader* reader) {
  const HRESULT sized = CheckFirstDirectorySize(*file);
  if (FAILED(sized)) return sized;
  CTiffHandle handle(*file);
  if (handle.get() == nullptr) return WINCODEC_ERR_BADIMAGE;
  const tdir_t directories = TIFFNumberOfDirectories(handle.get());
  if (directories == 0) return WINCODEC_ERR_BADIMAGE;
  *count = directories;
  *reader = [file](UINT index, SFrameSpec* frame) { return ReadFrame(file, index, frame); };
  return S_OK;
}

}  // namespace Imaging
