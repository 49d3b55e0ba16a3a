#include "CTreeDump.h"

#include <charconv>
#include <cmath>

#include "CDataBrushLinearGradient.h"
#include "CDataBrushRadialGradient.h"
#include "CDataGradientStop.h"
#include "CDataGradientStops.h"
#include "CException.h"
#include "CWrapperT.h"
#include "IDataBrushImage.h"
#include "IDataBrushLinearGradient.h"
#include "IDataBrushRadialGradient.h"
#include "IDataBrushSolid.h"
#include "IDataBrushVisual.h"
#include "IGraphicCanvas.h"
#include "IGraphicIterator.h"
#include "IGraphicRoot.h"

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

void TransformPair(const CTransformT<double>& m, std::string& out) {
  if (IsBitwiseIdentity(m)) return;
  Pair("transform", Numbers({m.m11, m.m12, m.m21, m.m22, m.dx, m.dy}), out);
}

bool IsZeroPoint(const SPoint& p) { return p.x == 0 && p.y == 0 && !std::signbit(p.x) && !std::signbit(p.y); }

bool IsZeroRect(const SRect& r) {
  return IsZeroPoint(SPoint(r.X, r.Y)) && IsZeroPoint(SPoint(r.Width, r.Height));
}

void PointPair(const char* key, const SPoint& p, std::string& out) {
  if (!IsZeroPoint(p)) Pair(key, Numbers({p.x, p.y}), out);
}

void RectPair(const char* key, const SRect& r, std::string& out) {
  if (!IsZeroRect(r)) Pair(key, Numbers({r.X, r.Y, r.Width, r.Height}), out);
}

void OpacityPair(double opacity, std::string& out) {
  if (!(opacity == 1.0)) Pair("opacity", CTreeDump::Number(opacity), out);
}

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

template <class TBrush>
void TileAttributes(TBrush* brush, std::string& out) {
  if (brush->GetTileMode() != ETileMode::None) Pair("tile", TileModeName(brush->GetTileMode()), out);
  RectPair("viewbox", brush->GetViewbox(), out);
  RectPair("viewport", brush->GetViewport(), out);
}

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

}  // namespace

std::string CTreeDump::Number(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char text[32];
  const auto result = std::to_chars(text, text + sizeof(text), value);
  return std::string(text, result.ptr);
}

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

void CTreeDump::Tree(IGraphicsTreeNavigator* navigator, int depth, std::string& out) {
  CComPtr<IGraphic> root;
  KORV_CHECK_HR(navigator->GetRoot(&root));
  Node(navigator, root, depth, out);
}

bool CTreeDump::Begin(const char* role, IUnknown* object, int depth, std::string& out) {
  CComPtr<IUnknown> identity;
  KORV_CHECK_HR(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
  Indent(depth, out);
  out += role;
  const auto found = m_labels.find(identity);
  if (found != m_labels.end()) {
    out += " =@" + std::to_string(found->second) + "\n";
    return false;
  }
  const int label = static_cast<int>(m_labels.size()) + 1;
  m_labels.emplace(identity, label);
  m_held.push_back(identity);
  out += " @" + std::to_string(label);
  return true;
}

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
  out += '\n';

  CComPtr<IDataPath> clip;
  if (SUCCEEDED(node->GetClip(&clip)) && clip) DataPath("clip", clip, depth + 1, out);
  CComPtr<IDataBrush> mask;
  KORV_CHECK_HR(node->GetOpacityMask(&mask));
  if (mask) Brush("mask", mask, depth + 1, out);

  CComPtr<IGraphicIterator> children;
  KORV_CHECK_HR(navigator->GetChildren(node, &children, EGraphicType::All));
  for (;;) {
    CComPtr<IGraphic> child;
    ULONG fetched = 0;
    KORV_CHECK_HR(children->Next(1, &child, &fetched));
    if (fetched == 0) break;
    Node(navigator, child, depth + 1, out);
  }
}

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
}

void CTreeDump::Plain(const char* role, IUnknown* object, int depth, std::string& out) {
  if (!Begin(role, object, depth, out)) return;
  out += '\n';
}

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
      if (color) Plain("color", color, depth + 1, out);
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
      if (bitmap) Plain("bitmap", bitmap, depth + 1, out);
      return;
    }
    case EBrushType::Visual: {
      CComPtr<IDataBrushVisual> visual = Query<IDataBrushVisual>(brush, IID_IDataBrushVisual);
      if (visual) TileAttributes(visual.p, out);
      out += '\n';
      CComPtr<IGraphicsTreeNavigator> tree;
      if (visual) KORV_CHECK_HR(visual->GetVisual(&tree));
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
    if (!Begin("stop", stop, depth + 1, out)) continue;
    double offset = 0;
    KORV_CHECK_HR(stop->GetOffset(&offset));
    if (!(offset == 0 && !std::signbit(offset))) Pair("offset", Number(offset), out);
    out += '\n';
    if (auto* own = dynamic_cast<CDataGradientStop*>(stop)) {
      if (IDataBrush* brush = own->Fill().HeldBrush()) Brush("fill", brush, depth + 2, out);
      if (IColorMatchedColor* color = own->Fill().HeldColor()) Plain("color", color, depth + 2, out);
    } else {
      CComPtr<IDataBrush> brush;
      KORV_CHECK_HR(stop->GetFill(&brush));
      if (brush) Brush("fill", brush, depth + 2, out);
    }
  }
}

}  // namespace Korv
