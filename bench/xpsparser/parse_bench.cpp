// The page handler's speed.
//   (a) Dictionary: a deterministic 10 MB resource dictionary of PathGeometry,
//       PathFigure and poly-segment elements parsed by CXPSSaxParser, against
//       ExpatDirect (Expat alone, every attribute value read) on the same
//       bytes; target: at least 35 % of Expat's bytes per second.
//   (b) Canvases: R geometries in FixedPage.Resources, then 10,000 sibling
//       canvases; the time per canvas (page with canvases less the page
//       without) at R = 10,000 within 1.5x of that at R = 100.
//   (c) Page: the 10 MB FixedPage-like part of the SAX benchmarks (canvases,
//       paths, glyph runs) parsed into a page by the page parser over the
//       in-memory provider, which serves a complete font for the runs (one
//       parse before the timing fills the document's caches), against
//       ExpatDirect on the same bytes; target: at least 25 % of Expat's bytes
//       per second. The page's counters 0-3 must add up to Expat's element
//       count, else the run stops.
//   (d) Brushes: 20,000 canvases, each holding a path filled by a static
//       resource, under a FixedPage.Resources of B solid brushes; the time per
//       canvas at B = 2,000 within 1.5x of that at B = 20.
// The ratios are printed after the runs.
//
// Run on a Release build without sanitizers:
//   parse_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "../../tests/fonts/TestFontBuilder.h"
#include "../xpsprocessor/ExpatDirect.h"
#include "BuiltInProfiles.h"
#include "CFakeResourceProvider.h"
#include "CXPSSaxParser.h"
#include "IPageGraphics.h"
#include "IXPSParser.h"
#include "atl/CComBSTR.h"
#include "atl/CComPtr.h"

using namespace Korv;

