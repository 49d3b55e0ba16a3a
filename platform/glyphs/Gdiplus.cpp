// GDI+ font collections and path strings over FreeType (see Gdiplus.h).
#include "Gdiplus.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BBOX_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "NativeOutline.h"

namespace Gdiplus {
namespace {

// Outline boxes are taken at this many steps per design unit.
constexpr FT_Pos kBoxSteps = 4096;

// One face of an added font. Faces are used under the state's lock only.
struct SFace {
  // FT_New_Memory_Face does not copy its input, so the bytes have to outlive the face. The
  // destructor body runs before members are destroyed, so FT_Done_Face still finds them. Faces
  // from one font file share this buffer.
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  FT_Face face = nullptr;
  // Both cell values are distances from the baseline in design units. The descent is stored
  // positive downwards.
  UINT16 cellAscent = 0;
  UINT16 cellDescent = 0;
  ~SFace() {
    if (face != nullptr) FT_Done_Face(face);
  }
};

}  // namespace

// A handle to a shared face. Clones copy the shared_ptr, so the face is released when the last
// family using it goes away.
struct GpFontFamily {
  std::shared_ptr<SFace> face;
  // True for families made by GdipPrivateAddMemoryFont, which are freed with their collection.
  // False for clones, which GdipDeleteFontFamily frees.
  bool ownedByCollection = false;
};

struct GpFontCollection {
  std::vector<std::unique_ptr<GpFontFamily>> families;
};

struct GpStringFormat {
  INT attributes = 0;
  LANGID language = 0;
  StringAlignment align = StringAlignmentNear;
};

// points and types run in parallel: entry i of one belongs to entry i of the other, so both must
// grow together.
struct GpPath {
  GpFillMode fillMode = FillModeAlternate;
  std::vector<PointF> points;
  std::vector<BYTE> types;
  // Tells a path without any box yet from one whose box really is at zero. The box is kept in
  // double and is built from the glyph outlines, not from points, because Bezier control points
  // can lie outside the curve.
  bool hasBounds = false;
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

namespace {

// Process-wide state behind all the calls here. The lock guards every member as well as the
// contents of the registered objects.
struct SState {
  std::mutex lock;
  // Created by the first successful startup and kept after the last shutdown, because faces that
  // are still alive depend on it.
  FT_Library library = nullptr;
  std::unordered_set<ULONG_PTR> tokens;
  // Starts at 1, so the 0 that a failed startup leaves in the caller's token does not match a live
  // one.
  ULONG_PTR nextToken = 1;
  std::uint64_t startups = 0;
  std::unordered_set<const void*> objects;  // every live collection, family, format and path
};

// Built on first use, so there is no dependence on the order in which static objects of different
// source files are initialised.
SState& State() {
  static SState state;
  return state;
}

// GDI+ counts as running while at least one token is outstanding, so nested startups need a
// shutdown for each token. The caller holds the lock.
bool Running(const SState& s) { return !s.tokens.empty(); }

// Looks the address up without dereferencing it, so this test must come before any access through
// a pointer from the caller. Null is never known. The caller holds the lock.
bool Known(const SState& s, const void* object) { return object != nullptr && s.objects.count(object) != 0; }

// Font tables are big-endian: bytes 0x07 0x08 give 0x0708, or 1800. The caller makes sure that at
// + 1 is inside the table.
std::uint16_t ReadU16(const std::vector<FT_Byte>& t, std::size_t at) {
  return static_cast<std::uint16_t>((t[at] << 8) | t[at + 1]);
}

// usWinAscent and usWinDescent when OS/2 holds them, else hhea's values.
void ComputeCellMetrics(SFace& f) {
  FT_Face face = f.face;
  long ascent = face->ascender;
  // FreeType and hhea give the descender as negative below the baseline, so -400 becomes a descent
  // of 400.
  long descent = -static_cast<long>(face->descender);
  if (const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA))) {
    ascent = hhea->Ascender;
    descent = -static_cast<long>(hhea->Descender);
  }
  FT_ULong length = 0;
  // With a null buffer the call only reports the table's length. The two fields read below sit at
  // offsets 74 and 76 and take two bytes each, hence the minimum of 78.
  if (FT_Load_Sfnt_Table(face, TTAG_OS2, 0, nullptr, &length) == 0 && length >= 78) {
    std::vector<FT_Byte> os2(length);
    if (FT_Load_Sfnt_Table(face, TTAG_OS2, 0, os2.data(), &length) == 0) {
      ascent = ReadU16(os2, 74);
      descent = ReadU16(os2, 76);
    }
  }
  // The signed fallback values may be negative or too large for the 16-bit fields. Clamping keeps
  // a negative ascent at 0 instead of letting it wrap to a huge number.
  f.cellAscent = static_cast<UINT16>(std::clamp<long>(ascent, 0, 0xFFFF));
  f.cellDescent = static_cast<UINT16>(std::clamp<long>(descent, 0, 0xFFFF));
}

// Reads a Win32 FIXED: the unsigned fraction comes first, then the signed whole part. The fraction
// is always added, so -1.25 is stored as value -2 with fraction 0xC000 (0.75). memcpy avoids any
// alignment demand on p.
double FixedAt(const std::uint8_t* p) {
  std::uint16_t fract;
  std::int16_t value;
  std::memcpy(&fract, p, 2);
  std::memcpy(&value, p + 2, 2);
  return value + fract / 65536.0;
}

struct SPoint {
  double x;
  double y;
};

// Appends the figures of a native outline (records made by the layer itself)
// to the path, each point mapped by (originX + x * scale, baseline - y * scale).
void AppendRecords(GpPath& path, const std::vector<std::uint8_t>& data, double originX, double baseline,
                   double scale) {
  // Flips the y axis: outlines grow upwards from the baseline, path coordinates grow downwards.
  // Pushing the point and its type together keeps the two vectors parallel.
  auto put = [&](SPoint p, BYTE type) {
    path.points.push_back({static_cast<REAL>(originX + p.x * scale), static_cast<REAL>(baseline - p.y * scale)});
    path.types.push_back(type);
  };
  auto pointAt = [&](std::size_t at) { return SPoint{FixedAt(&data[at]), FixedAt(&data[at + 4])}; };
  std::size_t p = 0;
  // Each figure is a 16-byte header (its total size, a type and the start point) followed by curve
  // records. The subtraction cannot wrap, because p advances only by a cb already checked against
  // the bytes that remain.
  while (data.size() - p >= 16) {
    std::uint32_t cb;
    std::memcpy(&cb, &data[p], 4);
    // A size below the header would stall or misread the walk, and one beyond the data would run
    // off its end. Either one ends the parsing and keeps the figures appended so far.
    if (cb < 16 || cb > data.size() - p) break;
    const SPoint start = pointAt(p + 8);
    const std::size_t figure = path.types.size();
    put(start, PathPointTypeStart);
    SPoint current = start;
    std::size_t at = p + 16;
    // A curve record is a 2-byte type, a 2-byte point count and then 8 bytes for each point. The
    // start of a curve is not stored, so current carries the end of the previous one across
    // records.
    while (at + 4 <= p + cb) {
      std::uint16_t type, count;
      std::memcpy(&type, &data[at], 2);
      std::memcpy(&count, &data[at + 2], 2);
      const std::size_t first = at + 4;
      if (first + 8 * std::size_t{count} > p + cb) break;
      if (type == TT_PRIM_LINE) {
        for (std::size_t i = 0; i < count; ++i) put(current = pointAt(first + 8 * i), PathPointTypeLine);
      } else if (type == TT_PRIM_QSPLINE) {
        // In a quadratic spline every point but the last is a control point, and the on-curve
        // points between controls are implied midpoints. For points A, B, C the first pass draws
        // control A to (A+B)/2 and the second control B to C, giving six Bezier points.
        for (std::size_t i = 0; i + 1 < count; ++i) {
          const SPoint q = pointAt(first + 8 * i);
          SPoint e = pointAt(first + 8 * (i + 1));
          if (i + 2 != count) e = {(q.x + e.x) / 2, (q.y + e.y) / 2};
          // The exact cubic of the quadratic (current, q, e).
          put({current.x + 2.0 / 3 * (q.x - current.x), current.y + 2.0 / 3 * (q.y - current.y)},
              PathPointTypeBezier);
          // Each cubic control lies two thirds of the way from an end point to q. With current
          // (0,0), q (3,3) and e (6,0) they are (2,2) and (4,2). current may move to e only after
          // both are computed.
          put({e.x + 2.0 / 3 * (q.x - e.x), e.y + 2.0 / 3 * (q.y - e.y)}, PathPointTypeBezier);
          put(current = e, PathPointTypeBezier);
        }
      } else if (type == TT_PRIM_CSPLINE) {
        // Cubic points come in threes: two controls and an end point. The condition leaves out an
        // incomplete last group.
        for (std::size_t i = 0; i + 2 < count; i += 3) {
          put(pointAt(first + 8 * i), PathPointTypeBezier);
          put(pointAt(first + 8 * (i + 1)), PathPointTypeBezier);
          put(current = pointAt(first + 8 * (i + 2)), PathPointTypeBezier);
        }
      }
      at = first + 8 * std::size_t{count};
    }
    // The close flag is combined with the type of the figure's last point, so that point stays a
    // line or Bezier point. No extra point is added for the closing edge.
    if (path.types.size() > figure) path.types.back() |= PathPointTypeCloseSubpath;
    p += cb;
  }
}

// The exact box of the outline in the slot, in design units.
bool OutlineBox(FT_GlyphSlot slot, double box[4]) {
  FT_Outline& outline = slot->outline;
  // Glyphs without points, such as a space, have no box. The caller then leaves the path's bounds
  // as they are.
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE || outline.n_points == 0) return false;
  // FreeType gives the box in whole units of its input: scale first so the
  // box is exact to a fraction of a unit. The slot's outline is not used again.
  FT_Matrix steps{kBoxSteps << 16, 0, 0, kBoxSteps << 16};
  FT_Outline_Transform(&outline, &steps);
  FT_BBox b{};
  if (FT_Outline_Get_BBox(&outline, &b) != 0) return false;
  // Turns steps back into design units, fractions included: 409600 steps are 100 units and 2048
  // steps are 0.5. The box stays y-up, in the order xMin, yMin, xMax, yMax.
  const double unit = static_cast<double>(kBoxSteps);
  box[0] = b.xMin / unit;
  box[1] = b.yMin / unit;
  box[2] = b.xMax / unit;
  box[3] = b.yMax / unit;
  return true;
}

