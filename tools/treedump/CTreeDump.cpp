/*
 * Turns a page or a graphics tree into indented text. Tree fetches the root, and Node writes a
 * node's line and what hangs on it, then calls itself for the children. Objects that may be
 * shared, such as brushes and paths, go through Begin, which numbers an object when first met and
 * later prints just that number; m_labels and m_held keep this memory across dumps until Clear.
 * Many values are left out when they equal a default. A failure under KORV_CHECK_HR ends the dump,
 * while a call tested with SUCCEEDED only loses its own text.
 */
#include "CTreeDump.h"

#include <charconv>
#include <cstdio>
#include <cmath>
#include <cstring>

#include "CDataBrushLinearGradient.h"
#include "CDataBrushRadialGradient.h"
#include "CDataGlyph.h"
#include "CDataGradientStop.h"
#include "CDataStroke.h"
#include "CGraphicGlyphs.h"
#include "CGraphicPath.h"
#include "CDataGradientStops.h"
#include "CException.h"
#include "CPathBuilderT.h"
#include "CWrapperT.h"
#include "IDataBrushImage.h"
#include "IDataBrushLinearGradient.h"
#include "IDataBrushRadialGradient.h"
#include "IDataBrushSolid.h"
#include "IDataBrushVisual.h"
#include "IGraphicCanvas.h"
#include "IGraphicIterator.h"
#include "IGraphicRoot.h"
#include "SGlyphIndex.h"
#include "atl/CComBSTR.h"

namespace Korv {

namespace {

void Indent(int depth, std::string& out) { out.append(static_cast<std::size_t>(depth) * 2, ' '); }

const char* NodeKind(EGraphicType type) {
  switch (type) {
    case EGraphicType::Root:
      return "root";
    case EGraphicType::Canvas:
      return "canvas";
    case EGraphicType::Path:
      return "path";
    case EGraphicType::Glyphs:
      return "glyphs";
    default:
      return "node";
  }
}

// The value goes out as given. Callers add the quotes around free text themselves, after Utf8 has
// escaped any quote inside it.
void Pair(const char* key, const std::string& value, std::string& out) {
  out += ' ';
  out += key;
  out += '=';
  out += value;
}

std::string Numbers(std::initializer_list<double> values) {
  std::string text;
  for (double value : values) {
    if (!text.empty()) text += ',';
    text += CTreeDump::Number(value);
  }
  return text;
}

// The identity is left out, so a line without this pair means no transform. The six numbers run
// m11, m12, m21, m22, dx, dy.
void TransformPair(const CTransformT<double>& m, std::string& out) {
  if (IsBitwiseIdentity(m)) return;
  Pair("transform", Numbers({m.m11, m.m12, m.m21, m.m22, m.dx, m.dy}), out);
}

// -0 compares equal to 0, hence the sign tests: a point (-0, 0) does not count as zero and prints
// as "-0,0". NaN fails the comparison and so prints too.
bool IsZeroPoint(const SPoint& p) { return p.x == 0 && p.y == 0 && !std::signbit(p.x) && !std::signbit(p.y); }

bool IsZeroRect(const SRect& r) {
  return IsZeroPoint(SPoint(r.X, r.Y)) && IsZeroPoint(SPoint(r.Width, r.Height));
}

void PointPair(const char* key, const SPoint& p, std::string& out) {
  if (!IsZeroPoint(p)) Pair(key, Numbers({p.x, p.y}), out);
}

// Equal bit for bit, so -0 and 0 differ as the numbers print.
bool SameRect(const SRect& a, const SRect& b) {
  // Unlike ==, this also takes two NaNs with the same bits as equal.
  return std::memcmp(&a.X, &b.X, sizeof(double)) == 0 && std::memcmp(&a.Y, &b.Y, sizeof(double)) == 0 &&
         std::memcmp(&a.Width, &b.Width, sizeof(double)) == 0 && std::memcmp(&a.Height, &b.Height, sizeof(double)) == 0;
}

void RectPair(const char* key, const SRect& r, std::string& out) {
  if (!IsZeroRect(r)) Pair(key, Numbers({r.X, r.Y, r.Width, r.Height}), out);
}

void OpacityPair(double opacity, std::string& out) {
  if (!(opacity == 1.0)) Pair("opacity", CTreeDump::Number(opacity), out);
}

// Null stands for an interface the object lacks; the HRESULT is dropped, so callers test the
// pointer and skip what they would have printed. The reference that QueryInterface adds is
// released by the CComPtr.
template <class TInterface>
CComPtr<TInterface> Query(IUnknown* object, REFIID iid) {
  CComPtr<TInterface> result;
  if (FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(&result)))) return nullptr;
  return result;
}

