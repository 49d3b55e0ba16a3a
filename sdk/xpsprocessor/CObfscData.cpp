/*
 * Checks both pointers and sizes before Combine may write into the caller's buffer, where the key
 * index wraps, so data[17] meets key[1].
 */
#include "CObfscData.h"

#include "CException.h"

namespace Korv {

CObfscData::CObfscData(BYTE* data, ULONG dataSize, const BYTE* key, ULONG keySize)
    : m_data(data), m_dataSize(dataSize), m_key(key), m_keySize(keySize) {
  KORV_CHECK_POINTER(data);
  KORV_CHECK_POINTER(key);
  KORV_CHECK(dataSize == kDataSize && keySize == kKeySize, E_INVALIDARG);
}

void CObfscData::Combine() {
  for (ULONG i = 0; i < m_dataSize; ++i) m_data[i] ^= m_key[i % m_keySize];
}

}  // namespace Korv
