// A small owned image for the compositing tests, built from a short format name
// such as "Bgra8 premul", "Gray16", "Graya16 straight", "RgbF" or "Alpha8".
// The buffer holds exactly DataSize bytes so AddressSanitizer sees any stray
// access past the image.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CException.h"
#include "SBitmapData.h"

namespace KorvTest {

using Korv::EAlphaMode;
using Korv::EChannelType;
using Korv::EColorModel;
using Korv::SBitmapData;
using Korv::SPixelFormat;

// Name: <layout><bits> [straight|premul]. Layouts: rgb, bgr, rgba, bgra (alpha
// last), argb, abgr (alpha first), gray, graya (gray, alpha), alpha, cmyk.
// Bits: 8, 16, F (32-bit float) or H (half). Alpha defaults to straight.
inline SPixelFormat Format(const std::string& name) {
  SPixelFormat f;
  std::string layout;
  std::string bits;
  std::string mode;
  std::size_t i = 0;
  while (i < name.size() && std::isalpha(static_cast<unsigned char>(name[i])) && name[i] != 'F' && name[i] != 'H') {
    layout += static_cast<char>(std::tolower(static_cast<unsigned char>(name[i++])));
  }
  while (i < name.size() && name[i] != ' ') bits += name[i++];
  if (i < name.size()) mode = name.substr(i + 1);
  if (bits == "8") {
    f.DataType = EChannelType::UInt8;
    f.BytesPerChannel = 1;
  } else if (bits == "16") {
    f.DataType = EChannelType::UInt16;
    f.BytesPerChannel = 2;
  } else if (bits == "F") {
    f.DataType = EChannelType::Float;
    f.BytesPerChannel = 4;
  } else if (bits == "H") {
    f.DataType = EChannelType::Half;
    f.BytesPerChannel = 2;
  } else {
    ADD_FAILURE() << "bad format name " << name;
  }
  const EAlphaMode alpha = mode == "premul" ? EAlphaMode::Premultiplied : EAlphaMode::Straight;
  f.AlphaMode = EAlphaMode::None;
  if (layout == "rgb" || layout == "bgr") {
    f.ChannelCount = 3;
    f.ColorModel = layout == "rgb" ? EColorModel::RGB : EColorModel::BGR;
  } else if (layout == "rgba" || layout == "bgra" || layout == "argb" || layout == "abgr") {
    f.ChannelCount = 4;
    f.ColorModel = layout.find("rgb") != std::string::npos ? EColorModel::RGB : EColorModel::BGR;
    f.AlphaMode = alpha;
    f.AlphaIndex = layout[0] == 'a' ? 0 : 3;
  } else if (layout == "gray") {
    f.ChannelCount = 1;
    f.ColorModel = EColorModel::Gray;
  } else if (layout == "graya") {
    f.ChannelCount = 2;
    f.ColorModel = EColorModel::Gray;
    f.AlphaMode = alpha;
    f.AlphaIndex = 1;
  } else if (layout == "alpha") {
    f.ChannelCount = 1;
    f.ColorModel = EColorModel::AlphaOnly;
    f.AlphaMode = alpha;
  } else if (layout == "cmyk") {
    f.ChannelCount = 4;
    f.ColorModel = EColorModel::CMYK;
  } else {
    ADD_FAILURE() << "bad format name " << name;
  }
  return f;
}

inline std::uint64_t ElementSize(EChannelType type) {
  return type == EChannelType::UInt8 ? 1 : type == EChannelType::Float ? 4 : 2;
}

// Owns width x height pixels of `format`, rows `stride` bytes apart, starting
// `offset` bytes into the allocation (to test unaligned images).
class CTestImage {
 public:
  CTestImage(const SPixelFormat& format, std::uint32_t width, std::uint32_t height, std::uint64_t stride = 0,
             std::uint64_t offset = 0)
      : m_format(format), m_width(width), m_height(height), m_offset(offset) {
    const std::uint64_t pixelSize = format.ChannelCount * format.BytesPerChannel;
    m_stride = stride != 0 ? stride : pixelSize * width;
    m_dataSize = height == 0 ? 0 : m_stride * (height - 1) + pixelSize * width;
    // At least one byte, so an empty image still has a non-null pointer.
    m_storage = std::make_unique<std::uint8_t[]>(m_offset + std::max<std::uint64_t>(m_dataSize, 1));
    std::memset(m_storage.get(), 0xA5, m_offset + std::max<std::uint64_t>(m_dataSize, 1));
  }
  CTestImage(const std::string& name, std::uint32_t width, std::uint32_t height, std::uint64_t stride = 0,
             std::uint64_t offset = 0)
      : CTestImage(Format(name), width, height, stride, offset) {}