const char* BrushKind(EBrushType type) {
  switch (type) {
    case EBrushType::Solid:
      return "solid";
    case EBrushType::Image:
      return "image";
    case EBrushType::Visual:
      return "visual";
    case EBrushType::LinearGradient:
      return "linear";
    case EBrushType::RadialGradient:
      return "radial";
    default:
      return "brush";
  }
}

const char* TileModeName(ETileMode mode) {
  switch (mode) {
    case ETileMode::Tile:
      return "tile";
    case ETileMode::FlipX:
      return "flipx";
    case ETileMode::FlipY:
      return "flipy";
    case ETileMode::FlipXY:
      return "flipxy";
    default:
      return "none";
  }
}

// A template, so that image and visual brushes, which offer the same tile getters, share one
// format. A tile mode of None and all-zero rectangles are left out.
template <class TBrush>
void TileAttributes(TBrush* brush, std::string& out) {
  if (brush->GetTileMode() != ETileMode::None) Pair("tile", TileModeName(brush->GetTileMode()), out);
  RectPair("viewbox", brush->GetViewbox(), out);
  RectPair("viewport", brush->GetViewport(), out);
}

// Only reflect, repeat and scRGB interpolation are named; any other spread or interpolation value
// prints nothing.
void GradientAttributes(IDataBrushGradient* gradient, std::string& out) {
  switch (gradient->GetSpreadMethod()) {
    case EGradientSpreadMethod::Reflect:
      Pair("spread", "reflect", out);
      break;
    case EGradientSpreadMethod::Repeat:
      Pair("spread", "repeat", out);
      break;
    default:
      break;
  }
  if (gradient->GetColorInterpolationMode() == EColorInterpolationMode::ScRgbLinearInterpolation) {
    Pair("interpolation", "scrgb", out);
  }
}

// The range test comes before the table lookup, so a value of 4 or more reads "none" instead of
// running past the table.
const char* CapName(UINT cap) {
  static const char* const names[] = {"flat", "round", "square", "triangle"};
  return cap < 4 ? names[cap] : "none";
}

const char* JoinName(UINT join) {
  static const char* const names[] = {"miter", "bevel", "round"};
  return join < 3 ? names[join] : "none";
}

// The segments of a stored path: one letter per kind (M Z L H V C Q S A), each
// followed by its values; a move of a figure that is not filled is written M!,
// a segment that is not stroked gets a trailing -.
template <class T>
std::string Segments(const T* values, std::size_t valueCount, const std::uint8_t* types, std::size_t typeCount) {
  // Indexed by the low four bits of the type byte, so the order of the letters must follow the
  // kind numbers: kind 0 is M, 1 is Z, 2 is L. A kind of 9 or more prints as a question mark.
  static const char letters[] = "MZLHVCQSA";
  std::string text;
  std::size_t at = 0;
  for (std::size_t i = 0; i < typeCount; ++i) {
    const std::uint8_t type = types[i];
    const int required = CPathBuilderT<T>::RequiredValueCount(type);
    // The unfilled move is a whole type value, not a flag joined to a kind, so it is compared
    // before the low bits are masked out.
    const int kind = (type == SegmentNotFilled) ? 0 : (type & 0x0F);
    if (!text.empty()) text += ' ';
    text += kind < 9 ? letters[kind] : '?';
    if (type == SegmentNotFilled) text += '!';
    if ((type & SegmentNotStroked) != 0) text += '-';
    if (required <= 0) continue;
    // When the values run out early, the text ends after this segment's letter; nothing is read
    // beyond valueCount.
    if (at + static_cast<std::size_t>(required) > valueCount) break;
    for (int k = 0; k < required; ++k) {
      text += k == 0 ? ' ' : ',';
      text += CTreeDump::Number(static_cast<double>(values[at + k]));
    }
    at += static_cast<std::size_t>(required);
  }
  return text;
}

// Gives an empty string for no segments or a failed getter. The precision decides how the untyped
// points are read. Floats are widened to double before printing, so a stored float 0.1 shows as
// 0.10000000149011612, while a stored double 0.1 shows as 0.1.
std::string GeometryText(IPointBuffer* geometry) {
  if (geometry->GetTypeCount() == 0) return "";
  void* points = nullptr;
  std::size_t size = 0, count = 0;
  const std::uint8_t* types = nullptr;
  std::size_t typeCount = 0;
  if (FAILED(geometry->GetPoints(&points, &size, &count)) || FAILED(geometry->GetTypes(&types, &typeCount))) {
    return "";
  }
  if (geometry->GetPrecision() == PointPrecisionFloat) {
    return Segments(static_cast<const float*>(points), count, types, typeCount);
  }
  return Segments(static_cast<const double*>(points), count, types, typeCount);
}

