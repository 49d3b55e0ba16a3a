// The path coverage object behind IPathCAG.
#pragma once

#include <cstdint>
#include <vector>

#include "CSubdivisionT.h"
#include "CUnknownImplT.h"
#include "IPathCAG.h"

namespace Korv {

class CPathCAG final : public CUnknownImplT<IPathCAG, IID_IPathCAG> {
 public:
  // The buffer is a plain pointer whose reference is taken in AddPath and given back in Reset;
  // copying an entry takes none.
  struct PathEntry {
    IPointBuffer* buffer;
    double transform[6];
    std::int32_t fillRule;
  };

  CPathCAG() = default;
  ~CPathCAG() override;

  HRESULT Reset() override;
  HRESULT AddPath(const double transform[6], IPointBuffer* path, std::int32_t fillRule) override;
  HRESULT Compute() override;
  HRESULT GetRegions(IEnumUnknown** regions) override;
  int HasRegion(const std::size_t* labels, std::size_t count) override;
  HRESULT GetUncoveredRegion(IPointBuffer** region) override;
  HRESULT GetPathCount(std::size_t* count) override;

 private:
  // The answer changes when AddPath meets the first path that is not float, so results computed
  // earlier in float are no longer the ones read.
  CSubdivisionT& Current() { return useFloat ? floatSubdivision : doubleSubdivision; }
  template <class T>
  void ComputeIn(CSubdivisionT& target);
  template <class T>
  void CollectRegions(std::vector<IUnknown*>& regions);
  template <class T>
  IPointBuffer* UncoveredRegion();

  CSubdivisionT floatSubdivision;
  CSubdivisionT doubleSubdivision;
  // Goes false with the first path that is not float, and only Reset makes it true again.
  bool useFloat = true;
  std::vector<PathEntry> paths;
};

}  // namespace Korv
