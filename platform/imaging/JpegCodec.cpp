// JPEG through libjpeg-turbo: errors longjmp back into the C-style function that
// called the library, warnings are dropped so damaged files decode as far as
// they go, and a progress monitor stops files of more than 500 scans.
#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "imaging/CFileBytes.h"
#include "imaging/ImagingCommon.h"

namespace Imaging {
namespace {

// Scan number 500 still passes; OnProgress stops the decode when scan 501 begins.
constexpr int kMaxScans = 500;

// `pub` has to stay the first member: libjpeg hands back a pointer to it in cinfo->err, and the
// handlers cast that pointer to the whole struct to reach `jump`.
struct SJpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// Everything libjpeg touches, plain C data only.
struct SJpegSession {
  jpeg_decompress_struct cinfo;
  SJpegError error;
  jpeg_progress_mgr progress;
  // Set to 1 once jpeg_create_decompress has returned, so Finish destroys only what was built.
  int created;
};

void OnError(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<SJpegError*>(cinfo->err)->jump, 1); }
void OnMessage(j_common_ptr, int) {}
void OnOutput(j_common_ptr) {}
// libjpeg calls this while it works through the input, for a multi-scan file inside
// jpeg_start_decompress, so the jump lands in the setjmp of ReadRows and the decode fails there.
void OnProgress(j_common_ptr cinfo) {
  if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans) {
    std::longjmp(reinterpret_cast<SJpegError*>(cinfo->err)->jump, 1);
  }
}

// jpeg_std_error fills the whole of `pub`, so our handlers go in after it. cinfo.err must be in
// place before jpeg_create_decompress, which can already report errors.
void Prepare(SJpegSession* s) {
  std::memset(s, 0, sizeof *s);
  s->cinfo.err = jpeg_std_error(&s->error.pub);
  s->error.pub.error_exit = OnError;
  s->error.pub.emit_message = OnMessage;
  s->error.pub.output_message = OnOutput;
}

void Finish(SJpegSession* s) {
  if (s->created) jpeg_destroy_decompress(&s->cinfo);
  s->created = 0;
}

// Reads the header (and, when asked, keeps the APPn markers).
int ReadHeader(SJpegSession* s, const BYTE* data, std::size_t size, int keepMarkers) {
  if (setjmp(s->error.jump)) return 0;
  jpeg_create_decompress(&s->cinfo);
  s->created = 1;
  // Attached after creation because jpeg_create_decompress zeroes cinfo apart from its error and
  // client pointers; set earlier, the scan limit would be lost.
  s->progress.progress_monitor = OnProgress;
  s->cinfo.progress = &s->progress;
  s->cinfo.mem->max_memory_to_use = static_cast<long>(WICGetDecodeLimit());
  jpeg_mem_src(&s->cinfo, data, static_cast<unsigned long>(size));
  if (keepMarkers) {
    // Markers must be requested before jpeg_read_header passes them. 0xFFFF exceeds the longest
    // payload a segment can hold, so none is cut short. ReadIcc needs the saved APP2 segments.
    for (int m = 0; m < 16; ++m) jpeg_save_markers(&s->cinfo, JPEG_APP0 + m, 0xFFFF);
  }
  jpeg_read_header(&s->cinfo, TRUE);
  return s->cinfo.data_precision == 8 ? 1 : 0;
}

// Works only after ReadHeader with keepMarkers set. On 1 the caller owns *icc and releases it with
// free. A library error gives 0, which ReadFrame treats as no profile.
int ReadIcc(SJpegSession* s, JOCTET** icc, unsigned int* length) {
  if (setjmp(s->error.jump)) return 0;
  return jpeg_read_icc_profile(&s->cinfo, icc, length) ? 1 : 0;
}