namespace {

const char* const kHeader =
    "xmlns=\"http://schemas.microsoft.com/xps/2005/06\" "
    "xmlns:x=\"http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key\"";

const std::string& DictionaryText() {
  static const std::string text = [] {
    std::mt19937 rng(19);
    std::string out = std::string("<ResourceDictionary ") + kHeader + ">\n";
    int key = 0;
    while (out.size() < KorvBench::kPartSize) {
      out += "<PathGeometry x:Key=\"g" + std::to_string(key++) + "\"><PathFigure StartPoint=\"" +
             KorvBench::Number(rng, 800) + "," + KorvBench::Number(rng, 1000) + "\" IsClosed=\"true\">";
      static const char* const kElements[] = {"PolyLineSegment", "PolyBezierSegment", "PolyQuadraticBezierSegment"};
      static const int kPoints[] = {1, 3, 2};
      for (int segment = 0; segment < 4; ++segment) {
        const int kind = static_cast<int>(rng() % 3);
        std::string points;
        const int count = kPoints[kind] * (1 + static_cast<int>(rng() % 4));
        for (int i = 0; i < count; ++i) {
          if (i != 0) points += ' ';
          points += KorvBench::Number(rng, 800) + "," + KorvBench::Number(rng, 1000);
        }
        out += std::string("<") + kElements[kind] + " Points=\"" + points + "\"/>";
      }
      out += "</PathFigure></PathGeometry>\n";
    }
    out += "</ResourceDictionary>\n";
    return out;
  }();
  return text;
}

std::string CanvasPage(int resources, int canvases) {
  std::string out = std::string("<FixedPage ") + kHeader + " Width=\"816\" Height=\"1056\"><FixedPage.Resources>"
                    "<ResourceDictionary>";
  for (int i = 0; i < resources; ++i) {
    out += "<PathGeometry x:Key=\"r" + std::to_string(i) + "\" Figures=\"M 0,0 L 10,10 20,0 Z\"/>";
  }
  out += "</ResourceDictionary></FixedPage.Resources>";
  for (int i = 0; i < canvases; ++i) out += "<Canvas/>";
  out += "</FixedPage>";
  return out;
}

// One document: the parser's bag and caches and a provider.
struct SDocument {
  CComPtr<IXPSParser> parser;
  CComPtr<IPropertyMap> bag;
  CComPtr<CFakeResourceProvider> provider;
  SDocument() {
    CreateXPSParser(&parser, &bag);
    provider.Attach(new CFakeResourceProvider);
  }
  // The handler rewinds the stream, so one stream serves every run.
  static CComPtr<IStream> StreamOf(const std::string& text) {
    CComPtr<IStream> stream;
    CreateMemoryStream(text.data(), text.size(), &stream);
    return stream;
  }
  HRESULT Parse(IStream* stream) {
    if (stream == nullptr) return E_OUTOFMEMORY;
    CXPSSaxParser* handler = nullptr;
    try {
      handler = new CXPSSaxParser(provider, bag, CComBSTR(u"/Documents/1/Pages/"), 0);
    } catch (...) {
      return E_FAIL;
    }
    CComPtr<IXPSSaxParser> holder;
    holder.Attach(handler);
    return handler->Parse(stream);
  }
};

using TextSource = const std::string& (*)();

void ExpatDirect(benchmark::State& state, TextSource source) {
  const std::string& text = source();
  KorvBench::SCounts counts;
  for (auto _ : state) {
    counts = KorvBench::ParseWithExpat(text);
    benchmark::DoNotOptimize(counts);
  }
  if (counts.elements == 0) state.SkipWithError("Expat refused the markup");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Set when a page's element counters disagree with Expat's count.
bool g_countsDiffer = false;

void ParsePage(benchmark::State& state, TextSource source) {
  const std::string& text = source();
  SDocument document;
  document.provider->AddPart(u"/Resources/Fonts/1.odttf", KorvTest::BuildFont(KorvTest::CompleteTables()),
                             ResourceKind_Font);
  const CComPtr<IStream> stream = SDocument::StreamOf(text);
  const CComBSTR base(u"/Documents/1/Pages/");
  // One parse before the timing: the runs measure a page of a document whose
  // caches already hold its font and colours, as every page after the first.
  HRESULT hr = S_OK;
  {
    CComPtr<IPageGraphics> page;
    hr = document.parser->ParsePage(document.provider, base, stream, &page);
  }
  SParseStatistics statistics;
  for (auto _ : state) {
    if (FAILED(hr)) break;
    CComPtr<IPageGraphics> page;
    hr = document.parser->ParsePage(document.provider, base, stream, &page);
    if (FAILED(hr) || !page) break;
    state.PauseTiming();
    page->GetStatistics(&statistics);
    page.Release();
    state.ResumeTiming();
  }
  if (FAILED(hr)) {
    state.SkipWithError("the page parser refused the page");
    return;
  }
  const unsigned long long elements = KorvBench::ParseWithExpat(text).elements;
  const unsigned long long counted = static_cast<unsigned long long>(statistics[CounterFixedPage]) +
                                     statistics[CounterCanvas] + statistics[CounterPath] + statistics[CounterGlyphs];
  if (counted != elements) {
    std::fprintf(stderr, "page counters 0-3 add up to %llu, Expat counts %llu elements\n", counted, elements);
    g_countsDiffer = true;
    state.SkipWithError("the page's element counters differ from Expat's count");
    return;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void PageHandler(benchmark::State& state) {
  const std::string& text = DictionaryText();
  SDocument document;
  const CComPtr<IStream> stream = SDocument::StreamOf(text);
  HRESULT hr = S_OK;
  for (auto _ : state) {
    hr = document.Parse(stream);
    if (FAILED(hr)) break;
  }
  if (FAILED(hr)) state.SkipWithError("the page handler refused the dictionary");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Parses text as a page of one document for as long as the row runs.
void ParseRepeatedly(benchmark::State& state, const std::string& text) {
  SDocument document;
  const CComPtr<IStream> stream = SDocument::StreamOf(text);
  HRESULT hr = S_OK;
  for (auto _ : state) {
    hr = document.Parse(stream);
    if (FAILED(hr)) break;
  }
  if (FAILED(hr)) state.SkipWithError("the page was refused");
}

void Canvases(benchmark::State& state) {
  ParseRepeatedly(state, CanvasPage(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
}

std::string BrushPage(int brushes, int canvases) {
  std::string out = std::string("<FixedPage ") + kHeader + " Width=\"816\" Height=\"1056\"><FixedPage.Resources>"
                    "<ResourceDictionary>";
  char color[16];
  for (int i = 0; i < brushes; ++i) {
    std::snprintf(color, sizeof color, "#FF%06X", static_cast<unsigned>(i * 2654435761u) & 0xFFFFFFu);
    out += "<SolidColorBrush x:Key=\"b" + std::to_string(i) + "\" Color=\"" + color + "\"/>";
  }
  out += "</ResourceDictionary></FixedPage.Resources>";
  for (int i = 0; i < canvases; ++i) {
    out += "<Canvas><Path Data=\"M 0,0 L 10,10\" Fill=\"{StaticResource b" + std::to_string(i % brushes) +
           "}\"/></Canvas>";
  }
  out += "</FixedPage>";
  return out;
}

void Brushes(benchmark::State& state) {
  ParseRepeatedly(state, BrushPage(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
}

BENCHMARK_CAPTURE(ExpatDirect, dictionary, &DictionaryText)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PageHandler)->Name("PageHandler/dictionary")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Canvases)->Args({100, 0})->Args({100, 10000})->Args({10000, 0})->Args({10000, 10000})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ExpatDirect, page, &KorvBench::Part)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ParsePage, page, &KorvBench::Part)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Brushes)->Args({20, 0})->Args({20, 20000})->Args({2000, 0})->Args({2000, 20000})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each run's real time and rate for the ratios.
class CRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "mean") continue;
      times[run.benchmark_name()] = run.GetAdjustedRealTime();
      const auto rate = run.counters.find("bytes_per_second");
      if (rate != run.counters.end()) rates[run.benchmark_name()] = rate->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double Find(std::map<std::string, double>& in, const std::string& prefix) {
    for (const auto& [name, value] : in) {
      if (name.rfind(prefix, 0) == 0) return value;
    }
    return 0;
  }
  std::map<std::string, double> times;
  std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  CRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double expat = reporter.Find(reporter.rates, "ExpatDirect/dictionary");
  const double handler = reporter.Find(reporter.rates, "PageHandler/dictionary");
  if (expat > 0) std::printf("(a) page handler / Expat, bytes per second: %.3f (target >= 0.35)\n", handler / expat);
  const double small = (reporter.Find(reporter.times, "Canvases/100/10000") -
                        reporter.Find(reporter.times, "Canvases/100/0")) / 10000.0;
  const double large = (reporter.Find(reporter.times, "Canvases/10000/10000") -
                        reporter.Find(reporter.times, "Canvases/10000/0")) / 10000.0;
  if (small > 0) {
    std::printf("(b) time per canvas (ms): R=100 %.6f, R=10000 %.6f, ratio %.3f (target <= 1.5)\n", small, large,
                large / small);
  }
  const double expatPage = reporter.Find(reporter.rates, "ExpatDirect/page");
  const double parsePage = reporter.Find(reporter.rates, "ParsePage/page");
  if (expatPage > 0) {
    std::printf("(c) page parser / Expat, bytes per second: %.3f (target >= 0.25)\n", parsePage / expatPage);
  }
  const double few = (reporter.Find(reporter.times, "Brushes/20/20000") -
                      reporter.Find(reporter.times, "Brushes/20/0")) / 20000.0;
  const double many = (reporter.Find(reporter.times, "Brushes/2000/20000") -
                       reporter.Find(reporter.times, "Brushes/2000/0")) / 20000.0;
  if (few > 0) {
    std::printf("(d) time per canvas (ms): B=20 %.6f, B=2000 %.6f, ratio %.3f (target <= 1.5)\n", few, many,
                many / few);
  }
  benchmark::Shutdown();
  if (g_countsDiffer) {
    std::printf("the page's element counters differ from Expat's count: the page rows are void\n");
    return 1;
  }
  return 0;
}
