// The bytes of an image file that its readers decode: either the layer's own
// copy, or a view of memory that stays as it is while an owner lives (a
// reference to the owner is kept with the view).
#pragma once

#include <cstddef>
#include <utility>

#include "imaging/ImagingCommon.h"

namespace Imaging {

class CFileBytes {
 public:
  explicit CFileBytes(Bytes&& copy) : m_copy(std::move(copy)), m_data(m_copy.data()), m_size(m_copy.size()) {}
  CFileBytes(const BYTE* data, std::size_t size, Ref<IUnknown> owner)
      : m_owner(std::move(owner)), m_data(data), m_size(size) {}
  CFileBytes(const CFileBytes&) = delete;
  CFileBytes& operator=(const CFileBytes&) = delete;

  const BYTE* data() const { return m_data; }
  std::size_t size() const { return m_size; }
  const BYTE& operator[](std::size_t index) const { return m_data[index]; }

 private:
  Bytes m_copy;
  Ref<IUnknown> m_owner;
  const BYTE* m_data;
  std::size_t m_size;
};

}  // namespace Imaging
