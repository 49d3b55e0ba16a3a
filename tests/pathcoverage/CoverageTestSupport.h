// Fixtures and checks shared by the path coverage tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "CException.h"
#include "CPathBuilderT.h"
#include "CPathT.h"
#include "CPointBuffer.h"
#include "CSubdivisionT.h"
#include "IPathCAG.h"

namespace CoverageTest {

using Korv::CPathBuilderT;
using Korv::CSubdivisionT;
using Korv::IPointBuffer;

// Paths written as plain segment lists are loaded into builders and point buffers, and results are
// read back as figures, labels and signed areas. Segment types are 0 for a move, 1 for a close and
// 2 for a line; moves and lines carry one x, y pair. CheckInvariants inspects the half-edge
// records directly and must be told whether the sweep has run, as orientation and crossings are
// checked only then. Catch turns a thrown CException into its HRESULT and lets other exceptions
// through.
template <class F>
HRESULT Catch(F f) {
  try {
    f();
  } catch (const Korv::CException& e) {
    return e.hr;
  }
  return S_OK;
}

inline const double kIdentity[6] = {1, 0, 0, 1, 0, 0};

// The values are flat, x then y; a close has none, which the loaders below pass on as a null
// pointer and a zero count.
struct Seg {
  int type;
  std::vector<double> v;
};
using Pt = std::pair<double, double>;
using Figure = std::vector<Pt>;

// A closed polygon: a move, lines, a close.
inline std::vector<Seg> Polygon(const std::vector<Pt>& points) {
  // Three points give a move, two lines and a close; the edge back to the start comes from the
  // close and is not repeated as a line.
  std::vector<Seg> out;
  for (std::size_t i = 0; i < points.size(); ++i)
    out.push_back({i == 0 ? 0 : 2, {points[i].first, points[i].second}});
  out.push_back({1, {}});
  return out;
}
// With x0 < x1 and y0 < y1 this order gives a positive SignedArea; swapping the ends of one axis
// turns the figure round and makes it negative.
inline std::vector<Seg> Rect(double x0, double y0, double x1, double y1) {
  return Polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}
inline std::vector<Seg> Join(std::vector<Seg> a, const std::vector<Seg>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

template <class T>
void Fill(CPathBuilderT<T>& store, const std::vector<Seg>& segments) {
  for (const Seg& s : segments) {
    std::vector<T> values(s.v.begin(), s.v.end());
    store.AddSegment(values.empty() ? nullptr : values.data(), values.size(), s.type);
  }
}

// Owns one reference.
class Buffer {
 public:
  Buffer() = default;
  Buffer(int precision, const std::vector<Seg>& segments) {
    EXPECT_EQ(Korv::CreatePointBuffer(precision, &p), S_OK);
    for (const Seg& s : segments) {
      std::vector<float> f(s.v.begin(), s.v.end());
      // Null is passed explicitly, because data() of an empty vector need not be null. A line's
      // two values are 8 bytes in float and 16 in double.
      const void* values = s.v.empty() ? nullptr
                                       : (precision == 0 ? static_cast<const void*>(f.data()) : s.v.data());
      EXPECT_EQ(p->AddSegment(values, s.v.size() * (precision == 0 ? 4 : 8), s.v.size(), s.type), S_OK);
    }
  }
  // Takes over the caller's reference without an AddRef, so the caller must not release it as
  // well.
  explicit Buffer(IPointBuffer* adopted) : p(adopted) {}
  // The source is emptied so that its destructor releases nothing; a growing vector of buffers
  // relies on this, as copying is deleted.
  Buffer(Buffer&& o) noexcept : p(o.p) { o.p = nullptr; }
  Buffer(const Buffer&) = delete;
  ~Buffer() {
    if (p) p->Release();
  }
  IPointBuffer* operator->() const { return p; }
  IPointBuffer* get() const { return p; }
  IPointBuffer* p = nullptr;
};

// The figures of a point buffer of straight segments (moves, lines, closes).
inline std::vector<Figure> FiguresOf(IPointBuffer* b) {
  void* p = nullptr;
  std::size_t size = 0, count = 0, typeCount = 0;
  const std::uint8_t* types = nullptr;
  EXPECT_EQ(b->GetPoints(&p, &size, &count), S_OK);
  EXPECT_EQ(b->GetTypes(&types, &typeCount), S_OK);
  const bool isFloat = b->GetPrecision() == Korv::PointPrecisionFloat;
  // The points are one flat array of numbers: a move or line advances the position by two, a close
  // by none.
  auto value = [&](std::size_t i) { return isFloat ? static_cast<float*>(p)[i] : static_cast<double*>(p)[i]; };
  std::vector<Figure> out;
  std::size_t at = 0;
  for (std::size_t i = 0; i < typeCount; ++i) {
    if (types[i] == 0) {
      out.emplace_back();
      out.back().push_back({value(at), value(at + 1)});
      at += 2;
    } else if (types[i] == 2) {
      EXPECT_FALSE(out.empty());
      out.back().push_back({value(at), value(at + 1)});
      at += 2;
    } else {
      EXPECT_EQ(types[i], 1) << "only moves, lines and closes";
    }
  }
  return out;
}

// Sums the cross products of neighbouring corners, the modulo supplying the closing edge. The
// square (0, 0), (2, 0), (2, 2), (0, 2) adds 0 + 4 + 4 + 0 = 8 and gives 4; the reverse order
// gives -4.
inline double SignedArea(const Figure& f) {
  double sum = 0;
  for (std::size_t i = 0; i < f.size(); ++i) {
    const Pt& a = f[i];
    const Pt& b = f[(i + 1) % f.size()];
    sum += a.first * b.second - b.first * a.second;
  }
  return sum / 2;
}
// Signs are kept while adding, so a hole wound against its outline is subtracted.
inline double SignedArea(const std::vector<Figure>& figures) {
  double sum = 0;
  for (const Figure& f : figures) sum += SignedArea(f);
  return sum;
}

struct Region {
  std::vector<std::size_t> labels;
  std::vector<Figure> figures;
  double area = 0;
};

inline std::vector<Region> ReadRegions(Korv::IPathCAG* cag) {
  IEnumUnknown* e = nullptr;
  EXPECT_EQ(cag->GetRegions(&e), S_OK);
  std::vector<Region> out;
  if (e == nullptr) return out;
  IUnknown* item = nullptr;
  ULONG fetched = 0;
  while (e->Next(1, &item, &fetched) == S_OK && fetched == 1) {
    Korv::IPathCAGRegion* region = nullptr;
    EXPECT_EQ(item->QueryInterface(Korv::IID_IPathCAGRegion, reinterpret_cast<void**>(&region)), S_OK);
    // The region holds a reference of its own from QueryInterface, so the enumerator's can go now.
    item->Release();
    Region r;
    const std::size_t* labels = nullptr;
    std::size_t count = 0;
    EXPECT_EQ(region->GetLabels(&labels, &count), S_OK);
    // Copied out, because the region that supplied the pointer is released below.
    r.labels.assign(labels, labels + count);
    IPointBuffer* path = nullptr;
    EXPECT_EQ(region->GetPath(&path), S_OK);
    r.figures = FiguresOf(path);
    r.area = SignedArea(r.figures);
    path->Release();
    region->Release();
    out.push_back(r);
  }
  e->Release();
  return out;
}

// The structure's links: twins, next/prev, origins along cycles, edge links,
// no live record linked to a dead one; after a sweep, live edges oriented and
// no two live edges crossing properly.
inline void CheckInvariants(const CSubdivisionT& s, bool swept) {
  std::set<const Korv::SHalfEdge*> known(s.halfEdges.begin(), s.halfEdges.end());
  for (const Korv::SHalfEdge* h : s.halfEdges) {
    if (h->IsDeleted()) continue;
    // A null link would crash the checks below. ASSERT leaves this function only, so the calling
    // test goes on.
    ASSERT_NE(h->twin, nullptr);
    ASSERT_NE(h->next, nullptr);
    ASSERT_NE(h->prev, nullptr);
    ASSERT_NE(h->origin, nullptr);
    EXPECT_EQ(h->twin->twin, h);
    EXPECT_EQ(h->next->prev, h);
    // Compared by position and not by pointer, so separate vertex records at one point are
    // accepted.
    EXPECT_TRUE(h->next->origin->SamePosition(*h->twin->origin));
    ASSERT_NE(h->edge, nullptr);
    EXPECT_TRUE(h->edge->half[0] == h || h->edge->half[1] == h);
    EXPECT_FALSE(h->twin->IsDeleted());
    EXPECT_FALSE(h->next->IsDeleted());
    EXPECT_FALSE(h->prev->IsDeleted());
    EXPECT_TRUE(known.count(h->next) && known.count(h->twin));
  }
  std::vector<const Korv::SEdge*> live;
  for (const Korv::SEdge* e : s.edges) {
    if (e->IsDead()) continue;
    EXPECT_EQ(e->half[0]->edge, e);
    EXPECT_EQ(e->half[1]->edge, e);
    EXPECT_EQ(e->half[0]->twin, e->half[1]);
    if (swept) {
      EXPECT_FALSE(e->half[1]->origin->Precedes(*e->half[0]->origin));
    }
    live.push_back(e);
  }
  // The pair check is quadratic: 3000 edges already make about 4.5 million pairs, so larger
  // structures skip it.
  if (!swept || live.size() > 3000) return;
  auto orient = [](const Korv::SVertex* a, const Korv::SVertex* b, const Korv::SVertex* c) {
    // The difference of two 32-bit coordinates can need 33 bits and a product of two such
    // differences more than 64, so the sign is taken in 128 bits.
    const __int128 v = static_cast<__int128>(static_cast<std::int64_t>(b->x) - a->x) * (static_cast<std::int64_t>(c->y) - a->y) -
                       static_cast<__int128>(static_cast<std::int64_t>(b->y) - a->y) * (static_cast<std::int64_t>(c->x) - a->x);
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
  };
  for (std::size_t i = 0; i < live.size(); ++i) {
    for (std::size_t j = i + 1; j < live.size(); ++j) {
      const Korv::SVertex* a = live[i]->half[0]->origin;
      const Korv::SVertex* b = live[i]->half[1]->origin;
      const Korv::SVertex* c = live[j]->half[0]->origin;
      const Korv::SVertex* d = live[j]->half[1]->origin;
      const int o1 = orient(a, b, c), o2 = orient(a, b, d), o3 = orient(c, d, a), o4 = orient(c, d, b);
      // Both products are negative only if each edge has its ends strictly on opposite sides of
      // the other, as with (0, 0)-(4, 4) and (0, 4)-(4, 0). A shared end, a touch or a collinear
      // overlap gives 0 and passes.
      EXPECT_FALSE(o1 * o2 < 0 && o3 * o4 < 0) << "edges " << live[i]->index << " and " << live[j]->index << " cross";
    }
  }
}

template <class T>
Korv::CPathT<T> ViewOf(const CPathBuilderT<T>& store) {
  return Korv::CPathT<T>(store);
}

// A lone edge pair from (x0, y0) to (x1, y1) in grid units, its segment
// cached as the sweep caches it.
inline Korv::SEdge* MakeEdge(Korv::CSubdivisionT& s, int x0, int y0, int x1, int y1) {
  Korv::SHalfEdge* a = s.NewHalfEdge();
  Korv::SHalfEdge* b = s.NewHalfEdge();
  a->twin = b;
  b->twin = a;
  a->origin = s.NewVertex(x0, y0);
  b->origin = s.NewVertex(x1, y1);
  // With no neighbours each half follows the other, a closed cycle of two.
  a->next = a->prev = b;
  b->next = b->prev = a;
  Korv::SEdge* e = s.NewEdge(a);
  // The first point is taken as the lower end without a check or swap. These are copies: replacing
  // an origin later leaves them at the old position.
  e->lowerPoint = *a->origin;
  e->upperPoint = *b->origin;
  return e;
}

}  // namespace CoverageTest
