// TIFF files through libtiff over memory: one directory per frame, rewritten
// whole at every commit. Resolution in inches, the profile as tag 34675, alpha
// as an unassociated or associated extra sample.
#include <tiffio.h>

#include <cmath>
#include <cstring>

#include "imaging/EncoderCommon.h"

namespace Imaging {
namespace {

// Builds a TIFF file in a byte vector through libtiff. WriteTiffFile clears the vector, opens a
// CTiffWriter on it and calls WriteDirectory for each frame, which looks up the pixel format in
// kLayouts, sets the tags, then repacks and writes the rows. The callbacks treat the vector as a
// seekable file, with this struct carrying the shared position. The file is complete only after
// Close, which lets libtiff write what it still holds.
struct STiffOutput {
  Bytes* data;
  toff_t position;
};

// Serves back bytes already in the vector; at or past its end it reports 0 bytes.
tmsize_t ReadProc(thandle_t handle, void* out, tmsize_t count) {
  auto* o = static_cast<STiffOutput*>(handle);
  if (count <= 0 || o->position >= o->data->size()) return 0;
  toff_t n = static_cast<toff_t>(count);
  if (n > o->data->size() - o->position) n = o->data->size() - o->position;
  std::memcpy(out, o->data->data() + o->position, n);
  o->position += n;
  return static_cast<tmsize_t>(n);
}
// Overwrites in place where the range already exists and grows the vector where it doesn't. A
// position past the end leaves a gap that resize fills with zeros: size 8, position 12 and 4 bytes
// give size 16 with bytes 8 to 11 zero.
tmsize_t WriteProc(thandle_t handle, void* in, tmsize_t count) {
  auto* o = static_cast<STiffOutput*>(handle);
  if (count <= 0) return 0;
  try {
    const toff_t end = o->position + static_cast<toff_t>(count);
    if (end > o->data->size()) o->data->resize(end);
  } catch (...) {
    return -1;
  }
  std::memcpy(o->data->data() + o->position, in, static_cast<std::size_t>(count));
  o->position += static_cast<toff_t>(count);
  return count;
}
// May move beyond the end without growing the vector; WriteProc does that if data follows. A sum
// beyond toff_t's range is refused and the position kept.
toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  auto* o = static_cast<STiffOutput*>(handle);
  const toff_t base = whence == SEEK_CUR ? o->position : whence == SEEK_END ? o->data->size() : 0;
  if (offset > ~static_cast<toff_t>(0) - base) return static_cast<toff_t>(-1);
  o->position = base + offset;
  return o->position;
}
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return static_cast<STiffOutput*>(handle)->data->size(); }
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}
int QuietHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Links a pixel format in memory to the tags and row handling that store it. The samples count
// includes the extra sample, so BGRA has 4 with extra set.
struct STiffLayout {
  const GUID* format;
  uint16_t samples;        // as stored
  uint16_t bits;
  uint16_t sampleFormat;
  uint16_t photometric;
  uint16_t extra;          // 0, or EXTRASAMPLE_UNASSALPHA / EXTRASAMPLE_ASSOCALPHA
  bool swapRedBlue;        // BGR rows stored as RGB
  bool dropFourth;         // four elements in memory, three stored
};