// Writes model, data type and channel count, then the alpha channel's index if there is alpha.
// Model 0 and type 0 with four channels and premultiplied alpha at index 3 give "rgb.uint8.4.pa3";
// straight alpha would end in ".a3". The tables are indexed by the enum values, so their order
// must match, and a value past the end gives a question mark.
std::string FormatText(const SPixelFormat& format) {
  static const char* const types[] = {"uint8", "uint16", "half", "float", "fixed2.13", "fixed7.24", "unset"};
  static const char* const models[] = {"rgb", "bgr", "cmyk", "gray", "n", "alpha", "unset"};
  const auto type = static_cast<std::size_t>(format.DataType);
  const auto model = static_cast<std::size_t>(format.ColorModel);
  std::string text = std::string(model < 7 ? models[model] : "?") + "." + (type < 7 ? types[type] : "?") + "." +
                     std::to_string(format.ChannelCount);
  if (format.AlphaMode != EAlphaMode::None) {
    text += format.AlphaMode == EAlphaMode::Premultiplied ? ".pa" : ".a";
    text += std::to_string(format.AlphaIndex);
  }
  return text;
}

const char* IntentName(EColorMatchingIntent intent) {
  switch (intent) {
    case EColorMatchingIntent::Perceptual:
      return "perceptual";
    case EColorMatchingIntent::Saturation:
      return "saturation";
    case EColorMatchingIntent::RelativeColorimetric:
      return "relative";
    case EColorMatchingIntent::AbsoluteColorimetric:
      return "absolute";
    default:
      return "unset";
  }
}

std::string Utf8(const char16_t* text, std::size_t length) {
  std::string out;
  for (std::size_t i = 0; i < length; ++i) {
    const char16_t c = text[i];
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      // An escape is six characters and a terminator, as a char16_t never needs more than four hex
      // digits.
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\u%04X", static_cast<unsigned>(c));
      out += escaped;
    }
  }
  return out;
}

}  // namespace

// to_chars without a precision gives the shortest text that reads back as the same double,
// whatever the locale: 0.1 prints as "0.1" and 96.0 as "96". That needs at most 24 characters, so
// the buffer is large enough. NaN is handled first and prints the same whatever its sign.
std::string CTreeDump::Number(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char text[32];
  const auto result = std::to_chars(text, text + sizeof(text), value);
  return std::string(text, result.ptr);
}

// Without this call a second Dump goes on numbering where the first stopped and may refer to
// labels found only in the earlier text. Both containers must be emptied together, and the next
// label is 1 again.
void CTreeDump::Clear() {
  m_labels.clear();
  m_held.clear();
}

std::string CTreeDump::Dump(IGraphicsTreeNavigator* navigator) {
  KORV_CHECK_POINTER(navigator);
  std::string out;
  Tree(navigator, 0, out);
  return out;
}

// Writes the page line, then the tree one level deeper, then the statistics line. A page without a
// graphics tree still gets the other two.
std::string CTreeDump::Dump(IPageGraphics* page) {
  KORV_CHECK_POINTER(page);
  std::string out = "page";
  SSize size;
  KORV_CHECK_HR(page->GetPageSize(&size));
  PointPair("size", SPoint(size.Width, size.Height), out);
  // A box shows when it differs from the whole page, the parser's default.
  const SRect whole(0, 0, size.Width, size.Height);
  SRect content;
  KORV_CHECK_HR(page->GetContentBox(&content));
  SRect bleed;
  KORV_CHECK_HR(page->GetBleedBox(&bleed));
  if (!SameRect(content, whole)) Pair("content", Numbers({content.X, content.Y, content.Width, content.Height}), out);
  if (!SameRect(bleed, whole)) Pair("bleed", Numbers({bleed.X, bleed.Y, bleed.Width, bleed.Height}), out);
  out += '\n';
  CComPtr<IGraphicsTreeNavigator> tree;
  KORV_CHECK_HR(page->GetGraphicsTree(&tree));
  if (tree) Tree(tree, 1, out);
  SParseStatistics statistics;
  KORV_CHECK_HR(page->GetStatistics(&statistics));
  Indent(1, out);
  out += Statistics(statistics) + "\n";
  return out;
}

