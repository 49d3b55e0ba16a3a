// JPEG files through libjpeg-turbo with a destination manager of our own that
// collects the output in memory. Density in dots per inch in the JFIF header,
// the profile split across APP2 segments, CMYK stored inverted under an Adobe
// marker as Adobe's own files are.
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>

#include "imaging/EncoderCommon.h"

namespace Imaging {
namespace {

constexpr std::size_t kBlock = 16384;

struct SJpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// The output: filled block by block into `file`. A failure to grow the vector
// is remembered and the block is reused, so no exception crosses libjpeg.
struct SJpegOutput {
  jpeg_destination_mgr pub;
  Bytes* file;
  BYTE block[kBlock];
  int failed;
};

void OnError(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<SJpegError*>(cinfo->err)->jump, 1); }
void OnMessage(j_common_ptr, int) {}
void OnOutput(j_common_ptr) {}

void Append(SJpegOutput* out, std::size_t count) {
  try {
    out->file->insert(out->file->end(), out->block, out->block + count);
  } catch (...) {
    out->failed = 1;
  }
}
void InitDestination(j_compress_ptr cinfo) {
  auto* out = reinterpret_cast<SJpegOutput*>(cinfo->dest);
  out->pub.next_output_byte = out->block;
  out->pub.free_in_buffer = kBlock;
}
boolean EmptyOutput(j_compress_ptr cinfo) {
  auto* out = reinterpret_cast<SJpegOutput*>(cinfo->dest);
  Append(out, kBlock);
  out->pub.next_output_byte = out->block;
  out->pub.free_in_buffer = kBlock;
  return TRUE;
}
void TermDestination(j_compress_ptr cinfo) {
  auto* out = reinterpret_cast<SJpegOutput*>(cinfo->dest);
  Append(out, kBlock - out->pub.free_in_buffer);
}

struct SJpegJob {
  jpeg_compress_struct cinfo;
  SJpegError error;
  SJpegOutput output;
  const SEncodeFrame* frame;
  J_COLOR_SPACE space;
  int components;
  int invert;
  BYTE* row;  // one row of the frame, inverted for CMYK
};

UINT16 Density(double dpi) {
  const double v = std::floor(dpi + 0.5);
  return static_cast<UINT16>(std::clamp(v, 1.0, 65535.0));
}

// Only plain C values live in this frame, since an error longjmps out of it.
int Encode(SJpegJob* job) {
  if (setjmp(job->error.jump)) {
    jpeg_destroy_compress(&job->cinfo);
    return 0;
  }
  const SEncodeFrame* f = job->frame;
  jpeg_create_compress(&job->cinfo);
  job->cinfo.dest = &job->output.pub;
  job->cinfo.image_width = f->Width;
  job->cinfo.image_height = f->Height;
  job->cinfo.input_components = job->components;
  job->cinfo.in_color_space = job->space;
  jpeg_set_defaults(&job->cinfo);
  if (f->Options.HasImageQuality) {
    const int quality = std::max(1, static_cast<int>(std::lround(f->Options.ImageQuality * 100.0f)));
    jpeg_set_quality(&job->cinfo, quality, TRUE);
  }
  job->cinfo.density_unit = 1;  // dots per inch
  job->cinfo.X_density = Density(f->DpiX);
  job->cinfo.Y_density = Density(f->DpiY);
  jpeg_start_compress(&job->cinfo, TRUE);
  if (!f->Icc.empty()) jpeg_write_icc_profile(&job->cinfo, f->Icc.data(), static_cast<unsigned>(f->Icc.size()));
  while (job->cinfo.next_scanline < job->cinfo.image_height) {
    const BYTE* source = f->Pixels.data() + static_cast<std::size_t>(job->cinfo.next_scanline) * f->RowBytes;
    if (job->invert) {
      for (UINT i = 0; i < f->RowBytes; ++i) job->row[i] = static_cast<BYTE>(255 - source[i]);
    } else {
      std::memcpy(job->row, source, f->RowBytes);
    }
    JSAMPROW rows[1] = {job->row};
    jpeg_write_scanlines(&job->cinfo, rows, 1);
  }
  jpeg_finish_compress(&job->cinfo);
  jpeg_destroy_compress(&job->cinfo);
  return 1;
}

}  // namespace

HRESULT WriteJpegFile(const std::vector<const SEncodeFrame*>& frames, Bytes* file) {
  if (frames.size() != 1) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
  const SEncodeFrame& f = *frames[0];
  if (f.Width > JPEG_MAX_DIMENSION || f.Height > JPEG_MAX_DIMENSION) return WINCODEC_ERR_COMPONENTINITIALIZEFAILURE;
  auto job = std::make_unique<SJpegJob>();
  std::memset(job.get(), 0, sizeof(SJpegJob));
  if (f.Format == GUID_WICPixelFormat8bppGray) {
    job->space = JCS_GRAYSCALE;
    job->components = 1;
  } else if (f.Format == GUID_WICPixelFormat24bppBGR) {
    job->space = JCS_EXT_BGR;
    job->components = 3;
  } else if (f.Format == GUID_WICPixelFormat24bppRGB) {
    job->space = JCS_RGB;
    job->components = 3;
  } else if (f.Format == GUID_WICPixelFormat32bppCMYK) {
    job->space = JCS_CMYK;
    job->components = 4;
    job->invert = 1;
  } else {
    return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  }
  Bytes row(f.RowBytes);
  file->clear();
  job->frame = &f;
  job->row = row.data();
  job->output.file = file;
  job->output.pub.init_destination = InitDestination;
  job->output.pub.empty_output_buffer = EmptyOutput;
  job->output.pub.term_destination = TermDestination;
  job->cinfo.err = jpeg_std_error(&job->error.pub);
  job->error.pub.error_exit = OnError;
  job->error.pub.emit_message = OnMessage;
  job->error.pub.output_message = OnOutput;
  if (!Encode(job.get())) return WINCODEC_ERR_BADIMAGE;
  return job->output.failed ? E_OUTOFMEMORY : S_OK;
}

}  // namespace Imaging