// Atomic because SetGdiplusStartupFails writes it without taking the state's lock.
std::atomic<bool> g_startupFails{false};

}  // namespace

// The token is zeroed before the version and option checks, so every failure past the null check
// leaves 0 in it. Each success hands out a new token.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output) {
  if (token == nullptr || input == nullptr) return InvalidParameter;
  *token = 0;
  if (input->GdiplusVersion != 1) return UnsupportedGdiplusVersion;
  if (input->DebugEventCallback != nullptr || output != nullptr) return NotImplemented;
  SState& s = State();
  std::lock_guard guard(s.lock);
  if (g_startupFails.load()) return GenericError;
  // Runs only while there is no library. After a failure the pointer is put back to null so that a
  // later startup tries again.
  if (s.library == nullptr && FT_Init_FreeType(&s.library) != 0) {
    s.library = nullptr;
    return OutOfMemory;
  }
  try {
    // Insert before advancing nextToken and startups: if the insert throws, neither has changed.
    s.tokens.insert(s.nextToken);
  } catch (const std::bad_alloc&) {
    return OutOfMemory;
  }
  *token = s.nextToken++;
  ++s.startups;
  return Ok;
}

// Drops the token only; an unknown one is ignored. Objects and the FreeType library stay, and the
// delete calls do not ask for a running GDI+, so objects can still be freed after the last
// shutdown.
void GdiplusShutdown(ULONG_PTR token) {
  SState& s = State();
  std::lock_guard guard(s.lock);
  s.tokens.erase(token);
}

