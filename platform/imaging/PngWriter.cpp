// PNG files through libpng: output through png_set_write_fn into a byte
// vector, pHYs in pixels per metre, the profile as iCCP. With benign errors
// allowed, a profile libpng judges unfit is left out instead of failing.
#include <png.h>

#include <csetjmp>

#include "imaging/EncoderCommon.h"

namespace Imaging {
namespace {

void WriteData(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  try {
    out->insert(out->end(), data, data + length);
  } catch (...) {
    png_error(png, "out of memory");
  }
}
void FlushData(png_structp) {}
void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

struct SPngLayout {
  int colorType;
  int depth;
  bool bgr;
  bool swap;
};

bool LayoutOf(REFGUID format, SPngLayout* layout) {
  if (format == GUID_WICPixelFormat8bppGray) *layout = {PNG_COLOR_TYPE_GRAY, 8, false, false};
  else if (format == GUID_WICPixelFormat16bppGray) *layout = {PNG_COLOR_TYPE_GRAY, 16, false, true};
  else if (format == GUID_WICPixelFormat24bppBGR) *layout = {PNG_COLOR_TYPE_RGB, 8, true, false};
  else if (format == GUID_WICPixelFormat24bppRGB) *layout = {PNG_COLOR_TYPE_RGB, 8, false, false};
  else if (format == GUID_WICPixelFormat32bppBGRA) *layout = {PNG_COLOR_TYPE_RGBA, 8, true, false};
  else if (format == GUID_WICPixelFormat48bppRGB) *layout = {PNG_COLOR_TYPE_RGB, 16, false, true};
  else if (format == GUID_WICPixelFormat64bppRGBA) *layout = {PNG_COLOR_TYPE_RGBA, 16, false, true};
  else return false;
  return true;
}

// Only plain C values live in this frame, since an error longjmps out of it.
int Encode(png_structp png, png_infop info, const SEncodeFrame* f, const SPngLayout* layout, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return 0;
  png_set_benign_errors(png, 1);
  png_set_IHDR(png, info, f->Width, f->Height, layout->depth, layout->colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_pHYs(png, info, DpiToPerMetre(f->DpiX), DpiToPerMetre(f->DpiY), PNG_RESOLUTION_METER);
  if (!f->Icc.empty()) {
    png_set_iCCP(png, info, "ICC Profile", PNG_COMPRESSION_TYPE_BASE, f->Icc.data(),
                 static_cast<png_uint_32>(f->Icc.size()));
  }
  png_write_info(png, info);
  if (layout->bgr) png_set_bgr(png);
  if (layout->swap) png_set_swap(png);
  png_write_image(png, rows);
  png_write_end(png, info);
  return 1;
}

}  // namespace

HRESULT WritePngFile(const std::vector<const SEncodeFrame*>& frames, Bytes* file) {
  if (frames.size() != 1) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
  const SEncodeFrame& f = *frames[0];
  SPngLayout layout{};
  if (!LayoutOf(f.Format, &layout)) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  // libpng reads the rows through non-const pointers but leaves them unchanged.
  std::vector<png_bytep> rows(f.Height);
  for (UINT y = 0; y < f.Height; ++y) rows[y] = const_cast<BYTE*>(f.Pixels.data()) + std::size_t{y} * f.RowBytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  if (png == nullptr) return E_OUTOFMEMORY;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return E_OUTOFMEMORY;
  }
  file->clear();
  png_set_write_fn(png, file, WriteData, FlushData);
  const int ok = Encode(png, info, &f, &layout, rows.data());
  png_destroy_write_struct(&png, &info);
  return ok ? S_OK : WINCODEC_ERR_BADIMAGE;
}

}  // namespace Imaging
