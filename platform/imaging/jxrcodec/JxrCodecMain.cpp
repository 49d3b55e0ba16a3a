// jxrcodec: decodes or encodes one HD Photo image per run with jxrlib, outside
// the process that asked, because jxrlib is not safe on hostile input.
//
//   jxrcodec decode <target pixel format, 32 hex digits> <memory limit in bytes>
//
// The file comes in on descriptor 3; the answer goes out on descriptor 4:
//   "KJXR", width, height, stride (little-endian u32), the pixel format GUID
//   (16 bytes), then height rows of stride bytes.
//
//   jxrcodec encode <pixel format, 32 hex digits> <width> <height> <quantization 1..255>
//                   <dpi x> <dpi y> <profile bytes> <memory limit in bytes>
//
// Descriptor 3 holds height packed rows of the format (each ceil(width x bits
// / 8) bytes), then the ICC profile; the answer on descriptor 4 is "KJXE", the
// file's length (little-endian u64), then the file. Quantization 1 with 4:4:4
// chroma is lossless.
//
// Exit status: 0 done, 2 bad arguments or input, 3 the target format cannot be
// produced or encoded, 4 decoding or encoding failed.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// jxrlib's header comes last: it defines macros (min, max, NULL) of its own.
#include <JXRGlue.h>
#undef min
#undef max

namespace {

constexpr int kInput = 3, kOutput = 4;
constexpr int kBadInput = 2, kUnsupported = 3, kFailed = 4;

bool ParseGuid(const char* hex, PKPixelFormatGUID* guid) {
  if (std::strlen(hex) != 32) return false;
  unsigned char bytes[16];
  for (int i = 0; i < 16; ++i) {
    unsigned value = 0;
    if (std::sscanf(hex + 2 * i, "%2x", &value) != 1) return false;
    bytes[i] = static_cast<unsigned char>(value);
  }
  std::memcpy(guid, bytes, 16);
  return true;
}

bool ReadAll(int fd, std::vector<unsigned char>* out) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || info.st_size <= 0) return false;
  out->resize(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < out->size()) {
    const ssize_t n = pread(fd, out->data() + done, out->size() - done, static_cast<off_t>(done));
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (size != 0) {
    const ssize_t n = write(fd, p, size);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void Limit(int resource, rlim_t value) {
  struct rlimit limit {value, value};
  setrlimit(resource, &limit);
}

bool ParseCount(const char* text, unsigned long long limit, unsigned long long* out) {
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != 0 || value > limit) return false;
  *out = value;
  return true;
}

bool ParseReal(const char* text, float* out) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != 0 || !std::isfinite(value) || value <= 0.0 || value > 3.0e38) return false;
  *out = static_cast<float>(value);
  return true;
}

// The encoder's output: a growable byte vector behind jxrlib's stream
// interface. jxrlib writes the header, the coded image, then seeks back to fill
// in offsets, so the stream must take writes at any position.
struct SOutput {
  WMPStream stream;
  std::vector<unsigned char> bytes;
  std::size_t position = 0;
};

SOutput* OutputOf(WMPStream* stream) { return static_cast<SOutput*>(stream->state.pvObj); }

ERR OutputClose(WMPStream** stream) {
  // The stream belongs to main(); jxrlib only lets go of it.
  if (stream != nullptr) *stream = nullptr;
  return WMP_errSuccess;
}
Bool OutputEnd(WMPStream* stream) { return OutputOf(stream)->position >= OutputOf(stream)->bytes.size(); }
ERR OutputRead(WMPStream* stream, void* to, size_t count) {
  SOutput* out = OutputOf(stream);
  if (out->position > out->bytes.size() || count > out->bytes.size() - out->position) return WMP_errFileIO;
  std::memcpy(to, out->bytes.data() + out->position, count);
  out->position += count;
  return WMP_errSuccess;
}
ERR OutputWrite(WMPStream* stream, const void* from, size_t count) {
  SOutput* out = OutputOf(stream);
  if (count > (1ull << 40) || out->position > (1ull << 40)) return WMP_errFileIO;
  const std::size_t end = out->position + count;
  try {
    if (end > out->bytes.size()) out->bytes.resize(end);
  } catch (...) {
    return WMP_errOutOfMemory;
  }
  if (count != 0) std::memcpy(out->bytes.data() + out->position, from, count);
  out->position = end;
  return WMP_errSuccess;
}
ERR OutputSetPos(WMPStream* stream, size_t position) {
  if (position > (1ull << 40)) return WMP_errFileIO;
  OutputOf(stream)->position = position;
  return WMP_errSuccess;
}
ERR OutputGetPos(WMPStream* stream, size_t* position) {
  *position = OutputOf(stream)->position;
  return WMP_errSuccess;
}