// Counters are named by their index and zeros are skipped: 3 in counter 0 and 1 in counter 2, with
// the rest zero, give "stats 0=3 2=1".
std::string CTreeDump::Statistics(const SParseStatistics& statistics) {
  std::string text = "stats";
  for (int i = 0; i < kParseCounterCount; ++i) {
    if (statistics.Counters[i] != 0) text += " " + std::to_string(i) + "=" + std::to_string(statistics.Counters[i]);
  }
  return text;
}

void CTreeDump::Tree(IGraphicsTreeNavigator* navigator, int depth, std::string& out) {
  CComPtr<IGraphic> root;
  KORV_CHECK_HR(navigator->GetRoot(&root));
  Node(navigator, root, depth, out);
}

// Starts the line of an object that may occur more than once. At the first meeting it writes the
// role and a new label, such as "fill @3", and returns true with the line still open, so the
// caller must add its attributes and the newline. On a repeat it writes "fill =@3" with the
// newline and returns false, and the caller must add nothing more for that object.
bool CTreeDump::Begin(const char* role, IUnknown* object, int depth, std::string& out) {
  // COM promises one IUnknown pointer per object, while its other interface pointers may differ.
  // Looking up this pointer finds the object again whichever interface it came through.
  CComPtr<IUnknown> identity;
  KORV_CHECK_HR(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
  Indent(depth, out);
  out += role;
  const auto found = m_labels.find(identity);
  if (found != m_labels.end()) {
    out += " =@" + std::to_string(found->second) + "\n";
    return false;
  }
  // Labels count up from 1 in the order of first meeting. The entry is made before the caller goes
  // into the object's contents, so an object that leads back to itself ends in a reference and not
  // in endless recursion.
  const int label = static_cast<int>(m_labels.size()) + 1;
  m_labels.emplace(identity, label);
  // The local reference ends with this call. If the object were freed during the dump, another
  // could get its address and be taken for a repeat; keeping it here prevents that.
  m_held.push_back(identity);
  out += " @" + std::to_string(label);
  return true;
}

// Nodes take no label, so a node reached twice is written out twice. The attributes must all be
// added before the newline; after it come the clip, the opacity mask, the path or glyph contents
// and last the child nodes, each one level deeper.
void CTreeDump::Node(IGraphicsTreeNavigator* navigator, IGraphic* node, int depth, std::string& out) {
  const EGraphicType type = node->GetType();
  Indent(depth, out);
  out += NodeKind(type);
  if (type == EGraphicType::Root) {
    if (CComPtr<IGraphicRoot> root = Query<IGraphicRoot>(node, IID_IGraphicRoot)) {
      SSize size;
      KORV_CHECK_HR(root->GetPageSize(&size));
      PointPair("size", SPoint(size.Width, size.Height), out);
    }
  }
  TransformPair(node->GetTransform(), out);
  OpacityPair(node->GetOpacity(), out);
  if (node->IsAliased()) Pair("aliased", "1", out);
  if (type == EGraphicType::Canvas) {
    CComPtr<IGraphicCanvas> canvas = Query<IGraphicCanvas>(node, IID_IGraphicCanvas);
    if (canvas && canvas->IsEdgeModeAliased()) Pair("edge", "aliased", out);
  }
  if (type == EGraphicType::Path) {
    CComPtr<IGraphicPath> path = Query<IGraphicPath>(node, IID_IGraphicPath);
    if (path && path->GetSnapsToDevicePixels()) Pair("snaps", "1", out);
  }
  if (type == EGraphicType::Glyphs) {
    if (CComPtr<IGraphicGlyphs> glyphs = Query<IGraphicGlyphs>(node, IID_IGraphicGlyphs)) {
      // 96 is the size that goes unmentioned; any other, NaN included, is printed.
      if (!(glyphs->GetFontRenderingEmSize() == 96.0)) Pair("em", Number(glyphs->GetFontRenderingEmSize()), out);
      PointPair("origin", glyphs->GetOrigin(), out);
      if (glyphs->GetBidiLevel() != 0) Pair("bidi", std::to_string(glyphs->GetBidiLevel()), out);
      static const char* const simulations[] = {"none", "italic", "bold", "bolditalic", "unset"};
      const UINT simulation = glyphs->GetStyleSimulations();
      // Values 1 to 3 pick their own name, and everything above shares the last entry, "unset".
      if (simulation != 0) Pair("sim", simulations[simulation < 4 ? simulation : 4], out);
      if (glyphs->IsSideways()) Pair("sideways", "1", out);
      CComBSTR uri;
      if (SUCCEEDED(glyphs->GetFontUri(&uri)) && uri) Pair("device", "\"" + Utf8(uri, uri.Length()) + "\"", out);
    }
  }
  out += '\n';

  CComPtr<IDataPath> clip;
  if (SUCCEEDED(node->GetClip(&clip)) && clip) DataPath("clip", clip, depth + 1, out);
  CComPtr<IDataBrush> mask;
  KORV_CHECK_HR(node->GetOpacityMask(&mask));
  if (mask) Brush("mask", mask, depth + 1, out);
  if (type == EGraphicType::Path) {
    if (CComPtr<IGraphicPath> path = Query<IGraphicPath>(node, IID_IGraphicPath)) PathNode(path, depth + 1, out);
  } else if (type == EGraphicType::Glyphs) {
    if (CComPtr<IGraphicGlyphs> glyphs = Query<IGraphicGlyphs>(node, IID_IGraphicGlyphs)) {
      GlyphsNode(glyphs, depth + 1, out);
    }
  }

  CComPtr<IGraphicIterator> children;
  KORV_CHECK_HR(navigator->GetChildren(node, &children, EGraphicType::All));
  // The end shows in fetched staying 0, not in the HRESULT, since Next may report the end with a
  // success code. The child pointer is declared inside the loop so that each reference is released
  // before the next fetch.
  for (;;) {
    CComPtr<IGraphic> child;
    ULONG fetched = 0;
    KORV_CHECK_HR(children->Next(1, &child, &fetched));
    if (fetched == 0) break;
    Node(navigator, child, depth + 1, out);
  }
}

// A path met before is only referred to, without its segments. Rules 0 and 1 are named and other
// values print no rule. Double precision is marked, so a line without that pair has float points
// or no geometry.
void CTreeDump::DataPath(const char* role, IDataPath* path, int depth, std::string& out) {
  if (!Begin(role, path, depth, out)) return;
  out += " path";
  switch (path->GetFillRule()) {
    case 0:
      Pair("rule", "evenodd", out);
      break;
    case 1:
      Pair("rule", "nonzero", out);
      break;
    default:
      break;
  }
  TransformPair(path->GetTransform(), out);
  CComPtr<IPointBuffer> geometry;
  if (SUCCEEDED(path->GetGeometry(&geometry)) && geometry) {
    if (geometry->GetPrecision() == PointPrecisionDouble) Pair("precision", "double", out);
  }
  out += '\n';
  if (geometry && geometry->GetTypeCount() > 0) {
    Indent(depth + 1, out);
    out += "segments " + GeometryText(geometry) + "\n";
  }
}

// Begin leaves the line open for a new object, so the newline has to be added here; for a repeat
// it is already there.
void CTreeDump::Plain(const char* role, IUnknown* object, int depth, std::string& out) {
  if (!Begin(role, object, depth, out)) return;
  out += '\n';
}

// Each case follows the same order: attributes, newline, then nested objects one level deeper.
// Writing a nested object before the newline would run its text into this brush's line. If the
// query for the specific interface fails, the kind, opacity and transform are still shown.
void CTreeDump::Brush(const char* role, IDataBrush* brush, int depth, std::string& out) {
  if (!Begin(role, brush, depth, out)) return;
  const EBrushType type = brush->GetType();
  out += ' ';
  out += BrushKind(type);
  OpacityPair(brush->GetOpacity(), out);
  TransformPair(brush->GetTransform(), out);
  switch (type) {
    case EBrushType::Solid: {
      out += '\n';
      CComPtr<IDataBrushSolid> solid = Query<IDataBrushSolid>(brush, IID_IDataBrushSolid);
      CComPtr<IColorMatchedColor> color;
      if (solid) KORV_CHECK_HR(solid->GetColor(&color));
      if (color) Color("color", color, depth + 1, out);
      return;
    }
    case EBrushType::LinearGradient: {
      if (CComPtr<IDataBrushLinearGradient> linear =
              Query<IDataBrushLinearGradient>(brush, IID_IDataBrushLinearGradient)) {
        PointPair("start", linear->GetStartPoint(), out);
        PointPair("end", linear->GetEndPoint(), out);
        GradientAttributes(linear, out);
      }
      out += '\n';
      Stops(brush, depth + 1, out);
      return;
    }
    case EBrushType::RadialGradient: {
      if (CComPtr<IDataBrushRadialGradient> radial =
              Query<IDataBrushRadialGradient>(brush, IID_IDataBrushRadialGradient)) {
        PointPair("center", radial->GetCenter(), out);
        PointPair("origin", radial->GetGradientOrigin(), out);
        PointPair("radii", radial->GetRadii(), out);
        GradientAttributes(radial, out);
      }
      out += '\n';
      Stops(brush, depth + 1, out);
      return;
    }
    case EBrushType::Image: {
      CComPtr<IDataBrushImage> image = Query<IDataBrushImage>(brush, IID_IDataBrushImage);
      if (image) TileAttributes(image.p, out);
      out += '\n';
      CComPtr<IColorMatchedBitmap> bitmap;
      if (image) KORV_CHECK_HR(image->GetImage(&bitmap));
      if (bitmap) Bitmap("bitmap", bitmap, depth + 1, out);
      return;
    }
    case EBrushType::Visual: {
      CComPtr<IDataBrushVisual> visual = Query<IDataBrushVisual>(brush, IID_IDataBrushVisual);
      if (visual) TileAttributes(visual.p, out);
      out += '\n';
      CComPtr<IGraphicsTreeNavigator> tree;
      if (visual) KORV_CHECK_HR(visual->GetVisual(&tree));
      // The visual's tree gets a label of its own, so two brushes over one tree print its nodes
      // once. The "tree" line sits one level below the brush and the root node two levels below.
      if (tree && Begin("tree", tree, depth + 1, out)) {
        out += '\n';
        Tree(tree, depth + 2, out);
      }
      return;
    }
    default:
      out += '\n';
      return;
  }
}

// The collection is read straight from the two known gradient classes as a borrowed pointer. A
// brush of another class has no stops line at all.
void CTreeDump::Stops(IDataBrush* gradient, int depth, std::string& out) {
  IDataGradientStops* stops = nullptr;
  if (auto* linear = dynamic_cast<CDataBrushLinearGradient*>(gradient)) stops = linear->HeldStops();
  if (auto* radial = dynamic_cast<CDataBrushRadialGradient*>(gradient)) stops = radial->HeldStops();
  if (stops == nullptr || !Begin("stops", stops, depth, out)) return;
  out += '\n';
  // Insertion order where the collection is ours; the sorted order otherwise.
  std::vector<CComPtr<IDataGradientStop>> ordered;
  if (auto* own = dynamic_cast<CDataGradientStops*>(stops)) {
    for (std::size_t i = 0; i < own->StopCount(); ++i) ordered.emplace_back(own->StopAt(i));
  } else {
    CComPtr<IDataGradientStopIterator> iterator;
    KORV_CHECK_HR(stops->GetIterator(&iterator));
    for (;;) {
      CComPtr<IDataGradientStop> stop;
      ULONG fetched = 0;
      KORV_CHECK_HR(iterator->Next(1, &stop, &fetched));
      if (fetched == 0) break;
      ordered.push_back(stop);
    }
  }
  for (IDataGradientStop* stop : ordered) {
    // A stop seen earlier is already complete as a reference, so its offset and fill are skipped.
    if (!Begin("stop", stop, depth + 1, out)) continue;
    double offset = 0;
    KORV_CHECK_HR(stop->GetOffset(&offset));
    // Offset 0 is left out but -0 is printed, as for points.
    if (!(offset == 0 && !std::signbit(offset))) Pair("offset", Number(offset), out);
    out += '\n';
    // The known class tells whether a stop holds a brush or a colour, and the dump keeps that
    // difference: "fill" for a brush, "color" for a colour. Other implementations are asked
    // through GetFill and can only show a brush.
    if (auto* own = dynamic_cast<CDataGradientStop*>(stop)) {
      if (IDataBrush* brush = own->Fill().HeldBrush()) Brush("fill", brush, depth + 2, out);
      if (IColorMatchedColor* color = own->Fill().HeldColor()) Color("color", color, depth + 2, out);
    } else {
      CComPtr<IDataBrush> brush;
      KORV_CHECK_HR(stop->GetFill(&brush));
      if (brush) Brush("fill", brush, depth + 2, out);
    }
  }
}

// The bytes are written as two hex digits each in memory order, so FF followed by 80 gives "ff80";
// channels wider than a byte appear in the byte order they are stored in. If GetColor fails,
// format and bytes are missing but the profiles are still tried.
void CTreeDump::Color(const char* role, IColorMatchedColor* color, int depth, std::string& out) {
  if (!Begin(role, color, depth, out)) return;
  const void* data = nullptr;
  std::size_t size = 0;
  SPixelFormat format;
  if (SUCCEEDED(color->GetColor(&data, &size, &format))) {
    Pair("format", FormatText(format), out);
    std::string bytes;
    char hex[3];
    for (std::size_t i = 0; i < size; ++i) {
      std::snprintf(hex, sizeof(hex), "%02x", static_cast<const unsigned char*>(data)[i]);
      bytes += hex;
    }
    Pair("bytes", bytes, out);
  }
  ProfilesPair(color, out);
  out += '\n';
}

void CTreeDump::Bitmap(const char* role, IColorMatchedBitmap* bitmap, int depth, std::string& out) {
  if (!Begin(role, bitmap, depth, out)) return;
  out += " image";
  BSTR uri = nullptr;
  CComPtr<IUnknown> source;
  if (SUCCEEDED(bitmap->GetSource(&uri, &source)) && uri) {
    Pair("uri", "\"" + Utf8(uri, SysStringLen(uri)) + "\"", out);
    SysFreeString(uri);
  }
  CComPtr<IBitmap> held;
  SPixelFormat format;
  // Each test guards the next: without a held bitmap or its pixel format, neither format nor size
  // is shown. Only these properties are read, never the pixels.
  if (SUCCEEDED(bitmap->GetBitmap(&held)) && held && SUCCEEDED(held->GetPixelFormat(&format))) {
    Pair("format", FormatText(format), out);
    SBitmapSize size;
    if (SUCCEEDED(held->GetSize(&size))) Pair("size", std::to_string(size.Width) + "x" + std::to_string(size.Height), out);
  }
  ProfilesPair(bitmap, out);
  // The target and intent show once a target was given.
  BSTR target = nullptr;
  CComPtr<IUnknown> profile;
  if (SUCCEEDED(bitmap->GetTargetProfile(&target, &profile)) && target != nullptr) {
    Pair("target", "\"" + Utf8(target, SysStringLen(target)) + "\"", out);
    Pair("intent", IntentName(bitmap->GetRenderingIntent()), out);
  }
  out += '\n';
}

// The pair appears whenever the getter succeeds, so an object without profiles shows an empty pair
// of quotes. A null entry keeps its place in the list: a, null, b prints as "a,,b".
void CTreeDump::ProfilesPair(IColorMatched* object, std::string& out) {
  BSTR* uris = nullptr;
  std::size_t count = 0;
  if (SUCCEEDED(object->GetProfileUris(&uris, &count))) {
    std::string list;
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) list += ',';
      list += uris[i] ? Utf8(uris[i], SysStringLen(uris[i])) : "";
    }
    Pair("profiles", "\"" + list + "\"", out);
  }
}

