// The entry to the graphics tree processors: each operation runs one processor
// over a tree and hands out the new tree, or changes the tree in place.
#pragma once

#include <cstdint>

#include "EColorMatchingIntent.h"
#include "IGraphic.h"
#include "IGraphicsTreeNavigator.h"
#include "ILockStream.h"
#include "IObjectColorMatchSelector.h"
#include "IPDLCapability.h"
#include "IPropertyMap.h"
#include "IResourceCache.h"
#include "SRect.h"
#include "atl/IidOf.h"
#include "com/OleAuto.h"
#include "com/Unknown.h"

namespace Korv {

// {395010D1-92FF-47B1-AA03-4A8DF9F50559}
inline constexpr IID IID_IGraphicTreeProvider = {
    0x395010D1, 0x92FF, 0x47B1, {0xAA, 0x03, 0x4A, 0x8D, 0xF9, 0xF5, 0x05, 0x59}};

// A null tree is E_POINTER for every operation.
struct IGraphicTreeProvider : public IUnknown {
  virtual HRESULT CreateBoundedTree(IGraphicsTreeNavigator* tree, const SRect* bounds,
                                    IGraphicsTreeNavigator** out) = 0;
  virtual HRESULT CreateSubTree(IGraphicsTreeNavigator* tree, IGraphic* node, IGraphicsTreeNavigator** out) = 0;
  virtual HRESULT Optimise(IGraphicsTreeNavigator* tree, std::int32_t level, BOOL aliased,
                           IGraphicsTreeNavigator** out) = 0;
  virtual HRESULT ConvertStrokes(IGraphicsTreeNavigator* tree, std::uint8_t flag, IGraphicsTreeNavigator** out) = 0;
  virtual HRESULT FlattenTransparency(IGraphicsTreeNavigator* tree, std::uint8_t flag, IPropertyMap* bag,
                                      IGraphicsTreeNavigator** out) = 0;
  // In place.
  virtual HRESULT ConvertCurvesToLines(IGraphicsTreeNavigator* tree) = 0;
  // In place; an intent above 3 or an empty URI is E_INVALIDARG, a null profile E_POINTER.
  virtual HRESULT MatchColors(IGraphicsTreeNavigator* tree, EColorMatchingIntent intent, BSTR profileUri,
                              ILockStream* profile) = 0;
  // In place; any null argument is E_POINTER.
  virtual HRESULT MatchColorsWithCache(IGraphicsTreeNavigator* tree, IResourceCache* cache,
                                       IObjectColorMatchSelector* selector) = 0;
  virtual HRESULT CheckPDL(IGraphicsTreeNavigator* tree, IPDLCapability* capability,
                           IGraphicsTreeNavigator** out) = 0;
};

// A new provider with one reference; E_POINTER for a null out-pointer.
HRESULT CreateGraphicTreeProvider(IGraphicTreeProvider** provider);

}  // namespace Korv

ATL_DECLARE_IID(Korv::IGraphicTreeProvider, Korv::IID_IGraphicTreeProvider);