Status GdipNewPrivateFontCollection(GpFontCollection** collection) {
  if (collection == nullptr) return InvalidParameter;
  *collection = nullptr;
  SState& s = State();
  std::lock_guard guard(s.lock);
  if (!Running(s)) return GdiplusNotInitialized;
  try {
    auto made = std::make_unique<GpFontCollection>();
    // Register while unique_ptr still owns the object. If the insert throws, the object is freed
    // and the caller keeps the null set above. The other create calls follow the same order.
    s.objects.insert(made.get());
    *collection = made.release();
  } catch (const std::bad_alloc&) {
    return OutOfMemory;
  }
  return Ok;
}

Status GdipDeletePrivateFontCollection(GpFontCollection** collection) {
  if (collection == nullptr) return InvalidParameter;
  SState& s = State();
  std::lock_guard guard(s.lock);
  if (!Known(s, *collection)) return InvalidParameter;
  // The families go with the collection, so their addresses must leave the registry while the list
  // can still be read. Clones have their own entries and keep the shared face alive.
  for (const auto& family : (*collection)->families) s.objects.erase(family.get());
  s.objects.erase(*collection);
  delete *collection;
  *collection = nullptr;
  return Ok;
}

// Makes one family per face in the font data. The caller's memory is copied and may be released
// after the call.
Status GdipPrivateAddMemoryFont(GpFontCollection* collection, const void* memory, INT length) {
  if (memory == nullptr || length <= 0) return InvalidParameter;
  SState& s = State();
  std::lock_guard guard(s.lock);
  if (!Running(s)) return GdiplusNotInitialized;
  if (!Known(s, collection)) return InvalidParameter;
  try {
    const auto* p = static_cast<const std::uint8_t*>(memory);
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(p, p + length);
    std::vector<std::unique_ptr<GpFontFamily>> added;
    // Starts at 1 because the real count is known only once face 0 is open. A font collection file
    // with three faces then runs the loop three times.
    FT_Long faceCount = 1;
    for (FT_Long index = 0; index < faceCount; ++index) {
      auto face = std::make_shared<SFace>();
      face->bytes = bytes;
      if (FT_New_Memory_Face(s.library, bytes->data(), length, index, &face->face) != 0) {
        // A null face keeps the SFace destructor from calling FT_Done_Face on a face that was
        // never opened. Failure on face 0 ends the loop, while a later face that fails is skipped.
        face->face = nullptr;
        if (index == 0) break;
        continue;
      }
      if (index == 0) faceCount = face->face->num_faces;
      ComputeCellMetrics(*face);
      // The Unicode map when the face has one; otherwise its first map.
      if (FT_Select_Charmap(face->face, FT_ENCODING_UNICODE) != 0 && face->face->num_charmaps > 0) {
        // GdipAddPathString looks characters up in whichever map is selected here, so a font
        // without a Unicode map is indexed through its first one.
        FT_Set_Charmap(face->face, face->face->charmaps[0]);
      }
      auto family = std::make_unique<GpFontFamily>();
      family->face = std::move(face);
      family->ownedByCollection = true;
      added.push_back(std::move(family));
    }
    // Up to here the families exist only in added, so data that yields no face leaves the
    // collection unchanged.
    if (added.empty()) return FileNotFound;
    s.objects.reserve(s.objects.size() + added.size());
    collection->families.reserve(collection->families.size() + added.size());
    for (auto& family : added) {
      s.objects.insert(family.get());
      collection->families.push_back(std::move(family));
    }
  } catch (const std::bad_alloc&) {
    return OutOfMemory;
  }
  return Ok;
}