// This table is the full list of formats that can be written. Premultiplied formats differ from
// their straight twins only in the kind of extra sample, and 128bppRGBFloat is the one entry whose
// stored pixel is smaller than the one in memory.
constexpr STiffLayout kLayouts[] = {
    {&GUID_WICPixelFormat8bppGray, 1, 8, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK, 0, false, false},
    {&GUID_WICPixelFormat16bppGray, 1, 16, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK, 0, false, false},
    {&GUID_WICPixelFormat32bppGrayFloat, 1, 32, SAMPLEFORMAT_IEEEFP, PHOTOMETRIC_MINISBLACK, 0, false, false},
    {&GUID_WICPixelFormat24bppBGR, 3, 8, SAMPLEFORMAT_UINT, PHOTOMETRIC_RGB, 0, true, false},
    {&GUID_WICPixelFormat24bppRGB, 3, 8, SAMPLEFORMAT_UINT, PHOTOMETRIC_RGB, 0, false, false},
    {&GUID_WICPixelFormat32bppBGRA, 4, 8, SAMPLEFORMAT_UINT, PHOTOMETRIC_RGB, EXTRASAMPLE_UNASSALPHA, true, false},
    {&GUID_WICPixelFormat32bppPBGRA, 4, 8, SAMPLEFORMAT_UINT, PHOTOMETRIC_RGB, EXTRASAMPLE_ASSOCALPHA, true, false},
    {&GUID_WICPixelFormat64bppRGBA, 4, 16, SAMPLEFORMAT_UINT, PHOTOMETRIC_RGB, EXTRASAMPLE_UNASSALPHA, false, false},
    {&GUID_WICPixelFormat64bppPRGBA, 4, 16, SAMPLEFORMAT_UINT, PHOTOMETRIC_RGB, EXTRASAMPLE_ASSOCALPHA, false,
     false},
    {&GUID_WICPixelFormat128bppRGBAFloat, 4, 32, SAMPLEFORMAT_IEEEFP, PHOTOMETRIC_RGB, EXTRASAMPLE_UNASSALPHA, false,
     false},
    {&GUID_WICPixelFormat128bppPRGBAFloat, 4, 32, SAMPLEFORMAT_IEEEFP, PHOTOMETRIC_RGB, EXTRASAMPLE_ASSOCALPHA,
     false, false},
    {&GUID_WICPixelFormat48bppRGB, 3, 16, SAMPLEFORMAT_UINT, PHOTOMETRIC_RGB, 0, false, false},
    {&GUID_WICPixelFormat128bppRGBFloat, 3, 32, SAMPLEFORMAT_IEEEFP, PHOTOMETRIC_RGB, 0, false, true},
    {&GUID_WICPixelFormat32bppCMYK, 4, 8, SAMPLEFORMAT_UINT, PHOTOMETRIC_SEPARATED, 0, false, false},
    {&GUID_WICPixelFormat64bppCMYK, 4, 16, SAMPLEFORMAT_UINT, PHOTOMETRIC_SEPARATED, 0, false, false},
    {&GUID_WICPixelFormat40bppCMYKAlpha, 5, 8, SAMPLEFORMAT_UINT, PHOTOMETRIC_SEPARATED, EXTRASAMPLE_UNASSALPHA,
     false, false},
    {&GUID_WICPixelFormat80bppCMYKAlpha, 5, 16, SAMPLEFORMAT_UINT, PHOTOMETRIC_SEPARATED, EXTRASAMPLE_UNASSALPHA,
     false, false},
};

// The result points into the constant table, so it stays valid and must not be freed; null means
// the format can't be written.
const STiffLayout* FindLayout(REFGUID format) {
  for (const STiffLayout& l : kLayouts) {
    if (*l.format == format) return &l;
  }
  return nullptr;
}

// Any number not listed, 0 included, stores the rows uncompressed.
uint16_t CompressionOf(BYTE method) {
  switch (method) {
    case 4: return COMPRESSION_LZW;
    case 5: return COMPRESSION_PACKBITS;
    case 6: return COMPRESSION_ADOBE_DEFLATE;
    default: return COMPRESSION_NONE;
  }
}

