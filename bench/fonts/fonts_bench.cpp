// Glyph outlines per second: every glyph of DejaVu Sans by index, upright, em
// size 2048, from a memory lock stream made before timing.
//   Cold: the font object is made and every outline fetched (the first fetch
//         installs the font data in the glyph layer).
//   Warm: the same font object asked again, every outline cached.
//   FreeType: the reference, FT_New_Memory_Face, then FT_Load_Glyph
//         (FT_LOAD_NO_SCALE) and FT_Outline_Decompose into a growing array for
//         every glyph.
// The ratios printed at the end are ours over FreeType's glyphs per second.
//
// Character tables: the glyph-to-code table a font object builds on its first
// GetCharForGlyph, timed alone (the font object is made with the timer
// paused), for DejaVu Sans's sorted, disjoint map and for two hostile maps of
// 32766 segments that each hold every code from 0 to 0xFFFE, mapped by their
// deltas or all through one glyph array.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "IFontBuffer.h"
#include "ILockStream.h"
#include "SGlyphIndex.h"
#include "atl/CComPtr.h"
#include "CRatioReporter.h"
#include "TestFontBuilder.h"

namespace {

std::vector<std::uint8_t>& FontBytes() {
  static std::vector<std::uint8_t> bytes = [] {
    std::ifstream in(KORV_DEJAVU_SANS_FILE, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }();
  return bytes;
}

CComPtr<ILockStream> MakeStream(const std::vector<std::uint8_t>& bytes = FontBytes()) {
  CComPtr<ILockStream> stream;
  if (FAILED(Korv::CreateLockStream(bytes.size(), &stream))) return nullptr;
  ULONG written = 0;
  stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  return stream;
}

std::map<std::string, double> g_rates;

void Record(benchmark::State& state, const char* name, std::size_t glyphs) {
  state.counters["glyphs/s"] =
      benchmark::Counter(static_cast<double>(glyphs), benchmark::Counter::kIsIterationInvariantRate);
  (void)name;
}

// Every glyph's outline through the font object; false on a failure.
bool FetchAll(Korv::IFontBuffer* font, std::size_t& glyphs) {
  const USHORT count = font->GetGlyphCount();
  const float origin[2] = {0, 0};
  Korv::SGlyphIndex record;
  record.hasIndex = 1;
  for (USHORT g = 0; g < count; ++g) {
    record.glyphIndex = g;
    Korv::CTransformT<double> transform;
    CComPtr<Korv::IPointBuffer> outline;
    float next[2];
    if (FAILED(font->GetGlyphOutline(false, false, false, false, 2048.0, &record, origin, &transform, &outline,
                                     next))) {
      return false;
    }
    benchmark::DoNotOptimize(outline.p);
  }
  glyphs = count;
  return true;
}

void Cold(benchmark::State& state) {
  if (FontBytes().empty()) return state.SkipWithError("DejaVu Sans not installed");
  CComPtr<ILockStream> stream = MakeStream();
  std::size_t glyphs = 0;
  for (auto _ : state) {
    CComPtr<Korv::IFontBuffer> font;
    if (FAILED(Korv::CreateFontBuffer(stream, u"1x0Korv", 0, &font)) || !FetchAll(font, glyphs)) {
      return state.SkipWithError("fetch failed");
    }
  }
  Record(state, "Cold", glyphs);
}

void Warm(benchmark::State& state) {
  if (FontBytes().empty()) return state.SkipWithError("DejaVu Sans not installed");
  CComPtr<ILockStream> stream = MakeStream();
  CComPtr<Korv::IFontBuffer> font;
  std::size_t glyphs = 0;
  if (FAILED(Korv::CreateFontBuffer(stream, u"1x0Korv", 0, &font)) || !FetchAll(font, glyphs)) {
    return state.SkipWithError("fetch failed");
  }
  for (auto _ : state) {
    if (!FetchAll(font, glyphs)) return state.SkipWithError("fetch failed");
  }
  Record(state, "Warm", glyphs);
}

struct SPoint {
  FT_Pos x, y;
  int kind;
};

int MoveTo(const FT_Vector* to, void* user) {
  static_cast<std::vector<SPoint>*>(user)->push_back({to->x, to->y, 0});
  return 0;
}
int LineTo(const FT_Vector* to, void* user) {
  static_cast<std::vector<SPoint>*>(user)->push_back({to->x, to->y, 1});
  return 0;
}
int ConicTo(const FT_Vector* c, const FT_Vector* to, void* user) {
  auto* out = static_cast<std::vector<SPoint>*>(user);
  out->push_back({c->x, c->y, 2});
  out->push_back({to->x, to->y, 2});
  return 0;
}
int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* out = static_cast<std::vector<SPoint>*>(user);
  out->push_back({c1->x, c1->y, 3});
  out->push_back({c2->x, c2->y, 3});
  out->push_back({to->x, to->y, 3});
  return 0;
}

void FreeTypeReference(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = FontBytes();
  if (bytes.empty()) return state.SkipWithError("DejaVu Sans not installed");
  FT_Library library = nullptr;
  FT_Init_FreeType(&library);
  const FT_Outline_Funcs funcs{MoveTo, LineTo, ConicTo, CubicTo, 0, 0};
  std::size_t glyphs = 0;
  for (auto _ : state) {
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) != 0) {
      return state.SkipWithError("FreeType cannot open the font");
    }
    std::vector<SPoint> points;
    for (FT_Long g = 0; g < face->num_glyphs; ++g) {
      if (FT_Load_Glyph(face, static_cast<FT_UInt>(g), FT_LOAD_NO_SCALE) != 0) continue;
      FT_Outline_Decompose(&face->glyph->outline, &funcs, &points);
    }
    benchmark::DoNotOptimize(points.data());
    glyphs = static_cast<std::size_t>(face->num_glyphs);
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  Record(state, "FreeType", glyphs);
}

