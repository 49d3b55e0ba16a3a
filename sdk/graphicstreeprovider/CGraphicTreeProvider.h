// The one public entry to the graphics tree processors: each operation builds
// one processor for the call, runs it once and hands out its new tree (or
// leaves the input tree changed, for the in-place processors). Holds the
// factory that copying processors build through and the bitmap converter of
// the transparency flattening; keeps no state between calls.
#pragma once

#include "CLiveCountT.h"
#include "CUnknownImplT.h"
#include "IBitmapConverter.h"
#include "IBoundedLeavesProvider.h"
#include "IGraphicTreeProvider.h"
#include "IGraphicsTreeFactory.h"
#include "atl/CComPtr.h"

namespace Korv {

class CGraphicTreeProvider final : public CUnknownImplT<IBoundedLeavesProvider, IID_IGraphicTreeProvider> {
 public:
  // Makes the factory, then the converter; a failure of either is thrown.
  CGraphicTreeProvider();

  HRESULT QueryInterface(REFIID riid, void** object) override;

  HRESULT CreateBoundedTree(IGraphicsTreeNavigator* tree, const SRect* bounds, IGraphicsTreeNavigator** out) override;
  HRESULT CreateSubTree(IGraphicsTreeNavigator* tree, IGraphic* node, IGraphicsTreeNavigator** out) override;
  HRESULT Optimise(IGraphicsTreeNavigator* tree, std::int32_t level, BOOL aliased,
                   IGraphicsTreeNavigator** out) override;
  HRESULT ConvertStrokes(IGraphicsTreeNavigator* tree, std::uint8_t flag, IGraphicsTreeNavigator** out) override;
  HRESULT FlattenTransparency(IGraphicsTreeNavigator* tree, std::uint8_t flag, IPropertyMap* bag,
                              IGraphicsTreeNavigator** out) override;
  HRESULT ConvertCurvesToLines(IGraphicsTreeNavigator* tree) override;
  HRESULT MatchColors(IGraphicsTreeNavigator* tree, EColorMatchingIntent intent, BSTR profileUri,
                      ILockStream* profile) override;
  HRESULT MatchColorsWithCache(IGraphicsTreeNavigator* tree, IResourceCache* cache,
                               IObjectColorMatchSelector* selector) override;
  HRESULT CheckPDL(IGraphicsTreeNavigator* tree, IPDLCapability* capability, IGraphicsTreeNavigator** out) override;

  // IBoundedLeavesProvider
  HRESULT FindKeptLeaves(IGraphicsTreeNavigator* tree, const SRect* bounds, std::vector<std::uint8_t>* kept) override;
  HRESULT FindKeptLeavesAndFills(IGraphicsTreeNavigator* tree, const SRect* bounds, std::vector<std::uint8_t>* kept,
                                 std::vector<SLeafFillBounds>* fills) override;

 private:
  CComPtr<IGraphicsTreeFactory> m_factory;
  CComPtr<IBitmapConverter> m_converter;
  [[no_unique_address]] CLiveCountT<CGraphicTreeProvider> m_live;
};

}  // namespace Korv
