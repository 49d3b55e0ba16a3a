/*
 * Collects paths, each with a transform and a fill rule, and turns them into regions grouped by
 * the set of labels that covers them. AddPath only stores its input; Compute feeds the stored
 * paths into a subdivision, and the region queries read that subdivision's face groups. Compute
 * therefore has to run after the last AddPath for its path to show in the results. One path that
 * is not in float precision moves the whole object to double until Reset.
 */
#include "CPathCAG.h"

#include <algorithm>
#include <memory>
#include <type_traits>

#include "CEnumUnknown.h"
#include "CPathCAGRegion.h"
#include "CPointBuffer.h"
#include "CreateObject.h"

namespace Korv {

namespace {

// The path of a point buffer as a view of precision T.
template <class T>
CPathT<T> GetPathView(IPointBuffer* buffer) {
  // The cast below is unchecked, so the caller must choose T from the buffer's GetPrecision.
  KORV_CHECK_POINTER(buffer);
  void* points = nullptr;
  std::size_t size = 0, valueCount = 0, typeCount = 0;
  const std::uint8_t* types = nullptr;
  KORV_CHECK_HR(buffer->GetPoints(&points, &size, &valueCount));
  KORV_CHECK_HR(buffer->GetTypes(&types, &typeCount));
  KORV_CHECK(points != nullptr && types != nullptr, E_POINTER);
  return CPathT<T>(static_cast<T*>(points), valueCount, types, typeCount);
}


}  // namespace

CPathCAG::~CPathCAG() { Reset(); }

HRESULT CPathCAG::Reset() {
  floatSubdivision.Clear();
  doubleSubdivision.Clear();
  // Gives back the references taken by AddPath; the entries hold plain pointers, so clearing the
  // list alone would leak the buffers.
  for (PathEntry& entry : paths) entry.buffer->Release();
  paths.clear();
  useFloat = true;
  return S_OK;
}

HRESULT CPathCAG::AddPath(const double transform[6], IPointBuffer* path, std::int32_t fillRule) {
  if (transform == nullptr || path == nullptr) return E_POINTER;
  // The unsigned cast also refuses negative values: -1 becomes 4294967295. Only 0 and 1 pass.
  if (static_cast<std::uint32_t>(fillRule) > 1) return E_INVALIDARG;
  // The reference is taken after the entry is stored, so a failed push_back leaves no reference
  // behind.
  KORV_TRY {
    PathEntry entry{path, {}, fillRule};
    for (int i = 0; i < 6; ++i) entry.transform[i] = transform[i];
    paths.push_back(entry);
    path->AddRef();
    if (useFloat && path->GetPrecision() != PointPrecisionFloat) useFloat = false;
  }
  KORV_CATCH_RETURN
}

// T is the working precision, while the second argument of InsertPath is the precision the buffer
// stores. With one float and one double path, T is double and the float path goes in as <double,
// float>.
template <class T>
void CPathCAG::ComputeIn(CSubdivisionT& target) {
  for (const PathEntry& entry : paths) {
    if (entry.buffer->GetPrecision() == PointPrecisionFloat) {
      target.InsertPath<T, float>(entry.transform, GetPathView<float>(entry.buffer), entry.fillRule);
    } else {
      target.InsertPath<T, double>(entry.transform, GetPathView<double>(entry.buffer), entry.fillRule);
    }
  }
  target.iterating = false;
  target.groupCursor = target.faceGroups.end();
  target.computeOutsideFlags = false;
  target.SweepIntersections();
  target.BuildFaceGroups();
}

HRESULT CPathCAG::Compute() {
  CSubdivisionT& target = Current();
  HRESULT hr = S_OK;
  KORV_TRY {
    target.Clear();
    if (useFloat) {
      ComputeIn<float>(target);
    } else {
      ComputeIn<double>(target);
    }
  }
  KORV_CATCH_HR(hr)
  // A failed computation leaves nothing to read.
  if (FAILED(hr)) target.Clear();
  return hr;
}

// The loop body runs before its test, so with no groups it still makes one region, with an empty
// path. Labels are passed as null when the count is 0 because the region's constructor insists
// that the two agree.
template <class T>
void CPathCAG::CollectRegions(std::vector<IUnknown*>& regions) {
  CSubdivisionT& source = Current();
  // One region per face group (one empty region when there are none), room
  // made once: growing by one at a time copied the list for every region.
  regions.reserve(regions.size() + std::max<std::size_t>(1, source.faceGroups.size()));
  source.BeginGroups();
  do {
    auto store = std::make_unique<CPathBuilderT<T>>();
    const CSubdivisionT::GroupMap::value_type* group = source.NextGroup();
    const std::size_t* labels = nullptr;
    std::size_t count = 0;
    if (group != nullptr) {
      source.WriteFaces(group->second, *store);
      labels = group->first.GetCount() > 0 ? group->first.GetData() : nullptr;
      count = group->first.GetCount();
    }
    // Made before the region so that the push cannot throw and leak it.
    if (regions.size() == regions.capacity()) regions.reserve(2 * regions.size() + 1);
    // The store is released only once the constructor has succeeded; if it throws, the unique_ptr
    // still owns the store.
    CPathCAGRegion* region = new CPathCAGRegion(store.get(), labels, count);
    store.release();
    regions.push_back(static_cast<IPathCAGRegion*>(region));
  } while (source.groupCursor != source.faceGroups.end());
  // An exception skips this call, so GetRegions makes it again on its way out.
  source.EndGroups();
}

HRESULT CPathCAG::GetRegions(IEnumUnknown** out) {
  if (out == nullptr) return E_POINTER;
  std::vector<IUnknown*> regions;
  HRESULT hr = S_OK;
  KORV_TRY {
    if (useFloat) {
      CollectRegions<float>(regions);
    } else {
      CollectRegions<double>(regions);
    }
    KORV_CHECK_HR(CreateEnumUnknown(regions.data(), static_cast<ULONG>(regions.size()), out));
  }
  KORV_CATCH_HR(hr)
  Current().EndGroups();
  // The list's own references are dropped on success and failure alike.
  for (IUnknown* region : regions) region->Release();
  return hr;
}

// Returns 0 for null labels and also when the lookup throws, so a 0 does not prove that the region
// is absent.
int CPathCAG::HasRegion(const std::size_t* labels, std::size_t count) {
  try {
    if (labels == nullptr) return 0;
    const CLabelSet key(labels, count);
    CSubdivisionT& source = Current();
    return source.FindFaceGroup(key) != source.faceGroups.end() ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

template <class T>
IPointBuffer* CPathCAG::UncoveredRegion() {
  CSubdivisionT& source = Current();
  auto store = std::make_unique<CPathBuilderT<T>>();
  // Looks only at the first group, which relies on the map ordering the empty label set before the
  // others. If that group is missing, the result is an empty path.
  if (!source.faceGroups.empty() && source.faceGroups.begin()->first.GetCount() == 0)
    source.WriteFaces(source.faceGroups.begin()->second, *store);
  return PointBufferOverData(store);
}

HRESULT CPathCAG::GetUncoveredRegion(IPointBuffer** region) {
  if (region == nullptr) return E_POINTER;
  KORV_TRY { *region = useFloat ? UncoveredRegion<float>() : UncoveredRegion<double>(); }
  KORV_CATCH_RETURN
}

HRESULT CPathCAG::GetPathCount(std::size_t* count) {
  if (count == nullptr) return E_POINTER;
  *count = paths.size();
  return S_OK;
}

HRESULT CreatePathCAG(IPathCAG** out) { return CreateObject<CPathCAG>(out); }

}  // namespace Korv
