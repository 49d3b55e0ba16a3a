// HD Photo. The container directory (format, size, resolution, profile, data
// ranges, EXIF, GPS) is read here; the pixels are decoded by the jxrcodec child
// program, because jxrlib is not safe on hostile input. The file goes to the
// child and the pixels come back through memory files; its answer is checked
// against the directory before use.
#include "imaging/CFileBytes.h"
#include "imaging/ImagingCommon.h"
#include "imaging/JxrChild.h"

// POSIX headers after ours: some of their macros collide with COM names.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace Imaging {
namespace {

// Pixel formats jxrlib gives that have no table row, and the row asked for instead.
const GUID kRgb32 = {0xD98C6B95, 0x3EFE, 0x47D6, {0xBB, 0x25, 0xEB, 0x17, 0x48, 0xAB, 0x0C, 0xF1}};
const GUID kPrgba32 = {0x3CC4A650, 0xA527, 0x4D37, {0xA9, 0x16, 0x31, 0x42, 0xC7, 0xEB, 0xED, 0xBA}};
const GUID kRgb96Float = {0xE3FED78F, 0xE8DB, 0x4ACF, {0x84, 0xC1, 0xE9, 0x7F, 0x61, 0x36, 0xB3, 0x27}};

bool EmittedFormat(REFGUID file, GUID* emitted) {
  if (file == GUID_WICPixelFormat32bppRGBA) {
    *emitted = GUID_WICPixelFormat32bppBGRA;
  } else if (file == kPrgba32) {
    *emitted = GUID_WICPixelFormat32bppPBGRA;
  } else if (file == kRgb32) {
    *emitted = GUID_WICPixelFormat32bppBGR;
  } else if (file == kRgb96Float) {
    *emitted = GUID_WICPixelFormat128bppRGBFloat;
  } else if (BitsPerPixel(file) != 0) {
    *emitted = file;  // a table row as it is
  } else {
    return false;
  }
  return true;
}

// Reads one value of the directory by tag.
struct CValue {
  PROPVARIANT v;
  CValue(IWICMetadataReader* reader, USHORT tag) {
    PropVariantInit(&v);
    PROPVARIANT id;
    PropVariantInit(&id);
    id.vt = VT_UI2;
    id.uiVal = tag;
    if (FAILED(reader->GetValue(nullptr, &id, &v))) PropVariantInit(&v);
  }
  ~CValue() { PropVariantClear(&v); }
  bool Number(ULONGLONG* out) const {
    switch (v.vt) {
      case VT_UI1: *out = v.bVal; return true;
      case VT_UI2: *out = v.uiVal; return true;
      case VT_UI4: *out = v.ulVal; return true;
      default: return false;
    }
  }
  double Real() const {
    if (v.vt == VT_R4) return v.fltVal;
    if (v.vt == VT_R8) return v.dblVal;
    ULONGLONG n = 0;
    return Number(&n) ? static_cast<double>(n) : 0.0;
  }
  // The value's bytes, for a byte vector or a blob.
  bool Bytes(const BYTE** data, std::size_t* size) const {
    if (v.vt == (VT_VECTOR | VT_UI1)) {
      *data = v.caub.pElems;
      *size = v.caub.cElems;
      return true;
    }
    if (v.vt == VT_BLOB) {
      *data = v.blob.pBlobData;
      *size = v.blob.cbSize;
      return true;
    }
    return false;
  }
};

struct SHdSpec {
  UINT width, height;
  GUID format;  // emitted
};

HRESULT DecodeInChild(const SharedBytes& file, const SHdSpec& desc, BYTE* buffer, UINT stride) {
  UINT rowBytes = 0;
  HRESULT hr = FrameLayout(desc.width, desc.height, desc.format, &rowBytes, nullptr);
  if (FAILED(hr)) return hr;
  const std::string path = JxrChildPath();
  if (path.empty() || access(path.c_str(), X_OK) != 0) return WINCODEC_ERR_COMPONENTNOTFOUND;
  CJxrFd in(JxrMemoryFile("korv-jxr-in")), out(JxrMemoryFile("korv-jxr-out"));
  if (in.fd < 0 || out.fd < 0) return E_OUTOFMEMORY;
  if (!JxrWriteAll(in.fd, file->data(), file->size())) return E_OUTOFMEMORY;
  int status = -1;
  hr = RunJxrChild(path, {"decode", JxrGuidHex(desc.format), JxrChildMemoryLimit()}, in.fd, out.fd, &status);
  if (FAILED(hr)) return hr;
  if (status == kJxrChildUnsupported) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  if (status == kJxrChildNotRun) return WINCODEC_ERR_COMPONENTNOTFOUND;
  if (status != 0) return WINCODEC_ERR_BADIMAGE;

  // Check the answer against the directory before taking a byte of it.
  struct stat info {};
  if (fstat(out.fd, &info) != 0 || info.st_size < 32) return WINCODEC_ERR_BADIMAGE;
  const auto size = static_cast<ULONGLONG>(info.st_size);
  void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, out.fd, 0);
  if (mapped == MAP_FAILED) return WINCODEC_ERR_BADIMAGE;
  const auto* answer = static_cast<const BYTE*>(mapped);
  UINT header[4];
  std::memcpy(header, answer, sizeof header);
  const UINT answerStride = header[3];
  const ULONGLONG maxStride = static_cast<ULONGLONG>(rowBytes) + 16ull * 16 + 64;  // the child's padding
  hr = S_OK;
  if (header[0] != 0x52584A4Bu || header[1] != desc.width || header[2] != desc.height ||
      std::memcmp(answer + 16, &desc.format, 16) != 0 || answerStride < rowBytes || answerStride > maxStride ||
      32ull + static_cast<ULONGLONG>(answerStride) * desc.height != size) {
    hr = WINCODEC_ERR_BADIMAGE;
  } else {
    for (UINT y = 0; y < desc.height; ++y) {
      std::memcpy(buffer + static_cast<std::size_t>(y) * stride, answer + 32 + static_cast<std::size_t>(y) * answerStride,
                  rowBytes);
    }
  }
  munmap(mapped, size);
  return hr;
}

