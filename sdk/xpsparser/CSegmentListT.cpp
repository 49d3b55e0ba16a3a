/*
 * Replays the recorded segments into one new point buffer, stepping through values and types
 * together, for float and double.
 */
#include "CSegmentListT.h"

#include "CPathBuilderT.h"
#include "CPointBuffer.h"
#include "IPointBuffer.h"
#include "atl/CComPtr.h"

namespace Korv {

template <class T>
IPointBuffer* CSegmentListT<T>::MakeBuffer() const {
  CPathBuilderT<T>* store = nullptr;
  CComPtr<IPointBuffer> buffer;
  buffer.Attach(PointBufferInOneBlock(m_values.size(), m_types.size(), &store));
  const T* values = m_values.data();
  for (const std::uint8_t type : m_types) {
    const std::size_t count = kSegmentValueCounts[type];
    store->AddSegment(values, count, type);
    values += count;
  }
  // The caller receives the reference; had AddSegment thrown, buffer would have released it.
  return buffer.Detach();
}

template class CSegmentListT<float>;
template class CSegmentListT<double>;

}  // namespace Korv
