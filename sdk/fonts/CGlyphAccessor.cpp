#include "CGlyphAccessor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "CException.h"
#include "CPathBuilderT.h"
#include "CPointBuffer.h"
#include "ESegmentType.h"
#include "IFontBuffer.h"
#include "com/LastError.h"

namespace Korv {

namespace {

constexpr std::size_t kMaxGdiFaceName = LF_FACESIZE - 1;
constexpr float kBoldShare = 0.01f;    // bold moves edges by 1% of the em
constexpr double kBoldGrowth = 1.01;   // the first offset must grow the box by this

template <typename T>
HRESULT AddPoints(IPointBuffer* target, std::int32_t type, std::initializer_list<T> values) {
  return target->AddSegment(values.size() != 0 ? values.begin() : nullptr, values.size() * sizeof(T), values.size(),
                            type);
}

// A FIXED (fract, then value) is the 32-bit word value * 65536 + fract.
static_assert(std::endian::native == std::endian::little, "a FIXED is read as one 32-bit word");
std::int32_t FixedWord(const std::uint8_t* p) {
  std::int32_t word;
  std::memcpy(&word, p, 4);
  return word;
}

// A FIXED as T, the exact quotient rounded once: in float, the word rounds to
// a float and the power of two scales it exactly, which is the double
// quotient rounded to float.
template <typename T>
T FixedAs(const std::uint8_t* p) {
  return static_cast<T>(FixedWord(p)) * static_cast<T>(0x1p-16);
}

// The midpoint of two FIXED values as T, rounded once: their sum is exact in
// 64 bits and halving is a power of two, as for the exact midpoint in double.
template <typename T>
T FixedMidpointAs(const std::uint8_t* a, const std::uint8_t* b) {
  return static_cast<T>(std::int64_t{FixedWord(a)} + FixedWord(b)) * static_cast<T>(0x1p-17);
}

// The layer's segment types are the store's.
static_assert(KorvGlyphs::kGlyphSegmentMove == SegmentMove && KorvGlyphs::kGlyphSegmentClose == SegmentClose &&
                  KorvGlyphs::kGlyphSegmentLine == SegmentLine && KorvGlyphs::kGlyphSegmentQuadratic == SegmentQBez,
              "the layer's segments are stored as they come");
static_assert(PathKindMove == 1u << SegmentMove && PathKindClose == 1u << SegmentClose &&
                  PathKindLine == 1u << SegmentLine && PathKindQBez == 1u << SegmentQBez,
              "a segment's kind is 1 << its type");

template <typename T>
struct SVec {
  T x = 0;
  T y = 0;
};

template <typename T>
SVec<T> operator+(SVec<T> a, SVec<T> b) {
  return {a.x + b.x, a.y + b.y};
}
template <typename T>
SVec<T> operator-(SVec<T> a, SVec<T> b) {
  return {a.x - b.x, a.y - b.y};
}
template <typename T>
SVec<T> operator*(SVec<T> a, T s) {
  return {a.x * s, a.y * s};
}
template <typename T>
T Length(SVec<T> a) {
  return std::sqrt(a.x * a.x + a.y * a.y);
}
template <typename T>
T Dot(SVec<T> a, SVec<T> b) {
  return a.x * b.x + a.y * b.y;
}
template <typename T>
bool IsZero(SVec<T> a) {
  return a.x == 0 && a.y == 0;
}

// Whether two directions are taken as parallel, given their cross product:
// below 1e-5 of the product of their lengths (the directions of the walk are
// d long, so this is 1e-5 at d = 1). A bound that does not scale with d would,
// at a float d of 20 units, let rounding noise through as a turn, and the
// meeting point of two parallel offset lines would land anywhere.
template <typename T>
bool Parallel(T cross, SVec<T> u, SVec<T> v) {
  return std::fabs(cross) <= T(1e-5) * Length(u) * Length(v);
}

// The walk that offsets one outline's edges (see CGlyphAccessor::Embolden).
template <typename T>
class CEmboldenWalk {
 public:
  CEmboldenWalk(IPointBuffer* target, T d, bool side) : m_target(target), m_d(d), m_side(side) {}

