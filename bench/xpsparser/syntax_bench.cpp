// Reading attribute values: numbers through CSubString::ReadNumber against
// std::from_chars over the same text in ASCII, and abbreviated geometry into
// a float point buffer against a plain tokenizer that pushes floats into a
// vector. Fixed seed; both sides of each pair run in the same process.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CAbbGeomParserT.h"
#include "CPointBuffer.h"
#include "CSubString.h"

using namespace Korv;

namespace {

// CRatioReporter fills this while the benchmarks run and main reads it afterwards; the key is the
// bare function name and the value is units per second.
std::map<std::string, double> g_rates;

// A 64-bit linear congruential generator that relies on unsigned wraparound. Next returns the
// upper 31 bits, because the low bits of a power-of-two modulus repeat with short periods.
class CRandom {
 public:
  explicit CRandom(std::uint64_t seed) : m_state(seed) {}
  std::uint32_t Next() {
    m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(m_state >> 33);
  }
  // Maps a draw to 0 through n - 1 by remainder, so n must be positive; zero would divide by zero.
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint32_t>(n)); }

 private:
  std::uint64_t m_state;
};

// Widens char by char, with no decoding. That is correct for ASCII only, which is all the two
// generators emit.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// --- (a) numbers ---------------------------------------------------------------

constexpr int kNumberCount = 1000000;

// 1 to 6 integer digits, 0 to 4 fraction digits, a tenth negative, separated
// by a space or a comma.
const std::string& NumberText() {
  // Built once, on the first call, and then shared, so both number benchmarks read the same
  // characters. Each asks for it before its timing loop.
  static const std::string text = [] {
    CRandom random(11);
    std::string out;
    for (int i = 0; i < kNumberCount; ++i) {
      // The separator goes in front of every number but the first, so the text starts and ends
      // with a number.
      if (i > 0) out += random.Below(2) ? " " : ",";
      if (random.Below(10) == 0) out.push_back('-');
      // The first digit is 1 to 9, so no number has a leading zero, and up to five more digits
      // follow. Draws of 4 here, a count of 2, then 0 and 7 give "507".
      out.push_back(static_cast<char>('1' + random.Below(9)));
      const int integerDigits = random.Below(6);
      for (int d = 0; d < integerDigits; ++d) out.push_back(static_cast<char>('0' + random.Below(10)));
      const int fractionDigits = random.Below(5);
      // A count of zero drops the point too: "507" can occur, "507." cannot.
      if (fractionDigits > 0) {
        out.push_back('.');
        for (int d = 0; d < fractionDigits; ++d) out.push_back(static_cast<char>('0' + random.Below(10)));
      }
    }
    return out;
  }();
  return text;
}

// The cast matters where char is signed: a byte of 0x80 or more would be negative there and pass
// as a separator.
bool IsSeparator(char c) { return static_cast<unsigned char>(c) <= 0x20 || c == ','; }

