// One keyed resource of a resource dictionary: a geometry, a transform, the
// navigator of a separate tree, or a brush.
#pragma once

#include <cstdint>

#include "CTransformT.h"
#include "IDataBrush.h"
#include "IDataPath.h"
#include "IGraphicsTreeNavigator.h"
#include "atl/CComPtr.h"

namespace Korv {

enum EResourceEntryKind : std::int32_t {
  ResourceGeometry = 0,
  ResourceTransform = 1,
  ResourceVisual = 2,
  ResourceBrush = 3,
  ResourceNone = 4,
};

struct SResourceEntry {
  std::int32_t kind = ResourceNone;
  CComPtr<IDataPath> geometry;
  CComPtr<IGraphicsTreeNavigator> visual;
  CComPtr<IDataBrush> brush;
  // Read only for kind ResourceTransform; the identity's values otherwise.
  CTransformT<double> transform;
};

}  // namespace Korv