// A one-glyph face whose only Unicode map is the hostile one.
const std::vector<std::uint8_t>& OverlappingFont(bool sharedArray) {
  const auto build = [](bool shared) {
    KorvTest::STestGlyph glyph;
    glyph.contours = {{{0, 0, true}, {500, 1000, true}, {1000, 0, true}}};
    std::vector<KorvTest::STestTable> tables = KorvTest::TrueTypeTables({glyph});
    KorvTest::SetTable(tables, "cmap",
                       KorvTest::CmapTable({{3, 1, KorvTest::CmapFormat4Overlapping(32766, shared)}}));
    return KorvTest::BuildFont(tables);
  };
  static const std::vector<std::uint8_t> deltas = build(false);
  static const std::vector<std::uint8_t> shared = build(true);
  return sharedArray ? shared : deltas;
}

void CharTable(benchmark::State& state, const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty()) return state.SkipWithError("font not available");
  CComPtr<ILockStream> stream = MakeStream(bytes);
  for (auto _ : state) {
    state.PauseTiming();
    CComPtr<Korv::IFontBuffer> font;
    if (FAILED(Korv::CreateFontBuffer(stream, u"1x0Korv", 0, &font))) return state.SkipWithError("font refused");
    state.ResumeTiming();
    USHORT character = 0;
    if (FAILED(font->GetCharForGlyph(1, &character))) return state.SkipWithError("no character table");
    benchmark::DoNotOptimize(character);
  }
}

void CharTableDejaVuSans(benchmark::State& state) { CharTable(state, FontBytes()); }
void CharTableOverlappingDeltas(benchmark::State& state) { CharTable(state, OverlappingFont(false)); }
void CharTableOverlappingArray(benchmark::State& state) { CharTable(state, OverlappingFont(true)); }

}  // namespace

BENCHMARK(Cold)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Warm)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(FreeTypeReference)->Name("FreeType")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(CharTableDejaVuSans)->Name("CharTable/DejaVuSans")->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(CharTableOverlappingDeltas)->Name("CharTable/Overlapping/Deltas")->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(CharTableOverlappingArray)->Name("CharTable/Overlapping/Array")->Unit(benchmark::kMicrosecond)->MinTime(1.0);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  CRatioReporter reporter("glyphs/s", g_rates);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double reference = g_rates["FreeType"];
  if (reference > 0) {
    std::printf("\nGlyphs per second, ours / FreeType's:\n");
    std::printf("  cold %8.2f  (target 0.7 or more)\n", g_rates["Cold"] / reference);
    std::printf("  warm %8.2f  (target 10 or more)\n", g_rates["Warm"] / reference);
  }
  benchmark::Shutdown();
  return 0;
}
