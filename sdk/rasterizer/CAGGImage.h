// The inner object of a raster image: owns one AGG row accessor over the
// caller's pixel memory.
#pragma once

#include <memory>

#include "CUnknownImplT.h"
#include "IAGGImage.h"

namespace Korv {

class CAGGImage final : public CUnknownImplT<IAGGImage, IID_IAGGImage> {
 public:
  CAGGImage() = default;

  HRESULT Attach(void* data, std::uint64_t dataSize, std::uint32_t width, std::uint32_t height,
                 std::int32_t stride) override;
  HRESULT GetRenderingBuffer(agg::rendering_buffer** buffer) override;

 private:
  std::unique_ptr<agg::rendering_buffer> m_buffer;
};

}  // namespace Korv