// Decodes every row into rows `stride` apart. Returns 0 on failure.
int ReadRows(SJpegSession* s, J_COLOR_SPACE space, int components, BYTE* buffer, UINT stride) {
  if (setjmp(s->error.jump)) return 0;
  // The output space counts only if set between jpeg_read_header and jpeg_start_decompress, which
  // fixes the conversion and output_components.
  s->cinfo.out_color_space = space;
  jpeg_start_decompress(&s->cinfo);
  // The caller's rows are laid out for `components` bytes per pixel; a different count would
  // overrun them.
  if (s->cinfo.output_components != components) return 0;
  while (s->cinfo.output_scanline < s->cinfo.output_height) {
    JSAMPROW rows[16];
    const JDIMENSION first = s->cinfo.output_scanline;
    JDIMENSION count = s->cinfo.output_height - first;
    // Offers up to 16 rows at once; libjpeg may take fewer, so each round starts again from
    // output_scanline. If every offer is filled, 20 rows go as 16 and then 4.
    if (count > 16) count = 16;
    for (JDIMENSION i = 0; i < count; ++i) rows[i] = buffer + static_cast<std::size_t>(first + i) * stride;
    // No progress counts as failure, otherwise the loop would not end.
    if (jpeg_read_scanlines(&s->cinfo, rows, count) == 0) return 0;
  }
  return 1;
}

// Lives in the C++ caller, outside the functions the jumps leave, so its destructor still runs
// after an error. Do not copy or move it: cinfo points into its own `error` and `progress`.
struct CSession {
  SJpegSession s;
  CSession() { Prepare(&s); }
  ~CSession() { Finish(&s); }
};

// libjpeg does the conversion to *out: YCbCr becomes BGR and YCCK becomes CMYK. The outputs are
// untouched when the colour space is refused.
bool ChooseFormat(J_COLOR_SPACE space, GUID* format, J_COLOR_SPACE* out, int* components) {
  switch (space) {
    case JCS_GRAYSCALE: *format = GUID_WICPixelFormat8bppGray; *out = JCS_GRAYSCALE; *components = 1; return true;
    case JCS_YCbCr:
    case JCS_RGB: *format = GUID_WICPixelFormat24bppBGR; *out = JCS_EXT_BGR; *components = 3; return true;
    case JCS_CMYK:
    case JCS_YCCK: *format = GUID_WICPixelFormat32bppCMYK; *out = JCS_CMYK; *components = 4; return true;
    default: return false;
  }
}

HRESULT App0Block(const jpeg_marker_struct* m, Ref<IWICMetadataReader>* block) {
  std::vector<SMetadataItem> items;
  if (m->data_length >= 14 && std::memcmp(m->data, "JFIF\0", 5) == 0) {
    // Two-byte fields are big-endian: density bytes 0x01 0x2C give 300. Item 1, the density unit,
    // is a single byte and so gets VT_UI1 below. A payload that is not JFIF yields a block without
    // items.
    const BYTE* d = m->data;
    const UINT values[4] = {static_cast<UINT>((d[5] << 8) | d[6]), d[7], static_cast<UINT>((d[8] << 8) | d[9]),
                            static_cast<UINT>((d[10] << 8) | d[11])};
    for (UINT i = 0; i < 4; ++i) {
      SMetadataItem item;
      PropVariantInit(&item.Id);
      PropVariantInit(&item.Value);
      item.Id.vt = VT_UI2;
      item.Id.uiVal = static_cast<USHORT>(i);
      if (i == 1) {
        item.Value.vt = VT_UI1;
        item.Value.bVal = static_cast<UCHAR>(values[i]);
      } else {
        item.Value.vt = VT_UI2;
        item.Value.uiVal = static_cast<USHORT>(values[i]);
      }
      items.push_back(item);
    }
  }
  IWICMetadataReader* reader = nullptr;
  const HRESULT hr = CreateMetadataReader(GUID_MetadataFormatApp0, std::move(items), &reader);
  if (SUCCEEDED(hr)) block->reset(reader);
  return hr;
}

HRESULT MarkerBlock(const jpeg_marker_struct* m, Ref<IWICMetadataReader>* block) {
  IWICMetadataReader* reader = nullptr;
  HRESULT hr;
  if (m->marker == JPEG_APP0) return App0Block(m, block);
  // 14 bytes are the 6-byte Exif prefix plus the 8-byte TIFF header. Other markers still get an
  // empty block, so blocks match the file's markers one for one.
  if (m->marker == JPEG_APP0 + 1 && m->data_length >= 14 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
    hr = ParseTiffHeaderIfd(m->data + 6, m->data_length - 6, GUID_MetadataFormatIfd, &reader);
  } else {
    hr = CreateMetadataReader(GUID_MetadataFormatUnknown, {}, &reader);
  }
  if (SUCCEEDED(hr)) block->reset(reader);
  return hr;
}

