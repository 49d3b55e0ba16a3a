// GDI font and glyph calls over FreeType (see Glyphs.h).
#include "Glyphs.h"
#include "NativeOutline.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_FONT_FORMATS_H
#include FT_OUTLINE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "com/LastError.h"

namespace {

constexpr std::size_t kMaxFaceNameLength = LF_FACESIZE - 1;

struct SFaceInfo {
  FT_Long index = 0;
  std::u16string family;  // first Windows family-name record, cut to 31 characters
  // A face that can be named stays open from its install: every font created
  // for it shares it (with a reference of its own), so it is opened once.
  FT_Face face = nullptr;
};

// Destroyed with the registry locked: it ends its references to the faces.
struct SResource {
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  std::vector<SFaceInfo> faces;

  SResource() = default;
  SResource(const SResource&) = delete;
  SResource& operator=(const SResource&) = delete;
  ~SResource() {
    for (const SFaceInfo& info : faces) {
      if (info.face != nullptr) FT_Done_Face(info.face);
    }
  }
};

struct SFont {
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  FT_Face face = nullptr;
  bool metricsDone = false;
  bool scalable = false;
  OUTLINETEXTMETRICW metrics{};
  // The outline built for the last glyph asked, so the call that fetches the
  // data after the call that asked the size loads nothing again.
  bool haveLast = false;
  UINT lastGlyph = 0;
  GLYPHMETRICS lastMetrics{};
  std::vector<std::uint32_t> lastRecord;  // storage kept between glyphs; lastLength bytes are the record
  std::size_t lastLength = 0;
  // A TrueType face's unscaled load sets the slot's metrics from the
  // outline's control box, so the records take the box from them.
  bool boxFromSlot = false;
};

struct SDc {
  HGDIOBJ selected = nullptr;
  bool live = false;  // taken and not yet released
};

// The object every new device context starts with; it is not a font of ours.
int g_stockFont = 0;

// The registry's lock: one atomic exchange each way when no other thread
// holds it (every layer call takes it, several times per glyph fetched);
// a thread that finds it held sleeps until it is released.
class CRegistryLock {
 public:
  void lock() {
    int expected = kFree;
    if (!m_state.compare_exchange_strong(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed)) {
      Wait();
    }
  }
  void unlock() {
    if (m_state.exchange(kFree, std::memory_order_release) == kContended) m_state.notify_one();
  }

 private:
  static constexpr int kFree = 0;
  static constexpr int kHeld = 1;
  static constexpr int kContended = 2;  // held, and a thread may be waiting
  void Wait() {
    // Marked contended before sleeping, so the holder's release wakes a
    // waiter; a thread that takes it this way keeps it marked, which at
    // worst costs a wake with no one waiting.
    while (m_state.exchange(kContended, std::memory_order_acquire) != kFree) {
      m_state.wait(kContended, std::memory_order_relaxed);
    }
  }
  std::atomic<int> m_state{kFree};
};

struct SRegistry {
  CRegistryLock lock;
  FT_Library library = nullptr;
  std::list<std::unique_ptr<SResource>> resources;  // newest first
  std::unordered_set<const void*> fonts;
  // Every device context made and not freed: the live ones and those
  // released and kept for reuse (not live), so a caller that takes and
  // releases one per call allocates and hashes nothing once warm.
  std::unordered_set<const void*> dcs;
  std::vector<SDc*> spareDcs;  // room for kMaxSpareDcs is made with the first context
  static constexpr std::size_t kMaxSpareDcs = 4;
  // The device context and font last found in their sets (null for none),
  // so a caller that makes call after call on one of each looks neither up
  // again; each is forgotten as its handle leaves its set.
  const void* lastDc = nullptr;
  const void* lastFont = nullptr;

  bool KnownDc(const void* dc) {
    if (dc == lastDc && dc != nullptr) return true;
    if (dc == nullptr || dcs.count(dc) == 0 || !static_cast<const SDc*>(dc)->live) return false;
    lastDc = dc;
    return true;
  }
  bool KnownFont(const void* font) {
    if (font == lastFont && font != nullptr) return true;
    if (font == nullptr || fonts.count(font) == 0) return false;
    lastFont = font;
    return true;
  }

