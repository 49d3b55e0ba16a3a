// Small helpers shared by the path geometry tests.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "CException.h"
#include "CPathBuilderT.h"

namespace PathTest {

// Runs f and turns a thrown Korv::CException into its HRESULT, or gives S_OK when f returns
// normally. Exceptions of other types pass through to the caller.
template <class F>
HRESULT Catch(F f) {
  try {
    f();
  } catch (const Korv::CException& e) {
    return e.hr;
  }
  return S_OK;
}

struct Seg {
  int type;
  std::vector<double> v;
};

template <class T>
void Fill(Korv::CPathBuilderT<T>& store, const std::vector<Seg>& segments) {
  for (const Seg& s : segments) {
    std::vector<T> values(s.v.begin(), s.v.end());
    // An empty list is passed as nullptr with a count of 0, so a segment without values still
    // reaches AddSegment.
    store.AddSegment(values.empty() ? nullptr : values.data(), values.size(), s.type);
  }
}

template <class T>
std::vector<T> Values(const Korv::CPathBuilderT<T>& s) {
  return std::vector<T>(s.GetValueData(), s.GetValueData() + s.GetValueCount());
}

template <class T>
std::vector<std::uint8_t> Types(const Korv::CPathBuilderT<T>& s) {
  return std::vector<std::uint8_t>(s.GetTypeData(), s.GetTypeData() + s.GetTypeCount());
}

// A deterministic generator (64-bit LCG) for reproducible random cases.
class Random {
 public:
  explicit Random(std::uint64_t seed) : m_state(seed) {}
  double Uniform(double lo, double hi) {
    m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
    // The shift keeps the top 53 bits, as many as a double holds exactly; dividing by 2^53 puts
    // unit in [0, 1).
    const double unit = static_cast<double>(m_state >> 11) * (1.0 / 9007199254740992.0);
    return lo + (hi - lo) * unit;
  }
  // Consumes one step of the generator, so adding a call shifts all later values.
  bool Coin() { return Uniform(0, 1) < 0.5; }

 private:
  std::uint64_t m_state;
};

}  // namespace PathTest
