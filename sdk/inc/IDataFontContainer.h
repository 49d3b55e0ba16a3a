// A font part of a document and the faces made from it so far.
#pragma once

#include "GraphicsTreeIids.h"
#include "IDataFont.h"
#include "atl/IidOf.h"
#include "com/OleAuto.h"
#include "com/Unknown.h"

namespace Korv {

struct IDataFontContainer : public IUnknown {
  // 0 until a face was made, then whether the part is a collection of faces.
  virtual ULONG IsCollection() = 0;
  virtual HRESULT GetFontUri(BSTR* uri) = 0;
  // The face faceIndex, made on first request and kept.
  virtual HRESULT GetFont(UINT faceIndex, IDataFont** font) = 0;
  virtual HRESULT GetFontPart(IUnknown** part) = 0;
};

}  // namespace Korv

ATL_DECLARE_IID(Korv::IDataFontContainer, Korv::IID_IDataFontContainer);