  HRESULT Run(IPointBuffer* source) {
    if (m_target == nullptr || source == nullptr) return E_POINTER;
    void* rawPoints = nullptr;
    std::size_t bytes = 0;
    std::size_t count = 0;
    HRESULT hr = source->GetPoints(&rawPoints, &bytes, &count);
    if (FAILED(hr)) return hr;
    const std::uint8_t* types = nullptr;
    std::size_t typeCount = 0;
    hr = source->GetTypes(&types, &typeCount);
    if (FAILED(hr)) return hr;
    if (bytes < typeCount) return STRSAFE_E_INSUFFICIENT_BUFFER;
    if (typeCount == 0) return S_OK;
    if (bytes != count * sizeof(T)) return E_INVALIDARG;  // a source of the other precision
    const T* values = static_cast<const T*>(rawPoints);
    std::size_t at = 0;
    auto take = [&](std::size_t n, SVec<T>* out) {
      if (count - at < 2 * n) return false;
      for (std::size_t i = 0; i < n; ++i) out[i] = {values[at + 2 * i], values[at + 2 * i + 1]};
      at += 2 * n;
      return true;
    };
    for (std::size_t i = 0; i < typeCount; ++i) {
      const std::uint8_t type = types[i];
      if ((type & 0xF0) != 0) continue;
      SVec<T> p[3];
      switch (type) {
        case SegmentMove:
          if (!take(1, p)) return STRSAFE_E_INSUFFICIENT_BUFFER;
          m_current = m_figureStart = p[0];
          m_started = false;
          break;
        case SegmentLine:
          if (!take(1, p)) return STRSAFE_E_INSUFFICIENT_BUFFER;
          hr = OffsetLine(p[0]);
          break;
        case SegmentQBez:
          if (!take(2, p)) return STRSAFE_E_INSUFFICIENT_BUFFER;
          hr = Quadratic(p[0], p[1]);
          break;
        case SegmentCBez:
          if (!take(3, p)) return STRSAFE_E_INSUFFICIENT_BUFFER;
          hr = Cubic(p[0], p[1], p[2]);
          break;
        case SegmentClose:
          hr = Close();
          break;
        case SegmentLineH:
        case SegmentLineV:
        case SegmentSCBez:
        case SegmentElliptArc:
          return E_NOTIMPL;
        default:
          return E_FAIL;
      }
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

 private:
  SVec<T> Offset(SVec<T> o) const { return m_side ? SVec<T>{-o.y, o.x} : SVec<T>{o.y, -o.x}; }
  SVec<T> Scaled(SVec<T> v) const { return v * (m_d / Length(v)); }

  HRESULT Write(std::int32_t type, std::initializer_list<T> values) {
    const HRESULT hr = AddPoints<T>(m_target, type, values);
    if (SUCCEEDED(hr)) m_written += values.size();
    return hr;
  }

  bool ReplaceLastPoint(SVec<T> point) {
    void* raw = nullptr;
    std::size_t bytes = 0, count = 0;
    if (FAILED(m_target->GetPoints(&raw, &bytes, &count)) || count < 2) return false;
    T* values = static_cast<T*>(raw);
    values[count - 2] = point.x;
    values[count - 1] = point.y;
    return true;
  }

  SVec<T> CornerPoint(SVec<T> p, SVec<T> r1, SVec<T> q, SVec<T> r2) const {
    if (r1.y == 0) return {r1.x > 0 ? p.x + m_d : p.x - m_d, p.y};
    if (r1.x == 0) return {p.x, r1.y > 0 ? p.y + m_d : p.y - m_d};
    if (r2.y == 0) return {r2.x > 0 ? q.x - m_d : q.x + m_d, q.y};
    if (r2.x == 0) return {q.x, r2.y > 0 ? q.y - m_d : q.y + m_d};
    const SVec<T> r = r1 - r2;
    return (p + q) * T(0.5) + r * (m_d / Length(r));
  }

  // Joins a new offset segment starting at a with direction n to the previous
  // one; toward is the next point that defines the new segment, used when a
  // sharp turn moves a.
  void Join(SVec<T>& a, SVec<T>& n, SVec<T> toward) {
    const T cross = n.x * m_prevDir.y - m_prevDir.x * n.y;
    // A reversal (a cusp, as at the tips of star-shaped glyphs) is a sharp
    // turn too: without its corner point the tip would not grow.
    const bool parallel = Parallel(cross, n, m_prevDir);
    const bool reversal = parallel && Dot(n, m_prevDir) < 0;
    if (parallel && !reversal) return;
    const T t = reversal ? T(1) : ((m_prevEnd.x - a.x) * n.y - (m_prevEnd.y - a.y) * n.x) / cross;
    if (t <= 0) return;
    if (Dot(n, m_prevDir) >= 0) {
      ReplaceLastPoint(m_prevEnd + m_prevDir * t);
      return;
    }
    a = CornerPoint(m_prevEnd, m_prevDir, a, n);
    const SVec<T> leg = toward - a;
    if (!IsZero(leg)) n = Scaled(leg);
    ReplaceLastPoint(a);
  }

  HRESULT StartOrJoin(SVec<T>& a, SVec<T>& n, SVec<T> toward) {
    if (!m_started) {
      m_firstIndex = m_written;
      const HRESULT hr = Write(SegmentMove, {a.x, a.y});
      if (FAILED(hr)) return hr;
      m_first = a;
      m_firstDir = n;
      m_started = true;
      return S_OK;
    }
    Join(a, n, toward);
    return Write(SegmentLine, {a.x, a.y});
  }

  HRESULT OffsetLine(SVec<T> q) {
    const SVec<T> p = m_current;
    const T length = Length(q - p);
    if (!(length > 0)) return S_OK;
    SVec<T> o = (q - p) * (m_d / length);
    SVec<T> a = p + Offset(o);
    const SVec<T> b = q + Offset(o);
    HRESULT hr = StartOrJoin(a, o, b);
    if (FAILED(hr)) return hr;
    hr = Write(SegmentLine, {b.x, b.y});
    if (FAILED(hr)) return hr;
    m_prevEnd = b;
    m_prevDir = o;
    m_current = q;
    return S_OK;
  }

  // Where the line through a along u meets the line through b along v; the
  // fallback when they are parallel.
  static bool Meet(SVec<T> a, SVec<T> u, SVec<T> b, SVec<T> v, SVec<T>& out) {
    const T cross = v.x * u.y - u.x * v.y;
    if (Parallel(cross, u, v)) return false;
    const T t = ((a.x - b.x) * v.y - (a.y - b.y) * v.x) / cross;
    out = a + u * t;
    return true;
  }

  HRESULT Quadratic(SVec<T> c, SVec<T> e) {
    const SVec<T> p = m_current;
    const SVec<T> g1 = c - p, g2 = e - c;
    if (IsZero(g1) || IsZero(g2)) {
      // A control on one of its ends makes the curve the straight line P to
      // E (fonts hold such curves); dropping it would leave that edge thin.
      return OffsetLine(e);
    }
    SVec<T> e1 = Scaled(g1);
    const SVec<T> e2 = Scaled(g2);
    SVec<T> a = p + Offset(e1);
    const SVec<T> b = e + Offset(e2);
    HRESULT hr = StartOrJoin(a, e1, c + Offset(e1));
    if (FAILED(hr)) return hr;
    SVec<T> k;
    if (!Meet(a, e1, b, e2, k)) k = (a + b) * T(0.5);
    hr = Write(SegmentQBez, {k.x, k.y, b.x, b.y});
    if (FAILED(hr)) return hr;
    m_prevEnd = b;
    m_prevDir = e2;
    m_current = e;
    return S_OK;
  }

  // A cubic is offset on its control polygon: the first and last legs give
  // the end directions, and the new controls are where the offset legs meet.
  HRESULT Cubic(SVec<T> c1, SVec<T> c2, SVec<T> e) {
    const SVec<T> p = m_current;
    const SVec<T> g1 = c1 - p, g2 = c2 - c1, g3 = e - c2;
    if (IsZero(g1) && IsZero(g2) && IsZero(g3)) {
      m_current = e;
      return S_OK;
    }
    SVec<T> e1 = Scaled(!IsZero(g1) ? g1 : (!IsZero(g2) ? g2 : g3));
    const SVec<T> e3 = Scaled(!IsZero(g3) ? g3 : (!IsZero(g2) ? g2 : g1));
    SVec<T> a = p + Offset(e1);
    const SVec<T> b = e + Offset(e3);
    HRESULT hr = StartOrJoin(a, e1, c1 + Offset(e1));
    if (FAILED(hr)) return hr;
    SVec<T> k1 = c1 + Offset(e1);
    SVec<T> k2 = c2 + Offset(e3);
    if (!IsZero(g2)) {
      const SVec<T> e2 = Scaled(g2);
      const SVec<T> leg2 = c1 + Offset(e2);
      SVec<T> meet;
      if (Meet(a, e1, leg2, e2, meet)) k1 = meet;
      if (Meet(leg2, e2, b, e3, meet)) k2 = meet;
    }
    hr = Write(SegmentCBez, {k1.x, k1.y, k2.x, k2.y, b.x, b.y});
    if (FAILED(hr)) return hr;
    m_prevEnd = b;
    m_prevDir = e3;
    m_current = e;
    return S_OK;
  }

  HRESULT Close() {
    if (m_started && (m_current.x != m_figureStart.x || m_current.y != m_figureStart.y)) {
      const HRESULT hr = OffsetLine(m_figureStart);
      if (FAILED(hr)) return hr;
    }
    if (m_started) {
      const SVec<T> f = m_first, m = m_firstDir;
      const T cross = m.x * m_prevDir.y - m_prevDir.x * m.y;
      const bool parallel = Parallel(cross, m, m_prevDir);
      const bool reversal = parallel && Dot(m, m_prevDir) < 0;
      if (!parallel || reversal) {
        const T t = reversal ? T(1) : ((m_prevEnd.x - f.x) * m.y - (m_prevEnd.y - f.y) * m.x) / cross;
        if (t > 0) {
          SVec<T> x = m_prevEnd + m_prevDir * t;
          if (Dot(m, m_prevDir) < 0) {
            x = CornerPoint(m_prevEnd, m_prevDir, f, m);
            void* raw = nullptr;
            std::size_t bytes = 0, count = 0;
            const HRESULT hr = m_target->GetPoints(&raw, &bytes, &count);
            if (FAILED(hr)) return hr;
            const std::size_t index = m_base + m_firstIndex;
            if (count > 0 && index < count - 1) {
              static_cast<T*>(raw)[index] = x.x;
              static_cast<T*>(raw)[index + 1] = x.y;
            }
          }
          ReplaceLastPoint(x);
        }
      }
    }
    if (!m_started) {
      // A figure of one point (fonts hold such anchors) stays a point, so the
      // bold outline keeps the plain one's extent.
      const HRESULT hr = Write(SegmentMove, {m_figureStart.x, m_figureStart.y});
      if (FAILED(hr)) return hr;
    }
    return Write(SegmentClose, {});
  }

 public:
  void SetBase(std::size_t base) { m_base = base; }

 private:
  IPointBuffer* m_target;
  T m_d;
  bool m_side;
  SVec<T> m_current, m_figureStart, m_first, m_firstDir, m_prevEnd, m_prevDir;
  bool m_started = false;
  std::size_t m_firstIndex = 0;
  std::size_t m_written = 0;
  std::size_t m_base = 0;
};

// The record's values from the metrics, written field by field into the
// record itself: a copy through a fresh temporary is read back at once in
// wider words than it was just written in, which stalls the fetch.
void SetFromMetrics(SGlyphRecordValues& v, const GLYPHMETRICS& gm) {
  v.blackBoxX = gm.gmBlackBoxX;
  v.blackBoxY = gm.gmBlackBoxY;
  v.originX = gm.gmptGlyphOrigin.x;
  v.originY = gm.gmptGlyphOrigin.y;
  v.cellIncX = gm.gmCellIncX;
  v.cellIncY = gm.gmCellIncY;
  v.dataOffset = 0;
  v.dataLength = 0;
}

}  // namespace

namespace {

// Segments go to a point buffer through its interface.
template <typename T>
struct SBufferSink {
  IPointBuffer* target;
  HRESULT Add(std::int32_t type, std::initializer_list<T> values) { return AddPoints<T>(target, type, values); }
  // A line to each of count points, the coordinates given by value(i).
  template <class TValue>
  HRESULT AddLines(std::size_t count, TValue value) {
    for (std::size_t i = 0; i < count; ++i) {
      const HRESULT hr = AddPoints<T>(target, SegmentLine, {value(2 * i), value(2 * i + 1)});
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }
  // count segments of the type, N values each; fill(i, values) writes
  // segment i's.
  template <std::size_t N, class TFill>
  HRESULT AddRun(std::int32_t type, std::size_t count, TFill fill) {
    for (std::size_t i = 0; i < count; ++i) {
      T values[N];
      fill(i, values);
      const HRESULT hr = target->AddSegment(values, sizeof(values), N, type);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }
  // The buffer grows as segments come.
  HRESULT Room(std::size_t) const { return S_OK; }
  // The line back to the figure's start, then the close (which drops that
  // line again unless it is the figure's only drawing segment).
  HRESULT Close(T x, T y) {
    const HRESULT hr = AddPoints<T>(target, SegmentLine, {x, y});
    return FAILED(hr) ? hr : AddPoints<T>(target, SegmentClose, {});
  }
};

// Segments written straight into room of the caller's, each with its own
// type and exactly the values that type takes, as a store's CommitWritten
// asks. Room is checked a polygon at a time (see Room).
template <typename T>
struct SRoomSink {
  SRoomSink(T* valueRoom, std::size_t valueCount, std::uint8_t* typeRoom, std::size_t typeCount)
      : values(valueRoom),
        valuesEnd(valueRoom + valueCount),
        types(typeRoom),
        typesEnd(typeRoom + typeCount),
        firstValue(valueRoom),
        firstType(typeRoom) {}

  // Whether the segments of a polygon of cb bytes fit: its header gives 3
  // segments and 4 values for 16 bytes, each record point at most 1 segment
  // and 4 values for 8 bytes, so it gives at most cb / 4 segments and cb / 2
  // values. Within a polygon that fits, segments are written unchecked.
  HRESULT Room(std::size_t cb) const {
    return cb / 4 <= static_cast<std::size_t>(typesEnd - types) &&
                   cb / 2 <= static_cast<std::size_t>(valuesEnd - values)
               ? S_OK
               : E_FAIL;
  }

  // A move.
  HRESULT Add(std::int32_t type, std::initializer_list<T> list) {
    if (type != SegmentMove || list.size() != 2) return E_FAIL;
    figure = types;
    figureValues = values;
    values[0] = list.begin()[0];
    values[1] = list.begin()[1];
    values += 2;
    *types++ = SegmentMove;
    kinds |= PathKindMove;
    return S_OK;
  }
  template <class TValue>
  HRESULT AddLines(std::size_t count, TValue value) {
    for (std::size_t i = 0; i < count; ++i) {
      values[2 * i] = value(2 * i);
      values[2 * i + 1] = value(2 * i + 1);
      types[i] = SegmentLine;
    }
    values += 2 * count;
    types += count;
    kinds |= PathKindLine;
    return S_OK;
  }
  // A run of quadratic (N = 4) or cubic (N = 6) curves.
  template <std::size_t N, class TFill>
  HRESULT AddRun(std::int32_t type, std::size_t count, TFill fill) {
    static_assert(N == 4 || N == 6);
    if (type != (N == 4 ? SegmentQBez : SegmentCBez)) return E_FAIL;
    for (std::size_t i = 0; i < count; ++i) {
      fill(i, values + N * i);
      types[i] = static_cast<std::uint8_t>(type);
    }
    values += N * count;
    types += count;
    kinds |= count != 0 ? 1u << type : 0u;
    return S_OK;
  }
  // Ends the figure started by the last move at (x, y). The line back to
  // its start is written only when the move is the figure's last segment:
  // after any other, a store's close would remove that line again, as it
  // ends where the figure starts (its kind stays in the mask).
  HRESULT Close(T x, T y) {
    if (figure == nullptr) return E_FAIL;
    if (figure + 1 == types) {
      values[0] = x;
      values[1] = y;
      values += 2;
      *types++ = SegmentLine;
    }
    *types++ = SegmentClose;
    kinds |= PathKindLine | PathKindClose;
    return S_OK;
  }

  std::size_t ValueCount() const { return static_cast<std::size_t>(values - firstValue); }
  std::size_t TypeCount() const { return static_cast<std::size_t>(types - firstType); }
  // The index of the last move's first value, or -1 for none.
  std::size_t LastMove() const {
    return figure != nullptr ? static_cast<std::size_t>(figureValues - firstValue) : static_cast<std::size_t>(-1);
  }

  T* values;
  T* valuesEnd;
  std::uint8_t* types;
  std::uint8_t* typesEnd;
  T* firstValue;
  std::uint8_t* firstType;
  std::uint8_t* figure = nullptr;  // the type of the last figure's move
  T* figureValues = nullptr;       // and its values
  unsigned kinds = 0;
};

// The records' segments in order (see ConvertNativeOutline).
template <typename T, class TSink>
HRESULT ConvertRecords(TSink& sink, const std::uint8_t* bytes, DWORD size) {
  std::size_t p = 0;
  HRESULT hr = S_OK;
  while (size - p >= 16) {
    std::uint32_t cb, type;
    std::memcpy(&cb, bytes + p, 4);
    std::memcpy(&type, bytes + p + 4, 4);
    // A polygon must hold its header and lie within the data.
    if (cb < 16 || cb > size - p || type != TT_POLYGON_TYPE) return E_FAIL;
    if (FAILED(hr = sink.Room(cb))) return hr;
    const T sx = FixedAs<T>(bytes + p + 8);
    const T sy = FixedAs<T>(bytes + p + 12);
    if (FAILED(hr = sink.Add(SegmentMove, {sx, sy}))) return hr;
    std::size_t at = 16;  // within the polygon
    while (cb >= at + 12) {
      std::uint16_t wType, cpfx;
      std::memcpy(&wType, bytes + p + at, 2);
      std::memcpy(&cpfx, bytes + p + at + 2, 2);
      if (at + 4 + 8ull * cpfx > cb) return E_FAIL;
      const std::uint8_t* points = bytes + p + at + 4;
      if (wType == TT_PRIM_LINE) {
        // Value k of the run: the x (even k) or y of point k / 2.
        if (FAILED(hr = sink.AddLines(cpfx, [points](std::size_t k) { return FixedAs<T>(points + 4 * k); }))) {
          return hr;
        }
      } else if (wType == TT_PRIM_QSPLINE) {
        // Between two controls the curve ends at their midpoint; the last
        // curve ends at the run's last point.
        const std::size_t curves = cpfx > 0 ? cpfx - std::size_t{1} : 0;
        if (FAILED(hr = sink.template AddRun<4>(SegmentQBez, curves, [&](std::size_t i, T* v) {
              const std::uint8_t* control = points + 8 * i;
              v[0] = FixedAs<T>(control);
              v[1] = FixedAs<T>(control + 4);
              if (i + 2 != cpfx) {
                v[2] = FixedMidpointAs<T>(control, control + 8);
                v[3] = FixedMidpointAs<T>(control + 4, control + 12);
              } else {
                v[2] = FixedAs<T>(control + 8);
                v[3] = FixedAs<T>(control + 12);
              }
            }))) {
          return hr;
        }
      } else if (wType == TT_PRIM_CSPLINE && cpfx % 3 == 0) {
        // Value k of curve i: the x (even k) or y of point 3i + k / 2.
        if (FAILED(hr = sink.template AddRun<6>(SegmentCBez, cpfx / 3u, [&](std::size_t i, T* v) {
              for (std::size_t k = 0; k < 6; ++k) v[k] = FixedAs<T>(points + 24 * i + 4 * k);
            }))) {
          return hr;
        }
      } else {
        return E_FAIL;
      }
      at += 4 + 8 * std::size_t{cpfx};
    }
    if (FAILED(hr = sink.Close(sx, sy))) return hr;
    p += cb;
  }
  return S_OK;
}

// A new point buffer (one reference) holding the records' outline. The
// segments are written first into room the records' size bounds (see
// SRoomSink::Room), kept in values and types between calls, then copied
// into a buffer made in one block at their exact size.
template <typename T>
IPointBuffer* OutlineFromRecords(const std::uint8_t* bytes, DWORD size, std::vector<T>& values,
                                 std::vector<std::uint8_t>& types) {
  const std::size_t valueRoom = size / 2;
  const std::size_t typeRoom = size / 4;
  if (values.size() < valueRoom) values.resize(valueRoom);
  if (types.size() < typeRoom) types.resize(typeRoom);
  SRoomSink<T> sink(values.data(), valueRoom, types.data(), typeRoom);
  KORV_CHECK_HR(ConvertRecords<T>(sink, bytes, size));
  CPathBuilderT<T>* store = nullptr;
  CComPtr<IPointBuffer> outline;
  outline.p = PointBufferInOneBlock(sink.ValueCount(), sink.TypeCount(), &store);
  if (sink.ValueCount() != 0) std::memcpy(store->GetValueData(), values.data(), sink.ValueCount() * sizeof(T));
  if (sink.TypeCount() != 0) std::memcpy(store->GetTypeData(), types.data(), sink.TypeCount());
  store->CommitWritten(sink.ValueCount(), sink.TypeCount(), static_cast<EPathKindMask>(sink.kinds), sink.LastMove());
  return outline.Detach();
}

}  // namespace

template <typename T>
HRESULT CGlyphAccessor::ConvertNativeOutline(IPointBuffer* target, const void* data, DWORD size) {
  if (target == nullptr || data == nullptr) return E_POINTER;
  if (size == 0) return E_FAIL;
  SBufferSink<T> sink{target};
  return ConvertRecords<T>(sink, static_cast<const std::uint8_t*>(data), size);
}

template <typename T>
HRESULT CGlyphAccessor::ConvertGdiplusPath(IPointBuffer* target, const Gdiplus::PointF* points, const BYTE* types,
                                           UINT count, float dx, float ascent) {
  if (target == nullptr || points == nullptr || types == nullptr) return E_FAIL;
  auto at = [&](UINT j) { return SVec<T>{static_cast<T>(points[j].X + dx), static_cast<T>(ascent - points[j].Y)}; };
  HRESULT hr = S_OK;
  SVec<T> previous{};
  UINT inCubic = 0;
  SVec<T> p0{}, p1{}, p2{};
  for (UINT j = 0; j < count; ++j) {
    const SVec<T> p = at(j);
    switch (types[j] & 0x07) {
      case 0:
        hr = AddPoints<T>(target, SegmentMove, {p.x, p.y});
        inCubic = 0;
        break;
      case 1:
        hr = AddPoints<T>(target, SegmentLine, {p.x, p.y});
        inCubic = 0;
        break;
      case 3:
        if (inCubic == 0) {
          p0 = previous;
          p1 = p;
          inCubic = 1;
        } else if (inCubic == 1) {
          p2 = p;
          inCubic = 2;
        } else {
          const SVec<T> a = p1 - p0, b = p - p2;
          const T den = b.x * a.y - b.y * a.x;
          SVec<T> c = (p0 + p2) * T(0.5);
          if (std::fabs(den) > T(1e-5)) {
            const T t = ((p0.x - p2.x) * b.y - (p0.y - p2.y) * b.x) / den;
            c = p0 + a * t;
          }
          hr = AddPoints<T>(target, SegmentQBez, {c.x, c.y, p.x, p.y});
          inCubic = 0;
        }
        break;
      default:
        return E_FAIL;
    }
    if (FAILED(hr)) return hr;
    previous = p;
  }
  return S_OK;
}

template <typename T>
HRESULT CGlyphAccessor::Embolden(IPointBuffer* target, IPointBuffer* source, T d, bool side) {
  if (target == nullptr || source == nullptr) return E_POINTER;
  // The walk writes values of T into the target's own coordinates.
  if (target->GetPrecision() != (sizeof(T) == sizeof(float) ? PointPrecisionFloat : PointPrecisionDouble)) {
    return E_INVALIDARG;
  }
  void* raw = nullptr;
  std::size_t bytes = 0, count = 0;
  if (target->GetTypeCount() != 0) {
    const HRESULT hr = target->GetPoints(&raw, &bytes, &count);
    if (FAILED(hr)) return hr;
  }
  CEmboldenWalk<T> walk(target, d, side);
  walk.SetBase(count);
  return walk.Run(source);
}

template HRESULT CGlyphAccessor::ConvertNativeOutline<float>(IPointBuffer*, const void*, DWORD);
template HRESULT CGlyphAccessor::ConvertNativeOutline<double>(IPointBuffer*, const void*, DWORD);
template HRESULT CGlyphAccessor::ConvertGdiplusPath<float>(IPointBuffer*, const Gdiplus::PointF*, const BYTE*, UINT,
                                                           float, float);
template HRESULT CGlyphAccessor::ConvertGdiplusPath<double>(IPointBuffer*, const Gdiplus::PointF*, const BYTE*, UINT,
                                                            float, float);
template HRESULT CGlyphAccessor::Embolden<float>(IPointBuffer*, IPointBuffer*, float, bool);
template HRESULT CGlyphAccessor::Embolden<double>(IPointBuffer*, IPointBuffer*, double, bool);

CGlyphAccessor::~CGlyphAccessor() {
  ReleaseDC();
  if (m_font != nullptr) DeleteObject(m_font);
  if (m_fontResource != nullptr) RemoveFontMemResourceEx(m_fontResource);
}

void CGlyphAccessor::Bind(ILockStream* fontData, ULONG faceIndex, USHORT em, const std::u16string& gdiFaceName) {
  KORV_CHECK_POINTER(fontData);
  KORV_CHECK(em != 0, E_FAIL);
  if (m_fontData != fontData) m_fontData = fontData;
  m_faceIndex = faceIndex;
  m_em = em;
  m_emUsed = em;
  m_gdiFaceName = &gdiFaceName;
  // Handles and metrics of an earlier binding are forgotten.
  m_font = nullptr;
  m_fontResource = nullptr;
  m_metrics.Free();
}

bool CGlyphAccessor::CreateGdiFont() {
  KORV_CHECK_POINTER(m_fontData.p);
  if (m_font != nullptr) return true;
  void* data = nullptr;
  ULONGLONG size = 0;
  KORV_CHECK_HR(m_fontData->Lock(&data, &size));
  struct SUnlock {
    ILockStream* stream;
    ~SUnlock() { stream->Unlock(); }
  } unlock{m_fontData};
  if (data == nullptr || size == 0 || size > 0xFFFFFFFFull) return false;
  DWORD installed = 0;
  HANDLE resource = AddFontMemResourceEx(data, static_cast<DWORD>(size), nullptr, &installed);
  KORV_CHECK(resource != nullptr, E_FAIL);
  const USHORT emUsed = m_em != 0 ? m_em : m_defaultEm;
  LOGFONTW lf{};
  lf.lfHeight = -static_cast<LONG>(emUsed);
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
  lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  lf.lfQuality = ANTIALIASED_QUALITY;
  // Longer names are cut to the field, as the layer matches on at most that
  // many characters; the face index picks among faces whose cut names agree.
  if (m_gdiFaceName != nullptr) {
    const std::size_t length = std::min(m_gdiFaceName->size(), kMaxGdiFaceName);
    std::copy_n(m_gdiFaceName->data(), length, lf.lfFaceName);
  }
  lf.lfFaceIndex = m_faceIndex;
  HFONT font = CreateFontIndirectW(&lf);
  if (font == nullptr) {
    const HRESULT hr = HResultFromLastError();
    RemoveFontMemResourceEx(resource);
    KORV_THROW(hr);
  }
  m_font = font;
  m_fontResource = resource;
  m_emUsed = emUsed;
  m_em = emUsed;
  return true;
}

void CGlyphAccessor::AcquireDC() {
  if (m_dc != nullptr) return;
  HDC dc = GetDC(nullptr);
  if (dc == nullptr) KORV_THROW(HResultFromLastError());
  m_dc = dc;
  bool created = false;
  try {
    created = CreateGdiFont();
  } catch (...) {
    ReleaseDC();
    throw;
  }
  if (!created) {
    ReleaseDC();
    KORV_THROW(E_FAIL);
  }
  m_previousFont = SelectObject(m_dc, m_font);
  if (m_previousFont == nullptr) {
    const HRESULT hr = HResultFromLastError();
    ReleaseDC();
    KORV_THROW(hr);
  }
}

void CGlyphAccessor::ReleaseDC() {
  if (m_dc == nullptr) return;
  if (m_previousFont != nullptr) SelectObject(m_dc, m_previousFont);
  ::ReleaseDC(nullptr, m_dc);
  m_dc = nullptr;
  m_previousFont = nullptr;
}

void CGlyphAccessor::FetchOutline(USHORT glyph, USHORT character, bool makeBold, const SGlyphRecordValues* fontBox,
                                  IPointBuffer* plain, IPointBuffer* boldFirst, IPointBuffer* boldSecond) {
  KORV_CHECK_POINTER(plain);
  if (makeBold) {
    KORV_CHECK_POINTER(boldFirst);
    KORV_CHECK_POINTER(boldSecond);
  }
  Fetch(glyph, character, nullptr, makeBold, fontBox, plain, boldFirst, boldSecond);
}

void CGlyphAccessor::FetchOutline(USHORT glyph, USHORT character, bool makeBold, const SGlyphRecordValues* fontBox,
                                  IFontBuffer* characterSource) {
  Fetch(glyph, character, characterSource, makeBold, fontBox, nullptr, nullptr, nullptr);
}

void CGlyphAccessor::Fetch(USHORT glyph, USHORT character, IFontBuffer* characterSource, bool makeBold,
                           const SGlyphRecordValues* fontBox, IPointBuffer* plainGiven, IPointBuffer* boldFirstGiven,
                           IPointBuffer* boldSecondGiven) {
  KORV_CHECK(m_precision == 0 || m_precision == 1, E_INVALIDARG);
  // Outlines are written in the accessor's precision.
  const auto precision = static_cast<EPointPrecision>(m_precision);
  KORV_CHECK(plainGiven == nullptr || plainGiven->GetPrecision() == precision, E_INVALIDARG);
  if (makeBold && boldFirstGiven != nullptr) {
    KORV_CHECK(boldFirstGiven->GetPrecision() == precision && boldSecondGiven->GetPrecision() == precision,
               E_INVALIDARG);
  }
  struct SRelease {
    CGlyphAccessor* self;
    ~SRelease() { self->ReleaseDC(); }
  } release{this};
  AcquireDC();
  // The metrics of the one font the accessor makes do not change: once the
  // layer gives them, they are kept until the next binding.
  const UINT metricsSize = m_metrics.Size() != 0 ? m_metrics.Size() : m_metrics.Fetch(m_dc);

  SGlyphRecordValues record;
  CComPtr<IPointBuffer> base;
  float ascent = 0;
  float descent = 0;
  if (!(makeBold && m_cache.Lookup(false, glyph, &record, &base, &ascent, &descent))) {
    CComPtr<IPointBuffer> plain = plainGiven;
    if (metricsSize != 0) {
      FetchNative(glyph, plain, record, ascent, descent);
    } else {
      if (plain == nullptr) KORV_CHECK_HR(CreatePointBuffer(precision, &plain));
      if (characterSource != nullptr) {
        character = 0;
        (void)characterSource->GetCharForGlyph(glyph, &character);
      }
      FetchPathString(character, fontBox, plain, record, ascent, descent);
    }
    if (!makeBold) {
      // The cache takes the fetch's reference.
      m_cache.Insert(false, glyph, record, std::move(plain), &ascent, &descent);
      return;
    }
    m_cache.Insert(false, glyph, record, plain, &ascent, &descent);
    base.Attach(plain.Detach());
  }
  if (!makeBold) return;

  CComPtr<IPointBuffer> boldFirst = boldFirstGiven, boldSecond = boldSecondGiven;
  if (boldFirst == nullptr) KORV_CHECK_HR(CreatePointBuffer(precision, &boldFirst));
  const double d = static_cast<double>(m_em) * kBoldShare;
  KORV_CHECK_HR(m_precision == 0 ? Embolden<float>(boldFirst, base, static_cast<float>(d), true)
                                 : Embolden<double>(boldFirst, base, d, true));
  const CTransformT<double> identity;
  SRect plainBox, boldBox;
  KORV_CHECK_HR(base->GetBounds(&identity, &plainBox));
  KORV_CHECK_HR(boldFirst->GetBounds(&identity, &boldBox));
  const bool grew = plainBox.Width > 0 && plainBox.Height > 0 && boldBox.Width / plainBox.Width > kBoldGrowth &&
                    boldBox.Height / plainBox.Height > kBoldGrowth;
  IPointBuffer* kept = boldFirst;
  if (!grew) {
    if (boldSecond == nullptr) KORV_CHECK_HR(CreatePointBuffer(precision, &boldSecond));
    KORV_CHECK_HR(m_precision == 0 ? Embolden<float>(boldSecond, base, static_cast<float>(d), false)
                                   : Embolden<double>(boldSecond, base, d, false));
    kept = boldSecond;
  }
  m_cache.Insert(true, glyph, record, kept, &ascent, &descent);
}

void CGlyphAccessor::FetchNative(USHORT glyph, CComPtr<IPointBuffer>& plain, SGlyphRecordValues& record,
                                 float& ascent, float& descent) {
  ascent = static_cast<float>(m_metrics.Metrics()->otmAscent);
  descent = static_cast<float>(m_metrics.Metrics()->otmDescent);
  static const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  constexpr DWORD format = GGO_NATIVE | GGO_GLYPH_INDEX;
  GLYPHMETRICS gm{};
  if (plain == nullptr && m_precision == 0) {
    // A float outline is taken from the layer as segments when it gives them
    // (every outline of lines and quadratic curves), written into the room
    // kept between fetches and copied into a store made at their size.
    KorvGlyphs::SGlyphSegments segments;
    const int given = KorvGlyphs::GetGlyphOutlineSegments(m_dc, glyph, &gm, m_floatValues, m_outlineTypes, segments);
    if (given < 0) KORV_THROW(HResultFromLastError());
    if (given > 0) {
      SetFromMetrics(record, gm);
      if (segments.typeCount == 0) {
        KORV_CHECK_HR(CreatePointBuffer(m_precision, &plain));
        return;
      }
      CPathBuilderT<float>* store = nullptr;
      plain.Attach(PointBufferInOneBlock(segments.valueCount, segments.typeCount, &store));
      std::memcpy(store->GetValueData(), m_floatValues.data(), segments.valueCount * sizeof(float));
      std::memcpy(store->GetTypeData(), m_outlineTypes.data(), segments.typeCount);
      store->CommitWritten(segments.valueCount, segments.typeCount, static_cast<EPathKindMask>(segments.kinds),
                           segments.lastMove);
      return;
    }
  }
  // The records go into a buffer kept between fetches, asked for in one call
  // while they fit it; a larger outline asks its size first.
  std::vector<std::uint8_t>& buffer = m_nativeRecords;
  if (buffer.size() < kFirstRecordsSize) buffer.resize(kFirstRecordsSize);
  DWORD size = GetGlyphOutlineW(m_dc, glyph, format, &gm, static_cast<DWORD>(buffer.size()), buffer.data(), &identity);
  if (size == GDI_ERROR) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) KORV_THROW(HResultFromLastError());
    size = GetGlyphOutlineW(m_dc, glyph, format, &gm, 0, nullptr, &identity);
    if (size == GDI_ERROR) KORV_THROW(HResultFromLastError());
    buffer.resize(size);
    if (GetGlyphOutlineW(m_dc, glyph, format, &gm, size, buffer.data(), &identity) == GDI_ERROR) {
      KORV_THROW(HResultFromLastError());
    }
  }
  // Set before the conversion, so its narrow stores are long done when the
  // cache copies the record in wider words.
  SetFromMetrics(record, gm);
  if (plain == nullptr) {
    if (size == 0) {
      KORV_CHECK_HR(CreatePointBuffer(m_precision, &plain));
    } else {
      plain.Attach(m_precision == 0 ? OutlineFromRecords<float>(buffer.data(), size, m_floatValues, m_outlineTypes)
                                    : OutlineFromRecords<double>(buffer.data(), size, m_doubleValues, m_outlineTypes));
    }
  } else if (size != 0) {
    KORV_CHECK_HR(m_precision == 0 ? ConvertNativeOutline<float>(plain, buffer.data(), size)
                                   : ConvertNativeOutline<double>(plain, buffer.data(), size));
  }
}

void CGlyphAccessor::FetchPathString(USHORT character, const SGlyphRecordValues* fontBox, IPointBuffer* plain,
                                     SGlyphRecordValues& record, float& ascent, float& descent) {
  using namespace Gdiplus;
  if (!m_gdiplus) m_gdiplus = std::make_unique<CGdiplusStartup>();
  void* data = nullptr;
  ULONGLONG size = 0;
  KORV_CHECK_HR(m_fontData->Lock(&data, &size));
  // Unlocks the data and deletes what was made, on every path.
  struct SObjects {
    ILockStream* stream;
    GpFontCollection* collection = nullptr;
    GpFontFamily* family = nullptr;
    GpStringFormat* format = nullptr;
    GpPath* path = nullptr;
    ~SObjects() {
      if (path != nullptr) GdipDeletePath(path);
      if (format != nullptr) GdipDeleteStringFormat(format);
      if (family != nullptr) GdipDeleteFontFamily(family);
      if (collection != nullptr) GdipDeletePrivateFontCollection(&collection);
      stream->Unlock();
    }
  } objects{m_fontData};

  GdipNewPrivateFontCollection(&objects.collection);
  // Data past what the call's length can say gives no family.
  if (data != nullptr && size <= 0x7FFFFFFFull) {
    GdipPrivateAddMemoryFont(objects.collection, data, static_cast<INT>(size));
  }
  INT families = 0;
  GdipGetFontCollectionFamilyCount(objects.collection, &families);
  KORV_CHECK(families != 0, E_FAIL);
  GpFontFamily* found[1] = {nullptr};
  INT numFound = 0;
  GdipGetFontCollectionFamilyList(objects.collection, 1, found, &numFound);
  KORV_CHECK(numFound > 0 && found[0] != nullptr, E_FAIL);
  GdipCloneFontFamily(found[0], &objects.family);
  KORV_CHECK(objects.family != nullptr, E_FAIL);

  UINT16 cellAscent = 0, cellDescent = 0;
  GdipGetCellAscent(objects.family, FontStyleRegular, &cellAscent);
  GdipGetCellDescent(objects.family, FontStyleRegular, &cellDescent);
  ascent = static_cast<float>(cellAscent);
  descent = static_cast<float>(cellDescent);

  GdipCreateStringFormat(0, 0, &objects.format);
  GdipSetStringFormatAlign(objects.format, StringAlignmentNear);
  GdipCreatePath(FillModeAlternate, &objects.path);
  const WCHAR text[1] = {static_cast<WCHAR>(character)};
  const RectF layout{0, 0, 0, 0};
  GdipAddPathString(objects.path, text, 1, objects.family, FontStyleRegular, static_cast<REAL>(m_em), &layout,
                    objects.format);
  RectF bounds{0, 0, 0, 0};
  GdipGetPathWorldBounds(objects.path, &bounds, nullptr, nullptr);
  INT count = 0;
  GdipGetPointCount(objects.path, &count);
  if (count > 0) {
    std::vector<PointF> points(static_cast<std::size_t>(count));
    std::vector<BYTE> types(static_cast<std::size_t>(count));
    GdipGetPathPoints(objects.path, points.data(), count);
    GdipGetPathTypes(objects.path, types.data(), count);
    const UINT n = static_cast<UINT>(count);
    KORV_CHECK_HR(m_precision == 0
                      ? ConvertGdiplusPath<float>(plain, points.data(), types.data(), n, -bounds.X, ascent)
                      : ConvertGdiplusPath<double>(plain, points.data(), types.data(), n, -bounds.X, ascent));
  }
  record = fontBox != nullptr ? *fontBox : SGlyphRecordValues{};
}

HRESULT CGlyphAccessor::GetPlacement(CTransformT<double>* transform, const float origin[2], float emSize, float u,
                                     float v, float advance, float left, float width, float ascent, bool hasInk) {
  if (rightToLeft && sideways) return E_FAIL;
  const float e = emSize;
  const float s = e / static_cast<float>(EmUsed());
  scale = s;
  const float b1 = 0.01f * e;
  const float b2 = 0.02f * e;
  const float k = italicShear;
  const bool ink = bold && hasInk;
  float x = origin[0];
  float y = origin[1];
  if (!rightToLeft) {
    if (ink) {
      x += sideways ? -b1 : (italic ? b1 * (1 + k) : b1);
      y -= b1;
    }
    x += e * u / 100;
    y -= e * v / 100;
  } else {
    if (ink) {
      x -= italic ? b1 * (1 - k) : b1;
      y -= b1;
      if (left + width + b2 <= 0) x += b2;
    }
    x -= s * advance;
    x -= e * u / 100;
    y -= e * v / 100;
  }
  // The simulation acts in font units before the placement scales them.
  CTransformT<double> simulation;
  if (italic && !sideways) simulation.m21 = k;
  if (italic && sideways) {
    simulation.m12 = -k;
    simulation.dy = 0.5f * k * advance;
  }
  const CTransformT<double> placement =
      sideways ? CTransformT<double>(0, -s, -s, 0, x + s * ascent, y + s * advance / 2)
                 : CTransformT<double>(s, 0, 0, -s, x, y);
  simulation.Multiply(placement);
  *transform = simulation;
  return S_OK;
}

HRESULT CGlyphAccessor::GetAdvance(float step[2], float emSize, float advance, float advanceY, float givenAdvance,
                                   float verticalAdvance, float ascent, float descent, float left, float width,
                                   bool hasInk) {
  if (rightToLeft && sideways) return E_FAIL;
  const float e = emSize;
  const float s = scale;
  const float b2 = 0.02f * e;
  const bool ink = bold && hasInk;
  float ax = 0;
  float ay = 0;
  if (sideways) {
    if (givenAdvance >= 0) {
      ax = givenAdvance * e / 100;
    } else {
      ax = verticalAdvance > 0 ? verticalAdvance * e : s * (ascent + std::fabs(descent));
      if (ink) ax += b2;
    }
  } else if (!rightToLeft) {
    if (givenAdvance >= 0) {
      ax = givenAdvance * e / 100;
    } else {
      ax = s * advance;
      if (ink && left + width + b2 > 0) ax += b2;
    }
    ay = s * advanceY;
  } else {
    if (givenAdvance >= 0) {
      ax = -givenAdvance * e / 100;
    } else {
      ax = -s * advance;
      if (ink && left + width + b2 > 0) ax -= b2;
    }
    ay = s * advanceY;
  }
  step[0] = ax;
  step[1] = ay;
  return S_OK;
}

}  // namespace Korv