bool HasAlpha(const PKPixelInfo& info) { return (info.grBit & PK_pixfmtHasAlpha) != 0; }

int Encode(int argc, char** argv) {
  if (argc != 10) return kBadInput;
  PKPixelFormatGUID format;
  unsigned long long width = 0, height = 0, quantization = 0, profileBytes = 0, memory = 0;
  float dpiX = 0, dpiY = 0;
  if (!ParseGuid(argv[2], &format) || !ParseCount(argv[3], 0x7FFFFFFF, &width) ||
      !ParseCount(argv[4], 0x7FFFFFFF, &height) || !ParseCount(argv[5], 255, &quantization) ||
      !ParseReal(argv[6], &dpiX) || !ParseReal(argv[7], &dpiY) || !ParseCount(argv[8], 0xFFFFFFFF, &profileBytes) ||
      !ParseCount(argv[9], ~0ull, &memory) || width == 0 || height == 0 || quantization == 0) {
    return kBadInput;
  }
  if (memory != 0) Limit(RLIMIT_AS, static_cast<rlim_t>(memory));
  Limit(RLIMIT_CPU, 20);
  Limit(RLIMIT_CORE, 0);

  PKPixelInfo info;
  info.pGUIDPixFmt = &format;
  if (PixelFormatLookup(&info, LOOKUP_FORWARD) < 0 || info.cbitUnit == 0) return kUnsupported;
  const unsigned long long rowBytes = (width * info.cbitUnit + 7) / 8;
  std::vector<unsigned char> input;
  if (!ReadAll(kInput, &input) || input.size() != rowBytes * height + profileBytes) return kBadInput;

  // jxrlib reads whole macroblocks: hand it rows and columns to spare.
  const unsigned long long paddedHeight = (height + 15) / 16 * 16;
  const unsigned long long stride = ((width + 15) / 16 * 16 * info.cbitUnit + 7) / 8 + 64;
  if (stride > 0xFFFFFFFFull) return kBadInput;  // jxrlib takes a 32-bit stride
  std::vector<unsigned char> pixels(static_cast<std::size_t>(stride * (paddedHeight + 16)));
  for (unsigned long long y = 0; y < height; ++y) {
    std::memcpy(pixels.data() + y * stride, input.data() + y * rowBytes, static_cast<std::size_t>(rowBytes));
  }

  // One quantization step for every band and plane; 4:4:4 chroma (gray and
  // CMYK keep their own layouts); the alpha, when there is one, is coded as a
  // plane of its own.
  CWMIStrCodecParam params;
  std::memset(&params, 0, sizeof params);
  const U8 q = static_cast<U8>(quantization);
  params.uiDefaultQPIndex = q;
  params.uiDefaultQPIndexYLP = params.uiDefaultQPIndexYHP = q;
  params.uiDefaultQPIndexU = params.uiDefaultQPIndexULP = params.uiDefaultQPIndexUHP = q;
  params.uiDefaultQPIndexV = params.uiDefaultQPIndexVLP = params.uiDefaultQPIndexVHP = q;
  params.uiDefaultQPIndexAlpha = q;
  params.cfColorFormat = info.cfColorFormat == Y_ONLY ? Y_ONLY : info.cfColorFormat == CMYK ? CMYK : YUV_444;
  params.bdBitDepth = BD_LONG;
  params.olOverlap = OL_ONE;
  params.bfBitstreamFormat = SPATIAL;
  params.uAlphaMode = HasAlpha(info) ? 2 : 0;
  params.sbSubband = SB_ALL;

  SOutput output;
  output.stream.state.pvObj = &output;
  output.stream.fMem = 1;
  output.stream.Close = OutputClose;
  output.stream.EOS = OutputEnd;
  output.stream.Read = OutputRead;
  output.stream.Write = OutputWrite;
  output.stream.SetPos = OutputSetPos;
  output.stream.GetPos = OutputGetPos;

  PKImageEncode* encoder = nullptr;
  if (PKImageEncode_Create_WMP(&encoder) < 0) return kFailed;
  if (encoder->Initialize(encoder, &output.stream, &params, sizeof params) < 0) return kFailed;
  if (encoder->SetPixelFormat(encoder, format) < 0) return kUnsupported;
  if (encoder->SetSize(encoder, static_cast<I32>(width), static_cast<I32>(height)) < 0) return kFailed;
  if (encoder->SetResolution(encoder, dpiX, dpiY) < 0) return kFailed;
  if (profileBytes != 0 &&
      encoder->SetColorContext(encoder, input.data() + rowBytes * height, static_cast<U32>(profileBytes)) < 0) {
    return kFailed;
  }
  if (encoder->WritePixels(encoder, static_cast<U32>(height), pixels.data(), static_cast<U32>(stride)) < 0) {
    return kFailed;
  }
  encoder->Release(&encoder);

  const unsigned long long length = output.bytes.size();
  const unsigned int header[3] = {0x45584A4Bu, static_cast<unsigned>(length), static_cast<unsigned>(length >> 32)};
  if (!WriteAll(kOutput, header, sizeof header) || !WriteAll(kOutput, output.bytes.data(), output.bytes.size())) {
    return kFailed;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "encode") == 0) return Encode(argc, argv);
  if (argc != 4 || std::strcmp(argv[1], "decode") != 0) return kBadInput;
  PKPixelFormatGUID target;
  if (!ParseGuid(argv[2], &target)) return kBadInput;
  const unsigned long long memory = std::strtoull(argv[3], nullptr, 10);
  if (memory != 0) Limit(RLIMIT_AS, static_cast<rlim_t>(memory));
  Limit(RLIMIT_CPU, 20);
  Limit(RLIMIT_CORE, 0);

  std::vector<unsigned char> file;
  if (!ReadAll(kInput, &file)) return kBadInput;

  PKFactory* factory = nullptr;
  PKCodecFactory* codecs = nullptr;
  struct WMPStream* stream = nullptr;
  PKImageDecode* decoder = nullptr;
  PKFormatConverter* converter = nullptr;
  if (PKCreateFactory(&factory, PK_SDK_VERSION) < 0 || PKCreateCodecFactory(&codecs, WMP_SDK_VERSION) < 0) return kFailed;
  if (factory->CreateStreamFromMemory(&stream, file.data(), file.size()) < 0) return kFailed;
  if (PKImageDecode_Create_WMP(&decoder) < 0 || decoder->Initialize(decoder, stream) < 0) return kFailed;
  decoder->fStreamOwner = 1;
  // Decode the image together with its alpha, planar or interleaved, when the
  // file has one (a file without alpha decodes as before); left at its initial
  // value the alpha would come back as zeros.
  decoder->WMP.wmiSCP.uAlphaMode = 2;

  PKPixelFormatGUID native;
  I32 width = 0, height = 0;
  if (decoder->GetPixelFormat(decoder, &native) < 0 || decoder->GetSize(decoder, &width, &height) < 0) return kFailed;
  if (width <= 0 || height <= 0) return kFailed;

  PKPixelInfo info;
  info.pGUIDPixFmt = &target;
  if (PixelFormatLookup(&info, LOOKUP_FORWARD) < 0 || info.cbitUnit == 0) return kUnsupported;
  const bool convert = std::memcmp(&native, &target, sizeof native) != 0;
  if (convert) {
    if (codecs->CreateFormatConverter(&converter) < 0) return kUnsupported;
    if (converter->Initialize(converter, decoder, const_cast<char*>(".raw"), target) < 0) return kUnsupported;
  }

  // jxrlib writes whole macroblocks: give it rows and columns to spare.
  const unsigned long long paddedWidth = (static_cast<unsigned long long>(width) + 15) / 16 * 16;
  const unsigned long long paddedHeight = (static_cast<unsigned long long>(height) + 15) / 16 * 16;
  const unsigned long long stride = (paddedWidth * info.cbitUnit + 7) / 8 + 64;
  std::vector<unsigned char> pixels(static_cast<std::size_t>(stride * (paddedHeight + 16)));
  PKRect rect = {0, 0, width, height};
  const ERR err = convert ? converter->Copy(converter, &rect, pixels.data(), static_cast<U32>(stride))
                          : decoder->Copy(decoder, &rect, pixels.data(), static_cast<U32>(stride));
  if (err < 0) return kFailed;

  const unsigned int header[4] = {0x52584A4Bu, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                  static_cast<unsigned>(stride)};
  if (!WriteAll(kOutput, header, sizeof header) || !WriteAll(kOutput, &target, 16) ||
      !WriteAll(kOutput, pixels.data(), static_cast<std::size_t>(stride) * static_cast<std::size_t>(height))) {
    return kFailed;
  }
  if (converter != nullptr) converter->Release(&converter);
  decoder->Release(&decoder);
  codecs->Release(&codecs);
  factory->Release(&factory);
  return 0;
}