// Owns the libtiff handle and its options. libtiff holds the address of m_output, so the object
// can't be copied, and the vector must outlive it.
class CTiffWriter {
 public:
  explicit CTiffWriter(Bytes* file) : m_output{file, 0} {
    m_options = TIFFOpenOptionsAlloc();
    if (m_options == nullptr) return;
    TIFFOpenOptionsSetErrorHandlerExtR(m_options, QuietHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(m_options, QuietHandler, nullptr);
    m_tiff = TIFFClientOpenExt("memory", "w", &m_output, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                               MapProc, UnmapProc, m_options);
  }
  ~CTiffWriter() {
    // Covers the early returns of WriteTiffFile. After Close the pointer is null, so the handle is
    // not closed twice.
    if (m_tiff != nullptr) TIFFClose(m_tiff);
    if (m_options != nullptr) TIFFOpenOptionsFree(m_options);
  }
  CTiffWriter(const CTiffWriter&) = delete;
  CTiffWriter& operator=(const CTiffWriter&) = delete;
  TIFF* get() const { return m_tiff; }
  // Writes what is pending and releases the handle.
  bool Close() {
    if (m_tiff == nullptr) return false;
    TIFFClose(m_tiff);
    m_tiff = nullptr;
    return true;
  }

 private:
  STiffOutput m_output;
  TIFFOpenOptions* m_options = nullptr;
  TIFF* m_tiff = nullptr;
};

// Writes one frame as one directory. All tags are set again for each frame, because
// TIFFWriteDirectory leaves the handle with a fresh directory.
HRESULT WriteDirectory(TIFF* tiff, const SEncodeFrame& f) {
  const STiffLayout* layout = FindLayout(f.Format);
  if (layout == nullptr) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  const uint16_t compression = CompressionOf(f.Options.TiffMethod);
  // The chain stops at the first tag libtiff refuses. The strip size comes last because
  // TIFFDefaultStripSize works it out from the width, samples, depth and compression set before
  // it.
  bool ok = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, f.Width) && TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, f.Height) &&
            TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, layout->samples) &&
            TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout->bits) &&
            TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, layout->sampleFormat) &&
            TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, layout->photometric) &&
            TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
            TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression) &&
            TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<float>(f.DpiX)) &&
            TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<float>(f.DpiY)) &&
            TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) &&
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
  if (ok && layout->photometric == PHOTOMETRIC_SEPARATED) ok = TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
  if (ok && layout->extra != 0) {
    const uint16_t extra[1] = {layout->extra};
    ok = TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  // The deflate level is a setting of the codec, which libtiff knows only once the compression tag
  // has selected it.
  if (ok && compression == COMPRESSION_ADOBE_DEFLATE && f.Options.HasCompressionQuality) {
    // Maps quality to a level from 1 upwards: 0.5 gives 4.5, rounded to 5, and 0 is raised to 1,
    // since level 0 would not compress at all.
    const int level = std::max(1, static_cast<int>(std::lround(f.Options.CompressionQuality * 9.0f)));
    ok = TIFFSetField(tiff, TIFFTAG_ZIPQUALITY, level);
  }
  if (ok && !f.Icc.empty()) {
    ok = TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(f.Icc.size()), f.Icc.data());
  }
  if (!ok) return WINCODEC_ERR_BADIMAGE;

  const std::size_t element = layout->bits / 8;
  // Pixel steps in memory and in the file differ only with dropFourth: for 128bppRGBFloat an
  // element is 4 bytes, so the steps are 16 and 12.
  const std::size_t memoryPixel = element * (layout->dropFourth ? 4 : layout->samples);
  const std::size_t storedPixel = element * layout->samples;
  // Rows are built in a scratch buffer because the frame's pixels are const and TIFFWriteScanline
  // takes a writable pointer.
  Bytes row(storedPixel * f.Width);
  for (UINT y = 0; y < f.Height; ++y) {
    const BYTE* source = f.Pixels.data() + std::size_t{y} * f.RowBytes;
    for (UINT x = 0; x < f.Width; ++x) {
      const BYTE* from = source + x * memoryPixel;
      BYTE* to = row.data() + x * storedPixel;
      // Copies the leading elements, which is what drops a fourth one when only three are stored.
      std::memcpy(to, from, storedPixel);
      if (layout->swapRedBlue) {
        // Both copies read from the source pixel, so no temporary is needed, and an alpha element
        // keeps the place the first copy gave it.
        std::memcpy(to, from + 2 * element, element);
        std::memcpy(to + 2 * element, from, element);
      }
    }
    if (TIFFWriteScanline(tiff, row.data(), y, 0) < 0) return WINCODEC_ERR_BADIMAGE;
  }
  // Finishes this directory so that the next frame starts another one in the same file.
  return TIFFWriteDirectory(tiff) ? S_OK : WINCODEC_ERR_BADIMAGE;
}

}  // namespace

// Rebuilds the whole file from the given frames, in their order. On failure the vector may hold a
// partial file, so callers should use it only on S_OK.
HRESULT WriteTiffFile(const std::vector<const SEncodeFrame*>& frames, Bytes* file) {
  if (frames.empty()) return E_INVALIDARG;
  // Must precede the open, since the writer starts at position 0 and old bytes beyond the new end
  // would otherwise remain.
  file->clear();
  CTiffWriter writer(file);
  if (writer.get() == nullptr) return E_OUTOFMEMORY;
  for (const SEncodeFrame* f : frames) {
    const HRESULT hr = WriteDirectory(writer.get(), *f);
    if (FAILED(hr)) return hr;
  }
  // Closing here, not in the destructor, makes the vector complete before success is returned.
  return writer.Close() ? S_OK : WINCODEC_ERR_BADIMAGE;
}

}  // namespace Imaging
