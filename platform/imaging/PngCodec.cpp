// PNG through libpng: our own error and warning functions (an error longjmps
// back into the one C-style function that called libpng), memory input, no
// gamma correction. Text chunks become metadata blocks, iCCP the profile.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "com/Unicode.h"
#include "imaging/CFileBytes.h"
#include "imaging/ImagingCommon.h"

namespace Imaging {
namespace {

// A read cursor over the file's bytes. `position` stays at or below `size`, which ReadData relies
// on. libpng keeps a pointer to it, so it must outlive the reader and is declared before it.
struct SPngInput {
  const BYTE* data;
  std::size_t size;
  std::size_t position;
};

// The transforms a format asks of libpng.
enum : unsigned {
  kBgr = 1,
  kSwap = 2,
  kTrnsToAlpha = 4,
  kGrayToRgb = 8,
  kExpandGray = 16,
};

// The pointers are borrowed from the png and info structs and die with CPngReader, so ReadFrame
// copies what it keeps.
struct SPngHeader {
  png_uint_32 width;
  png_uint_32 height;
  int bitDepth;
  int colorType;
  int interlace;
  int hasTrns;
  // -1 when the file has no pHYs chunk, which matches neither of libpng's units.
  int physUnit;
  png_uint_32 physX, physY;
  png_bytep icc;
  png_uint_32 iccSize;
  png_textp text;
  int textCount;
  png_colorp palette;
  int paletteCount;
  png_bytep trnsAlpha;
  int trnsCount;
};

void ReadData(png_structp png, png_bytep out, png_size_t length) {
  auto* input = static_cast<SPngInput*>(png_get_io_ptr(png));
  // Comparing with what remains avoids the overflow that position + length could have: at position
  // 90 of 100, a request for 20 exceeds 10 and fails. png_error does not return.
  if (length > input->size - input->position) png_error(png, "read past the end");
  std::memcpy(out, input->data + input->position, length);
  input->position += length;
}

// libpng requires that an error function not return. The jump goes to the latest setjmp on this
// png struct, in ReadHeader or ReadRows.
void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

png_structp MakeReader(SPngInput* input) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  if (png == nullptr) return nullptr;
  png_set_read_fn(png, input, ReadData);
  // Lifts libpng's default cap of a million pixels per side to the PNG maximum; FrameLayout
  // applies the size rule here instead.
  png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
  const ULONGLONG limit = WICGetDecodeLimit();
  // Takes the smaller of the decode limit and 64 MiB: a limit of 16 MiB gives 16, one of 1 GiB
  // gives 64.
  png_set_chunk_malloc_max(png, static_cast<png_alloc_size_t>(limit < (64u << 20) ? limit : (64u << 20)));
  return png;
}

// Reads up to the image data. Only plain C values live in this frame.
int ReadHeader(png_structp png, png_infop info, SPngHeader* h) {
  if (setjmp(png_jmpbuf(png))) return 0;
  png_read_info(png, info);
  png_get_IHDR(png, info, &h->width, &h->height, &h->bitDepth, &h->colorType, &h->interlace, nullptr, nullptr);
  h->hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (png_get_pHYs(png, info, &h->physX, &h->physY, &h->physUnit) == 0) h->physUnit = -1;
  png_charp name = nullptr;
  int compression = 0;
  if (png_get_iCCP(png, info, &name, &compression, &h->icc, &h->iccSize) == 0) {
    h->icc = nullptr;
    h->iccSize = 0;
  }
  h->textCount = png_get_text(png, info, &h->text, nullptr);
  if (png_get_PLTE(png, info, &h->palette, &h->paletteCount) == 0) h->paletteCount = 0;
  png_color_16p trnsColor = nullptr;
  if (png_get_tRNS(png, info, &h->trnsAlpha, &h->trnsCount, &trnsColor) == 0) h->trnsCount = 0;
  return 1;
}

// Sets up the transforms and reads every row (every pass of an interlaced
// image) straight into the buffer, one row at a time.
int ReadRows(png_structp png, png_infop info, unsigned transforms, BYTE* buffer, UINT stride, UINT height,
             png_size_t rowBytes) {
  if (setjmp(png_jmpbuf(png))) return 0;
  // DecodePixels brings a fresh reader, so the header is read again. Transforms must be requested
  // after this and before png_read_update_info, which settles the output row size.
  png_read_info(png, info);
  if (transforms & kTrnsToAlpha) png_set_tRNS_to_alpha(png);
  if (transforms & kExpandGray) png_set_expand_gray_1_2_4_to_8(png);
  if (transforms & kGrayToRgb) png_set_gray_to_rgb(png);
  if (transforms & kBgr) png_set_bgr(png);
  if (transforms & kSwap) png_set_swap(png);
  // Gives 7 passes for an interlaced image and 1 otherwise. Each pass fills in only some pixels,
  // so a row must keep its contents between passes.
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // png_read_row writes a full row without knowing the buffer, so a row size or height that
  // differs from the caller's layout must stop here.
  if (png_get_rowbytes(png, info) != rowBytes || png_get_image_height(png, info) != height) return 0;
  for (int pass = 0; pass < passes; ++pass) {
    for (UINT y = 0; y < height; ++y) png_read_row(png, buffer + static_cast<std::size_t>(y) * stride, nullptr);
  }
  return 1;
}

// The emitted format and the transforms that give it.
bool ChooseFormat(int colorType, int depth, bool trns, GUID* format, unsigned* transforms) {
  *transforms = 0;
  // PNG stores 16-bit samples big-endian, so those formats need kSwap and stay in RGB order; 8-bit
  // colour gets kBgr instead.
  const bool sixteen = depth == 16;
  auto alphaRows = [&](unsigned extra) {
    *format = sixteen ? GUID_WICPixelFormat64bppRGBA : GUID_WICPixelFormat32bppBGRA;
    *transforms = extra | (sixteen ? kSwap : kBgr);
  };
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
      if (trns) {
        // Transparency in gray needs an alpha channel, and the alpha formats used here are colour.
        // Depth 2 gives 4 + 8 + 16 + 1 = 29, depth 16 gives 4 + 8 + 2 = 14.
        alphaRows(kTrnsToAlpha | kGrayToRgb | (depth < 8 ? unsigned{kExpandGray} : 0u));
        return true;
      }
      switch (depth) {
        case 1: *format = GUID_WICPixelFormatBlackWhite; return true;
        case 2: *format = GUID_WICPixelFormat2bppGray; return true;
        case 4: *format = GUID_WICPixelFormat4bppGray; return true;
        case 8: *format = GUID_WICPixelFormat8bppGray; return true;
        case 16: *format = GUID_WICPixelFormat16bppGray; *transforms = kSwap; return true;
        default: return false;
      }
    // Indices pass through unchanged even when tRNS is present; ReadFrame puts that transparency
    // into the palette colours.
    case PNG_COLOR_TYPE_PALETTE:
      switch (depth) {
        case 1: *format = GUID_WICPixelFormat1bppIndexed; return true;
        case 2: *format = GUID_WICPixelFormat2bppIndexed; return true;
        case 4: *format = GUID_WICPixelFormat4bppIndexed; return true;
        case 8: *format = GUID_WICPixelFormat8bppIndexed; return true;
        default: return false;
      }
    case PNG_COLOR_TYPE_RGB:
      // OpenPng passes raw header bytes that libpng has not checked, so impossible depths must be
      // refused here.
      if (depth != 8 && depth != 16) return false;
      if (trns) {
        alphaRows(kTrnsToAlpha);
      } else {
        *format = sixteen ? GUID_WICPixelFormat48bppRGB : GUID_WICPixelFormat24bppBGR;
        *transforms = sixteen ? kSwap : kBgr;
      }
      return true;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      if (depth != 8 && depth != 16) return false;
      alphaRows(kGrayToRgb);
      return true;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      if (depth != 8 && depth != 16) return false;
      alphaRows(0);
      return true;
    default:
      return false;
  }
}

