// The GDI font and glyph calls the font object makes, over FreeType: private
// memory fonts, fonts created by family name, outline text metrics and native
// glyph outlines in font units (also given straight as path segments).
//
// Memory fonts live in one process-wide registry, newest first. A font is
// looked up by the first Windows family-name record of a face (platform 3,
// encoding 1 or 0, name id 1), comparing at most 31 characters with ASCII case
// ignored; among matching faces of one resource the one whose index is
// LOGFONTW::lfFaceIndex wins. A face that can be named is opened once, when
// its resource is installed; every font created for it shares that face (the
// layer's calls are serialised) and keeps it and the bytes of its resource
// alive, so removing the resource does not end fonts already created from it.
//
// Every call that fails leaves a non-zero last error (GetLastError):
//   ERROR_INVALID_DATA       font bytes FreeType cannot open
//   ERROR_INVALID_PARAMETER  a null argument, a format or matrix not supported
//   ERROR_INVALID_HANDLE     an unknown resource, font or device context
//   ERROR_NOT_FOUND          no installed face has the family name asked for
//   ERROR_INSUFFICIENT_BUFFER a buffer too small for the outline
//   ERROR_NOT_ENOUGH_MEMORY  allocation failure
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "com/WinError.h"
#include "com/WinTypes.h"

using HFONT = HANDLE;
using HDC = HANDLE;
using HGDIOBJ = HANDLE;
using HWND = HANDLE;
using PVOID = void*;

#define LF_FACESIZE 32
#define FW_NORMAL 400
#define DEFAULT_CHARSET 1
#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define ANTIALIASED_QUALITY 4

#define GGO_NATIVE 2u
#define GGO_GLYPH_INDEX 0x80u
#define GDI_ERROR 0xFFFFFFFFu
#define TT_POLYGON_TYPE 24u
#define TT_PRIM_LINE 1u
#define TT_PRIM_QSPLINE 2u
#define TT_PRIM_CSPLINE 3u

struct LOGFONTW {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
  // Not in GDI: the face wanted among matching faces of one resource.
  DWORD lfFaceIndex;
};

// 16.16 fixed point: value + fract / 65536.
struct FIXED {
  WORD fract;
  SHORT value;
};

struct POINTFX {
  FIXED x;
  FIXED y;
};

struct TTPOLYGONHEADER {
  DWORD cb;  // bytes of the polygon, header included
  DWORD dwType;
  POINTFX pfxStart;
};

struct TTPOLYCURVE {
  WORD wType;
  WORD cpfx;
  POINTFX apfx[1];
};

struct MAT2 {
  FIXED eM11;
  FIXED eM12;
  FIXED eM21;
  FIXED eM22;
};

struct GLYPHMETRICS {
  UINT gmBlackBoxX;
  UINT gmBlackBoxY;
  POINT gmptGlyphOrigin;
  SHORT gmCellIncX;
  SHORT gmCellIncY;
};

struct TEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};

struct PANOSE {
  BYTE bFamilyType;
  BYTE bSerifStyle;
  BYTE bWeight;
  BYTE bProportion;
  BYTE bContrast;
  BYTE bStrokeVariation;
  BYTE bArmStyle;
  BYTE bLetterform;
  BYTE bMidline;
  BYTE bXHeight;
};

// Values in font units (the fonts are made one em high). The name offsets are
// 0: no strings follow the structure.
struct OUTLINETEXTMETRICW {
  UINT otmSize;
  TEXTMETRICW otmTextMetrics;
  BYTE otmFiller;
  PANOSE otmPanoseNumber;
  UINT otmfsSelection;
  UINT otmfsType;
  INT otmsCharSlopeRise;
  INT otmsCharSlopeRun;
  INT otmItalicAngle;
  UINT otmEMSquare;
  INT otmAscent;
  INT otmDescent;
  UINT otmLineGap;
  UINT otmsCapEmHeight;
  UINT otmsXHeight;
  RECT otmrcFontBox;
  INT otmMacAscent;
  INT otmMacDescent;
  UINT otmMacLineGap;
  UINT otmusMinimumPPEM;
  POINT otmptSubscriptSize;
  POINT otmptSubscriptOffset;
  POINT otmptSuperscriptSize;
  POINT otmptSuperscriptOffset;
  UINT otmsStrikeoutSize;
  INT otmsStrikeoutPosition;
  INT otmsUnderscoreSize;
  INT otmsUnderscorePosition;
  PVOID otmpFamilyName;
  PVOID otmpFaceName;
  PVOID otmpStyleName;
  PVOID otmpFullName;
};