  ~SRegistry() {
    for (SDc* dc : spareDcs) delete dc;
  }
};

SRegistry& Registry() {
  static SRegistry registry;
  return registry;
}

std::atomic<bool> g_otmZero{false};
std::atomic<std::uint64_t> g_glyphLoads{0};
std::atomic<std::uint64_t> g_faceOpens{0};

// Call with the registry locked.
FT_Library Library() {
  SRegistry& r = Registry();
  if (r.library == nullptr && FT_Init_FreeType(&r.library) != 0) r.library = nullptr;
  return r.library;
}

char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

bool SameName(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

// The first Windows family-name record (platform 3, encoding 1 or 0, name 1)
// in table order, as UTF-16; false when the face has none.
bool ReadFamilyName(FT_Face face, std::u16string& family) {
  const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
  for (FT_UInt i = 0; i < count; ++i) {
    FT_SfntName name{};
    if (FT_Get_Sfnt_Name(face, i, &name) != 0) continue;
    if (name.platform_id != TT_PLATFORM_MICROSOFT || name.name_id != TT_NAME_ID_FONT_FAMILY) continue;
    if (name.encoding_id != TT_MS_ID_UNICODE_CS && name.encoding_id != TT_MS_ID_SYMBOL_CS) continue;
    family.clear();
    for (FT_UInt k = 0; k + 1 < name.string_len; k += 2) {
      family.push_back(static_cast<char16_t>((name.string[k] << 8) | name.string[k + 1]));
    }
    return true;
  }
  return false;
}

std::int32_t ToFixed(FT_Pos v) {
  // Font units of a sane face fit in 16 bits; larger values are clamped so
  // the 16.16 form never overflows.
  const FT_Pos clamped = std::clamp<FT_Pos>(v, -32768, 32767);
  return static_cast<std::int32_t>(clamped * 65536);
}

struct SFixedPoint {
  std::int32_t x;
  std::int32_t y;
};

// The records are written as 32-bit words: every field of them is one word
// or two 16-bit halves of one (a POINTFX coordinate is the 16.16 value, fract
// in the low half; a TTPOLYCURVE header is wType, then cpfx in the high half).
static_assert(std::endian::native == std::endian::little, "the records are written as 32-bit words");
static_assert(sizeof(POINTFX) == 8 && sizeof(TTPOLYGONHEADER) == 16 && offsetof(TTPOLYCURVE, apfx) == 4,
              "the records are written by their published layout");

void PutPointFx(std::uint32_t* at, SFixedPoint p) {
  at[0] = static_cast<std::uint32_t>(p.x);
  at[1] = static_cast<std::uint32_t>(p.y);
}

// The most words one contour of n points can take: its header and, for each
// of at most 2 n + 1 points written (the contour's own, the closing start and
// one implied midpoint per control), a point and a record header.
constexpr std::size_t ContourBound(std::size_t n) { return 4 + (2 * n + 1) * 3; }

// Writes the TTPOLYCURVE records of one contour, in room the caller has made
// for the whole contour. A record's point count is written when the next
// record starts or the contour ends, so a run can still be extended while it
// is the last record. The writer holds only pointers and a 16-bit type, none
// of which a word written through it can alias, so they stay in registers.
class CRecordWriter {
 public:
  explicit CRecordWriter(std::uint32_t* at) : m_at(at) {}

  // Starts a record of the type (a new one, or the last one again when it
  // has the type and extend is set); points then go to it through Put.
  void Start(WORD type, bool extend) {
    if (extend && m_record != nullptr && m_type == type) return;
    Finish();
    m_record = m_at++;
    m_type = type;
  }
  void Put(SFixedPoint p) {
    PutPointFx(m_at, p);
    m_at += 2;
  }
  // Writes the last record's header, its point count (two words each since
  // the header) modulo 2^16 as the field holds; returns the end of what was
  // written.
  std::uint32_t* Finish() {
    if (m_record != nullptr) {
      const auto count = static_cast<std::uint32_t>((m_at - m_record - 1) / 2);
      *m_record = m_type | ((count & 0xFFFFu) << 16);
    }
    return m_at;
  }

 private:
  std::uint32_t* m_at;
  std::uint32_t* m_record = nullptr;
  WORD m_type = 0;
};

// A point's 16.16 form: clamped (see ToFixed), or, when the caller knows every
// value fits 16 bits, shifted straight.
template <bool kClamp>
SFixedPoint FixedPoint(const FT_Vector& v) {
  if constexpr (kClamp) {
    return {ToFixed(v.x), ToFixed(v.y)};
  } else {
    return {static_cast<std::int32_t>(static_cast<std::uint32_t>(v.x) << 16),
            static_cast<std::int32_t>(static_cast<std::uint32_t>(v.y) << 16)};
  }
}

// The records of a contour whose points from .. to are all on the curve or
// conic controls (every TrueType contour), written at at, as the general walk
// below writes them: a run of on-curve points is one line record, and a run
// of controls is a quadratic record that the next point (or the start, after
// the last point) ends. Returns the end of what was written, or null at the
// first point of another kind, for the general walk to write the contour.
template <bool kClamp>
std::uint32_t* WalkQuadratic(const FT_Vector* points, const char* tags, int from, int to, SFixedPoint start,
                             std::uint32_t* at) {
  std::uint32_t* record = nullptr;  // the open record's header, its type in line
  bool line = false;
  // Writes the open record's header: its point count (two words each since
  // the header) modulo 2^16, as the field holds.
  const auto finish = [&]() {
    if (record == nullptr) return;
    const auto count = static_cast<std::uint32_t>(static_cast<std::size_t>(at - record - 1) / 2);
    *record = static_cast<std::uint32_t>(line ? TT_PRIM_LINE : TT_PRIM_QSPLINE) | ((count & 0xFFFFu) << 16);
  };
  const auto put = [&at](SFixedPoint p) {
    PutPointFx(at, p);
    at += 2;
  };
  int i = from;
  while (i <= to) {
    const int tag = tags[i];
    if ((tag & 2) != 0) return nullptr;  // a cubic control or an unknown kind
    if (FT_CURVE_TAG(tag) == FT_CURVE_TAG_ON) {
      if (!line) {
        finish();
        record = at++;
        line = true;
      }
      put(FixedPoint<kClamp>(points[i]));
      ++i;
      continue;
    }
    finish();
    record = at++;
    line = false;
    put(FixedPoint<kClamp>(points[i]));
    for (++i; i <= to; ++i) {
      const int next = tags[i];
      if ((next & 2) != 0) return nullptr;
      put(FixedPoint<kClamp>(points[i]));
      if (FT_CURVE_TAG(next) == FT_CURVE_TAG_ON) break;
    }
    if (i > to) {
      put(start);  // the start ends the last run of controls
    } else {
      ++i;  // past the on-curve point that ended the run
    }
  }
  finish();
  return at;
}

// One contour (points first to last of the outline) as a TTPOLYGONHEADER and
// its TTPOLYCURVE records, written at data; returns the end of what was
// written. It starts on an on-curve point (or the implied midpoint of the last
// and first points when neither is on the curve) and ends back there. The
// walk goes over the points that follow the start, then the start again, a
// run of points of one kind at a time: a run of on-curve points is a line
// record (or, after a run of controls, the first of them ends that run's
// curve record); a run of controls is kept as its first index until the point
// that ends it shows which record it makes. A cubic record goes on with the
// next cubic run; a control kind FreeType never gives (3) draws nothing.
template <bool kClamp>
std::uint32_t* AppendContour(const FT_Outline& outline, int first, int last, std::uint32_t* data) {
  const FT_Vector* const points = outline.points;
  const char* const tags = outline.tags;
  const auto fixedAt = [points](int i) { return FixedPoint<kClamp>(points[i]); };
  const auto kindAt = [tags](int i) { return FT_CURVE_TAG(tags[i]); };
  SFixedPoint start{};
  int from = first;  // the points after the start: from .. to, then the start
  int to = last;
  if (kindAt(first) == FT_CURVE_TAG_ON) {
    start = fixedAt(first);
    from = first + 1;
  } else if (kindAt(last) == FT_CURVE_TAG_ON) {
    start = fixedAt(last);
    to = last - 1;
  } else {
    // Both conic: the implied on-curve point between them (exact in 16.16,
    // since font units are whole numbers).
    const SFixedPoint a = fixedAt(last), b = fixedAt(first);
    start = {static_cast<std::int32_t>((std::int64_t{a.x} + b.x) / 2),
             static_cast<std::int32_t>((std::int64_t{a.y} + b.y) / 2)};
  }

  // The polygon's size (cb) is written once its records are.
  data[1] = TT_POLYGON_TYPE;
  PutPointFx(data + 2, start);
  if (std::uint32_t* const end = WalkQuadratic<kClamp>(points, tags, from, to, start, data + 4)) {
    data[0] = static_cast<std::uint32_t>(end - data) * 4;
    return end;
  }
  CRecordWriter records(data + 4);
  int pendingKind = FT_CURVE_TAG_ON;
  int pendingFrom = 0;  // the run's first control; the run goes on to the point before the one that ends it
  const auto putPending = [&](int end) {
    for (int k = pendingFrom; k < end; ++k) records.Put(fixedAt(k));
  };
  // Ends the pending run of controls with the point p, when it is a conic or
  // cubic run; a run of the unknown kind is dropped.
  const auto endPending = [&](int end, SFixedPoint p) {
    if (pendingKind == FT_CURVE_TAG_CONIC) {
      records.Start(static_cast<WORD>(TT_PRIM_QSPLINE), false);
    } else if (pendingKind == FT_CURVE_TAG_CUBIC) {
      records.Start(static_cast<WORD>(TT_PRIM_CSPLINE), true);
    } else {
      return false;
    }
    putPending(end);
    records.Put(p);
    return true;
  };
  int i = from;
  while (i <= to) {
    const int kind = kindAt(i);
    if (kind == FT_CURVE_TAG_ON) {
      if (pendingKind != FT_CURVE_TAG_ON) {
        const bool ended = endPending(i, fixedAt(i));
        pendingKind = FT_CURVE_TAG_ON;
        if (ended) {
          ++i;
          continue;
        }
      }
      // Lines to the run's points; the line back to the start is implied by
      // the polygon's end.
      int runEnd = i + 1;
      while (runEnd <= to && kindAt(runEnd) == FT_CURVE_TAG_ON) ++runEnd;
      records.Start(static_cast<WORD>(TT_PRIM_LINE), true);
      for (; i < runEnd; ++i) records.Put(fixedAt(i));
      continue;
    }
    if (pendingKind != FT_CURVE_TAG_ON && pendingKind != kind) {
      // A conic run followed by a cubic control (never made by FreeType):
      // end the run at the implied midpoint.
      const SFixedPoint lastControl = fixedAt(i - 1);
      const SFixedPoint p = fixedAt(i);
      records.Start(static_cast<WORD>(pendingKind == FT_CURVE_TAG_CONIC ? TT_PRIM_QSPLINE : TT_PRIM_CSPLINE), false);
      putPending(i);
      records.Put({static_cast<std::int32_t>((std::int64_t{lastControl.x} + p.x) / 2),
                   static_cast<std::int32_t>((std::int64_t{lastControl.y} + p.y) / 2)});
      pendingKind = FT_CURVE_TAG_ON;
    }
    if (pendingKind == FT_CURVE_TAG_ON) pendingFrom = i;
    pendingKind = kind;
    // The rest of the run of this kind.
    for (++i; i <= to && kindAt(i) == kind; ++i) {
    }
  }
  endPending(to + 1, start);
  std::uint32_t* const end = records.Finish();
  data[0] = static_cast<std::uint32_t>(end - data) * 4;
  return end;
}

}  // namespace

namespace {

// The records of a slot (see BuildNativeOutlineInto), written where room(need)
// says: room is asked before each contour for a start with need words, the
// contour's own bound past what is written, and may move what is written.
// The metrics of a slot's outline (see BuildNativeOutlineInto); returns
// whether every point lies within 16 bits, as its box says.
bool SetOutlineMetrics(FT_GlyphSlot slot, GLYPHMETRICS& metrics, bool boxFromSlot) {
  const FT_Outline& outline = slot->outline;
  // The control box: every point, controls included (0 for no points).
  FT_Pos xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  if (boxFromSlot) {
    // The box the load already took for the slot's metrics (added as the
    // load subtracted, without overflow).
    using UPos = std::make_unsigned_t<FT_Pos>;
    xMin = slot->metrics.horiBearingX;
    yMax = slot->metrics.horiBearingY;
    xMax = static_cast<FT_Pos>(static_cast<UPos>(xMin) + static_cast<UPos>(slot->metrics.width));
    yMin = static_cast<FT_Pos>(static_cast<UPos>(yMax) - static_cast<UPos>(slot->metrics.height));
  } else if (outline.n_points > 0) {
    xMin = xMax = outline.points[0].x;
    yMin = yMax = outline.points[0].y;
    for (int i = 1; i < outline.n_points; ++i) {
      const FT_Vector& v = outline.points[i];
      xMin = std::min(xMin, v.x);
      xMax = std::max(xMax, v.x);
      yMin = std::min(yMin, v.y);
      yMax = std::max(yMax, v.y);
    }
  }
  metrics.gmBlackBoxX = static_cast<UINT>(xMax - xMin);
  metrics.gmBlackBoxY = static_cast<UINT>(yMax - yMin);
  metrics.gmptGlyphOrigin = {static_cast<LONG>(xMin), static_cast<LONG>(yMax)};
  // Every point within 16 bits (as in any sane face): no value needs a clamp.
  return xMin >= -32768 && yMin >= -32768 && xMax <= 32767 && yMax <= 32767;
}

// The metrics of a slot without an outline, or the start of those of one.
void SetAdvanceMetrics(FT_GlyphSlot slot, GLYPHMETRICS& metrics) {
  metrics = GLYPHMETRICS{};
  metrics.gmCellIncX = static_cast<SHORT>(std::clamp<FT_Pos>(slot->advance.x, -32768, 32767));
}

template <class TRoom>
std::size_t BuildRecords(FT_GlyphSlot slot, GLYPHMETRICS& metrics, TRoom room, bool boxFromSlot) {
  SetAdvanceMetrics(slot, metrics);
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return 0;
  const FT_Outline& outline = slot->outline;
  const bool fits = SetOutlineMetrics(slot, metrics, boxFromSlot);
  std::size_t words = 0;
  int first = 0;
  for (int c = 0; c < outline.n_contours; ++c) {
    const int last = outline.contours[c];
    if (last < first || last >= outline.n_points) break;
    // Room for the contour from its own point count, so no count the file
    // gives can make the writer run past the storage.
    std::uint32_t* const base = room(words + ContourBound(static_cast<std::size_t>(last - first) + 1));
    std::uint32_t* const at = base + words;
    words = static_cast<std::size_t>((fits ? AppendContour<false>(outline, first, last, at)
                                           : AppendContour<true>(outline, first, last, at)) -
                                     base);
    first = last + 1;
  }
  return 4 * words;
}

// A point's values as a reader of its records takes them: its 16.16 words
// (see FixedPoint) are whole multiples of 65536 in 32 bits, so each is a
// 16-bit whole number exactly as a float, and so is half the sum of two (the
// midpoint of two points, and the implied start between two controls).
struct SFloatPoint {
  float x;
  float y;
};

template <bool kClamp>
SFloatPoint FloatPoint(const FT_Vector& v) {
  if constexpr (kClamp) {
    return {static_cast<float>(std::clamp<FT_Pos>(v.x, -32768, 32767)),
            static_cast<float>(std::clamp<FT_Pos>(v.y, -32768, 32767))};
  } else {
    // The low 16 bits, as the word shifted up keeps them.
    return {static_cast<float>(static_cast<std::int16_t>(v.x)), static_cast<float>(static_cast<std::int16_t>(v.y))};
  }
}

SFloatPoint Midpoint(SFloatPoint a, SFloatPoint b) { return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}; }

// The segments of one contour (points first to last), written at values and
// types as the records AppendContour writes for it read back: a move to the
// start, a line to each on-curve point, a quadratic curve per control (to
// the midpoint of it and a control that follows, else to the point after it
// or the start), and a close, after a line back to the start when the move
// is the contour's only segment. Returns false, with the room's contents
// undefined, at a point that is neither on the curve nor a conic control.
template <bool kClamp>
bool AppendContourSegments(const FT_Outline& outline, int first, int last, KorvGlyphs::SGlyphSegments& out,
                           float* values, std::uint8_t* types) {
  using KorvGlyphs::kGlyphSegmentClose;
  using KorvGlyphs::kGlyphSegmentLine;
  using KorvGlyphs::kGlyphSegmentMove;
  using KorvGlyphs::kGlyphSegmentQuadratic;
  const FT_Vector* const points = outline.points;
  const char* const tags = outline.tags;
  const auto pointAt = [points](int i) { return FloatPoint<kClamp>(points[i]); };
  SFloatPoint start{};
  int from = first;
  int to = last;
  if (FT_CURVE_TAG(tags[first]) == FT_CURVE_TAG_ON) {
    start = pointAt(first);
    from = first + 1;
  } else if (FT_CURVE_TAG(tags[last]) == FT_CURVE_TAG_ON) {
    start = pointAt(last);
    to = last - 1;
  } else {
    start = Midpoint(pointAt(last), pointAt(first));
  }
  float* v = values + out.valueCount;
  std::uint8_t* t = types + out.typeCount;
  const std::size_t move = out.valueCount;
  v[0] = start.x;
  v[1] = start.y;
  v += 2;
  *t++ = kGlyphSegmentMove;
  std::uint8_t* const afterMove = t;
  unsigned kinds = 1u << kGlyphSegmentMove;
  int i = from;
  while (i <= to) {
    if ((tags[i] & 2) != 0) return false;  // a cubic control or an unknown kind
    SFloatPoint p = pointAt(i);
    if (FT_CURVE_TAG(tags[i]) == FT_CURVE_TAG_ON) {
      v[0] = p.x;
      v[1] = p.y;
      v += 2;
      *t++ = kGlyphSegmentLine;
      ++i;
      continue;
    }
    // A run of controls: each is a curve, to the midpoint of it and the next
    // control, or to the on-curve point (or the start) that ends the run.
    kinds |= 1u << kGlyphSegmentQuadratic;
    for (++i;; ++i) {
      SFloatPoint next = start;
      bool ends = true;
      if (i <= to) {
        if ((tags[i] & 2) != 0) return false;
        next = pointAt(i);
        ends = FT_CURVE_TAG(tags[i]) == FT_CURVE_TAG_ON;
      }
      const SFloatPoint end = ends ? next : Midpoint(p, next);
      v[0] = p.x;
      v[1] = p.y;
      v[2] = end.x;
      v[3] = end.y;
      v += 4;
      *t++ = kGlyphSegmentQuadratic;
      if (ends) break;
      p = next;
    }
    ++i;  // past the point that ended the run (or past the end)
  }
  if (t == afterMove) {
    v[0] = start.x;
    v[1] = start.y;
    v += 2;
    *t++ = kGlyphSegmentLine;
  }
  *t++ = kGlyphSegmentClose;
  out.kinds |= kinds | (1u << kGlyphSegmentLine) | (1u << kGlyphSegmentClose);
  out.lastMove = move;
  out.valueCount = static_cast<std::size_t>(v - values);
  out.typeCount = static_cast<std::size_t>(t - types);
  return true;
}

// The segments of a slot's outline (see GetGlyphOutlineSegments), with its
// metrics; false for an outline of other kinds of points.
bool BuildSegments(FT_GlyphSlot slot, GLYPHMETRICS& metrics, bool boxFromSlot, std::vector<float>& values,
                   std::vector<std::uint8_t>& types, KorvGlyphs::SGlyphSegments& out) {
  out = KorvGlyphs::SGlyphSegments{};
  SetAdvanceMetrics(slot, metrics);
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return true;
  const FT_Outline& outline = slot->outline;
  const bool fits = SetOutlineMetrics(slot, metrics, boxFromSlot);
  // Each contour written takes at most a move, a segment per point, a line
  // and a close, and 4 values for each but the close; the contours written
  // hold distinct points.
  const auto points = static_cast<std::size_t>(std::max<int>(outline.n_points, 0));
  const auto contours = static_cast<std::size_t>(std::max<int>(outline.n_contours, 0));
  const std::size_t valueRoom = 4 * (points + contours);
  const std::size_t typeRoom = points + 3 * contours;
  if (values.size() < valueRoom) values.resize(std::max(valueRoom, 2 * values.size()));
  if (types.size() < typeRoom) types.resize(std::max(typeRoom, 2 * types.size()));
  int first = 0;
  for (int c = 0; c < outline.n_contours; ++c) {
    const int last = outline.contours[c];
    if (last < first || last >= outline.n_points) break;
    if (!(fits ? AppendContourSegments<false>(outline, first, last, out, values.data(), types.data())
               : AppendContourSegments<true>(outline, first, last, out, values.data(), types.data()))) {
      return false;
    }
    first = last + 1;
  }
  return true;
}

}  // namespace

