// Decoding a 4000 x 3000 picture through the bitmap container against the
// libraries called directly: libjpeg-turbo (JCS_EXT_BGR, default DCT and
// upsampling) and libpng (png_set_bgr, png_read_image), both from memory and
// writing rows at our stride into memory allocated each iteration. The outputs
// are compared byte for byte before timing. Prints megapixels per second and
// ours / reference (median of 5 repetitions).
#include <benchmark/benchmark.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "IBitmapContainer.h"

using namespace Korv;

namespace {

constexpr std::uint32_t kWidth = 4000, kHeight = 3000;
// Rounds the row up to a multiple of four bytes. 4000 x 3 = 12000 already is one, so these rows
// have no padding; a width of 4001 would go from 12003 to 12004.
constexpr std::size_t kStride = (kWidth * 3 + 3) & ~std::size_t{3};
using Bytes = std::vector<std::uint8_t>;

// Gradients, a sine pattern and +-8 of seeded noise, RGB.
Bytes Picture() {
  Bytes rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
  // The seed is fixed, and both decoders get the same encoded bytes in any case.
  std::mt19937 random(4000u * 3000u);
  std::uniform_int_distribution<int> noise(-8, 8);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      const double base[3] = {255.0 * x / kWidth, 255.0 * y / kHeight,
                              127.5 + 100.0 * std::sin(x * 0.01) * std::cos(y * 0.013)};
      for (int c = 0; c < 3; ++c) {
        const int v = static_cast<int>(base[c]) + noise(random);
        // Noise can push the two gradients out of range, for example 0 - 8 at the left edge, so
        // the sum is clamped before the cast would wrap it.
        rgb[(static_cast<std::size_t>(y) * kWidth + x) * 3 + c] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  }
  return rgb;
}

Bytes EncodeJpeg(const Bytes& rgb) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  // The error manager must be in place before the compressor is created. Its default handler ends
  // the process on a fatal error, which is why the calls below have no checks.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer and size 0 the library allocates and grows the output itself; the caller
  // frees it.
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = kWidth;
  c.image_height = kHeight;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that is set first; the quality comes after, or the
  // defaults would replace it.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);  // 4:2:0, baseline by default
  jpeg_start_compress(&c, TRUE);
  // jpeg_write_scanlines advances next_scanline, which ends the loop.
  while (c.next_scanline < kHeight) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + static_cast<std::size_t>(c.next_scanline) * kWidth * 3);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  // Pointer and size are final only after jpeg_finish_compress, so the copy waits until here.
  Bytes out(buffer, buffer + size);
  jpeg_destroy_compress(&c);
  std::free(buffer);
  return out;
}

// libpng delivers the file in pieces; each is appended to the vector registered with
// png_set_write_fn.
void PngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
// Does nothing, but must be passed: without it libpng would use its default flush, which takes the
// io pointer for a FILE.
void PngFlush(png_structp) {}

Bytes EncodePng(const Bytes& rgb) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, PngWrite, PngFlush);
  png_set_compression_level(png, 6);
  png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < kHeight; ++y) png_write_row(png, rgb.data() + static_cast<std::size_t>(y) * kWidth * 3);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Holds each encoded picture twice: as bytes for the reference decoders and as a stream for the
// container.
struct Inputs {
  Bytes jpeg, png;
  IStream* jpegStream = nullptr;
  IStream* pngStream = nullptr;
  Inputs() {
    const Bytes rgb = Picture();
    jpeg = EncodeJpeg(rgb);
    png = EncodePng(rgb);
    jpegStream = MakeStream(jpeg);
    pngStream = MakeStream(png);
  }
  static IStream* MakeStream(const Bytes& bytes) {
    ILockStream* stream = nullptr;
    CreateLockStream(0, &stream);
    ULONG written = 0;
    stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    return stream;
  }
};

// The inputs are built on the first call. Verify makes that call, so drawing and encoding the
// picture stay out of the timings.
Inputs& TheInputs() {
  static Inputs inputs;
  return inputs;
}

// Ours: container, bitmap, lock; everything released. Copies the pixels out when asked.
bool DecodeOurs(IStream* stream, Bytes* copy) {
  IBitmapContainer* container = nullptr;
  if (FAILED(CreateBitmapDecoder(stream, &container))) return false;
  IBitmap* bitmap = nullptr;
  bool ok = SUCCEEDED(container->GetBitmap(&bitmap));
  if (ok) {
    void* data = nullptr;
    std::uint64_t size = 0;
    ok = SUCCEEDED(bitmap->Lock(&data, &size));
    if (ok) {
      benchmark::DoNotOptimize(data);
      // The copy is made before Unlock, since the pointer belongs to the lock.
      if (copy != nullptr) copy->assign(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
      bitmap->Unlock();
    }
    bitmap->Release();
  }
  container->Release();
  return ok;
}

void DecodeJpegReference(const Bytes& jpeg, Bytes* copy) {
  // This form of new leaves the 36,000,000 bytes unset, so the timing includes the allocation but
  // no clearing.
  std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[kStride * kHeight]);
  jpeg_decompress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&c, TRUE);
  // Must stand between reading the header, which sets a default colour space, and starting the
  // decompression, which uses it.
  c.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&c);
  while (c.output_scanline < c.output_height) {
    JSAMPROW rows[16];
    const JDIMENSION first = c.output_scanline;
    // Asks for up to 16 rows, but the library may return fewer. Each round starts again from
    // output_scanline, so a short read loses nothing.
    const JDIMENSION count = std::min<JDIMENSION>(16, c.output_height - first);
    for (JDIMENSION i = 0; i < count; ++i) rows[i] = out.get() + static_cast<std::size_t>(first + i) * kStride;
    jpeg_read_scanlines(&c, rows, count);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  benchmark::DoNotOptimize(out.get());
  // The last row counts without padding: 2999 x 12000 + 12000 bytes. Verify compares whole
  // vectors, so the container's locked size must match this too.
  if (copy != nullptr) copy->assign(out.get(), out.get() + (kHeight - 1) * kStride + kWidth * 3);
}

