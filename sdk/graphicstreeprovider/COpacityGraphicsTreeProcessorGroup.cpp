// Grouping a level's nodes by overlapping bounds, and cutting a group into
// coverage regions.
#include <cmath>
#include <map>

#include "CBoundsLinkerT.h"
#include "CException.h"
#include "COpacityGraphicsTreeProcessor.h"
#include "IDataGlyph.h"
#include "IDataGlyphIterator.h"
#include "IDataStroke.h"
#include "IFlatStroke.h"
#include "IPathCAG.h"
#include "SGlyphIndex.h"

namespace Korv {

namespace {

// How many nodes ahead a pass over a layer starts loading node objects: a
// layer larger than the caches otherwise waits for each in turn.
constexpr std::size_t kLoadAhead = 8;

}  // namespace

// Both calls are hints that read no object, so a wrong guess costs time but not correctness. The
// last eight positions ask for nothing: in a layer of ten, i = 0 and 1 load nodes 8 and 9, and i =
// 2 returns at once.
void COpacityGraphicsTreeProcessor::LoadAhead(const Layer& layer, std::size_t i) {
  if (i + kLoadAhead >= layer.size()) return;
  const auto* node = reinterpret_cast<const char*>(layer[i + kLoadAhead].p);
  __builtin_prefetch(node);
  __builtin_prefetch(node + 64);
}

// One pass finds the boxes and feeds the linker, then the linker's groups are laid out flat. After
// the pass, the compacted layer, translucent, found and the linker's ids must share one numbering,
// so whatever is added for a node has to be added for the same nodes and in the same order.
COpacityGraphicsTreeProcessor::SGroups COpacityGraphicsTreeProcessor::GroupLayer(Layer& layer,
                                                                                 const SParentState& state,
                                                                                 const LayerBounds* known) {
  CBoundsLinkerT<> linker;
  std::vector<std::uint8_t> translucent;
  translucent.reserve(layer.size());
  bool anyTranslucent = false;
  std::vector<SRect> found;
  found.reserve(layer.size());
  const std::size_t knownCount = known == nullptr ? 0 : known->size();
  std::size_t kept = 0;
  for (std::size_t i = 0; i < layer.size(); ++i) {
    LoadAhead(layer, i);
    SRect box;
    // known is indexed by the position before compaction, i, and not by kept. Its box is used
    // without a finite check, so it must be finite and already in the space reached by the node's
    // transform and then the level's.
    if (i < knownCount && (*known)[i].known) {
      box = (*known)[i].box;
    } else {
      CTransformT<double> transform = layer[i]->GetTransform();
      transform.Multiply(state.transform);
      BOOL hasBounds = FALSE;
      KORV_CHECK_HR(layer[i]->GetBounds(m_input, &transform, TRUE, &box, &hasBounds));
      // Non-finite bounds (a singular or overflowing transform) cover nothing
      // that could be grouped or drawn.
      if (!hasBounds || !IsFiniteBox(box)) continue;
    }
    // The linker takes edges, not sizes: left, right, top, bottom. Dropped nodes never reach it,
    // so its next id equals kept.
    linker.Add(box.X, box.X + box.Width, box.Y, box.Y + box.Height);
    found.push_back(box);
    // Asked while the node is at hand rather than in a pass of its own.
    const bool nodeTranslucent = layer[i]->IsTranslucent() != FALSE;
    translucent.push_back(nodeTranslucent ? 1 : 0);
    anyTranslucent = anyTranslucent || nodeTranslucent;
    // Closes the gap left by dropped nodes so that positions match the linker's ids. If node 1 of
    // three has no bounds, node 2 moves to slot 1, which is also its id. The test avoids moving a
    // pointer onto itself.
    if (kept != i) layer[kept] = std::move(layer[i]);
    ++kept;
  }
  layer.resize(kept);

  // A node is cut into pieces when it or a node it meets is translucent:
  // none is when no node is.
  std::vector<std::uint8_t> flatten(layer.size(), 0);
  // Direct links count here, not membership of the group. If opaque A meets opaque B, and B meets
  // translucent C, then B and C are flagged but A stays whole unless it meets C itself.
  for (std::size_t i = 0; anyTranslucent && i < layer.size(); ++i) {
    bool flag = translucent[i] != 0;
    if (!flag) {
      for (std::uint64_t j : linker.LinksOf(i)) {
        if (translucent[static_cast<std::size_t>(j)] != 0) {
          flag = true;
          break;
        }
      }
    }
    flatten[i] = flag ? 1 : 0;
  }

  // A translucent level marks its groups translucent even when their nodes are opaque. The flatten
  // flags are left alone, because FlattenGroup tests the state itself and then cuts all nodes.
  const bool levelTranslucent = IsTranslucentState(state);
  SGroups groups;
  const std::size_t count = linker.GroupCount();
  groups.nodes.reserve(layer.size());
  groups.flatten.reserve(layer.size());
  groups.boxes.reserve(layer.size());
  groups.start.reserve(count + 1);
  groups.translucent.reserve(count);
  // The leading 0 and one end per group let start[g] and start[g + 1] bracket group g without a
  // special case for the last. Groups of two and three nodes give 0, 2, 5.
  groups.start.push_back(0);
  for (std::size_t g = 0; g < count; ++g) {
    bool any = levelTranslucent;
    for (std::uint64_t id : linker.Group(g)) {
      const auto i = static_cast<std::size_t>(id);
      any = any || translucent[i] != 0;
      groups.nodes.push_back(std::move(layer[i]));  // each node is in one group only
      groups.flatten.push_back(flatten[i]);
      groups.boxes.push_back(found[i]);
    }
    groups.translucent.push_back(any ? 1 : 0);
    groups.start.push_back(groups.nodes.size());
  }
  return groups;
}

// Works in three steps: cut nodes into pieces, let the region engine split the pieces into areas
// with labels, then emit results by node position. Whatever regions held before is lost.
// Decomposing a node may re-enter this method through FlattenParts, which uses m_partRegions.
void COpacityGraphicsTreeProcessor::FlattenGroup(IPathCAG* regions, const Layer& nodes,
                                                 const std::vector<bool>& flatten, const SRegionPaint& paint,
                                                 const SParentState& state, Layer& destination) {
  KORV_CHECK_POINTER(regions);
  KORV_CHECK(flatten.size() == nodes.size(), E_INVALIDARG);
  const bool levelTranslucent = IsTranslucentState(state);

  Layer pieces;
  // owner[p] is the node that piece p came from. Two pieces from node 0 and one from node 1 give
  // 0, 0, 1; labels count from 1, so label 3 leads to owner[2], node 1.
  std::vector<std::size_t> owner;
  // The map is ordered by node position, so the output keeps the drawing order among nodes
  // whatever order the engine returns its regions in.
  std::map<std::size_t, Layer> buckets;
  std::vector<bool> whole(nodes.size(), false);
  for (std::size_t k = 0; k < nodes.size(); ++k) {
    IGraphic* node = nodes[k];
    KORV_CHECK_POINTER(node);
    if (!levelTranslucent && !flatten[k]) {
      buckets[k].push_back(nodes[k]);
      whole[k] = true;
      continue;
    }
    Layer made;
    switch (node->GetType()) {
      case EGraphicType::Path:
        DecomposePath(QueryOr<IGraphicPath>(node, IID_IGraphicPath, E_NOINTERFACE), state.transform, paint, made);
        break;
      case EGraphicType::Glyphs:
        DecomposeGlyphs(QueryOr<IGraphicGlyphs>(node, IID_IGraphicGlyphs, E_NOINTERFACE), state.transform, paint, made);
        break;
      default:
        break;
    }
    for (CComPtr<IGraphic>& piece : made) {
      pieces.push_back(std::move(piece));
      owner.push_back(k);
    }
  }

  // Reset comes after decomposition and before the first AddPath, since labels are taken as
  // positions in the order of adding: a leftover path would shift them all.
  KORV_CHECK_HR(regions->Reset());
  if (!pieces.empty()) {
    // Everything added is brought near the origin, where the region grid is
    // exact; the regions' data paths carry the way back.
    SRect box;
    bool any = false;
    for (const CComPtr<IGraphic>& piece : pieces) {
      CComPtr<IGraphicPath> path = QueryOr<IGraphicPath>(piece, IID_IGraphicPath, E_UNEXPECTED);
      CComPtr<IDataPath> data;
      KORV_CHECK_HR(path->GetFillData(&data));
      KORV_CHECK_POINTER(data.p);
      CComPtr<IPointBuffer> geometry;
      KORV_CHECK_HR(data->GetGeometry(&geometry));
      CTransformT<double> m = data->GetTransform();
      m.Multiply(piece->GetTransform());
      m.Multiply(state.transform);
      SRect bounds;
      // A piece without geometry or usable bounds has no say in the centre, but it stays in pieces
      // and is still added later, so the labels of the pieces after it remain right.
      if (geometry->GetTypeCount() != 0 && SUCCEEDED(geometry->GetBounds(&m, &bounds)) && IsFiniteBox(bounds)) {
        Unite(box, any, bounds);
      }
    }
    if (state.clip) {
      CComPtr<IPointBuffer> geometry;
      KORV_CHECK_HR(state.clip->GetGeometry(&geometry));
      CTransformT<double> m = state.clip->GetTransform();
      m.Multiply(state.transform);
      SRect bounds;
      if (geometry && geometry->GetTypeCount() != 0 && SUCCEEDED(geometry->GetBounds(&m, &bounds)) &&
          IsFiniteBox(bounds)) {
        SRect both;
        bool meet = false;
        // With pieces from 0 to 10000 and a clip from 9000 to 9100, the box shrinks to the clip
        // and the centre moves from 5000 to 9050. If the two do not meet, the pieces' own box is
        // kept.
        if (any) {
          // Only the part of the clip over the pieces matters for the centre.
          const double left = std::fmax(box.X, bounds.X), top = std::fmax(box.Y, bounds.Y);
          const double right = std::fmin(box.X + box.Width, bounds.X + bounds.Width);
          const double bottom = std::fmin(box.Y + box.Height, bounds.Y + bounds.Height);
          if (right >= left && bottom >= top) {
            both = SRect(left, top, right - left, bottom - top);
            meet = true;
          }
        }
        if (meet) box = both;
      }
    }
    // Rounding makes the shift a whole number of units: X 100 and width 51 give 125.5, so the
    // shift is -126 and the way back +126. With no usable bounds, or a sum that overflows, the
    // centre falls back to 0.
    double cx = any ? std::round(box.X + box.Width / 2) : 0;
    double cy = any ? std::round(box.Y + box.Height / 2) : 0;
    if (!std::isfinite(cx)) cx = 0;
    if (!std::isfinite(cy)) cy = 0;
    const CTransformT<double> shift(1, 0, 0, 1, -cx, -cy);
    const CTransformT<double> back(1, 0, 0, 1, cx, cy);

    // The pieces go in before the clip, so piece n has label n + 1 and the clip gets the highest
    // label. This call also replaces the pieces' brushes, which PaintRegion reads below.
    AddPieces(regions, pieces, state.transform, shift);
    std::size_t clipLabel = 0;
    if (state.clip) {
      CComPtr<IPointBuffer> geometry;
      KORV_CHECK_HR(state.clip->GetGeometry(&geometry));
      CTransformT<double> m = state.clip->GetTransform();
      m.Multiply(state.transform);
      m.Multiply(shift);
      KORV_CHECK_HR(regions->AddPath(&m.m11, geometry, FillRuleOf(state.clip)));
      // The count just after adding the clip is the clip's own label. Zero stays free to mean that
      // there is no clip.
      KORV_CHECK_HR(regions->GetPathCount(&clipLabel));
    }
    KORV_CHECK_HR(regions->Compute());
    CComPtr<IEnumUnknown> found;
    KORV_CHECK_HR(regions->GetRegions(&found));
    KORV_CHECK_POINTER(found.p);
    KORV_CHECK_HR(found->Reset());
    std::vector<std::size_t> labels;
    for (;;) {
      CComPtr<IUnknown> item;
      ULONG fetched = 0;
      KORV_CHECK_HR(found->Next(1, &item, &fetched));
      if (fetched == 0 || !item) break;
      CComPtr<IPathCAGRegion> region = QueryOr<IPathCAGRegion>(item, IID_IPathCAGRegion, E_UNEXPECTED);
      CComPtr<IPointBuffer> geometry;
      KORV_CHECK_HR(region->GetPath(&geometry));
      const std::size_t* given = nullptr;
      std::size_t count = 0;
      KORV_CHECK_HR(region->GetLabels(&given, &count));
      if (count == 0) continue;
      KORV_CHECK_POINTER(given);
      // Copied because the clip's label is taken off below, and the engine's array is const.
      labels.assign(given, given + count);
      if (clipLabel != 0) {
        // The code relies on ascending labels, so the clip can only be last. With three pieces the
        // clip is 4: a region labelled 1, 3, 4 lies inside and becomes 1, 3; one labelled 1, 3
        // lies outside and is skipped; one labelled just 4 has nothing to paint.
        if (labels.back() != clipLabel) continue;
        labels.pop_back();
        if (labels.empty()) continue;
      }
      // A region without width or height covers no pixel.
      SRect bounds;
      KORV_CHECK_POINTER(geometry.p);
      if (geometry->GetTypeCount() == 0) continue;
      KORV_CHECK_HR(geometry->GetBounds(&back, &bounds));
      // Written as a negated comparison so that a NaN size is skipped too.
      if (!(bounds.Width > 0) || !(bounds.Height > 0)) continue;
      // The topmost piece decides where the region is drawn: its paint already includes what the
      // lower pieces contribute there, so it belongs at the position of that piece's node.
      const std::size_t top = labels.back();
      KORV_CHECK(top != 0 && top <= pieces.size(), E_UNEXPECTED);
      CComPtr<IGraphicPath> made = PaintRegion(labels.data(), labels.size(), geometry, back, pieces, paint);
      buckets[owner[top - 1]].emplace_back(static_cast<IGraphic*>(made.p));
    }
  }

  for (auto& [position, bucket] : buckets) {
    for (CComPtr<IGraphic>& node : bucket) {
      // Whole nodes still need the level's clip and transform. Regions already have both, from
      // AddPieces and the clip label, and re-basing them would apply them twice.
      if (whole[position] && !RebaseNode(node, state.clip, state.transform)) continue;
      if (paint.page) {
        // At the page the level's opacity and mask are painted in.
        KORV_CHECK_HR(node->SetOpacity(1.0));
        KORV_CHECK_HR(node->SetOpacityMask(nullptr));
      } else {
        // Set, not multiplied: the pieces' own opacities belong to the region's paint by now, and
        // a whole node is one the caller did not flag for cutting. The level's opacity thus
        // travels up on the node to the parent level.
        KORV_CHECK_HR(node->SetOpacity(state.opacity));
        if (state.opacityMask) {
          // The mask is given in the level's own space and the node now lives in the parent's,
          // hence the move. Each node gets its own clone, so state's mask stays unchanged.
          KORV_CHECK_HR(node->SetOpacityMask(Moved<IDataBrush>(state.opacityMask, state.transform)));
        } else {
          KORV_CHECK_HR(node->SetOpacityMask(nullptr));
        }
      }
      destination.push_back(node);
    }
  }
}

// Changes the pieces as well as the regions: fill, mask and clip are replaced by moved copies
// while the piece's transform stays as it was. Calling it twice on the same pieces would therefore
// move their paint twice.
void COpacityGraphicsTreeProcessor::AddPieces(IPathCAG* regions, const Layer& pieces,
                                              const CTransformT<double>& levelTransform,
                                              const CTransformT<double>& shift) {
  for (const CComPtr<IGraphic>& piece : pieces) {
    CComPtr<IGraphicPath> path = QueryOr<IGraphicPath>(piece, IID_IGraphicPath, E_UNEXPECTED);
    // The geometry the renderer fills: figures marked unfilled stay out.
    CComPtr<IDataPath> data;
    KORV_CHECK_HR(path->GetFillData(&data));
    KORV_CHECK_POINTER(data.p);
    CComPtr<IPointBuffer> geometry;
    KORV_CHECK_HR(data->GetGeometry(&geometry));
    CTransformT<double> p = piece->GetTransform();
    p.Multiply(levelTransform);
    CTransformT<double> m = data->GetTransform();
    // Order matters: data transform, piece, level, then shift. The shift goes into the geometry
    // alone; the paint stays in unshifted space, which the regions reach again through the
    // transform back.
    m.Multiply(p);
    m.Multiply(shift);
    // Every piece is added, even one with empty geometry, to keep labels and positions in step.
    // The address of m11 passes the whole matrix, so it depends on the matrix members lying one
    // after the other.
    KORV_CHECK_HR(regions->AddPath(&m.m11, geometry, FillRuleOf(data)));
    KORV_CHECK(path->HasFill(), E_UNEXPECTED);
    CComPtr<IDataBrush> fill;
    KORV_CHECK_HR(path->GetFill(&fill));
    // Moved works on a clone because brushes can be shared: all glyph pieces of a run are given
    // the same fill, and moving that one in place would add up from glyph to glyph.
    KORV_CHECK_HR(path->SetFill(Moved<IDataBrush>(fill, p)));
    if (piece->HasOpacityMask()) {
      CComPtr<IDataBrush> mask;
      KORV_CHECK_HR(piece->GetOpacityMask(&mask));
      KORV_CHECK_HR(piece->SetOpacityMask(Moved<IDataBrush>(mask, p)));
    }
    if (piece->HasClip()) {
      CComPtr<IDataPath> clip;
      KORV_CHECK_HR(piece->GetClip(&clip));
      KORV_CHECK_HR(piece->SetClip(Moved<IDataPath>(clip, p)));
    }
  }
}

// Either part comes back null when the path lacks that fill or stroke. Both are released first, so
// a caller's old pointers cannot be taken for results.
void COpacityGraphicsTreeProcessor::SplitPath(IGraphicPath* path, const CTransformT<double>& levelTransform,
                                              CComPtr<IGraphicPath>& fillPart, CComPtr<IGraphicPath>& strokePart) {
  KORV_CHECK_POINTER(path);
  fillPart.Release();
  strokePart.Release();
  const BOOL hasFill = path->HasFill();
  const BOOL hasStroke = path->HasStroke();
  if (hasStroke) {
    CComPtr<IGraphicPath> part;
    KORV_CHECK_HR(m_factory->CreatePath(&part));
    KORV_CHECK_POINTER(part.p);
    KORV_CHECK_HR(path->CopyAttributesTo(part));
    // The device transform as everywhere else: the node's own, then the level's.
    CTransformT<double> device = path->GetTransform();
    device.Multiply(levelTransform);
    CComPtr<IFlatStroke> flat;
    KORV_CHECK_HR(m_strokeGenerator->Generate(path, &device, m_strokeMode, &flat));
    KORV_CHECK_POINTER(flat.p);
    CComPtr<IDataPath> outline;
    KORV_CHECK_HR(flat->GetDataPath(&outline));
    KORV_CHECK_POINTER(outline.p);
    // From here the stroke is an ordinary filled shape: its outline is the data and the stroke's
    // brush is the fill, so region code needs no notion of strokes.
    KORV_CHECK_HR(part->SetData(outline));
    CComPtr<IDataStroke> stroke;
    KORV_CHECK_HR(path->GetStroke(&stroke));
    KORV_CHECK_POINTER(stroke.p);
    CComPtr<IDataBrush> brush;
    KORV_CHECK_HR(stroke->GetFill(&brush));
    KORV_CHECK_POINTER(brush.p);
    KORV_CHECK_HR(part->SetFill(brush));
    strokePart = part;
  }
  if (hasFill) {
    KORV_CHECK_HR(path->CloneFill(&fillPart));
    KORV_CHECK_POINTER(fillPart.p);
  }
}

// Runs FlattenGroup under a local state that has the clip but no level transform, so results stay
// in the level's own space and the outer pass applies the transform once. The nesting ends there
// as long as the parts have neither clip nor stroke, since DecomposePath then returns them
// directly.
void COpacityGraphicsTreeProcessor::FlattenParts(const Layer& parts, IDataPath* clip, double opacity,
                                                 const CTransformT<double>& levelTransform, const SRegionPaint& paint,
                                                 Layer& out) {
  SParentState local;
  local.clip = clip;
  SRegionPaint inner;
  inner.start = m_transparentStart;
  // The inner regions lie in the level's own space, so the way to the root is the level's
  // transform followed by the outer paint's.
  inner.toRoot = levelTransform;
  inner.toRoot.Multiply(paint.toRoot);
  Layer results;
  FlattenGroup(m_partRegions, parts, std::vector<bool>(parts.size(), true), inner, local, results);
  for (CComPtr<IGraphic>& result : results) {
    // Must follow FlattenGroup, which overwrites the opacity of its results with that of the local
    // state.
    KORV_CHECK_HR(result->SetOpacity(opacity));
    out.push_back(std::move(result));
  }
}

void COpacityGraphicsTreeProcessor::DecomposePath(IGraphicPath* path, const CTransformT<double>& levelTransform,
                                                  const SRegionPaint& paint, Layer& out) {
  KORV_CHECK_POINTER(path);
  CComPtr<IGraphicPath> fillPart, strokePart;
  SplitPath(path, levelTransform, fillPart, strokePart);
  CComPtr<IDataPath> clip;
  if (path->HasClip()) {
    CComPtr<IDataPath> own;
    KORV_CHECK_HR(path->GetClip(&own));
    // The clip is stored in the path's space, while FlattenParts expects it in the level's, so the
    // path's transform is added.
    clip = Moved<IDataPath>(own, path->GetTransform());
  }
  Layer parts;
  // Fill before stroke: the later part gets the higher label and so paints over the earlier one.
  for (IGraphicPath* part : {fillPart.p, strokePart.p}) {
    if (part == nullptr) continue;
    // Opacity is held back so that it acts once on the combined shape. At 0.5, a solid stroke over
    // the fill should cover 0.5; with 0.5 on each part, the overlap would reach 0.75 and the fill
    // would show through.
    KORV_CHECK_HR(part->SetOpacity(1.0));
    KORV_CHECK_HR(part->SetClip(nullptr));
    parts.emplace_back(static_cast<IGraphic*>(part));
  }
  if (parts.empty()) return;
  const double opacity = path->GetOpacity();
  // Two parts may overlap and a clip has to be cut in, so both cases need regions. A single
  // unclipped part skips that work and just gets its opacity back.
  if (parts.size() == 2 || clip) {
    FlattenParts(parts, clip, opacity, levelTransform, paint, out);
    return;
  }
  KORV_CHECK_HR(parts[0]->SetOpacity(opacity));
  out.push_back(parts[0]);
}

// Turns a run into one filled path per glyph outline. A run without fill yields nothing and so
// vanishes from the output. Glyphs must be resolved before iterating, because a record without an
// outline is treated as a failure.
void COpacityGraphicsTreeProcessor::DecomposeGlyphs(IGraphicGlyphs* glyphs, const CTransformT<double>& levelTransform,
                                                    const SRegionPaint& paint, Layer& out) {
  KORV_CHECK_POINTER(glyphs);
  if (!glyphs->HasFill()) return;
  KORV_CHECK_HR(glyphs->ResolveGlyphs());
  CComPtr<IDataBrush> fill;
  KORV_CHECK_HR(glyphs->GetFill(&fill));
  KORV_CHECK_POINTER(fill.p);
  CComPtr<IDataGlyph> data;
  KORV_CHECK_HR(glyphs->GetGlyphData(&data));
  KORV_CHECK_POINTER(data.p);
  CComPtr<IDataGlyphIterator> iterator;
  KORV_CHECK_HR(data->CreateIterator(&iterator));
  KORV_CHECK_POINTER(iterator.p);
  const bool clipped = glyphs->HasClip() != FALSE;
  Layer pieces;
  for (;;) {
    SGlyphIndex* record = nullptr;
    ULONG fetched = 0;
    const HRESULT hr = iterator->Next(1, &record, &fetched);
    KORV_CHECK_HR(hr);
    // S_FALSE is a success code and passes the check above, so the end of the run has to be tested
    // separately.
    if (hr == S_FALSE || fetched == 0) break;
    KORV_CHECK_POINTER(record);
    KORV_CHECK(record->outline != nullptr, E_FAIL);
    CComPtr<IPointBuffer> geometry;
    KORV_CHECK_HR(record->outline->GetGeometry(&geometry));
    // Glyphs with nothing to draw, such as a space, make no piece.
    if (!geometry || geometry->GetTypeCount() == 0) continue;
    CComPtr<IGraphicPath> piece;
    KORV_CHECK_HR(m_factory->CreatePath(&piece));
    KORV_CHECK_POINTER(piece.p);
    KORV_CHECK_HR(glyphs->CopyAttributesTo(piece));
    KORV_CHECK_HR(piece->SetFill(fill));
    KORV_CHECK_HR(piece->SetData(record->outline));
    pieces.emplace_back(static_cast<IGraphic*>(piece.p));
  }
  if (!clipped) {
    // Unclipped pieces go out with the attributes copied from the run; the caller's region pass
    // resolves their overlaps.
    for (CComPtr<IGraphic>& piece : pieces) out.push_back(std::move(piece));
    return;
  }
  // A clipped run: its glyphs are cut by the clip here, since no later step
  // reads a piece's own clip.
  if (pieces.empty()) return;
  CComPtr<IDataPath> own;
  KORV_CHECK_HR(glyphs->GetClip(&own));
  CComPtr<IDataPath> clip = Moved<IDataPath>(own, glyphs->GetTransform());
  for (CComPtr<IGraphic>& piece : pieces) {
    // As with a path's parts, the run's opacity is taken off the glyphs and given to the flattened
    // results once, by FlattenParts.
    KORV_CHECK_HR(piece->SetOpacity(1.0));
    KORV_CHECK_HR(piece->SetClip(nullptr));
  }
  FlattenParts(pieces, clip, glyphs->GetOpacity(), levelTransform, paint, out);
}

}  // namespace Korv