std::size_t KorvGlyphsDetail::NativeOutlineBound(FT_GlyphSlot slot) {
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return 0;
  // The contours written hold distinct points, so their bounds (see
  // ContourBound) add up to at most this.
  const auto points = static_cast<std::size_t>(std::max<int>(slot->outline.n_points, 0));
  const auto contours = static_cast<std::size_t>(std::max<int>(slot->outline.n_contours, 0));
  return 4 * (4 * contours + 3 * (2 * points + contours));
}

std::size_t KorvGlyphsDetail::BuildNativeOutlineAt(FT_GlyphSlot slot, GLYPHMETRICS& metrics, std::uint32_t* data,
                                                   bool boxFromSlot) {
  return BuildRecords(slot, metrics, [data](std::size_t) { return data; }, boxFromSlot);
}

std::size_t KorvGlyphsDetail::BuildNativeOutlineInto(FT_GlyphSlot slot, GLYPHMETRICS& metrics,
                                                     std::vector<std::uint32_t>& storage, bool boxFromSlot) {
  return BuildRecords(
      slot, metrics,
      [&storage](std::size_t need) {
        if (storage.size() < need) storage.resize(std::max(need, 2 * storage.size()));
        return storage.data();
      },
      boxFromSlot);
}

void KorvGlyphsDetail::BuildNativeOutline(FT_GlyphSlot slot, GLYPHMETRICS& metrics, std::vector<std::uint8_t>& out) {
  thread_local std::vector<std::uint32_t> storage;
  const std::size_t length = BuildNativeOutlineInto(slot, metrics, storage);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(storage.data());
  out.assign(bytes, bytes + length);
}