void Numbers_ReadNumber(benchmark::State& state) {
  const std::u16string text = Wide(NumberText());
  std::size_t count = 0;
  for (auto _ : state) {
    // Reading consumes the view, so each iteration starts a new one over the same text. At most 13
    // characters per number keep the length near 13 million, well inside 32 bits.
    CSubString view(text.data(), static_cast<std::int32_t>(text.size()));
    double sum = 0;
    count = 0;
    // Separators are skipped before each emptiness test, so trailing ones could not be counted as
    // one more number.
    view.SkipSeparators();
    while (!view.IsEmpty()) {
      sum += view.ReadNumber();
      view.SkipSeparators();
      ++count;
    }
    benchmark::DoNotOptimize(sum);
  }
  // Checks the last iteration's count. A reader that split or joined numbers would do a different
  // amount of work, and the ratio would mean nothing.
  if (count != kNumberCount) state.SkipWithError("wrong count");
  // The counter takes the amount of one iteration and the library scales it: 1,000,000 numbers
  // over 10 iterations in 0.5 s show as 20 million per second.
  state.counters["numbers/s"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
}

void Numbers_FromChars(benchmark::State& state) {
  const std::string& text = NumberText();
  std::size_t count = 0;
  for (auto _ : state) {
    const char* p = text.data();
    const char* end = p + text.size();
    double sum = 0;
    count = 0;
    while (p < end && IsSeparator(*p)) ++p;
    while (p < end) {
      double value = 0;
      // The loop depends on the text holding nothing but numbers and separators: from_chars hands
      // back its start pointer when nothing matches, and p would then stay where it is.
      p = std::from_chars(p, end, value).ptr;
      sum += value;
      while (p < end && IsSeparator(*p)) ++p;
      ++count;
    }
    benchmark::DoNotOptimize(sum);
  }
  if (count != kNumberCount) state.SkipWithError("wrong count");
  state.counters["numbers/s"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
}

// --- (b) abbreviated geometry ------------------------------------------------------

constexpr std::size_t kGeometryBytes = 10u << 20;

// Writes a value from -1000.99 to 999.99 with two decimals. A whole part of -3 and 5 hundredths
// give "-3.05", and the longest result, "-1000.99", fits the buffer easily.
void AppendCoordinate(CRandom& random, std::string& out) {
  char buffer[32];
  const int whole = random.Below(2000) - 1000;
  const int hundredths = random.Below(100);
  std::snprintf(buffer, sizeof(buffer), "%d.%02d", whole, hundredths);
  out += buffer;
}

// Figures of M, L, C, Q and A commands, absolute and relative, with implicit
// repeats and mixed separators, until the text holds 10 MB.
const std::string& GeometryText() {
  static const std::string text = [] {
    CRandom random(5);
    std::string out;
    out.reserve(kGeometryBytes + 256);
    const char* separators[] = {",", " ", " , "};
    // The size is tested between figures only, so the text ends with a complete figure, somewhat
    // past 10 MB.
    while (out.size() < kGeometryBytes) {
      out += random.Below(2) ? "M" : "m ";
      AppendCoordinate(random, out);
      out += ",";
      AppendCoordinate(random, out);
      const int commands = 3 + random.Below(6);
      for (int c = 0; c < commands; ++c) {
        static const char kLetters[] = "LCQA";
        const int kind = random.Below(4);
        const bool relative = random.Below(2) == 0;
        out += " ";
        // Adding 32 turns an ASCII capital into its small letter: 'L' is 76 and 'l' is 108.
        out.push_back(relative ? static_cast<char>(kLetters[kind] + 32) : kLetters[kind]);
        out += " ";
        // The letter is written once and then one to three groups of values follow, so groups
        // after the first exercise the implicit repeat.
        const int groups = 1 + random.Below(3);
        for (int g = 0; g < groups; ++g) {
          if (g > 0) out += " ";
          // Values per group: 2 for L, 6 for C, 4 for Q and 7 for A. An arc's seven are two radii,
          // a rotation, two flags and the end point, which is why the branches below go by v.
          const int values = kind == 0 ? 2 : kind == 1 ? 6 : kind == 2 ? 4 : 7;
          for (int v = 0; v < values; ++v) {
            if (v > 0) out += separators[random.Below(3)];
            if (kind == 3 && v == 2) {
              out += std::to_string(random.Below(720) - 360);
            } else if (kind == 3 && (v == 3 || v == 4)) {
              out += random.Below(2) ? "1" : "0";
            } else if (kind == 3 && v < 2) {
              // Radii run from 1 to 500, so an arc never gets a zero or negative one.
              out += std::to_string(1 + random.Below(500));
            } else {
              AppendCoordinate(random, out);
            }
          }
        }
      }
      out += random.Below(2) ? " Z " : " ";
    }
    return out;
  }();
  return text;
}

void Geometry_Parse(benchmark::State& state) {
  const std::u16string text = Wide(GeometryText());
  std::size_t segments = 0;
  for (auto _ : state) {
    // A new buffer per iteration puts its creation, growth and release inside the measured time,
    // like the vector in Geometry_Tokenizer.
    IPointBuffer* buffer = nullptr;
    if (CreatePointBuffer(PointPrecisionFloat, &buffer) != S_OK) {
      state.SkipWithError("no buffer");
      break;
    }
    ParseAbbreviatedGeometry(CSubString(text.data(), static_cast<std::int32_t>(text.size())), buffer);
    segments = buffer->GetTypeCount();
    // A buffer that changed precision during the parse would no longer be comparable with the
    // tokenizer's floats, so the run is marked as an error.
    if (buffer->GetPrecision() != PointPrecisionFloat) state.SkipWithError("buffer left float precision");
    buffer->Release();
  }
  benchmark::DoNotOptimize(segments);
  // Wide yields one UTF-16 unit per source byte, so size() is the same number here as in
  // Geometry_Tokenizer and the two rates can be divided.
  state.counters["bytes/s"] =
      benchmark::Counter(static_cast<double>(text.size()), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["segments"] = static_cast<double>(segments);
}

// The reference: command letters become markers, numbers floats, in one
// vector; nothing else is checked.
void Geometry_Tokenizer(benchmark::State& state) {
  const std::string& text = GeometryText();
  std::size_t tokens = 0;
  for (auto _ : state) {
    std::vector<float> values;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
      const char c = *p;
      if (IsSeparator(c)) {
        ++p;
      } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
        // Letters are stored as negative character codes, 'M' as -77. A coordinate can have the
        // same value; nothing reads the vector back, so the two need not be told apart.
        values.push_back(static_cast<float>(-static_cast<int>(c)));
        ++p;
      } else {
        float value = 0;
        const char* next = std::from_chars(p, end, value).ptr;
        // Steps over one character when no number starts here, so the loop always moves forward.
        p = next == p ? p + 1 : next;
        values.push_back(value);
      }
    }
    tokens = values.size();
    benchmark::DoNotOptimize(values.data());
  }
  benchmark::DoNotOptimize(tokens);
  state.counters["bytes/s"] =
      benchmark::Counter(static_cast<double>(text.size()), benchmark::Counter::kIsIterationInvariantRate);
}

// Keeps the rate of each row (the median when rows are repeated).
class CRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      for (const char* counter : {"numbers/s", "bytes/s"}) {
        auto it = r.counters.find(counter);
        if (it == r.counters.end()) continue;
        const std::string& name = r.run_name.function_name;
        if (r.run_type == Run::RT_Iteration) {
          // A plain run overwrites the previous one until a median has been stored for that name;
          // from then on only another median replaces it.
          if (m_medians.count(name) == 0) g_rates[name] = it->second.value;
        } else if (r.aggregate_name == "median") {
          m_medians.insert(name);
          g_rates[name] = it->second.value;
        }
      }
    }
    // The base class still prints the usual table.
    ConsoleReporter::ReportRuns(runs);
  }

 private:
  std::set<std::string> m_medians;
};

}  // namespace

BENCHMARK(Numbers_ReadNumber)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Numbers_FromChars)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Geometry_Parse)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Geometry_Tokenizer)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  CRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // A benchmark that did not run, for example because of a filter, yields 0. The checks below then
  // avoid dividing by it, and the ratio prints as 0.00.
  auto rate = [](const char* name) {
    auto it = g_rates.find(name);
    return it == g_rates.end() ? 0.0 : it->second;
  };
  const double numbers = rate("Numbers_FromChars") > 0 ? rate("Numbers_ReadNumber") / rate("Numbers_FromChars") : 0;
  const double geometry = rate("Geometry_Tokenizer") > 0 ? rate("Geometry_Parse") / rate("Geometry_Tokenizer") : 0;
  std::printf("\n(a) numbers per second, ReadNumber / from_chars:          %.2f (target 0.80)\n", numbers);
  std::printf("(b) bytes per second, geometry into a float buffer / tokenizer: %.2f (target 0.50)\n", geometry);
  return 0;
}
