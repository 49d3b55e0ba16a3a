#include "PageFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "CException.h"
#include "IBitmapContainer.h"
#include "atl/CComPtr.h"
#include "com/LastError.h"

namespace Korv {

namespace {

struct SFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, SFileCloser>;

HRESULT ErrnoResult(int error) { return HRESULT_FROM_WIN32(Win32ErrorFromErrno(error != 0 ? error : EIO)); }

FilePtr Create(const std::string& path) {
  errno = 0;
  FilePtr file(std::fopen(path.c_str(), "wb"));
  if (!file) KORV_THROW(ErrnoResult(errno));
  return file;
}

void Put(std::FILE* file, const void* data, std::size_t size) {
  errno = 0;
  if (size != 0 && std::fwrite(data, 1, size, file) != size) KORV_THROW(ErrnoResult(errno));
}

void Close(FilePtr file) {
  errno = 0;
  if (std::fclose(file.release()) != 0) KORV_THROW(ErrnoResult(errno));
}

// Locks a BGR24 bitmap for reading.
class CLockedPage {
 public:
  explicit CLockedPage(IBitmap* bitmap) : m_bitmap(bitmap) {
    KORV_CHECK_POINTER(bitmap);
    SPixelFormat format{};
    KORV_CHECK_HR(bitmap->GetPixelFormat(&format));
    SPixelFormat bgr{};
    KORV_CHECK_HR(GetPredefinedPixelFormat(EPredefinedPixelFormat::BGR24, &bgr));
    KORV_CHECK(format == bgr, E_INVALIDARG);
    KORV_CHECK_HR(bitmap->GetSize(&size));
    KORV_CHECK_HR(bitmap->GetStride(&stride));
    std::uint64_t bytes = 0;
    void* data = nullptr;
    KORV_CHECK_HR(bitmap->Lock(&data, &bytes));
    pixels = static_cast<const std::uint8_t*>(data);
    // Every row, the last one without padding, lies in the locked memory.
    const std::uint64_t row = std::uint64_t{size.Width} * 3;
    if (size.Height != 0 && (stride < row || (size.Height - 1) * stride + row > bytes)) {
      bitmap->Unlock();
      KORV_THROW(E_INVALIDARG);
    }
  }
  ~CLockedPage() { m_bitmap->Unlock(); }
  CLockedPage(const CLockedPage&) = delete;
  CLockedPage& operator=(const CLockedPage&) = delete;

  SBitmapSize size{};
  std::uint64_t stride = 0;
  const std::uint8_t* pixels = nullptr;

 private:
  IBitmap* m_bitmap;
};

}  // namespace

void SwapRedAndBlue(const std::uint8_t* source, std::uint8_t* target, std::size_t bytes) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Five pixels a step: of the sixteen bytes loaded, byte 3k + 1 (green)
  // stays, byte 3k takes byte 3k + 2 and byte 3k + 2 byte 3k. The sixteenth
  // byte is the next pixel's first and comes out wrong, but the next step (or
  // the pixels after the loop) writes it again; a step only runs while the
  // row has the sixteen bytes.
  const __m128i green = _mm_setr_epi8(0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0);
  const __m128i first = _mm_setr_epi8(-1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0);
  const __m128i third = _mm_setr_epi8(0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0);
  for (; i + 16 <= bytes; i += 15) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
    const __m128i swapped = _mm_or_si128(_mm_and_si128(pixels, green),
                                         _mm_or_si128(_mm_and_si128(_mm_srli_si128(pixels, 2), first),
                                                      _mm_and_si128(_mm_slli_si128(pixels, 2), third)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i), swapped);
  }
#endif
  for (; i + 3 <= bytes; i += 3) {
    const std::uint8_t blue = source[i];
    target[i] = source[i + 2];
    target[i + 1] = source[i + 1];
    target[i + 2] = blue;
  }
}

HRESULT SavePageAsPam(IBitmap* bitmap, const std::string& path) {
  KORV_TRY {
    CLockedPage page(bitmap);
    FilePtr file = Create(path);
    // The rows are written in large chunks of their own: no stream buffer.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    char header[128];
    const int length = std::snprintf(header, sizeof header,
                                     "P7\nWIDTH %u\nHEIGHT %u\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n",
                                     static_cast<unsigned>(page.size.Width), static_cast<unsigned>(page.size.Height));
    Put(file.get(), header, static_cast<std::size_t>(length));
    // Rows are gathered into chunks of about 64 KB (at least one row), so the
    // file gets a few large writes instead of one or more per row.
    const std::size_t rowBytes = std::size_t{page.size.Width} * 3;
    const std::size_t rowsPerChunk = rowBytes == 0 ? 1 : std::max<std::size_t>(1, (std::size_t{1} << 16) / rowBytes);
    std::vector<std::uint8_t> chunk(rowBytes * std::min<std::size_t>(rowsPerChunk, page.size.Height));
    std::size_t filled = 0;
    for (std::uint32_t y = 0; y < page.size.Height; ++y) {
      const std::uint8_t* source = page.pixels + y * page.stride;
      SwapRedAndBlue(source, chunk.data() + filled, rowBytes);
      filled += rowBytes;
      if (filled == chunk.size()) {
        Put(file.get(), chunk.data(), filled);
        filled = 0;
      }
    }
    Put(file.get(), chunk.data(), filled);
    Close(std::move(file));
  }
  KORV_CATCH_RETURN
}

HRESULT SavePageAsPng(IBitmap* bitmap, const std::string& path) {
  KORV_TRY {
    { CLockedPage check(bitmap); }
    CComPtr<IBitmapContainer> encoder;
    KORV_CHECK_HR(CreateBitmapEncoder(bitmap, EBitmapContainerType::PNG, 0.0f, 0.0f, ETiffCompression::None, nullptr,
                                      &encoder));
    CComPtr<IStream> encoded;
    KORV_CHECK_HR(encoder->GetStream(&encoded));
    KORV_CHECK_POINTER(encoded.p);
    LARGE_INTEGER start{};
    KORV_CHECK_HR(encoded->Seek(start, STREAM_SEEK_SET, nullptr));
    FilePtr file = Create(path);
    std::vector<std::uint8_t> chunk(1 << 16);
    for (;;) {
      ULONG read = 0;
      KORV_CHECK_HR(encoded->Read(chunk.data(), static_cast<ULONG>(chunk.size()), &read));
      if (read == 0) break;
      Put(file.get(), chunk.data(), read);
    }
    Close(std::move(file));
  }
  KORV_CATCH_RETURN
}

std::string NumberedPath(const std::string& out, std::uint32_t page) {
  const std::size_t slash = out.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = out.rfind('.');
  // A dot that starts the name (".png") or lies in a folder is no extension.
  if (dot == std::string::npos || dot <= nameStart) dot = out.size();
  return out.substr(0, dot) + "-" + std::to_string(page) + out.substr(dot);
}

}  // namespace Korv
