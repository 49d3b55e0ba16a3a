// Shared pieces of the image-paint blending tests: the thirteen targets with
// their test-image names, sampled colour records, and handler choice.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BlendReference.h"
#include "CTileBlendHandler.h"
#include "ERasterColorType.h"
#include "ERasterPixelFormat.h"
#include "SelectTileBlendHandler.h"
#include "TestImage.h"

namespace KorvTest {

using Korv::ERasterColorType;
using Korv::ERasterPixelFormat;

struct STileTarget {
  ERasterPixelFormat format;
  const char* name;  // CTestImage name of a target of that format
};

inline const std::vector<STileTarget>& TileTargets() {
  using F = ERasterPixelFormat;
  static const std::vector<STileTarget> targets = {
      {F::Alpha8, "Alpha8"}, {F::Gray8, "Gray8"},   {F::Gray16, "Gray16"},   {F::GrayAlpha8, "Graya8"},
      {F::GrayAlpha16, "Graya16"}, {F::Rgb24, "Rgb8"}, {F::Bgr24, "Bgr8"}, {F::Rgb48, "Rgb16"},
      {F::Bgr48, "Bgr16"}, {F::Rgba32, "Rgba8"}, {F::Bgra32, "Bgra8"}, {F::Rgba64, "Rgba16"},
      {F::Bgra64, "Bgra16"},
  };
  return targets;
}

inline bool IsWide(ERasterColorType type) {
  return type == ERasterColorType::Gray16 || type == ERasterColorType::Rgba16;
}
inline bool IsGrayType(ERasterColorType type) {
  return type == ERasterColorType::Gray8 || type == ERasterColorType::Gray16;
}
// Channels of a sampled colour record (gray, alpha or r, g, b, a) and its size.
inline std::uint32_t RecordChannels(ERasterColorType type) { return IsGrayType(type) ? 2 : 4; }
inline std::uint32_t RecordSize(ERasterColorType type) { return RecordChannels(type) * (IsWide(type) ? 2 : 1); }

// The name of a source image whose sampled colours have the given alpha kind.
inline std::string SourceName(ERasterColorType type, bool premultiplied) {
  const std::string mode = premultiplied ? " premul" : " straight";
  switch (type) {
    case ERasterColorType::Gray8: return "Graya8" + mode;
    case ERasterColorType::Gray16: return "Graya16" + mode;
    case ERasterColorType::Rgba8: return "Rgba8" + mode;
    default: return "Rgba16" + mode;
  }
}

// Sampled colour records, packed.
class CColorRecords {
 public:
  explicit CColorRecords(ERasterColorType type) : m_type(type) {}
  void Add(const std::vector<std::uint32_t>& channels) {
    for (std::uint32_t v : channels) {
      if (IsWide(m_type)) {
        const auto w = static_cast<std::uint16_t>(v);
        const auto* p = reinterpret_cast<const std::uint8_t*>(&w);
        m_bytes.insert(m_bytes.end(), p, p + 2);
      } else {
        m_bytes.push_back(static_cast<std::uint8_t>(v));
      }
    }
  }
  std::uint32_t Channel(std::size_t i, std::uint32_t k) const {
    const std::size_t at = i * RecordSize(m_type) + k * (IsWide(m_type) ? 2 : 1);
    if (!IsWide(m_type)) return m_bytes[at];
    std::uint16_t w;
    std::memcpy(&w, &m_bytes[at], 2);
    return w;
  }
  const std::uint8_t* Data() const { return m_bytes.data(); }
  std::size_t Count() const { return m_bytes.size() / RecordSize(m_type); }

 private:
  ERasterColorType m_type;
  std::vector<std::uint8_t> m_bytes;
};

// The source-over model of sampled colour i blended into the target pixel
// whose elements (in the target's scale) are d, with coverage (cover / 255 x
// opacity), per the target's layout.
inline void ReferenceTileBlendPixel(ERasterPixelFormat target, const SPixelFormat& f, const CColorRecords& colors,
                                    std::size_t i, bool premultiplied, double coverage, double* d) {
  const ERasterColorType type = Korv::RasterColorTypeOf(target);
  const double n = IsWide(type) ? 65535.0 : 255.0;
  const std::uint32_t alphaChannel = RecordChannels(type) - 1;
  const double sa = colors.Channel(i, alphaChannel) / n;
  if (target == ERasterPixelFormat::Alpha8) {
    ReferenceBlendAlphaPixel(colors.Channel(i, 0) / 255.0, sa * coverage, 255.0, d[0]);
    return;
  }
  const std::vector<std::uint32_t> colorElements = ColorElements(f);
  for (std::size_t c = 0; c < colorElements.size(); ++c) {
    ReferenceBlendColorChannel(colors.Channel(i, static_cast<std::uint32_t>(c)) / n, sa, premultiplied, coverage, n,
                               d[colorElements[c]]);
  }
  if (f.AlphaMode != EAlphaMode::None) ReferenceBlendAlphaChannel(sa, coverage, n, d[AlphaElement(f)]);
}

inline std::unique_ptr<Korv::CTileBlendHandler> ChooseHandler(ERasterColorType type, const SPixelFormat& target,
                                                              bool premultiplied) {
  std::unique_ptr<Korv::CTileBlendHandler> handler;
  Korv::SelectTileBlendHandler(type, target, Format(SourceName(type, premultiplied)), handler);
  return handler;
}

}  // namespace KorvTest
