// The key of a face group: a set of path labels, compared lexicographically.
#pragma once

#include <cstddef>
#include <cstring>

#include "CAutoBufferT.h"
#include "CException.h"
#include "CSmallSetT.h"

namespace Korv {

class CLabelSet {
 public:
  CLabelSet() = default;
  // Copies count labels in the order given; a null array with a count above 0
  // is E_POINTER.
  CLabelSet(const std::size_t* labels, std::size_t count) : m_labels(count), m_count(count) {
    if (count == 0) return;
    KORV_CHECK_POINTER(labels);
    std::memcpy(m_labels.GetData(), labels, count * sizeof(std::size_t));
  }
  CLabelSet(const CLabelSet& other) : CLabelSet(other.GetData(), other.m_count) {}
  CLabelSet(CLabelSet&& other) noexcept = default;
  CLabelSet& operator=(const CLabelSet& other) {
    if (this != &other) *this = CLabelSet(other);
    return *this;
  }
  CLabelSet& operator=(CLabelSet&& other) noexcept = default;

  // The elements of an ordered set, ascending.
  static CLabelSet FromSet(const CSmallSetT<std::size_t>& set) { return CLabelSet(set.Data(), set.Size()); }

  const std::size_t* GetData() const { return m_labels.GetData(); }
  std::size_t GetCount() const { return m_count; }

  // Lexicographic over unsigned values; a prefix comes first.
  bool operator<(const CLabelSet& other) const {
    const std::size_t n = m_count < other.m_count ? m_count : other.m_count;
    for (std::size_t i = 0; i < n; ++i) {
      if (m_labels[i] != other.m_labels[i]) return m_labels[i] < other.m_labels[i];
    }
    return m_count < other.m_count;
  }
  bool operator==(const CLabelSet& other) const { return !(*this < other) && !(other < *this); }

 private:
  CAutoValueBufferT<std::size_t> m_labels;
  std::size_t m_count = 0;
};

}  // namespace Korv