HRESULT ReadFrame(const SharedBytes& file, SFrameSpec* frame) {
  CSession session;
  SJpegSession* s = &session.s;
  if (!ReadHeader(s, file->data(), file->size(), 1)) return WINCODEC_ERR_BADIMAGE;
  GUID format;
  J_COLOR_SPACE out;
  int components = 0;
  if (!ChooseFormat(s->cinfo.jpeg_color_space, &format, &out, &components)) return WINCODEC_ERR_BADIMAGE;
  HRESULT hr = FrameLayout(s->cinfo.image_width, s->cinfo.image_height, format, nullptr, nullptr);
  if (FAILED(hr)) return hr;
  frame->Width = s->cinfo.image_width;
  frame->Height = s->cinfo.image_height;
  frame->Format = format;
  // Unit 1 is dots per inch and 2 dots per centimetre: 118 per cm becomes 299.72. Unit 0 gives
  // only an aspect ratio, so the frame's DPI is left alone.
  if (s->cinfo.saw_JFIF_marker && (s->cinfo.density_unit == 1 || s->cinfo.density_unit == 2)) {
    const double scale = s->cinfo.density_unit == 2 ? 2.54 : 1.0;
    frame->DpiX = CleanDpi(s->cinfo.X_density * scale);
    frame->DpiY = CleanDpi(s->cinfo.Y_density * scale);
  }
  JOCTET* icc = nullptr;
  unsigned int iccLength = 0;
  if (ReadIcc(s, &icc, &iccLength) && icc != nullptr) {
    // The profile came from malloc, so it must be freed even when assign throws.
    try {
      frame->Icc.assign(icc, icc + iccLength);
    } catch (...) {
      std::free(icc);
      throw;
    }
    std::free(icc);
  }
  for (jpeg_saved_marker_ptr m = s->cinfo.marker_list; m != nullptr; m = m->next) {
    Ref<IWICMetadataReader> block;
    hr = MarkerBlock(m, &block);
    if (FAILED(hr)) return hr;
    frame->Blocks.push_back(std::move(block));
  }
  const bool adobe = s->cinfo.saw_Adobe_marker != 0;
  // The session above ends with ReadFrame, so the closure holds `file` and the chosen format
  // values and parses the header afresh on each call.
  frame->Decode = [file, out, components, adobe](BYTE* buffer, UINT stride, ULONGLONG) -> HRESULT {
    CSession decode;
    if (!ReadHeader(&decode.s, file->data(), file->size(), 0)) return WINCODEC_ERR_BADIMAGE;
    if (!ReadRows(&decode.s, out, components, buffer, stride)) return WINCODEC_ERR_BADIMAGE;
    if (components == 4 && adobe) {  // Adobe writes CMYK inverted: 0 is full ink
      const std::size_t rowBytes = static_cast<std::size_t>(decode.s.cinfo.output_width) * 4;
      for (JDIMENSION y = 0; y < decode.s.cinfo.output_height; ++y) {
        BYTE* row = buffer + static_cast<std::size_t>(y) * stride;
        for (std::size_t i = 0; i < rowBytes; ++i) row[i] = static_cast<BYTE>(255 - row[i]);
      }
    }
    return S_OK;
  };
  return S_OK;
}

}  // namespace

// Checks header, colour space and size up front, without saving markers. *count and *reader are
// set only on success.
HRESULT OpenJpeg(const SharedBytes& file, UINT* count, FrameReader* reader) {
  CSession session;
  if (!ReadHeader(&session.s, file->data(), file->size(), 0)) return WINCODEC_ERR_BADIMAGE;
  GUID format;
  J_COLOR_SPACE out;
  int components = 0;
  if (!ChooseFormat(session.s.cinfo.jpeg_color_space, &format, &out, &components)) return WINCODEC_ERR_BADIMAGE;
  const HRESULT hr = FrameLayout(session.s.cinfo.image_width, session.s.cinfo.image_height, format, nullptr, nullptr);
  if (FAILED(hr)) return hr;
  *count = 1;
  *reader = [file](UINT, SFrameSpec* frame) { return ReadFrame(file, frame); };
  return S_OK;
}

}  // namespace Imaging