// The read position in the encoded bytes; PngRead moves it forward, as libpng asks for the data
// piece by piece.
struct PngInput {
  const Bytes* bytes;
  std::size_t at;
};
void PngRead(png_structp png, png_bytep out, png_size_t length) {
  auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
  std::memcpy(out, in->bytes->data() + in->at, length);
  in->at += length;
}

void DecodePngReference(const Bytes& png, Bytes* copy) {
  std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[kStride * kHeight]);
  std::vector<png_bytep> rows(kHeight);
  // png_read_image takes one pointer per row, and these place the rows at kStride.
  for (std::uint32_t y = 0; y < kHeight; ++y) rows[y] = out.get() + static_cast<std::size_t>(y) * kStride;
  PngInput input{&png, 0};
  png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  png_set_read_fn(p, &input, PngRead);
  png_read_info(p, info);
  // The BGR order has to be requested before png_read_update_info, which applies the chosen
  // transformations to the row layout.
  png_set_bgr(p);
  png_read_update_info(p, info);
  png_read_image(p, rows.data());
  png_destroy_read_struct(&p, &info, nullptr);
  benchmark::DoNotOptimize(out.get());
  if (copy != nullptr) copy->assign(out.get(), out.get() + (kHeight - 1) * kStride + kWidth * 3);
}

void BM_OursJpeg(benchmark::State& state) {
  for (auto _ : state) DecodeOurs(TheInputs().jpegStream, nullptr);
}
void BM_ReferenceJpeg(benchmark::State& state) {
  for (auto _ : state) DecodeJpegReference(TheInputs().jpeg, nullptr);
}
void BM_OursPng(benchmark::State& state) {
  for (auto _ : state) DecodeOurs(TheInputs().pngStream, nullptr);
}
void BM_ReferencePng(benchmark::State& state) {
  for (auto _ : state) DecodePngReference(TheInputs().png, nullptr);
}

// With five repetitions the library also reports aggregates such as the median, which
// CMedianReporter picks out.
BENCHMARK(BM_OursJpeg)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_ReferenceJpeg)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_OursPng)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_ReferencePng)->Unit(benchmark::kMillisecond)->Repetitions(5);

// Keeps the median time per iteration of each benchmark.
class CMedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && run.iterations > 0) {
        // The accumulated time covers all iterations, so dividing gives seconds for one. The key
        // is the bare function name, without the repetition suffix, as main looks it up.
        Seconds[run.run_name.function_name] = run.real_accumulated_time / static_cast<double>(run.iterations);
        CpuSeconds[run.run_name.function_name] = run.cpu_accumulated_time / static_cast<double>(run.iterations);
      }
    }
    // Passes the runs on, so the usual console table still appears.
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> Seconds;
  std::map<std::string, double> CpuSeconds;  // less disturbed by other processes on a shared machine
};

bool Verify() {
  Bytes ours, theirs;
  if (!DecodeOurs(TheInputs().jpegStream, &ours)) return false;
  DecodeJpegReference(TheInputs().jpeg, &theirs);
  if (ours != theirs) {
    std::fprintf(stderr, "JPEG output differs from libjpeg-turbo\n");
    return false;
  }
  if (!DecodeOurs(TheInputs().pngStream, &ours)) return false;
  DecodePngReference(TheInputs().png, &theirs);
  if (ours != theirs) {
    std::fprintf(stderr, "PNG output differs from libpng\n");
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // A mismatch ends the program with 1 before anything is timed.
  if (!Verify()) return 1;
  benchmark::Initialize(&argc, argv);
  CMedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double mp = static_cast<double>(kWidth) * kHeight / 1e6;
  for (const char* format : {"Jpeg", "Png"}) {
    const auto ours = reporter.Seconds.find(std::string("BM_Ours") + format);
    const auto reference = reporter.Seconds.find(std::string("BM_Reference") + format);
    // Skips a format whose benchmarks were filtered out on the command line.
    if (ours == reporter.Seconds.end() || reference == reporter.Seconds.end()) continue;
    // Both maps are filled together in ReportRuns, so the entries found above exist here as well.
    const double cpuRatio = reporter.CpuSeconds[std::string("BM_Reference") + format] /
                            reporter.CpuSeconds[std::string("BM_Ours") + format];
    // Each ratio is reference time over our time, so 1 means equal speed: 90 ms against our 100 ms
    // prints 0.900. At 12 megapixels, 100 ms is 120.0 MP/s.
    std::printf("%-4s ours %7.1f MP/s  reference %7.1f MP/s  ours / reference %.3f (CPU time %.3f)\n", format,
                mp / ours->second, mp / reference->second, reference->second / ours->second, cpuRatio);
  }
  benchmark::Shutdown();
  return 0;
}
