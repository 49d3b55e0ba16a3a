// The base of every colour accessor: a pixel view plus the scale of one channel
// and, for the colour variants, which element of a pixel is red, green and blue.
// TElement is the element type the user of the accessor reads and writes:
// std::uint8_t, std::uint16_t or float.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "CChannelTraitsT.h"
#include "CException.h"
#include "CPixelAccess.h"

namespace Korv {

template <class TElement>
class CColorAccessorT : public CPixelAccess {
  static_assert(std::is_same_v<TElement, std::uint8_t> || std::is_same_v<TElement, std::uint16_t> ||
                    std::is_same_v<TElement, float>,
                "accessors serve 8-bit, 16-bit and float channels");

 public:
  using Element = TElement;

  // After the buffer checks: Fixed2_13 and Fixed7_24 channels give E_NOTIMPL,
  // any other type than UInt8, UInt16 and Float E_INVALIDARG; a BytesPerChannel
  // other than the size of the channel type, or a channel type other than
  // TElement, E_INVALIDARG (so no element can be read past its pixel).
  CColorAccessorT(void* data, std::uint64_t dataSize, std::uint64_t stride, SBitmapSize size, const SPixelFormat& format)
      : CPixelAccess(data, dataSize, stride, size, format) {
    EChannelType expected = EChannelType::Unset;
    if constexpr (std::is_same_v<TElement, std::uint8_t>) {
      expected = EChannelType::UInt8;
    } else if constexpr (std::is_same_v<TElement, std::uint16_t>) {
      expected = EChannelType::UInt16;
    } else {
      expected = EChannelType::Float;
    }
    switch (format.DataType) {
      case EChannelType::UInt8:
        m_channelMaximum = 255.0f;
        break;
      case EChannelType::UInt16:
        m_channelMaximum = 65535.0f;
        break;
      case EChannelType::Float:
        m_channelMaximum = 1.0f;
        break;
      case EChannelType::Fixed2_13:
      case EChannelType::Fixed7_24:
        KORV_THROW(E_NOTIMPL);
      default:
        KORV_THROW(E_INVALIDARG);
    }
    KORV_CHECK(HasChannelTypeWidth(format), E_INVALIDARG);
    KORV_CHECK(format.DataType == expected, E_INVALIDARG);
  }

  // The stored value of full intensity: 255, 65535 or 1.
  float ChannelMaximum() const { return m_channelMaximum; }
  // Element indices of the colour channels; set by the colour variants only.
  std::uint32_t RedIndex() const { return m_redIndex; }
  std::uint32_t GreenIndex() const { return m_greenIndex; }
  std::uint32_t BlueIndex() const { return m_blueIndex; }

  // Element `index` of the pixel at `pixel`. No alignment is assumed.
  static TElement Load(const std::uint8_t* pixel, std::uint32_t index) {
    TElement value;
    std::memcpy(&value, pixel + static_cast<std::size_t>(index) * sizeof(TElement), sizeof(TElement));
    return value;
  }
  static void Store(std::uint8_t* pixel, std::uint32_t index, TElement value) {
    std::memcpy(pixel + static_cast<std::size_t>(index) * sizeof(TElement), &value, sizeof(TElement));
  }

 protected:
  void SetColorIndices(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    m_redIndex = red;
    m_greenIndex = green;
    m_blueIndex = blue;
  }

 private:
  std::uint32_t m_redIndex = 0;
  std::uint32_t m_greenIndex = 0;
  std::uint32_t m_blueIndex = 0;
  float m_channelMaximum = 1.0f;
};

}  // namespace Korv