Status GdipGetFontCollectionFamilyCount(GpFontCollection* collection, INT* numFound) {
  if (numFound == nullptr) return InvalidParameter;
  SState& s = State();
  std::lock_guard guard(s.lock);
  if (!Running(s)) return GdiplusNotInitialized;
  if (!Known(s, collection)) return InvalidParameter;
  *numFound = static_cast<INT>(collection->families.size());
  return Ok;
}

Status GdipGetFontCollectionFamilyList(GpFontCollection* collection, INT numSought, GpFontFamily* families[],
                                       INT* numFound) {
  if (families == nullptr || numFound == nullptr || numSought < 0) return InvalidParameter;
  SState& s = State();
  std::lock_guard guard(s.lock);
  if (!Running(s)) return GdiplusNotInitialized;
  if (!Known(s, collection)) return InvalidParameter;
  // Never writes more than numSought entries: asking for 5 of 2 families stores 2 and reports 2.
  // The pointers remain the collection's and end with it.
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(numSought), collection->families.size());
  for (std::size_t i = 0; i < n; ++i) families[i] = collection->families[i].get();
  *numFound = static_cast<INT>(n);
  return Ok;
}

Status GdipCloneFontFamily(GpFontFamily* family, GpFontFamily** clone) {
  if (clone == nullptr) return InvalidParameter;
  *clone = nullptr;
  SState& s = State();
  std::lock_guard guard(s.lock);
  if (!Running(s)) return GdiplusNotInitialized;
  if (!Known(s, family)) return InvalidParameter;
  try {
    auto made = std::make_unique<GpFontFamily>();
    // Shares the face instead of opening it again. ownedByCollection keeps its default of false,
    // so the clone outlives the collection and needs its own GdipDeleteFontFamily.
    made->face = family->face;
    s.objects.insert(made.get());
    *clone = made.release();
  } catch (const std::bad_alloc&) {
    return OutOfMemory;
  }
  return Ok;
}