  SBitmapData Data() const {
    SBitmapData d;
    d.Format = m_format;
    d.Stride = m_stride;
    d.Data = Bytes();
    d.DataSize = m_dataSize;
    d.Width = m_width;
    d.Height = m_height;
    return d;
  }
  std::uint8_t* Bytes() const { return m_storage.get() + m_offset; }
  std::vector<std::uint8_t> Snapshot() const { return std::vector<std::uint8_t>(Bytes(), Bytes() + m_dataSize); }
  const SPixelFormat& PixelFormat() const { return m_format; }
  std::uint32_t Width() const { return m_width; }
  std::uint32_t Height() const { return m_height; }
  std::uint64_t Stride() const { return m_stride; }
  std::uint64_t DataSize() const { return m_dataSize; }

  std::uint8_t* ElementAddress(std::uint32_t x, std::uint32_t y, std::uint32_t k) const {
    const std::uint64_t size = m_format.BytesPerChannel;
    return Bytes() + y * m_stride + (static_cast<std::uint64_t>(x) * m_format.ChannelCount + k) * size;
  }
  // Stored value of element k of pixel (x, y), as a double.
  double Get(std::uint32_t x, std::uint32_t y, std::uint32_t k) const {
    const std::uint8_t* p = ElementAddress(x, y, k);
    switch (m_format.DataType) {
      case EChannelType::UInt8:
        return *p;
      case EChannelType::UInt16: {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
      }
      case EChannelType::Float: {
        float v;
        std::memcpy(&v, p, 4);
        return v;
      }
      default:
        return 0;
    }
  }
  void Set(std::uint32_t x, std::uint32_t y, std::uint32_t k, double value) const {
    std::uint8_t* p = ElementAddress(x, y, k);
    switch (m_format.DataType) {
      case EChannelType::UInt8:
        *p = static_cast<std::uint8_t>(value);
        break;
      case EChannelType::UInt16: {
        const auto v = static_cast<std::uint16_t>(value);
        std::memcpy(p, &v, 2);
        break;
      }
      case EChannelType::Float: {
        const auto v = static_cast<float>(value);
        std::memcpy(p, &v, 4);
        break;
      }
      default:
        break;
    }
  }
  // Sets the elements of pixel (x, y) from the list: values past the pixel's
  // channels are ignored, elements past the list untouched.
  void SetPixel(std::uint32_t x, std::uint32_t y, std::initializer_list<double> values) const {
    std::uint32_t k = 0;
    for (double v : values) {
      if (k >= m_format.ChannelCount) break;
      Set(x, y, k++, v);
    }
  }
  void Fill(std::initializer_list<double> values) const {
    for (std::uint32_t y = 0; y < m_height; ++y)
      for (std::uint32_t x = 0; x < m_width; ++x) SetPixel(x, y, values);
  }

 private:
  SPixelFormat m_format;
  std::uint32_t m_width;
  std::uint32_t m_height;
  std::uint64_t m_offset;
  std::uint64_t m_stride = 0;
  std::uint64_t m_dataSize = 0;
  std::unique_ptr<std::uint8_t[]> m_storage;
};

// Runs `call` and answers the HRESULT of the CException it throws (S_OK if none).
template <class F>
HRESULT CaughtHr(F&& call) {
  try {
    call();
  } catch (const Korv::CException& e) {
    return e.hr;
  }
  return S_OK;
}

}  // namespace KorvTest
