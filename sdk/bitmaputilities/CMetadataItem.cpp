/*
 * Hands out copies of the stored id and value, returning copy failures as HRESULTs.
 */
#include "CMetadataItem.h"

namespace Korv {

HRESULT CMetadataItem::GetId(PROPVARIANT* out) {
  KORV_TRY { m_id.CopyTo(out); }
  KORV_CATCH_RETURN
}

HRESULT CMetadataItem::GetValue(PROPVARIANT* out) {
  KORV_TRY { m_value.CopyTo(out); }
  KORV_CATCH_RETURN
}

}  // namespace Korv