Status GdipDeleteFontFamily(GpFontFamily* family) {
  SState& s = State();
  std::lock_guard guard(s.lock);
  if (!Known(s, family)) return InvalidParameter;
  // Families from the list call belong to their collection. Deleting one here would leave the
  // collection's unique_ptr to free it a second time, so the call succeeds without doing anything.
  if (family->ownedByCollection) return Ok;
  s.objects.erase(family);
  delete family;
  return Ok;
}

Status GdipGetCellAscent(const GpFontFamily* family, INT style, UINT16* cellAscent) {
  (void)style;  // one face per family: every style has the same cell
  if (cellAscent == nullptr) return InvalidParameter;
  SState& s = State();
  std::lock_guard guard(s.lock);
  if (!Running(s)) return GdiplusNotInitialized;
  if (!Known(s, family)) return InvalidParameter;
  *cellAscent = family->face->cellAscent;
  return Ok;
}

Status GdipGetCellDescent(const GpFontFamily* family, INT style, UINT16* cellDescent) {
  (void)style;
  if (cellDescent == nullptr) return InvalidParameter;
  SState& s = State();
  std::lock_guard guard(s.lock);
  if (!Running(s)) return GdiplusNotInitialized;
  if (!Known(s, family)) return InvalidParameter;
  *cellDescent = family->face->cellDescent;
  return Ok;
}

Status GdipCreateStringFormat(INT formatAttributes, LANGID language, GpStringFormat** format) {
  if (format == nullptr) return InvalidParameter;
  *format = nullptr;
  SState& s = State();
  std::lock_guard guard(s.lock);
  if (!Running(s)) return GdiplusNotInitialized;
  try {
    auto made = std::make_unique<GpStringFormat>();
    made->attributes = formatAttributes;
    made->language = language;
    s.objects.insert(made.get());
    *format = made.release();
  } catch (const std::bad_alloc&) {
    return OutOfMemory;
  }
  return Ok;
}

Status GdipDeleteStringFormat(GpStringFormat* format) {
  SState& s = State();
  std::lock_guard guard(s.lock);
  if (!Known(s, format)) return InvalidParameter;
  s.objects.erase(format);
  delete format;
  return Ok;
}

Status GdipSetStringFormatAlign(GpStringFormat* format, StringAlignment align) {
  // A range test, so it relies on Near being the lowest and Far the highest enumerator.
  if (align < StringAlignmentNear || align > StringAlignmentFar) return InvalidParameter;
  SState& s = State();
  std::lock_guard guard(s.lock);
  if (!Running(s)) return GdiplusNotInitialized;
  if (!Known(s, format)) return InvalidParameter;
  format->align = align;
  return Ok;
}

