/*
 * Checks two pixel layouts at construction and then converts whole buffers from the one to the
 * other through a single bitmap converter, with failures thrown.
 */
#include "CScanlineConverter.h"

#include "CException.h"

namespace Korv {

void CScanlineConverter::CheckFormat(const SPixelFormat& format) {
  std::uint64_t bytes = 0;
  switch (format.DataType) {
    case EChannelType::UInt8: bytes = 1; break;
    case EChannelType::UInt16:
    case EChannelType::Half:
    case EChannelType::Fixed2_13: bytes = 2; break;
    case EChannelType::Float:
    case EChannelType::Fixed7_24: bytes = 4; break;
    default: KORV_THROW(E_INVALIDARG);
  }
  KORV_CHECK(format.BytesPerChannel == bytes, E_INVALIDARG);
  // With four channels the index may be at most 3.
  KORV_CHECK(format.AlphaIndex < format.ChannelCount, E_INVALIDARG);
}

CScanlineConverter::CScanlineConverter(const SPixelFormat* source, const SPixelFormat* destination)
    : m_source(*source), m_destination(*destination) {
  // Both checks come first, so no converter is made for an unusable layout.
  CheckFormat(m_source);
  CheckFormat(m_destination);
  KORV_CHECK_HR(CreateBitmapConverter(&m_converter));
}

void CScanlineConverter::Convert(const void* source, std::uint64_t sourceStride, std::uint64_t /*width*/,
                                 std::uint64_t rows, void* destination, std::uint64_t destinationStride) {
  // Sizes are stride times rows, so both buffers must hold a full stride for the last row too.
  KORV_CHECK_HR(m_converter->ConvertBuffer(source, sourceStride * rows, sourceStride, &m_source, destination,
                                           rows * destinationStride, destinationStride, &m_destination));
}

}  // namespace Korv
