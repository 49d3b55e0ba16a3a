// One parsed page: its tree, size, boxes, statistics, transform, colour
// settings, the shared property bag and a page id. It runs the tree
// processors on its own tree: optimisation and stroke conversion once,
// colour matching again whenever the bag's profile or intent changed.
#pragma once

#include <cstdint>

#include "CLiveCountT.h"
#include "CUnknownImplT.h"
#include "EColorMatchingIntent.h"
#include "IGraphicTreeProvider.h"
#include "ILockStream.h"
#include "IObjectColorMatchSelector.h"
#include "IPageGraphics.h"
#include "atl/CComPtr.h"
#include "com/OleAuto.h"

namespace Korv {

class CPageGraphics final : public CUnknownImplT<IPageGraphics, IID_IPageGraphicsBase, IID_IPageGraphics> {
 public:
  // Throws E_POINTER for a null bag and the failure of the page id.
  explicit CPageGraphics(IPropertyMap* bag);
  ~CPageGraphics() override;

  HRESULT QueryInterface(REFIID riid, void** object) override;

  HRESULT GetPageSize(SSize* size) override;
  HRESULT GetContentBox(SRect* box) override;
  HRESULT GetBleedBox(SRect* box) override;
  HRESULT GetTransform(CTransformT<double>* transform) override;
  HRESULT SetTransform(const CTransformT<double>* transform) override;
  HRESULT SetStatistics(const SParseStatistics* statistics) override;
  HRESULT GetStatistics(SParseStatistics* statistics) override;
  HRESULT Optimise(BOOL aliased) override;
  HRESULT ConvertStrokes(BOOL flag) override;
  HRESULT ConvertCurvesToLines() override;
  HRESULT FlattenTransparency(BOOL flag) override;
  HRESULT MatchColors() override;
  HRESULT SetPageSize(const SSize* size) override;
  HRESULT SetContentBox(const SRect* box) override;
  HRESULT SetBleedBox(const SRect* box) override;
  HRESULT SetGraphicsTree(IGraphicsTreeNavigator* tree) override;
  HRESULT GetGraphicsTree(IGraphicsTreeNavigator** tree) override;
  HRESULT GetPropertyBag(IPropertyMap** bag) override;
  HRESULT SetPresetRotation(EPresetRotation rotation) override;
  BOOL HasTranslucency() override;
  HRESULT GetPageId(GUID* id) override;

 private:
  // Stores a processed tree when it differs from the one held.
  void ReplaceTree(IGraphicsTreeNavigator* tree);
  static CComPtr<IGraphicTreeProvider> MakeProvider();
  HRESULT MatchWithSelector(IUnknown* value);
  HRESULT RefreshColorSettings();

  SSize m_pageSize;
  SRect m_contentBox;
  SRect m_bleedBox;
  CComPtr<IGraphicsTreeNavigator> m_tree;
  SParseStatistics m_statistics;
  CTransformT<double> m_transform;
  BSTR m_profileUri = nullptr;
  CComPtr<ILockStream> m_profile;
  EColorMatchingIntent m_intent = EColorMatchingIntent::RelativeColorimetric;
  CComPtr<IPropertyMap> m_bag;
  bool m_optimised = false;
  bool m_strokesConverted = false;
  bool m_curvesConverted = false;
  bool m_transparencyFlattened = false;
  bool m_colorsMatched = false;
  CComPtr<IObjectColorMatchSelector> m_selector;
  GUID m_pageId{};
  [[no_unique_address]] CLiveCountT<CPageGraphics> m_live;
};

}  // namespace Korv
