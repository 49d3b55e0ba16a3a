// HD Photo files, encoded by the jxrcodec child program (jxrlib stays out of
// this process). The frame's rows and profile go to the child through a memory
// file; its answer is taken only once every length in it agrees with the
// memory file's size, the file stays within a bound set by the pixels, and the
// file's own directory names the size, pixel format and profile that were sent.
#include "imaging/CFileBytes.h"
#include "imaging/EncoderCommon.h"
#include "imaging/JxrChild.h"

// POSIX headers after ours: some of their macros collide with COM names.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace Imaging {
namespace {

// Quantization 1 with 4:4:4 chroma keeps every sample. Without "Lossless" the
// encoder quantizes lightly: this step keeps 8-bit pictures near 40 dB.
constexpr int kLosslessQuantization = 1;
constexpr int kLossyQuantization = 10;

constexpr UINT kAnswerMagic = 0x45584A4Bu;  // "KJXE"
constexpr std::size_t kAnswerHeader = 12;

// Formats jxrlib rounds even at quantization 1 (32-bit integer and float
// samples, shared-exponent RGB): refused under "Lossless".
constexpr const GUID* kInexactFormats[] = {
    &GUID_WICPixelFormat32bppGrayFixedPoint, &GUID_WICPixelFormat32bppGrayFloat,
    &GUID_WICPixelFormat96bppRGBFixedPoint,  &GUID_WICPixelFormat128bppRGBFloat,
    &GUID_WICPixelFormat128bppRGBFixedPoint, &GUID_WICPixelFormat128bppRGBAFixedPoint,
    &GUID_WICPixelFormat128bppRGBAFloat,     &GUID_WICPixelFormat128bppPRGBAFloat,
    &GUID_WICPixelFormat32bppRGBE,
};

std::string Real(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

// Reads the whole answer; false when it cannot be read or is larger than `limit`.
bool ReadAnswer(int fd, ULONGLONG limit, Bytes* answer) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || info.st_size < 0 || static_cast<ULONGLONG>(info.st_size) > limit) return false;
  answer->resize(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < answer->size()) {
    const ssize_t n = pread(fd, answer->data() + done, answer->size() - done, static_cast<off_t>(done));
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The file the child wrote, read back by this layer's own HD Photo reader.
HRESULT CheckFile(const Bytes& file, const SEncodeFrame& f) {
  auto shared = std::make_shared<const CFileBytes>(Bytes(file));
  UINT count = 0;
  FrameReader reader;
  HRESULT hr = OpenHdPhoto(shared, &count, &reader);
  if (FAILED(hr) || count != 1) return WINCODEC_ERR_BADIMAGE;
  SFrameSpec written;
  hr = reader(0, &written);
  if (FAILED(hr)) return WINCODEC_ERR_BADIMAGE;
  const bool sameIcc = written.Icc.size() == f.Icc.size() && std::equal(f.Icc.begin(), f.Icc.end(), written.Icc.begin());
  if (written.Width != f.Width || written.Height != f.Height || written.Format != f.Format || !sameIcc) {
    return WINCODEC_ERR_BADIMAGE;
  }
  return S_OK;
}

}  // namespace

bool HdPhotoKeepsExact(REFGUID format) {
  for (const GUID* inexact : kInexactFormats) {
    if (*inexact == format) return false;
  }
  return true;
}

HRESULT WriteHdPhotoFile(const std::vector<const SEncodeFrame*>& frames, Bytes* file) {
  if (frames.size() != 1) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
  const SEncodeFrame& f = *frames[0];
  if (f.Options.Lossless && !HdPhotoKeepsExact(f.Format)) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  UINT rowBytes = 0;
  HRESULT hr = FrameLayout(f.Width, f.Height, f.Format, &rowBytes, nullptr);
  if (FAILED(hr)) return hr;
  const ULONGLONG pixelBytes = static_cast<ULONGLONG>(rowBytes) * f.Height;
  if (f.RowBytes != rowBytes || f.Pixels.size() != pixelBytes || f.Icc.size() > 0xFFFFFFFFull) return E_INVALIDARG;

  const std::string path = JxrChildPath();
  if (path.empty() || access(path.c_str(), X_OK) != 0) return WINCODEC_ERR_COMPONENTNOTFOUND;
  CJxrFd in(JxrMemoryFile("korv-jxr-in")), out(JxrMemoryFile("korv-jxr-out"));
  if (in.fd < 0 || out.fd < 0) return E_OUTOFMEMORY;
  if (!JxrWriteAll(in.fd, f.Pixels.data(), f.Pixels.size()) || !JxrWriteAll(in.fd, f.Icc.data(), f.Icc.size())) {
    return E_OUTOFMEMORY;
  }
  const int quantization = f.Options.Lossless ? kLosslessQuantization : kLossyQuantization;
  const std::vector<std::string> arguments = {
      "encode",          JxrGuidHex(f.Format),           std::to_string(f.Width), std::to_string(f.Height),
      std::to_string(quantization), Real(f.DpiX), Real(f.DpiY), std::to_string(f.Icc.size()),
      JxrChildMemoryLimit()};
  int status = -1;
  hr = RunJxrChild(path, arguments, in.fd, out.fd, &status);
  if (FAILED(hr)) return hr == WINCODEC_ERR_BADIMAGE ? E_FAIL : hr;
  if (status == kJxrChildUnsupported) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  if (status == kJxrChildNotRun) return WINCODEC_ERR_COMPONENTNOTFOUND;
  if (status != 0) return E_FAIL;

  // Coded samples never take much more room than raw ones; the container and
  // profile add their own bytes. Anything larger is not an answer to this frame.
  const ULONGLONG limit = kAnswerHeader + 2 * pixelBytes + f.Icc.size() + (1ull << 20);
  Bytes answer;
  if (!ReadAnswer(out.fd, limit, &answer) || answer.size() < kAnswerHeader) return E_FAIL;
  UINT header[3];
  std::memcpy(header, answer.data(), sizeof header);
  const ULONGLONG length = header[1] | (static_cast<ULONGLONG>(header[2]) << 32);
  if (header[0] != kAnswerMagic || length != answer.size() - kAnswerHeader) return E_FAIL;
  Bytes written(answer.begin() + kAnswerHeader, answer.end());
  if (FAILED(CheckFile(written, f))) return E_FAIL;
  *file = std::move(written);
  return S_OK;
}

}  // namespace Imaging
