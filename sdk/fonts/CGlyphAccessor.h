// Glyph outlines of one face of a font buffer, in font units (y up, origin at
// the glyph's origin), fetched through the glyph layer once per glyph and
// cached; bold outlines are made from the plain ones by offsetting every edge.
//
// The font data is installed as a private memory font on the first fetch and a
// font one em high is created for the face's name, so outlines come back in
// font units. The device context exists only during one fetch; the font's
// outline metrics are asked for until the layer gives them, then kept. A face
// the layer gives no outline metrics for is laid out instead as a
// one-character path string through GDI+, which then runs until the accessor
// is destroyed.
#pragma once

#include <memory>
#include <cstdint>
#include <string>
#include <vector>

#include "CGdiplusStartup.h"
#include "CGlyphOutlinesCache.h"
#include "COutlineTextMetrics.h"
#include "CTransformT.h"
#include "ILockStream.h"
#include "IPointBuffer.h"
#include "atl/CComPtr.h"
#include "glyphs/Glyphs.h"

namespace Korv {

struct IFontBuffer;

class CGlyphAccessor {
 public:
  CGlyphAccessor() = default;
  ~CGlyphAccessor();
  CGlyphAccessor(const CGlyphAccessor&) = delete;
  CGlyphAccessor& operator=(const CGlyphAccessor&) = delete;

  // Throws E_POINTER for null data and E_FAIL for an em of 0. The name is
  // referenced, not copied: it must outlive the accessor.
  void Bind(ILockStream* fontData, ULONG faceIndex, USHORT em, const std::u16string& gdiFaceName);

  // Fetches the plain outline of glyph into plain and caches it; with bold,
  // also makes the bold outline into boldFirst (or, when that one does not
  // grow the glyph, boldSecond) and caches it. A bold request over a cached
  // plain outline fetches nothing. The buffers are empty point buffers of the
  // accessor's precision, owned by the caller (E_INVALIDARG otherwise).
  // Throws on failure.
  void FetchOutline(USHORT glyph, USHORT character, bool bold, const SGlyphRecordValues* fontBox,
                    IPointBuffer* plain, IPointBuffer* boldFirst, IPointBuffer* boldSecond);
  // The same into buffers the accessor makes; a native outline is built in a
  // store sized once from its records, so it grows no buffer as it is made.
  // With characterSource, character is not used: the glyph's character is
  // asked of it (GetCharForGlyph; none found leaves 0) only when the outline
  // is laid out as a path string, the one fetch that needs it.
  void FetchOutline(USHORT glyph, USHORT character, bool bold, const SGlyphRecordValues* fontBox,
                    IFontBuffer* characterSource = nullptr);

  // Makes sure the font exists (true) or that the data gives none (false).
  bool CreateGdiFont();
  // Makes sure the DC exists with the font selected.
  void AcquireDC();
  void ReleaseDC();

  // Appends a native outline (TTPOLYGONHEADER / TTPOLYCURVE records, 16.16
  // values) to target: lines, quadratic and cubic curves, each figure closed.
  // E_POINTER for null data; E_FAIL for a size of 0, a polygon type other
  // than TT_POLYGON_TYPE, a polygon size below its header or past the data, a
  // record past its polygon, an unknown record type or a cubic record whose
  // point count is not a multiple of 3.
  template <typename T>
  static HRESULT ConvertNativeOutline(IPointBuffer* target, const void* data, DWORD size);

  // Appends a path-string outline (points with type bytes 0 start, 1 line,
  // 3 cubic; flag bits ignored, so no figure is closed) to target with y
  // flipped about the ascent and x moved by dx; each cubic becomes one
  // quadratic through the meeting point of its end tangents (the midpoint of
  // its start and second control when they are parallel). E_FAIL for null
  // arrays or target and for any other point type.
  template <typename T>
  static HRESULT ConvertGdiplusPath(IPointBuffer* target, const Gdiplus::PointF* points, const BYTE* types,
                                    UINT count, float dx, float ascent);

