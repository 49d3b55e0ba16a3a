// The options bag handed out with a new frame: it takes the names its container
// knows, each with its type and range, and keeps the values for the frame.
#pragma once

#include "CUnknownImplT.h"
#include "imaging/EncoderCommon.h"

namespace Imaging {

class CEncoderOptions : public Korv::CUnknownImplT<IPropertyBag2, IID_IPropertyBag2> {
 public:
  explicit CEncoderOptions(REFGUID container) : m_container(container) {}

  // Reading back is not offered.
  HRESULT Read(ULONG, PROPBAG2*, IUnknown*, VARIANT*, HRESULT*) override { return E_NOTIMPL; }
  // Each property in turn: an unknown name gives WINCODEC_ERR_PROPERTYNOTFOUND,
  // a wrong type WINCODEC_ERR_PROPERTYUNEXPECTEDTYPE, a value out of range
  // E_INVALIDARG; the properties before the refused one stay written.
  HRESULT Write(ULONG count, PROPBAG2* properties, VARIANT* values) override;

  const SEncodeOptions& Options() const { return m_options; }

 private:
  HRESULT WriteOne(const PROPBAG2& property, const VARIANT& value);

  GUID m_container;
  SEncodeOptions m_options;
};

}  // namespace Imaging