namespace {

using KorvGlyphsDetail::BuildNativeOutlineAt;
using KorvGlyphsDetail::BuildNativeOutlineInto;
using KorvGlyphsDetail::NativeOutlineBound;

// Reads a big-endian signed 16-bit value from a table.
int ReadS16(const std::vector<FT_Byte>& t, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>((t[at] << 8) | t[at + 1]));
}

// Fills the outline text metrics once: em, ascent and descent (OS/2 typo
// values when OS/2 holds at least 78 bytes, else hhea), in font units.
void ComputeMetrics(SFont& font) {
  if (font.metricsDone) return;
  font.metricsDone = true;
  FT_Face face = font.face;
  font.scalable = FT_IS_SCALABLE(face) != 0;
  OUTLINETEXTMETRICW& m = font.metrics;
  m = OUTLINETEXTMETRICW{};
  m.otmSize = sizeof(OUTLINETEXTMETRICW);
  m.otmEMSquare = face->units_per_EM;
  int ascent = face->ascender;
  int descent = face->descender;
  if (const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA))) {
    ascent = hhea->Ascender;
    descent = hhea->Descender;
  }
  FT_ULong length = 0;
  if (FT_Load_Sfnt_Table(face, TTAG_OS2, 0, nullptr, &length) == 0 && length >= 78) {
    std::vector<FT_Byte> os2(length);
    if (FT_Load_Sfnt_Table(face, TTAG_OS2, 0, os2.data(), &length) == 0) {
      ascent = ReadS16(os2, 68);
      descent = ReadS16(os2, 70);
    }
  }
  m.otmAscent = ascent;
  m.otmDescent = descent;
  m.otmMacAscent = ascent;
  m.otmMacDescent = descent;
  m.otmrcFontBox = {static_cast<LONG>(face->bbox.xMin), static_cast<LONG>(face->bbox.yMax),
                    static_cast<LONG>(face->bbox.xMax), static_cast<LONG>(face->bbox.yMin)};
  m.otmTextMetrics.tmHeight = face->units_per_EM;
  m.otmTextMetrics.tmAscent = ascent;
  m.otmTextMetrics.tmDescent = -descent;
  m.otmTextMetrics.tmWeight = FW_NORMAL;
  m.otmTextMetrics.tmCharSet = DEFAULT_CHARSET;
}

