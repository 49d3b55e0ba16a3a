// jxrcodec: decodes one HD Photo image per run with jxrlib, outside the
// process that asked, because jxrlib is not safe on hostile input.
//
//   jxrcodec decode <target pixel format, 32 hex digits> <memory limit in bytes>
//
// The file comes in on descriptor 3; the answer goes out on descriptor 4:
//   "KJXR", width, height, stride (little-endian u32), the pixel format GUID
//   (16 bytes), then height rows of stride bytes.
// Exit status: 0 done, 2 bad arguments or input, 3 the target format cannot be
// produced, 4 decoding failed.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace

int main(int argc, char** argv) {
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