HRESULT ReadFrame(const SharedBytes& file, SFrameSpec* frame) {
  const CFileBytes& f = *file;
  if (f.size() < 8) return WINCODEC_ERR_BADIMAGE;
  const ULONGLONG offset = f[4] | (f[5] << 8) | (f[6] << 16) | (static_cast<ULONGLONG>(f[7]) << 24);
  if (offset + 2 > f.size()) return WINCODEC_ERR_BADIMAGE;
  IWICMetadataReader* reader = nullptr;
  HRESULT hr = ParseIfd(f.data(), f.size(), true, offset, GUID_MetadataFormatIfd, &reader);
  if (FAILED(hr)) return hr;
  Ref<IWICMetadataReader> directory(reader);
  const BYTE* guid = nullptr;
  std::size_t guidSize = 0;
  ULONGLONG width = 0, height = 0;
  {
    CValue format(reader, 0xBC01), w(reader, 0xBC80), h(reader, 0xBC81);
    if (!format.Bytes(&guid, &guidSize) || guidSize != 16 || !w.Number(&width) || !h.Number(&height)) {
      return WINCODEC_ERR_BADIMAGE;
    }
    GUID fileFormat;
    std::memcpy(&fileFormat, guid, 16);
    if (width == 0 || height == 0 || width > 0xFFFFFFFFull || height > 0xFFFFFFFFull) return WINCODEC_ERR_BADIMAGE;
    if (!EmittedFormat(fileFormat, &frame->Format)) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  }
  hr = FrameLayout(static_cast<UINT>(width), static_cast<UINT>(height), frame->Format, nullptr, nullptr);
  if (FAILED(hr)) return hr;
  // The coded image must lie inside the file.
  {
    CValue imageOffset(reader, 0xBCC0), imageBytes(reader, 0xBCC1);
    ULONGLONG at = 0, count = 0;
    if (!imageOffset.Number(&at) || !imageBytes.Number(&count) || at > f.size() || count > f.size() - at) {
      return WINCODEC_ERR_BADIMAGE;
    }
  }
  frame->Width = static_cast<UINT>(width);
  frame->Height = static_cast<UINT>(height);
  frame->DpiX = CleanDpi(CValue(reader, 0xBC82).Real());
  frame->DpiY = CleanDpi(CValue(reader, 0xBC83).Real());
  {
    CValue icc(reader, 0x8773);
    const BYTE* data = nullptr;
    std::size_t size = 0;
    if (icc.Bytes(&data, &size) && size != 0) frame->Icc.assign(data, data + size);
  }
  frame->Blocks.push_back(std::move(directory));
  const SHdSpec desc{frame->Width, frame->Height, frame->Format};
  frame->Decode = [file, desc](BYTE* buffer, UINT stride, ULONGLONG) { return DecodeInChild(file, desc, buffer, stride); };
  return S_OK;
}

}  // namespace

HRESULT OpenHdPhoto(const SharedBytes& file, UINT* count, FrameReader* reader) {
  SFrameSpec probe;
  const HRESULT hr = ReadFrame(file, &probe);
  if (FAILED(hr)) return hr;
  *count = 1;
  *reader = [file](UINT, SFrameSpec* frame) { return ReadFrame(file, frame); };
  return S_OK;
}

}  // namespace Imaging
