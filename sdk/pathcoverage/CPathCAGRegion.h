// One region handed out by the path coverage object: its figures and labels.
#pragma once

#include <cstddef>

#include "CLabelSet.h"
#include "CPathBuilderT.h"
#include "CUnknownImplT.h"
#include "IPathCAG.h"

namespace Korv {

class CPathCAGRegion final : public CUnknownImplT<IPathCAGRegion, IID_IPathCAGRegion> {
 public:
  // Takes the store over (on success) and copies the labels. A non-null array
  // with count 0, or a null one with a count, is E_UNEXPECTED.
  template <class T>
  CPathCAGRegion(CPathBuilderT<T>* store, const std::size_t* labels, std::size_t count);
  ~CPathCAGRegion() override;

  HRESULT GetPath(IPointBuffer** path) override;
  HRESULT GetLabels(const std::size_t** labels, std::size_t* count) override;

 private:
  IPointBuffer* m_path = nullptr;
  CLabelSet m_labels;
};

}  // namespace Korv
