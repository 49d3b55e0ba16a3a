// Shared pieces of the raster context tests: targets over guarded memory made
// by the factory, paints, paths, and doubles that record or count.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "CScanlineRasterizer.h"
#include "ERasterPixelFormat.h"
#include "IAGGPath.h"
#include "IRasterizer.h"
#include "TestImage.h"

namespace KorvTest {

using namespace Korv;

struct SFormatCase {
  ERasterPixelFormat format;
  const char* name;  // descriptor name for TestImage's Format
  unsigned bytesPerPixel;
};

inline constexpr SFormatCase kFormatCases[] = {
    {ERasterPixelFormat::Alpha8, "Alpha8", 1},       {ERasterPixelFormat::Gray8, "Gray8", 1},
    {ERasterPixelFormat::Gray16, "Gray16", 2},       {ERasterPixelFormat::GrayAlpha8, "Graya8", 2},
    {ERasterPixelFormat::GrayAlpha16, "Graya16", 4}, {ERasterPixelFormat::Rgb24, "Rgb8", 3},
    {ERasterPixelFormat::Bgr24, "Bgr8", 3},          {ERasterPixelFormat::Rgb48, "Rgb16", 6},
    {ERasterPixelFormat::Bgr48, "Bgr16", 6},         {ERasterPixelFormat::Rgba32, "Rgba8", 4},
    {ERasterPixelFormat::Bgra32, "Bgra8", 4},        {ERasterPixelFormat::Rgba64, "Rgba16", 8},
    {ERasterPixelFormat::Bgra64, "Bgra16", 8},
};

// A raster image over exactly width x height pixels with 16 guard bytes each side.
struct STarget {
  STarget(IRasterizer* rasterizer, const std::string& name, unsigned w, unsigned h, unsigned bpp,
          std::uint8_t fill = 0, bool bottomUp = false)
      : format(Format(name)), width(w), height(h), stride(w * bpp), memory(w * h * bpp + 32, 0xA5) {
    std::memset(Pixels(), fill, Size());
    EXPECT_EQ(rasterizer->CreateRasterImage(&format, &image), S_OK);
    const SBitmapSize size{w, h};
    const std::int32_t step = bottomUp ? -static_cast<std::int32_t>(stride) : static_cast<std::int32_t>(stride);
    EXPECT_EQ(image->SetBuffer(Pixels(), Size(), &size, static_cast<std::uint64_t>(static_cast<std::int64_t>(step)), &format), S_OK);
  }
  ~STarget() {
    if (image != nullptr) image->Release();
    EXPECT_TRUE(GuardsIntact());
  }
  std::uint8_t* Pixels() { return memory.data() + 16; }
  std::size_t Size() const { return memory.size() - 32; }
  std::vector<std::uint8_t> Bytes() { return std::vector<std::uint8_t>(Pixels(), Pixels() + Size()); }
  std::uint8_t* At(unsigned x, unsigned y, unsigned bpp) { return Pixels() + y * stride + x * bpp; }
  bool GuardsIntact() const {
    for (std::size_t i = 0; i < 16; ++i) {
      if (memory[i] != 0xA5 || memory[memory.size() - 1 - i] != 0xA5) return false;
    }
    return true;
  }
  SPixelFormat format;
  unsigned width;
  unsigned height;
  unsigned stride;
  std::vector<std::uint8_t> memory;
  IRasterImage* image = nullptr;
};

template <class T>
struct SRef {
  T* p = nullptr;
  SRef() = default;
  SRef(const SRef&) = delete;
  SRef& operator=(const SRef&) = delete;
  ~SRef() {
    if (p != nullptr) p->Release();
  }
  T** operator&() { return &p; }
  T* operator->() const { return p; }
  T* get() const { return p; }
};

inline ULONG RefCount(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

// A raster path made of closed polygons.
inline void AddPolygon(IRasterPath* path, std::vector<double> xy) {
  // Segment kinds of the raster path: 0 move, 1 line, close flag in AppendSegments.
  void* inner = nullptr;
  ASSERT_EQ(path->QueryInterface(IID_IAGGPath, &inner), S_OK);
  agg::path_storage* storage = nullptr;
  ASSERT_EQ(static_cast<IAGGPath*>(inner)->GetPathStorage(&storage), S_OK);
  storage->move_to(xy[0], xy[1]);
  for (std::size_t i = 2; i + 1 < xy.size(); i += 2) storage->line_to(xy[i], xy[i + 1]);
  storage->close_polygon();
  static_cast<IAGGPath*>(inner)->Release();
}

inline std::vector<double> SquareXY(double a, double b) { return {a, a, b, a, b, b, a, b}; }

// A scanline rasterizer that records what the context hands it and sweeps with
// a real anti-aliased rasterizer of the kind given.
class CRecordingRasterizer final : public IScanlineRasterizer {
 public:
  explicit CRecordingRasterizer(IScanlineRasterizer* inner) : m_inner(inner) {}
  ~CRecordingRasterizer() override { m_inner->Release(); }
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override {
    const ULONG n = --refs;
    if (n == 0) delete this;
    return n;
  }
  HRESULT Reset() override {
    ++resets;
    vertices.clear();
    return m_inner->Reset();
  }
  HRESULT AddPath(CRasterCurveSource* source) override {
    source->rewind(0);
    double x = 0, y = 0;
    unsigned cmd;
    while ((cmd = source->vertex(&x, &y)) != agg::path_cmd_stop) {
      if (agg::is_vertex(cmd)) vertices.push_back({x, y});
    }
    return m_inner->AddPath(source);
  }
  HRESULT SetFillingRule(std::uint32_t rule) override {
    lastRule = rule;
    return m_inner->SetFillingRule(rule);
  }
  HRESULT SetClipBox(const SRect* box) override {
    boxes.push_back(*box);
    return m_inner->SetClipBox(box);
  }
  bool RewindScanlines() override { return m_inner->RewindScanlines(); }
  std::int32_t MinX() override { return m_inner->MinX(); }
  std::int32_t MaxX() override { return m_inner->MaxX(); }
  bool SweepScanline(agg::scanline32_u8* s) override { return m_inner->SweepScanline(s); }
  std::int32_t IsAliased() override { return m_inner->IsAliased(); }

  ULONG refs = 1;
  int resets = 0;
  std::uint32_t lastRule = 99;
  std::vector<std::pair<double, double>> vertices;
  std::vector<SRect> boxes;

 private:
  IScanlineRasterizer* m_inner;
};

// A paint that reports a kind of the test's choosing and counts the
// interfaces it is asked for.
class CKindPaint final : public IRasterPaint {
 public:
  explicit CKindPaint(std::int32_t kind) : m_kind(kind) {}
  HRESULT QueryInterface(REFIID, void** out) override {
    ++queries;
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT GetKind(ERasterPaintKind* kind) override {
    *kind = static_cast<ERasterPaintKind>(m_kind);
    return S_OK;
  }
  ULONG refs = 1;
  int queries = 0;

 private:
  std::int32_t m_kind;
};

// A solid paint made by the factory with the colour given as bytes of a format.
inline IRasterPaintSolid* MakeSolid(IRasterizer* rasterizer, const std::vector<std::uint8_t>& bytes,
                                    const std::string& format) {
  IRasterPaintSolid* paint = nullptr;
  EXPECT_EQ(rasterizer->CreateSolidPaint(&paint), S_OK);
  const SPixelFormat f = Format(format);
  EXPECT_EQ(paint->SetColor(bytes.data(), bytes.size(), &f), S_OK);
  return paint;
}

}  // namespace KorvTest
