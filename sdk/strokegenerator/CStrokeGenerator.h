// Turns the stroke of one path node into geometry: the path data, walked with
// the stroke's dashes, caps, join and miter limit, becomes an outline filled
// NonZero (or, where the hairline rule allows it, the centre line), in the
// space of the path data after its own transform, wrapped in a flat stroke.
#pragma once

#include <cstdint>

#include "CPathBuilderT.h"
#include "CPathT.h"
#include "CVisibleBox.h"
#include "CTransformT.h"
#include "CUnknownImplT.h"
#include "IPointBuffer.h"
#include "IStrokeGenerator.h"

namespace Korv {

template <class T>
class CStrokeSegmentGeneratorT;

class CStrokeGenerator final : public CUnknownImplT<IStrokeGenerator, IID_IStrokeGenerator> {
 public:
  CStrokeGenerator() = default;

  HRESULT Generate(IGraphicPath* path, const CTransformT<double>* transform, std::int32_t mode,
                   IFlatStroke** outline) override;
  HRESULT GenerateWithin(IGraphicPath* path, const CTransformT<double>* transform, std::int32_t mode, const SRect* box,
                         IFlatStroke** outline, BOOL* leftOut) override;

  // At least one dash, a thickness below 1 and an offset at most -2 times
  // the sum of the (unscaled) dashes.
  static bool IsDashHairline(const double* dashes, std::size_t count, double thickness, double offset);
  // The axes of the transform have exactly the same length, and that length
  // times the thickness is at most 1.
  static bool IsTransformHairline(const CTransformT<double>& m, double thickness);
  // Whether every point of the path (moves and lines only; a path that
  // begins otherwise, or holds any other kind, is not answered), under the
  // geometry transform and then the device one, lands inside the visible
  // box. Every figure of an outline stroke holds a point of its path (a
  // piece its start, a cap or join the point it is at), and every rectangle
  // the box tests try holds its figure: none is refused, so the stroke is
  // made as without a box.
  template <class T>
  static bool PathPointsInside(const CPathT<T>& path, const CTransformT<double>& geometry, const CVisibleBox& visible);

 private:
  // What one stroke reads from the path node and the caller, kept on the
  // stack for the stroke's length: the generator itself holds nothing
  // between strokes (a path node keeps its generator as long as itself).
  struct SJob;
  // The outline of the input, dashed unless dashing cuts too many pieces, as
  // a new buffer of precision T with one reference.
  template <class T>
  static IPointBuffer* StrokeToBuffer(SJob& job, IPointBuffer* input, bool hairline);
  // Strokes the input into the emptied output through the segment generator,
  // restarted first; dashed unless dashed is false.
  template <class T>
  static void StrokePath(SJob& job, CPathBuilderT<T>& output, CStrokeSegmentGeneratorT<T>& segments,
                         IPointBuffer* input, bool dashed);
};

}  // namespace Korv