// The first byte is widened before the shift because a value of 0x80 or more would overflow a
// signed int. Bytes 00 00 01 2C give 300.
UINT Be32(const BYTE* p) { return (static_cast<UINT>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

// Latin-1 codes equal the first 256 Unicode code points, so two UTF-8 bytes suffice: 0xE9 becomes
// 0xC3 0xA9.
std::string Latin1ToUtf8(const char* text, std::size_t length) {
  std::string out;
  for (std::size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// PropVariantClear releases strings with CoTaskMemFree, so they must come from CoTaskMemAlloc. The
// copy includes the terminator.
char* CopyNarrow(const std::string& text) {
  auto* out = static_cast<char*>(CoTaskMemAlloc(text.size() + 1));
  if (out == nullptr) throw std::bad_alloc();
  std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

HRESULT TextBlock(const png_text& text, Ref<IWICMetadataReader>* block) {
  // iTXt holds UTF-8 and has its length in itxt_length; tEXt and zTXt hold Latin-1 and use
  // text_length. A zTXt chunk is therefore reported as a tEXt block.
  const bool international = text.compression == PNG_ITXT_COMPRESSION_NONE || text.compression == PNG_ITXT_COMPRESSION_zTXt;
  std::vector<SMetadataItem> items(1);
  PropVariantInit(&items[0].Id);
  PropVariantInit(&items[0].Value);
  items[0].Id.vt = VT_LPSTR;
  items[0].Id.pszVal = CopyNarrow(Latin1ToUtf8(text.key, std::strlen(text.key)));
  const char* value = text.text != nullptr ? text.text : "";
  const std::size_t length = international ? static_cast<std::size_t>(text.itxt_length) : static_cast<std::size_t>(text.text_length);
  // The key is already allocated, so it is cleared by hand if the value cannot be built. Value
  // gets its type only after its allocation succeeds and is still empty in the handler.
  try {
    if (international) {
      const std::u16string wide = Utf8ToUtf16(std::string_view(value, length));
      auto* out = static_cast<WCHAR*>(CoTaskMemAlloc((wide.size() + 1) * sizeof(WCHAR)));
      if (out == nullptr) throw std::bad_alloc();
      std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
      items[0].Value.vt = VT_LPWSTR;
      items[0].Value.pwszVal = out;
    } else {
      items[0].Value.pszVal = CopyNarrow(Latin1ToUtf8(value, length));
      items[0].Value.vt = VT_LPSTR;
    }
  } catch (...) {
    PropVariantClear(&items[0].Id);
    throw;
  }
  IWICMetadataReader* reader = nullptr;
  const HRESULT hr = CreateMetadataReader(international ? GUID_MetadataFormatChunkiTXt : GUID_MetadataFormatChunktEXt,
                                          std::move(items), &reader);
  if (SUCCEEDED(hr)) block->reset(reader);
  return hr;
}

// Guards a read struct and its info for one C++ scope.
struct CPngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  explicit CPngReader(SPngInput* input) {
    png = MakeReader(input);
    if (png != nullptr) info = png_create_info_struct(png);
  }
  ~CPngReader() {
    if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  }
  bool ok() const { return png != nullptr && info != nullptr; }
};

HRESULT DecodePixels(const CFileBytes& file, REFGUID format, unsigned transforms, UINT height, BYTE* buffer, UINT stride) {
  UINT rowBytes = 0;
  // Offset 16 is the IHDR width; reading it directly relies on OpenPng having checked the chunk's
  // name and the file's length.
  UINT width = Be32(&file[16]);
  HRESULT hr = FrameLayout(width, height, format, &rowBytes, nullptr);
  if (FAILED(hr)) return hr;
  SPngInput input{file.data(), file.size(), 0};
  CPngReader reader(&input);
  if (!reader.ok()) return E_OUTOFMEMORY;
  if (!ReadRows(reader.png, reader.info, transforms, buffer, stride, height, rowBytes)) return WINCODEC_ERR_BADIMAGE;
  // Bits past the last pixel of a packed row are whatever the filters left: clear them.
  const UINT usedBits = static_cast<UINT>((static_cast<ULONGLONG>(width) * BitsPerPixel(format)) % 8);
  if (usedBits != 0) {
    // The leftmost pixel sits in the high bits. A 10-pixel row at 1 bit uses 2 bits of its last
    // byte, and 0xFF00 >> 2 cut to a byte is 0xC0, which keeps those two.
    const auto keep = static_cast<BYTE>(0xFF00u >> usedBits);
    for (UINT y = 0; y < height; ++y) buffer[static_cast<std::size_t>(y) * stride + rowBytes - 1] &= keep;
  }
  return S_OK;
}

// Runs the header through libpng and copies the results into *frame; a failure partway can leave
// it partly filled. Pixels wait for the Decode closure.
HRESULT ReadFrame(const SharedBytes& file, SFrameSpec* frame) {
  SPngInput input{file->data(), file->size(), 0};
  CPngReader reader(&input);
  if (!reader.ok()) return E_OUTOFMEMORY;
  SPngHeader h{};
  if (!ReadHeader(reader.png, reader.info, &h)) return WINCODEC_ERR_BADIMAGE;
  GUID format;
  unsigned transforms = 0;
  if (!ChooseFormat(h.colorType, h.bitDepth, h.hasTrns != 0, &format, &transforms)) return WINCODEC_ERR_BADIMAGE;
  HRESULT hr = FrameLayout(h.width, h.height, format, nullptr, nullptr);
  if (FAILED(hr)) return hr;
  frame->Width = h.width;
  frame->Height = h.height;
  frame->Format = format;
  // Dots per metre times 0.0254 gives dots per inch: 11811 becomes 299.9994. With an unknown unit
  // the density is only a ratio, so the DPI is left alone.
  if (h.physUnit == PNG_RESOLUTION_METER) {
    frame->DpiX = CleanDpi(h.physX * 0.0254);
    frame->DpiY = CleanDpi(h.physY * 0.0254);
  }
  if (h.icc != nullptr && h.iccSize != 0) frame->Icc.assign(h.icc, h.icc + h.iccSize);
  if (h.colorType == PNG_COLOR_TYPE_PALETTE) {
    frame->Palette.resize(static_cast<std::size_t>(h.paletteCount));
    for (int i = 0; i < h.paletteCount; ++i) {
      // tRNS may list fewer entries than the palette, and the rest are opaque: with 4 colours and
      // 1 alpha, entries 1 to 3 get 0xFF.
      const BYTE alpha = (h.hasTrns && i < h.trnsCount) ? h.trnsAlpha[i] : 0xFF;
      frame->Palette[i] = MakeColor(alpha, h.palette[i].red, h.palette[i].green, h.palette[i].blue);
    }
  }
  for (int i = 0; i < h.textCount; ++i) {
    Ref<IWICMetadataReader> block;
    hr = TextBlock(h.text[i], &block);
    if (FAILED(hr)) return hr;
    frame->Blocks.push_back(std::move(block));
  }
  const UINT height = h.height;
  // Captures `file` and plain values only, since `h` and the reader are gone when it runs.
  frame->Decode = [file, format, transforms, height](BYTE* buffer, UINT stride, ULONGLONG) {
    return DecodePixels(*file, format, transforms, height, buffer, stride);
  };
  return S_OK;
}

}  // namespace

HRESULT OpenPng(const SharedBytes& file, UINT* count, FrameReader* reader) {
  // The size rule applies before libpng sees the header: IHDR is the first chunk.
  const CFileBytes& f = *file;
  // 33 bytes are the 8-byte signature plus the IHDR chunk: 4 for length, 4 for name, 13 of data
  // and 4 of checksum. The fixed offsets below stay within them.
  if (f.size() < 33 || std::memcmp(&f[12], "IHDR", 4) != 0) return WINCODEC_ERR_BADIMAGE;
  GUID format;
  unsigned transforms = 0;
  // Whether tRNS exists is unknown this early, so the format is judged without it; ReadFrame
  // chooses again and repeats the size check with the final, possibly wider format.
  if (!ChooseFormat(f[25], f[24], false, &format, &transforms)) return WINCODEC_ERR_BADIMAGE;
  const HRESULT hr = FrameLayout(Be32(&f[16]), Be32(&f[20]), format, nullptr, nullptr);
  if (FAILED(hr)) return hr;
  *count = 1;
  *reader = [file](UINT, SFrameSpec* frame) { return ReadFrame(file, frame); };
  return S_OK;
}

}  // namespace Imaging