// Callers that know the concrete class pass what it holds and a null fill; others pass the
// interface and two nulls. Held values come first and end the call, so GetFill is not asked then.
// With everything null nothing is printed, which is how an own object without a fill shows.
void CTreeDump::Fill(IFillAccess* fill, IDataBrush* heldBrush, IColorMatchedColor* heldColor, int depth,
                     std::string& out) {
  if (heldBrush != nullptr || heldColor != nullptr) {
    if (heldBrush != nullptr) Brush("fill", heldBrush, depth, out);
    if (heldColor != nullptr) Color("color", heldColor, depth, out);
    return;
  }
  if (fill == nullptr) return;
  CComPtr<IDataBrush> brush;
  if (SUCCEEDED(fill->GetFill(&brush)) && brush) Brush("fill", brush, depth, out);
}

// Only what differs from thickness 1, miter join, miter limit 10, flat caps, no dashes and dash
// offset 0 is written. A new stroke labelled 5 with thickness 2 and round start and end caps reads
// "stroke @5 stroke thickness=2 start=round end=round".
void CTreeDump::Stroke(IDataStroke* stroke, int depth, std::string& out) {
  if (!Begin("stroke", stroke, depth, out)) return;
  out += " stroke";
  if (!(stroke->GetThickness() == 1.0)) Pair("thickness", Number(stroke->GetThickness()), out);
  if (stroke->GetLineJoin() != 0) Pair("join", JoinName(stroke->GetLineJoin()), out);
  if (!(stroke->GetMiterLimit() == 10.0)) Pair("miter", Number(stroke->GetMiterLimit()), out);
  if (stroke->GetStartLineCap() != 0) Pair("start", CapName(stroke->GetStartLineCap()), out);
  if (stroke->GetEndLineCap() != 0) Pair("end", CapName(stroke->GetEndLineCap()), out);
  if (stroke->GetDashCap() != 0) Pair("dashcap", CapName(stroke->GetDashCap()), out);
  const double* dashes = nullptr;
  std::uint64_t count = 0;
  if (SUCCEEDED(stroke->GetDashArray(&dashes, &count)) && count > 0) {
    std::string list;
    for (std::uint64_t i = 0; i < count; ++i) {
      if (i > 0) list += ',';
      list += Number(dashes[i]);
    }
    Pair("dashes", list, out);
  }
  // A plain comparison, so a dash offset of -0 is left out here, unlike a point's -0.
  if (!(stroke->GetDashOffset() == 0.0)) Pair("dashoffset", Number(stroke->GetDashOffset()), out);
  out += '\n';
  // The stroke's fill goes one level below the stroke line, which sets it apart from the fill of
  // the path itself.
  if (auto* own = dynamic_cast<CDataStroke*>(stroke)) {
    Fill(nullptr, own->Fill().HeldBrush(), own->Fill().HeldColor(), depth + 1, out);
  } else {
    Fill(stroke, nullptr, nullptr, depth + 1, out);
  }
}