  // Appends to target the outline of source with every edge moved by d to one
  // side (side true: left of the direction of travel, y up). Both buffers
  // hold T values (E_INVALIDARG otherwise).
  template <typename T>
  static HRESULT Embolden(IPointBuffer* target, IPointBuffer* source, T d, bool side);

  // The transform from an outline's font units (advance, left, width and
  // ascent in those units) to page units for a glyph at origin, with the
  // flags' simulations; stores the scale for GetAdvance. E_FAIL for sideways
  // right-to-left.
  HRESULT GetPlacement(CTransformT<double>* transform, const float origin[2], float emSize, float u, float v,
                       float advance, float left, float width, float ascent, bool hasInk);
  // The step from a glyph's origin to the next one, at the scale the last
  // GetPlacement stored. E_FAIL for sideways right-to-left.
  HRESULT GetAdvance(float step[2], float emSize, float advance, float advanceY, float givenAdvance,
                     float verticalAdvance, float ascent, float descent, float left, float width, bool hasInk);

  CGlyphOutlinesCache& Cache() { return m_cache; }
  USHORT EmUsed() const { return m_emUsed; }
  int Precision() const { return m_precision; }
  // The precision of the outlines made: 0 float (the default), 1 double; any
  // other value fails the next fetch with E_INVALIDARG.
  void SetPrecision(int precision) { m_precision = precision; }

  // The scale is stored by GetPlacement; the flags are written by the font
  // buffer before each outline or placement request.
  float scale = 1.0f;
  bool rightToLeft = false;
  bool sideways = false;
  bool italic = false;
  bool bold = false;
  const float italicShear = 0.34f;

 private:
  CComPtr<ILockStream> m_fontData;
  const std::u16string* m_gdiFaceName = nullptr;
  ULONG m_faceIndex = 0;
  HANDLE m_fontResource = nullptr;
  HFONT m_font = nullptr;
  USHORT m_em = 0;
  const USHORT m_defaultEm = 256;
  USHORT m_emUsed = 0;
  HDC m_dc = nullptr;
  HGDIOBJ m_previousFont = nullptr;
  CGlyphOutlinesCache m_cache;
  COutlineTextMetrics m_metrics;
  int m_precision = 0;
  // The native records of the last fetch; kept so fetches reuse its storage.
  std::vector<std::uint8_t> m_nativeRecords;
  // The records buffer's first size: most glyphs' records fit it, so their
  // fetch asks the layer once.
  static constexpr std::size_t kFirstRecordsSize = 4096;
  // Room a fetch writes its outline into before the outline's store is made
  // at its exact size; kept so fetches reuse it.
  std::vector<float> m_floatValues;
  std::vector<double> m_doubleValues;
  std::vector<std::uint8_t> m_outlineTypes;
  // Declared after the cache: released before it, as the accessor ends.
  std::unique_ptr<CGdiplusStartup> m_gdiplus;

  // FetchOutline with the caller's buffers, or (null) buffers made here.
  void Fetch(USHORT glyph, USHORT character, IFontBuffer* characterSource, bool bold,
             const SGlyphRecordValues* fontBox, IPointBuffer* plain, IPointBuffer* boldFirst,
             IPointBuffer* boldSecond);
  // The plain outline of a glyph from the layer's native records, with the
  // metrics' ascent and descent and the glyph's metrics as the record; a null
  // plain receives a new buffer (in float, from the layer's segments when it
  // gives them).
  void FetchNative(USHORT glyph, CComPtr<IPointBuffer>& plain, SGlyphRecordValues& record, float& ascent,
                   float& descent);
  // The plain outline of a character laid out as a GDI+ path string, with its
  // leftmost ink on x = 0; the record is a copy of fontBox (zero when null).
  void FetchPathString(USHORT character, const SGlyphRecordValues* fontBox, IPointBuffer* plain,
                       SGlyphRecordValues& record, float& ascent, float& descent);
};

}  // namespace Korv
