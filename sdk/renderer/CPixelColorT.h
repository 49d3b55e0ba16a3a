// One pixel of any 8-bit, 16-bit or float format, every channel (colour and
// alpha alike) set to the same fraction of the channel maximum: the clear
// values of targets and masks and the full-coverage value of the clip mask.
#pragma once

#include <algorithm>
#include <cstdint>

#include "CAutoBufferT.h"
#include "CException.h"
#include "SPixelFormat.h"

namespace Korv {

template <class T>
class CPixelColorT : public CAutoBufferT<T> {
 public:
  // value is clamped to [0, 1]; each channel becomes value x maximum,
  // truncated (0.5 gives 127 in 8 bits).
  CPixelColorT(float value, const SPixelFormat* format) {
    KORV_CHECK_POINTER(format);
    this->Reserve(static_cast<std::size_t>(format->ChannelCount));
    m_format = *format;
    KORV_CHECK(format->BytesPerChannel == sizeof(T), E_INVALIDARG);
    KORV_CHECK(static_cast<std::int32_t>(format->DataType) >= 0, E_INVALIDARG);
    InitChannelMaximum();
    const float clamped = std::clamp(value, 0.0f, 1.0f);  // a NaN stays NaN: caught below
    const float channel = (clamped == clamped ? clamped : 0.0f) * m_maximum;
    for (std::uint64_t i = 0; i < format->ChannelCount; ++i) SetChannel(static_cast<std::int32_t>(i), channel);
  }

  // Channel i set to the value given in channel units (0..maximum).
  void SetChannel(std::int32_t index, float channel) {
    KORV_CHECK(index >= 0 && static_cast<std::uint64_t>(index) < m_format.ChannelCount, E_INVALIDARG);
    this->GetData()[index] = static_cast<T>(channel);
    m_highest = std::max(m_highest, index);
  }

  float GetChannelMaximum() const { return m_maximum; }
  const SPixelFormat& GetFormat() const { return m_format; }
  // The pixel's bytes: channel count x sizeof(T).
  const void* GetBytes() const { return this->GetData(); }
  std::uint64_t GetByteCount() const { return m_format.ChannelCount * sizeof(T); }

 private:
  void InitChannelMaximum() {
    switch (m_format.DataType) {
      case EChannelType::UInt8: m_maximum = 255.0f; break;
      case EChannelType::UInt16: m_maximum = 65535.0f; break;
      case EChannelType::Float: m_maximum = 1.0f; break;
      case EChannelType::Fixed2_13:
      case EChannelType::Fixed7_24: KORV_THROW(E_NOTIMPL);
      default: KORV_THROW(E_INVALIDARG);
    }
  }

  std::int32_t m_highest = -1;
  SPixelFormat m_format{};
  float m_maximum = 0.0f;
};

}  // namespace Korv
