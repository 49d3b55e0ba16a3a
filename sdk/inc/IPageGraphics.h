// One parsed page: its graphics tree, size, boxes, parse statistics, transform,
// the document's property bag and a page id; it runs the tree processors on
// its own tree. QueryInterface for the navigator's identifier hands out the
// tree.
#pragma once

#include "CTransformT.h"
#include "EPresetRotation.h"
#include "IGraphicsTreeNavigator.h"
#include "IPropertyMap.h"
#include "SParseStatistics.h"
#include "SRect.h"
#include "SSize.h"
#include "atl/IidOf.h"
#include "com/Guid.h"
#include "com/Unknown.h"

namespace Korv {

// {84718089-6E06-4273-8E85-98AFE394493C}
inline constexpr IID IID_IPageGraphicsBase = {
    0x84718089, 0x6E06, 0x4273, {0x8E, 0x85, 0x98, 0xAF, 0xE3, 0x94, 0x49, 0x3C}};
// {1A29A276-4CB6-415D-83B5-BF81A8DA27A6}
inline constexpr IID IID_IPageGraphics = {0x1A29A276, 0x4CB6, 0x415D, {0x83, 0xB5, 0xBF, 0x81, 0xA8, 0xDA, 0x27, 0xA6}};

// Null pointers are E_POINTER throughout.
struct IPageGraphics : public IUnknown {
  virtual HRESULT GetPageSize(SSize* size) = 0;
  virtual HRESULT GetContentBox(SRect* box) = 0;
  virtual HRESULT GetBleedBox(SRect* box) = 0;
  virtual HRESULT GetTransform(CTransformT<double>* transform) = 0;
  virtual HRESULT SetTransform(const CTransformT<double>* transform) = 0;
  virtual HRESULT SetStatistics(const SParseStatistics* statistics) = 0;
  virtual HRESULT GetStatistics(SParseStatistics* statistics) = 0;
  // Once per page, and only for a page with canvases.
  virtual HRESULT Optimise(BOOL aliased) = 0;
  // Once per page, and only for a page with stroked paths.
  virtual HRESULT ConvertStrokes(BOOL flag) = 0;
  virtual HRESULT ConvertCurvesToLines() = 0;
  virtual HRESULT FlattenTransparency(BOOL flag) = 0;
  // Again whenever the destination profile or intent in the bag changed.
  virtual HRESULT MatchColors() = 0;
  virtual HRESULT SetPageSize(const SSize* size) = 0;
  virtual HRESULT SetContentBox(const SRect* box) = 0;
  virtual HRESULT SetBleedBox(const SRect* box) = 0;
  virtual HRESULT SetGraphicsTree(IGraphicsTreeNavigator* tree) = 0;
  // E_PENDING without a tree.
  virtual HRESULT GetGraphicsTree(IGraphicsTreeNavigator** tree) = 0;
  virtual HRESULT GetPropertyBag(IPropertyMap** bag) = 0;
  virtual HRESULT SetPresetRotation(EPresetRotation rotation) = 0;
  // Whether the parse counted anything translucent.
  virtual BOOL HasTranslucency() = 0;
  virtual HRESULT GetPageId(GUID* id) = 0;
};

// A new page sharing bag (null is E_POINTER, tested before out).
HRESULT CreatePageGraphics(IPropertyMap* bag, IPageGraphics** page);

}  // namespace Korv

ATL_DECLARE_IID(Korv::IPageGraphics, Korv::IID_IPageGraphics);