// Geometry, stroke and fill come in this fixed order at the same depth, and a missing one leaves
// no line. As each may be shared, any of them can be a mere reference to an earlier label.
void CTreeDump::PathNode(IGraphicPath* path, int depth, std::string& out) {
  CComPtr<IDataPath> data;
  KORV_CHECK_HR(path->GetData(&data));
  if (data) DataPath("data", data, depth, out);
  CComPtr<IDataStroke> stroke;
  KORV_CHECK_HR(path->GetStroke(&stroke));
  if (stroke) Stroke(stroke, depth, out);
  if (auto* own = dynamic_cast<CGraphicPath*>(path)) {
    Fill(nullptr, own->Fill().HeldBrush(), own->Fill().HeldColor(), depth, out);
  } else {
    Fill(path, nullptr, nullptr, depth, out);
  }
}

// Font, glyph run and fill are written in turn. The fill stands outside the run's block, so it is
// printed even when the run is a repeat or absent.
void CTreeDump::GlyphsNode(IGraphicGlyphs* glyphs, int depth, std::string& out) {
  CComPtr<IDataFont> font;
  KORV_CHECK_HR(glyphs->GetFont(&font));
  if (font && Begin("font", font, depth, out)) {
    CComBSTR uri;
    out += " face";
    if (SUCCEEDED(font->GetFontUri(&uri)) && uri) Pair("uri", "\"" + Utf8(uri, uri.Length()) + "\"", out);
    if (font->GetFaceIndex() != 0) Pair("index", std::to_string(font->GetFaceIndex()), out);
    out += '\n';
  }
  CComPtr<IDataGlyph> data;
  if (SUCCEEDED(glyphs->GetGlyphData(&data)) && data && Begin("glyphs", data, depth, out)) {
    out += " run";
    // The text and the glyph records are read from the known class; any other implementation gets
    // just its "run" line.
    if (auto* own = dynamic_cast<CDataGlyph*>(data.p)) {
      if (BSTR text = own->HeldText()) Pair("text", "\"" + Utf8(text, SysStringLen(text)) + "\"", out);
      out += '\n';
      std::uint64_t count = 0;
      const SGlyphIndex* records = own->HeldRecords(&count);
      for (std::uint64_t i = 0; i < count; ++i) {
        const SGlyphIndex& r = records[i];
        Indent(depth + 1, out);
        out += "glyph";
        // One code unit to one glyph is the usual case and stays silent; two code units drawn as
        // one glyph show as "cluster=2:1".
        if (r.codeUnitCount != 1 || r.glyphCount != 1) {
          Pair("cluster", std::to_string(r.codeUnitCount) + ":" + std::to_string(r.glyphCount), out);
        }
        // The flag decides, not the number, so an index given as 0 is still printed and differs
        // from none given.
        if (r.hasIndex) Pair("index", std::to_string(r.glyphIndex), out);
        if (r.unicodeChar != 0) {
          const char16_t c = static_cast<char16_t>(r.unicodeChar);
          Pair("char", "\"" + Utf8(&c, 1) + "\"", out);
        }
        if (r.hasAdvance) Pair("advance", Number(r.advance), out);
        if (r.uOffset != 0 || r.vOffset != 0) Pair("offset", Numbers({r.uOffset, r.vOffset}), out);
        out += '\n';
        // Outlines go through DataPath, so glyphs that share one print its segments once and then
        // refer to its label.
        if (r.outline) DataPath("outline", r.outline, depth + 2, out);
      }
    } else {
      out += '\n';
    }
  }
  if (auto* own = dynamic_cast<CGraphicGlyphs*>(glyphs)) {
    Fill(nullptr, own->Fill().HeldBrush(), own->Fill().HeldColor(), depth, out);
  } else {
    Fill(glyphs, nullptr, nullptr, depth, out);
  }
}

}  // namespace Korv