SFont* FontOfDc(HDC dc) {
  // Call with the registry locked.
  SRegistry& r = Registry();
  if (!r.KnownDc(dc)) return nullptr;
  HGDIOBJ selected = static_cast<SDc*>(dc)->selected;
  if (!r.KnownFont(selected)) return nullptr;
  return static_cast<SFont*>(selected);
}

}  // namespace

HANDLE AddFontMemResourceEx(PVOID data, DWORD size, PVOID reserved, DWORD* installed) {
  if (installed != nullptr) *installed = 0;
  if (data == nullptr || size == 0 || reserved != nullptr || installed == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::unique_ptr<SResource> resource;
  try {
    resource = std::make_unique<SResource>();
    const auto* p = static_cast<const std::uint8_t*>(data);
    resource->bytes = std::make_shared<const std::vector<std::uint8_t>>(p, p + size);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  SRegistry& r = Registry();
  std::lock_guard guard(r.lock);
  FT_Library library = Library();
  if (library == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const auto* bytes = resource->bytes->data();
  FT_Long faceCount = 1;
  for (FT_Long index = 0; index < faceCount; ++index) {
    FT_Face face = nullptr;
    g_faceOpens.fetch_add(1);
    if (FT_New_Memory_Face(library, bytes, static_cast<FT_Long>(size), index, &face) != 0) {
      if (index == 0) break;
      continue;
    }
    if (index == 0) faceCount = face->num_faces;
    SFaceInfo info;
    info.index = index;
    bool named = false;
    try {
      named = ReadFamilyName(face, info.family);
      if (named) {
        if (info.family.size() > kMaxFaceNameLength) info.family.resize(kMaxFaceNameLength);
      } else {
        // A face without a Windows family name is installed but cannot be
        // named, so no font is ever made of it.
        info.index = -1;
      }
      resource->faces.push_back(std::move(info));
    } catch (const std::bad_alloc&) {
      FT_Done_Face(face);
      resource.reset();  // its faces are ended with the registry locked
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    if (named) {
      resource->faces.back().face = face;
    } else {
      FT_Done_Face(face);
    }
  }
  if (resource->faces.empty()) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  *installed = static_cast<DWORD>(resource->faces.size());
  HANDLE handle = resource.get();
  r.resources.push_front(std::move(resource));
  return handle;
}

BOOL RemoveFontMemResourceEx(HANDLE handle) {
  SRegistry& r = Registry();
  std::lock_guard guard(r.lock);
  for (auto it = r.resources.begin(); it != r.resources.end(); ++it) {
    if (it->get() == handle) {
      r.resources.erase(it);
      return 1;
    }
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return 0;
}

HFONT CreateFontIndirectW(const LOGFONTW* logFont) {
  if (logFont == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::u16string wanted;
  for (std::size_t i = 0; i < kMaxFaceNameLength && logFont->lfFaceName[i] != 0; ++i) {
    wanted.push_back(logFont->lfFaceName[i]);
  }
  SRegistry& r = Registry();
  std::lock_guard guard(r.lock);
  const SResource* found = nullptr;
  const SFaceInfo* foundFace = nullptr;
  for (const auto& resource : r.resources) {
    for (const SFaceInfo& face : resource->faces) {
      if (face.index < 0 || !SameName(face.family, wanted)) continue;
      if (foundFace == nullptr || face.index == static_cast<FT_Long>(logFont->lfFaceIndex)) foundFace = &face;
    }
    if (foundFace != nullptr) {
      found = resource.get();
      break;
    }
  }
  if (found == nullptr || foundFace->face == nullptr) {
    SetLastError(ERROR_NOT_FOUND);
    return nullptr;
  }
  std::unique_ptr<SFont> font;
  try {
    font = std::make_unique<SFont>();
    font->bytes = found->bytes;
    r.fonts.reserve(r.fonts.size() + 1);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // The face opened at install, shared: every call on it is made with the
  // registry locked, and a glyph is built from the slot in the call that
  // loads it.
  if (FT_Reference_Face(foundFace->face) != 0) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  font->face = foundFace->face;
  const char* format = FT_Get_Font_Format(font->face);
  font->boxFromSlot = format != nullptr && std::strcmp(format, "TrueType") == 0;
  r.fonts.insert(font.get());
  return font.release();
}

BOOL DeleteObject(HGDIOBJ object) {
  SRegistry& r = Registry();
  std::lock_guard guard(r.lock);
  if (object == r.lastFont) r.lastFont = nullptr;
  if (object == nullptr || r.fonts.erase(object) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  auto* font = static_cast<SFont*>(object);
  FT_Done_Face(font->face);
  delete font;
  return 1;
}

HDC GetDC(HWND hwnd) {
  if (hwnd != nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  SRegistry& r = Registry();
  std::lock_guard guard(r.lock);
  if (!r.spareDcs.empty()) {
    SDc* dc = r.spareDcs.back();
    r.spareDcs.pop_back();
    dc->selected = &g_stockFont;
    dc->live = true;
    r.lastDc = dc;  // the caller's next call is on it
    return dc;
  }
  try {
    r.spareDcs.reserve(SRegistry::kMaxSpareDcs);
    auto dc = std::make_unique<SDc>();
    dc->selected = &g_stockFont;
    dc->live = true;
    r.dcs.insert(dc.get());
    r.lastDc = dc.get();
    return dc.release();
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

int ReleaseDC(HWND hwnd, HDC dc) {
  SRegistry& r = Registry();
  std::lock_guard guard(r.lock);
  if (hwnd != nullptr || !r.KnownDc(dc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  auto* context = static_cast<SDc*>(dc);
  context->live = false;
  if (dc == r.lastDc) r.lastDc = nullptr;
  // Kept for reuse while there is room (made with the first context, so
  // keeping one never allocates); freed past that.
  if (r.spareDcs.size() < std::min(SRegistry::kMaxSpareDcs, r.spareDcs.capacity())) {
    r.spareDcs.push_back(context);
    return 1;
  }
  r.dcs.erase(dc);
  delete context;
  return 1;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  SRegistry& r = Registry();
  std::lock_guard guard(r.lock);
  if (!r.KnownDc(dc) || (object != &g_stockFont && !r.KnownFont(object))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto* context = static_cast<SDc*>(dc);
  HGDIOBJ previous = context->selected;
  context->selected = object;
  return previous;
}

UINT GetOutlineTextMetricsW(HDC dc, UINT size, OUTLINETEXTMETRICW* metrics) {
  SRegistry& r = Registry();
  std::lock_guard guard(r.lock);
  SFont* font = FontOfDc(dc);
  if (font == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  ComputeMetrics(*font);
  if (!font->scalable || g_otmZero.load()) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  if (metrics != nullptr && size != 0) {
    std::memcpy(metrics, &font->metrics, std::min<std::size_t>(size, sizeof(OUTLINETEXTMETRICW)));
  }
  return sizeof(OUTLINETEXTMETRICW);
}

DWORD GetGlyphOutlineW(HDC dc, UINT glyph, UINT format, GLYPHMETRICS* metrics, DWORD size, PVOID buffer,
                       const MAT2* matrix) {
  const bool identity = matrix != nullptr && matrix->eM11.value == 1 && matrix->eM11.fract == 0 &&
                        matrix->eM12.value == 0 && matrix->eM12.fract == 0 && matrix->eM21.value == 0 &&
                        matrix->eM21.fract == 0 && matrix->eM22.value == 1 && matrix->eM22.fract == 0;
  if (format != (GGO_NATIVE | GGO_GLYPH_INDEX) || !identity || metrics == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return GDI_ERROR;
  }
  SRegistry& r = Registry();
  std::lock_guard guard(r.lock);
  SFont* font = FontOfDc(dc);
  if (font == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return GDI_ERROR;
  }
  if (glyph >= static_cast<UINT>(font->face->num_glyphs)) {
    // A glyph the face lacks draws nothing.
    *metrics = GLYPHMETRICS{};
    return 0;
  }
  if (!font->haveLast || font->lastGlyph != glyph) {
    font->haveLast = false;
    g_glyphLoads.fetch_add(1);
    // The linear advances are not read, so they are left in font units
    // rather than scaled.
    if (FT_Load_Glyph(font->face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_LINEAR_DESIGN) != 0) {
      SetLastError(ERROR_INVALID_DATA);
      return GDI_ERROR;
    }
    // A word-aligned buffer that holds the most the records can take gets
    // them straight; they are then not kept, so a later call for the glyph
    // loads it again.
    if (buffer != nullptr && size != 0 && reinterpret_cast<std::uintptr_t>(buffer) % alignof(std::uint32_t) == 0 &&
        NativeOutlineBound(font->face->glyph) <= size) {
      return static_cast<DWORD>(
          BuildNativeOutlineAt(font->face->glyph, *metrics, static_cast<std::uint32_t*>(buffer), font->boxFromSlot));
    }
    try {
      font->lastLength =
          BuildNativeOutlineInto(font->face->glyph, font->lastMetrics, font->lastRecord, font->boxFromSlot);
    } catch (const std::bad_alloc&) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return GDI_ERROR;
    }
    font->haveLast = true;
    font->lastGlyph = glyph;
  }
  *metrics = font->lastMetrics;
  const auto needed = static_cast<DWORD>(font->lastLength);
  if (buffer == nullptr || size == 0) return needed;
  if (size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return GDI_ERROR;
  }
  if (needed != 0) std::memcpy(buffer, font->lastRecord.data(), needed);
  return needed;
}

int KorvGlyphs::GetGlyphOutlineSegments(HDC dc, UINT glyph, GLYPHMETRICS* metrics, std::vector<float>& values,
                                        std::vector<std::uint8_t>& types, SGlyphSegments& segments) {
  segments = SGlyphSegments{};
  if (metrics == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  SRegistry& r = Registry();
  std::lock_guard guard(r.lock);
  SFont* font = FontOfDc(dc);
  if (font == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return -1;
  }
  if (glyph >= static_cast<UINT>(font->face->num_glyphs)) {
    *metrics = GLYPHMETRICS{};
    return 1;
  }
  // Records built for the glyph already are what the caller reads.
  if (font->haveLast && font->lastGlyph == glyph) return 0;
  font->haveLast = false;
  g_glyphLoads.fetch_add(1);
  if (FT_Load_Glyph(font->face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_LINEAR_DESIGN) != 0) {
    SetLastError(ERROR_INVALID_DATA);
    return -1;
  }
  try {
    if (BuildSegments(font->face->glyph, *metrics, font->boxFromSlot, values, types, segments)) return 1;
    // Other kinds of points: the records are built and kept, for the
    // caller's GetGlyphOutlineW to take without loading the glyph again.
    segments = SGlyphSegments{};
    font->lastLength =
        BuildNativeOutlineInto(font->face->glyph, font->lastMetrics, font->lastRecord, font->boxFromSlot);
  } catch (const std::bad_alloc&) {
    segments = SGlyphSegments{};
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return -1;
  }
  font->haveLast = true;
  font->lastGlyph = glyph;
  return 0;
}

namespace KorvGlyphs {

void SetOutlineTextMetricsAnswerZero(bool zero) { g_otmZero.store(zero); }

std::uint64_t GlyphLoadCount() { return g_glyphLoads.load(); }

std::uint64_t FaceOpenCount() { return g_faceOpens.load(); }

std::size_t InstalledMemoryFontCount() {
  SRegistry& r = Registry();
  std::lock_guard guard(r.lock);
  return r.resources.size();
}

}  // namespace KorvGlyphs
