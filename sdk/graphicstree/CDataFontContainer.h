// A font part of a document: its bytes and URI, and the faces made from it so
// far, one per face index, each made on first request and kept.
#pragma once

#include <cstdint>
#include <map>

#include "CLiveCountT.h"
#include "CUnknownImplT.h"
#include "IDataFontContainer.h"
#include "IGraphicsTreeFactory.h"
#include "ILockStream.h"
#include "atl/CComPtr.h"

namespace Korv {

class CDataFontContainer final : public CUnknownImplT<IDataFontContainer, IID_IDataFontContainer> {
 public:
  // Checks in order: factory (E_POINTER), URI (E_INVALIDARG), data (E_POINTER).
  CDataFontContainer(IGraphicsTreeFactory* factory, BSTR fontUri, ILockStream* fontData, std::int32_t number);
  ~CDataFontContainer() override;

  ULONG IsCollection() override;
  HRESULT GetFontUri(BSTR* uri) override;
  HRESULT GetFont(UINT faceIndex, IDataFont** font) override;
  HRESULT GetFontPart(IUnknown** part) override;

 private:
  ULONG m_collection = 0;
  std::map<UINT, CComPtr<IDataFont>> m_faces;
  CComPtr<IGraphicsTreeFactory> m_factory;
  CComPtr<ILockStream> m_fontData;
  BSTR m_fontUri = nullptr;
  std::int32_t m_number;
  [[no_unique_address]] CLiveCountT<CDataFontContainer> m_live;
};

}  // namespace Korv