Status GdipCreatePath(GpFillMode fillMode, GpPath** path) {
  if (path == nullptr || (fillMode != FillModeAlternate && fillMode != FillModeWinding)) return InvalidParameter;
  *path = nullptr;
  SState& s = State();
  std::lock_guard guard(s.lock);
  if (!Running(s)) return GdiplusNotInitialized;
  try {
    auto made = std::make_unique<GpPath>();
    made->fillMode = fillMode;
    s.objects.insert(made.get());
    *path = made.release();
  } catch (const std::bad_alloc&) {
    return OutOfMemory;
  }
  return Ok;
}

Status GdipDeletePath(GpPath* path) {
  SState& s = State();
  std::lock_guard guard(s.lock);
  if (!Known(s, path)) return InvalidParameter;
  s.objects.erase(path);
  delete path;
  return Ok;
}

Status GdipAddPathString(GpPath* path, const WCHAR* string, INT length, const GpFontFamily* family, INT style,
                         REAL emSize, const RectF* layoutRect, const GpStringFormat* format) {
  // Writing the test as !(emSize > 0) also refuses NaN, which emSize <= 0 would let through. A
  // length of -1 means the string ends at its first zero; 0 is valid and adds nothing.
  if (string == nullptr || layoutRect == nullptr || length < -1 || !(emSize > 0)) return InvalidParameter;
  if (style != FontStyleRegular) return FontStyleNotFound;
  SState& s = State();
  std::lock_guard guard(s.lock);
  if (!Running(s)) return GdiplusNotInitialized;
  if (!Known(s, path) || !Known(s, family) || (format != nullptr && !Known(s, format))) return InvalidParameter;
  std::size_t count = 0;
  if (length == -1) {
    while (string[count] != 0) ++count;
  } else {
    count = static_cast<std::size_t>(length);
  }
  FT_Face face = family->face->face;
  // Path units per design unit. With emSize 20 and 2000 units per em the scale is 0.01. The
  // fallback to 1 avoids a division by zero for faces that report no em size.
  const double scale = emSize / static_cast<double>(face->units_per_EM != 0 ? face->units_per_EM : 1);
  // The rectangle's Y is the top of the cell, so the baseline lies one ascent lower: Y 10 and an
  // ascent of 1800 at scale 0.01 give 28.
  const double baseline = layoutRect->Y + family->face->cellAscent * scale;
  double penX = layoutRect->X;
  // Glyphs go into a copy that replaces the path only at the end, so running out of memory partway
  // through the string leaves the caller's path as it was.
  GpPath added = *path;
  try {
    std::vector<std::uint8_t> records;
    for (std::size_t i = 0; i < count; ++i) {
      FT_ULong code = string[i];
      if (code >= 0xD800 && code < 0xDC00 && i + 1 < count && string[i + 1] >= 0xDC00 && string[i + 1] < 0xE000) {
        // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra
        // step of i skips the second half. An unpaired surrogate is looked up as it stands.
        code = 0x10000 + ((code - 0xD800) << 10) + (string[i + 1] - 0xDC00);
        ++i;
      }
      // Returns 0 for a character the map lacks, and glyph 0, the font's missing-glyph shape, is
      // then loaded like any other.
      const FT_UInt glyph = FT_Get_Char_Index(face, code);
      if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE) != 0) continue;  // no outline: nothing drawn
      GLYPHMETRICS metrics{};
      // Must run before OutlineBox, which enlarges the slot's outline in place.
      KorvGlyphsDetail::BuildNativeOutline(face->glyph, metrics, records);
      AppendRecords(added, records, penX, baseline, scale);
      double box[4];
      if (!records.empty() && OutlineBox(face->glyph, box)) {
        const double xMin = penX + box[0] * scale, xMax = penX + box[2] * scale;
        // The flip swaps the vertical edges: the outline's top, box[3], gives the smallest y. With
        // baseline 28, scale 0.01 and a box from -200 to 1400, y runs from 14 to 30.
        const double yMin = baseline - box[3] * scale, yMax = baseline - box[1] * scale;
        if (!added.hasBounds) {
          added.xMin = xMin, added.yMin = yMin, added.xMax = xMax, added.yMax = yMax;
          added.hasBounds = true;
        } else {
          added.xMin = std::min(added.xMin, xMin), added.yMin = std::min(added.yMin, yMin);
          added.xMax = std::max(added.xMax, xMax), added.yMax = std::max(added.yMax, yMax);
        }
      }
      // FT_LOAD_NO_SCALE leaves the advance in design units, and OutlineBox transforms only the
      // outline's points, so it is still valid here. Blank glyphs move the pen too.
      penX += face->glyph->advance.x * scale;
    }
  } catch (const std::bad_alloc&) {
    return OutOfMemory;
  }
  *path = std::move(added);
  return Ok;
}

