// Test doubles and fixtures of the image paint blender's tests: a scanline
// rasterizer that hands out a fixed rectangle of coverage and counts its
// calls and references, and test images seen as AGG rows.
#pragma once

#include <agg_rendering_buffer.h>
#include <agg_scanline_u.h>

#include <cstdint>
#include <string>
#include <vector>

#include "IScanlineRasterizer.h"
#include "TestImage.h"

namespace KorvTest {

// Covers columns X0 .. X1 - 1 of rows Y0 .. Y1 - 1 with Cover, the first
// column with EdgeCover when that is set (a span of its own), and nothing when
// Covered is false.
class CCountingRasterizer final : public Korv::IScanlineRasterizer {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT Reset() override { return S_OK; }
  HRESULT AddPath(Korv::CRasterCurveSource*) override { return S_OK; }
  HRESULT SetFillingRule(std::uint32_t) override { return S_OK; }
  HRESULT SetClipBox(const Korv::SRect*) override { return S_OK; }
  bool RewindScanlines() override {
    ++rewinds;
    m_row = Y0;
    return Covered;
  }
  std::int32_t MinX() override { return X0; }
  std::int32_t MaxX() override { return X1 - 1; }
  bool SweepScanline(agg::scanline32_u8* scanline) override {
    ++sweeps;
    if (m_row >= Y1) return false;
    scanline->reset_spans();
    std::int32_t x = X0;
    if (EdgeCover != 0) scanline->add_cell(x++, EdgeCover);
    if (x < X1) scanline->add_span(x, static_cast<unsigned>(X1 - x), Cover);
    scanline->finalize(m_row++);
    return true;
  }
  std::int32_t IsAliased() override { return 0; }

  ULONG refs = 1;
  int rewinds = 0;
  int sweeps = 0;
  bool Covered = true;
  std::int32_t X0 = 0, X1 = 0, Y0 = 0, Y1 = 0;
  std::uint8_t Cover = 255;
  std::uint8_t EdgeCover = 0;

 private:
  std::int32_t m_row = 0;
};

// A test image with AGG rows over it; the rows may be padded (guard bytes
// between them keep their fill when nothing strays).
struct SImageRows {
  CTestImage Image;
  agg::rendering_buffer Rows;
  SImageRows(const std::string& format, std::uint32_t width, std::uint32_t height, std::uint64_t padding = 0)
      : Image(Format(format), width, height,
              Format(format).ChannelCount * Format(format).BytesPerChannel * width + padding, 1) {
    Rows.attach(Image.Bytes(), width, height, static_cast<int>(Image.Stride()));
  }
  SImageRows(const SPixelFormat& format, std::uint32_t width, std::uint32_t height, std::uint64_t padding = 0)
      : Image(format, width, height, format.ChannelCount * format.BytesPerChannel * width + padding, 1) {
    Rows.attach(Image.Bytes(), width, height, static_cast<int>(Image.Stride()));
  }
};

}  // namespace KorvTest
