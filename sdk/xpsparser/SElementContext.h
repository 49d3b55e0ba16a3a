// The state that an element hands to the elements inside it: what opened the
// context, the node new nodes go under, the geometry, tree, point buffer,
// resource key, gradient stops, brush, node and stroke being built, and the
// aliasing flag of resource dictionaries. Every pointer holds a reference;
// copies share the objects and copy the key. A Path whose Data attribute
// gives its geometry makes its own data path and stroke only when something
// asks for them: the two flags say that they are still owed.
#pragma once

#include <cstdint>

#include "IDataBrush.h"
#include "IDataGradientStops.h"
#include "IDataPath.h"
#include "IDataStroke.h"
#include "IGraphic.h"
#include "IGraphicsTreeNavigator.h"
#include "IPointBuffer.h"
#include "atl/CComBSTR.h"
#include "atl/CComPtr.h"

namespace Korv {

enum EContextKind : std::int32_t {
  ContextFixedPage = 0,
  ContextResourceDictionary = 1,
  ContextVisualBrushVisual = 3,
  ContextPathData = 4,
  ContextClip = 5,
  ContextFill = 6,
  ContextPathStroke = 7,
  ContextTransform = 8,
  ContextOpacityMask = 9,
  ContextNone = 10,
};

struct SElementContext {
  std::int32_t kind = ContextNone;
  CComPtr<IGraphic> parent;
  CComPtr<IDataPath> dataPath;
  CComPtr<IGraphicsTreeNavigator> navigator;
  CComPtr<IPointBuffer> pointBuffer;
  CComBSTR key;
  CComPtr<IDataGradientStops> gradientStops;
  CComPtr<IDataBrush> brush;
  CComPtr<IGraphic> node;
  CComPtr<IDataStroke> stroke;
  BOOL aliased = FALSE;
  bool dataPathOwed = false;
  bool strokeOwed = false;

  virtual ~SElementContext() = default;

  // Releases every pointer and the key and forgets owed objects; kind and
  // aliasing flag stay.
  void ClearObjects() {
    dataPathOwed = false;
    strokeOwed = false;
    parent.Release();
    dataPath.Release();
    navigator.Release();
    pointBuffer.Release();
    key.Empty();
    gradientStops.Release();
    brush.Release();
    node.Release();
    stroke.Release();
  }
};

}  // namespace Korv
