// A metadata item handed out by the bitmap container: snapshots of the id and
// value that the imaging component reported. Immutable once built.
#pragma once

#include "CPropVariant.h"
#include "CUnknownImplT.h"
#include "IMetadataItem.h"

namespace Korv {

class CMetadataItem : public CUnknownImplT<IMetadataItem, IID_IMetadataItem> {
 public:
  // Copies both; a copy failure is thrown.
  CMetadataItem(const PROPVARIANT& id, const PROPVARIANT& value) : m_id(id), m_value(value) {}

  HRESULT GetId(PROPVARIANT* out) override;
  HRESULT GetValue(PROPVARIANT* out) override;

 private:
  CPropVariant m_id;
  CPropVariant m_value;  // declared last, so cleared first
};

}  // namespace Korv
