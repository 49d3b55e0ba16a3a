// An ordered set kept as a sorted vector: the label sets of the coverage
// arrangement hold a handful of values, for which a vector beats a tree.
#pragma once

#include <algorithm>
#include <vector>

namespace Korv {

template <class T>
class CSmallSetT {
 public:
  using const_iterator = typename std::vector<T>::const_iterator;

  bool Insert(const T& value) {
    auto at = std::lower_bound(m_values.begin(), m_values.end(), value);
    if (at != m_values.end() && *at == value) return false;
    m_values.insert(at, value);
    return true;
  }
  void InsertAll(const CSmallSetT& other) {
    if (other.m_values.empty()) return;
    if (m_values.empty()) {
      m_values = other.m_values;
      return;
    }
    for (const T& v : other.m_values) Insert(v);
  }
  bool Erase(const T& value) {
    auto at = std::lower_bound(m_values.begin(), m_values.end(), value);
    if (at == m_values.end() || *at != value) return false;
    m_values.erase(at);
    return true;
  }
  bool Contains(const T& value) const { return std::binary_search(m_values.begin(), m_values.end(), value); }
  void Clear() { m_values.clear(); }
  bool IsEmpty() const { return m_values.empty(); }
  std::size_t Size() const { return m_values.size(); }
  const T* Data() const { return m_values.data(); }
  const_iterator begin() const { return m_values.begin(); }
  const_iterator end() const { return m_values.end(); }
  bool operator==(const CSmallSetT& other) const { return m_values == other.m_values; }

 private:
  std::vector<T> m_values;
};

}  // namespace Korv