Status GdipGetPathWorldBounds(GpPath* path, GpRectF* bounds, const GpMatrix* matrix, const GpPen* pen) {
  if (bounds == nullptr) return InvalidParameter;
  if (matrix != nullptr || pen != nullptr) return NotImplemented;
  SState& s = State();
  std::lock_guard guard(s.lock);
  if (!Running(s)) return GdiplusNotInitialized;
  if (!Known(s, path)) return InvalidParameter;
  *bounds = RectF{0, 0, 0, 0};
  // A path that has received no outline reports the zero rectangle. Otherwise the size is taken in
  // double before narrowing, which avoids subtracting two already rounded edges.
  if (path->hasBounds) {
    *bounds = RectF{static_cast<REAL>(path->xMin), static_cast<REAL>(path->yMin),
                    static_cast<REAL>(path->xMax - path->xMin), static_cast<REAL>(path->yMax - path->yMin)};
  }
  return Ok;
}

Status GdipGetPointCount(GpPath* path, INT* count) {
  if (count == nullptr) return InvalidParameter;
  SState& s = State();
  std::lock_guard guard(s.lock);
  if (!Running(s)) return GdiplusNotInitialized;
  if (!Known(s, path)) return InvalidParameter;
  *count = static_cast<INT>(path->points.size());
  return Ok;
}

Status GdipGetPathPoints(GpPath* path, GpPointF* points, INT count) {
  if (points == nullptr || count <= 0) return InvalidParameter;
  SState& s = State();
  std::lock_guard guard(s.lock);
  if (!Running(s)) return GdiplusNotInitialized;
  // count must match the path exactly, as GdipGetPointCount reports it; a larger buffer size is
  // refused too. An empty path has nothing to copy, and a count of 0 has already been rejected.
  if (!Known(s, path) || static_cast<std::size_t>(count) != path->points.size()) return InvalidParameter;
  std::copy(path->points.begin(), path->points.end(), points);
  return Ok;
}

Status GdipGetPathTypes(GpPath* path, BYTE* types, INT count) {
  if (types == nullptr || count <= 0) return InvalidParameter;
  SState& s = State();
  std::lock_guard guard(s.lock);
  if (!Running(s)) return GdiplusNotInitialized;
  if (!Known(s, path) || static_cast<std::size_t>(count) != path->types.size()) return InvalidParameter;
  std::copy(path->types.begin(), path->types.end(), types);
  return Ok;
}

}  // namespace Gdiplus

namespace KorvGlyphs {

bool GdiplusRunning() {
  Gdiplus::SState& s = Gdiplus::State();
  std::lock_guard guard(s.lock);
  return Gdiplus::Running(s);
}

// Counts successful startups since the process began; shutdowns do not lower it.
std::uint64_t GdiplusStartupCount() {
  Gdiplus::SState& s = Gdiplus::State();
  std::lock_guard guard(s.lock);
  return s.startups;
}

void SetGdiplusStartupFails(bool fails) { Gdiplus::g_startupFails.store(fails); }

// Families count separately from their collection, so a collection holding two families adds
// three.
std::size_t GdiplusObjectCount() {
  Gdiplus::SState& s = Gdiplus::State();
  std::lock_guard guard(s.lock);
  return s.objects.size();
}

}  // namespace KorvGlyphs