// Installs every face of the font file (the bytes are copied). Null when
// FreeType opens no face of it; *installed receives the number of faces.
HANDLE AddFontMemResourceEx(PVOID data, DWORD size, PVOID reserved, DWORD* installed);
BOOL RemoveFontMemResourceEx(HANDLE resource);

HFONT CreateFontIndirectW(const LOGFONTW* logFont);
BOOL DeleteObject(HGDIOBJ object);

// A device context of the screen (hwnd must be null); it starts with a stock
// font selected.
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);
// Returns the object selected before, null (with a last error) on failure.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);

// The size of the metrics when `metrics` is null or size is 0; otherwise fills
// at most `size` bytes. 0 for a face without outlines.
UINT GetOutlineTextMetricsW(HDC dc, UINT size, OUTLINETEXTMETRICW* metrics);

// Only GGO_NATIVE | GGO_GLYPH_INDEX with the identity matrix. Returns the
// outline's size in bytes (when buffer is null or size 0) or fills the buffer;
// a glyph index past the face's glyph count gives an empty outline.
DWORD GetGlyphOutlineW(HDC dc, UINT glyph, UINT format, GLYPHMETRICS* metrics, DWORD size, PVOID buffer,
                       const MAT2* matrix);

namespace KorvGlyphs {

// Not in GDI: a glyph's outline straight as path segments, in float font
// units, for a caller that would read GetGlyphOutlineW's records into the
// same. Segment types (one byte each) and the values they take:
inline constexpr std::uint8_t kGlyphSegmentMove = 0;       // to x, y
inline constexpr std::uint8_t kGlyphSegmentClose = 1;      // none
inline constexpr std::uint8_t kGlyphSegmentLine = 2;       // to x, y
inline constexpr std::uint8_t kGlyphSegmentQuadratic = 6;  // control x, y, end x, y

struct SGlyphSegments {
  std::size_t valueCount = 0;
  std::size_t typeCount = 0;
  // The index of the last move's first value; -1 for no move.
  std::size_t lastMove = static_cast<std::size_t>(-1);
  // 1 << type for every type written, and for the line back to the start
  // that each close implies.
  unsigned kinds = 0;
};

// Each polygon of the glyph's native records becomes a move to its start, a
// line to each point of a line record, for a quadratic record of n points
// n - 1 curves (each to the midpoint of its control and the next, the last
// to the record's last point), and a close, after a line back to the start
// when the move is the polygon's only segment; every value is the record's
// 16.16 value rounded once to float (a midpoint, the exact one rounded once).
// Returns 1 with the segments written at the start of values and types
// (grown as needed, never shrunk) and the metrics GetGlyphOutlineW gives
// (a glyph past the face's count: no segments, zero metrics); 0 with none
// written for a glyph whose records hold other kinds (cubic), which
// GetGlyphOutlineW then gives without loading the glyph again; -1 on
// failure, with GetGlyphOutlineW's last errors.
int GetGlyphOutlineSegments(HDC dc, UINT glyph, GLYPHMETRICS* metrics, std::vector<float>& values,
                            std::vector<std::uint8_t>& types, SGlyphSegments& segments);

}  // namespace KorvGlyphs

// Hooks for tests.
namespace KorvGlyphs {
// While set, GetOutlineTextMetricsW answers 0 for every font.
void SetOutlineTextMetricsAnswerZero(bool zero);
// FreeType glyph loads made by GetGlyphOutlineW since the process started.
std::uint64_t GlyphLoadCount();
// FreeType faces the GDI font calls have opened since the process started.
std::uint64_t FaceOpenCount();
// Memory-font resources installed now.
std::size_t InstalledMemoryFontCount();
}  // namespace KorvGlyphs
