// The GDI+ flat calls the font object makes when a face gives no outline text
// metrics, over FreeType: a private font collection over in-memory font data,
// its families, their cell ascent and descent, and characters laid out as a
// path string.
//
// - A collection holds one family per face of each font added, in face index
//   order; a family keeps its font's bytes alive, so clones outlive the
//   collection.
// - Cell ascent and descent (design units, both positive) are OS/2 usWinAscent
//   and usWinDescent when OS/2 holds them (78 bytes or more), else hhea's
//   ascender and the negated descender.
// - GdipAddPathString lays each character out through the face's Unicode
//   character map (a surrogate pair is one character) at the font's design
//   outline scaled by emSize / unitsPerEm: the pen starts at the layout
//   rectangle's x with the baseline at its y plus the scaled cell ascent, y
//   pointing down, and moves by each glyph's advance. No wrapping, no
//   trimming, no alignment other than near. Each contour becomes a figure of
//   lines and cubic Béziers (a quadratic becomes the exact cubic with
//   C1 = P0 + 2/3 (Q - P0) and C2 = P2 + 2/3 (Q - P2)); its last point carries
//   the close flag. A glyph without an outline adds nothing.
// - GdipGetPathWorldBounds (no matrix, no pen) is the union of the laid-out
//   glyphs' exact outline boxes (FreeType's box of the design outline, taken
//   at 1/4096 unit), or the zero box for an empty path.
// - Every call but GdiplusStartup and the delete functions answers
//   GdiplusNotInitialized while GDI+ is not started.
#pragma once

#include <cstddef>
#include <cstdint>

#include "com/WinTypes.h"

// Declared in namespace Gdiplus, as the status and enumeration names are
// short and common.
namespace Gdiplus {

using REAL = float;
using LANGID = WORD;
using UINT16 = std::uint16_t;

enum GpStatus : int {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  ObjectBusy = 4,
  InsufficientBuffer = 5,
  NotImplemented = 6,
  Win32Error = 7,
  WrongState = 8,
  Aborted = 9,
  FileNotFound = 10,
  ValueOverflow = 11,
  AccessDenied = 12,
  UnknownImageFormat = 13,
  FontFamilyNotFound = 14,
  FontStyleNotFound = 15,
  NotTrueTypeFont = 16,
  UnsupportedGdiplusVersion = 17,
  GdiplusNotInitialized = 18,
  PropertyNotFound = 19,
  PropertyNotSupported = 20,
};
using Status = GpStatus;

enum FontStyle : int {
  FontStyleRegular = 0,
  FontStyleBold = 1,
  FontStyleItalic = 2,
  FontStyleBoldItalic = 3,
  FontStyleUnderline = 4,
  FontStyleStrikeout = 8,
};

enum GpFillMode : int { FillModeAlternate = 0, FillModeWinding = 1 };

enum StringAlignment : int { StringAlignmentNear = 0, StringAlignmentCenter = 1, StringAlignmentFar = 2 };

enum PathPointType : BYTE {
  PathPointTypeStart = 0,
  PathPointTypeLine = 1,
  PathPointTypeBezier = 3,
  PathPointTypePathTypeMask = 0x07,
  PathPointTypeDashMode = 0x10,
  PathPointTypePathMarker = 0x20,
  PathPointTypeCloseSubpath = 0x80,
};

struct PointF {
  REAL X;
  REAL Y;
};
using GpPointF = PointF;

struct RectF {
  REAL X;
  REAL Y;
  REAL Width;
  REAL Height;
};
using GpRectF = RectF;

using DebugEventProc = void (*)(int level, char* message);

struct GdiplusStartupInput {
  UINT GdiplusVersion = 1;
  DebugEventProc DebugEventCallback = nullptr;
  BOOL SuppressBackgroundThread = 0;
  BOOL SuppressExternalCodecs = 0;
};

using NotificationHookProc = Status (*)(ULONG_PTR* token);
using NotificationUnhookProc = void (*)(ULONG_PTR token);

struct GdiplusStartupOutput {
  NotificationHookProc NotificationHook;
  NotificationUnhookProc NotificationUnhook;
};

struct GpFontCollection;
struct GpFontFamily;
struct GpStringFormat;
struct GpPath;
struct GpMatrix;
struct GpPen;

// Only version 1 without a debug callback; output must be null (no
// notification hooks: there is no background thread to suppress).
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);
void GdiplusShutdown(ULONG_PTR token);

Status GdipNewPrivateFontCollection(GpFontCollection** collection);
// Null: InvalidParameter. Frees the collection and sets *collection to null.
Status GdipDeletePrivateFontCollection(GpFontCollection** collection);
// The bytes are copied. Data FreeType opens no face of: FileNotFound.
Status GdipPrivateAddMemoryFont(GpFontCollection* collection, const void* memory, INT length);
Status GdipGetFontCollectionFamilyCount(GpFontCollection* collection, INT* numFound);
// The collection's own families (freed with the collection), up to numSought.
Status GdipGetFontCollectionFamilyList(GpFontCollection* collection, INT numSought, GpFontFamily* families[],
                                       INT* numFound);
Status GdipCloneFontFamily(GpFontFamily* family, GpFontFamily** clone);
// Frees a clone; a collection's own family is left to its collection.
Status GdipDeleteFontFamily(GpFontFamily* family);
Status GdipGetCellAscent(const GpFontFamily* family, INT style, UINT16* cellAscent);
Status GdipGetCellDescent(const GpFontFamily* family, INT style, UINT16* cellDescent);

Status GdipCreateStringFormat(INT formatAttributes, LANGID language, GpStringFormat** format);
Status GdipDeleteStringFormat(GpStringFormat* format);
// Near, center and far are kept; the layout uses near.
Status GdipSetStringFormatAlign(GpStringFormat* format, StringAlignment align);

Status GdipCreatePath(GpFillMode fillMode, GpPath** path);
Status GdipDeletePath(GpPath* path);
// length -1: the string ends at its terminator. Only FontStyleRegular
// (FontStyleNotFound otherwise); emSize must be above 0.
Status GdipAddPathString(GpPath* path, const WCHAR* string, INT length, const GpFontFamily* family, INT style,
                         REAL emSize, const RectF* layoutRect, const GpStringFormat* format);
// Only without matrix and pen (NotImplemented otherwise).
Status GdipGetPathWorldBounds(GpPath* path, GpRectF* bounds, const GpMatrix* matrix, const GpPen* pen);
Status GdipGetPointCount(GpPath* path, INT* count);
// count must be the path's point count.
Status GdipGetPathPoints(GpPath* path, GpPointF* points, INT count);
Status GdipGetPathTypes(GpPath* path, BYTE* types, INT count);

}  // namespace Gdiplus

// Hooks for tests.
namespace KorvGlyphs {
// True while at least one GdiplusStartup has not been shut down.
bool GdiplusRunning();
// Successful GdiplusStartup calls since the process started.
std::uint64_t GdiplusStartupCount();
// While set, GdiplusStartup answers GenericError.
void SetGdiplusStartupFails(bool fails);
// GDI+ objects (collections, family handles, string formats, paths) alive now.
std::size_t GdiplusObjectCount();
}  // namespace KorvGlyphs
