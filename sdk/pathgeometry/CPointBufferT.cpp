/*
 * Carries out the path operations for one value type on a store of values and segment types.
 * AppendPath and Transform build their result in a fresh store and put it in place at the end, so
 * a throw before that leaves the path as it was; Combine and the stroked and filled parts wrap
 * theirs in a new buffer. AddSegment writes to the current store directly. Other paths are reached
 * only through IPointBuffer: Combine demands the same precision, AppendPath converts.
 */
#include "CPointBufferT.h"

#include <type_traits>

#include "CFilledPartSinkT.h"
#include "CFlattenSinkT.h"
#include "CPathBoundsSinkT.h"
#include "CPointBuffer.h"
#include "CStraightPathBoundsT.h"
#include "CStrokedPartSinkT.h"
#include "CSubdivisionT.h"

namespace Korv {

namespace {

// The store is dereferenced in the constructor's initializer list, before its body could test it,
// so the null check has to happen inside that expression.
template <class T>
CPathBuilderT<T>& CheckedStore(CPathBuilderT<T>* store) {
  KORV_CHECK_POINTER(store);
  return *store;
}

}  // namespace

template <class T>
CPointBufferT<T>::CPointBufferT(CPathBuilderT<T>* store) : m_store(std::move(CheckedStore(store))) {}

template <class T>
HRESULT CPointBufferT<T>::Combine(int mode, IPointBuffer* other, IPointBuffer** result) {
  // *result is written last. When no face has the wanted labels it is still a buffer, holding an
  // empty path, not null.
  KORV_TRY {
    KORV_CHECK_POINTER(other);
    KORV_CHECK_POINTER(result);
    KORV_CHECK(other->GetPrecision() == kPrecision, HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
    const CPathT<T> mine = GetView();
    const CPathT<T> theirs = MakePathView(other);
    auto store = std::make_unique<CPathBuilderT<T>>();
    // Both paths enter with the identity and the even-odd rule: label 1 is
    // this path, label 2 the other.
    CSubdivisionT subdivision;
    subdivision.BuildTwoPathArrangement(mine, theirs);
    static constexpr std::size_t kThis[1] = {1};
    static constexpr std::size_t kOther[1] = {2};
    static constexpr std::size_t kBoth[2] = {1, 2};
    CLabelSet key;
    switch (mode) {
      // The key is the exact label set, so area under both paths is not found under {1} or {2}.
      // Mode 2 leaves the key empty, for faces that neither path covers.
      case 0: key = CLabelSet(kThis, 1); break;
      case 1: key = CLabelSet(kOther, 1); break;
      case 2: break;
      case 3: key = CLabelSet(kBoth, 2); break;
      default: KORV_THROW(E_INVALIDARG);
    }
    const auto group = subdivision.FindFaceGroup(key);
    if (group != subdivision.faceGroups.end()) subdivision.WriteFaces(group->second, *store);
    *result = PointBufferOverData(store);
  }
  KORV_CATCH_RETURN
}

// The view points into other's memory, so other must stay alive and unchanged while it is used.
// The points arrive as void*, and the precision check is what makes the cast to T right.
template <class T>
CPathT<T> CPointBufferT<T>::MakePathView(IPointBuffer* other) const {
  KORV_CHECK_POINTER(other);
  KORV_CHECK(other->GetPrecision() == kPrecision, HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
  void* points = nullptr;
  std::size_t size = 0, valueCount = 0, typeCount = 0;
  const std::uint8_t* types = nullptr;
  KORV_CHECK_HR(other->GetPoints(&points, &size, &valueCount));
  KORV_CHECK_HR(other->GetTypes(&types, &typeCount));
  KORV_CHECK(points != nullptr && types != nullptr, E_POINTER);
  return CPathT<T>(static_cast<T*>(points), valueCount, types, typeCount);
}

template <class T>
void CPointBufferT<T>::AddSegment(const void* values, std::size_t size, std::size_t count, std::int32_t type) {
  // Null values pass only for a bare close; a close with further bits set fails this test.
  if (values == nullptr && type != SegmentClose) KORV_THROW(E_POINTER);
  // size is in bytes. Dividing it avoids the overflow that count * sizeof(T) could have: 16 bytes
  // hold 4 floats, so a count of 5 is refused.
  if (count > size / sizeof(T)) KORV_THROW(E_INVALIDARG);
  // The flags record what was offered, before the store judges the segment.
  if (type >= 0 && type <= 0xFF) {
    if (type & SegmentNotStroked) m_flags |= kUnstrokedSeen;
    if (type & SegmentNotFilled) m_flags |= kUnfilledSeen;
  }
  m_store.AddSegment(static_cast<const T*>(values), count, type);
}

template <class T>
void CPointBufferT<T>::AppendPath(IPointBuffer* other) {
  KORV_CHECK_POINTER(other);
  void* points = nullptr;
  std::size_t size = 0, valueCount = 0, typeCount = 0;
  const std::uint8_t* types = nullptr;
  KORV_CHECK_HR(other->GetPoints(&points, &size, &valueCount));
  KORV_CHECK_HR(other->GetTypes(&types, &typeCount));
  // other may be this very path, as in CPointBuffer::ChangePart. Its pointers stay valid because
  // the old store is left alone until ReplaceStore.
  auto store = std::make_unique<CPathBuilderT<T>>();
  const CPathT<T> mine = GetView();
  if (!mine.IsEmpty()) mine.AppendTo(*store);
  switch (other->GetPrecision()) {
    case PointPrecisionDouble:
      CPathT<double>(static_cast<double*>(points), valueCount, types, typeCount).AppendConvertedTo(*store);
      break;
    case PointPrecisionFloat:
      CPathT<float>(static_cast<float*>(points), valueCount, types, typeCount).AppendConvertedTo(*store);
      break;
    default:
      KORV_THROW(E_INVALIDARG);
  }
  ReplaceStore(*store);
}

template <class T>
SRect CPointBufferT<T>::GetBounds(const CTransformT<double>* matrix) const {
  KORV_CHECK_POINTER(matrix);
  const CPathT<T> view = GetView();
  if (view.IsEmpty()) return SRect(0, 0, 0, 0);
  const CTransformT<T> m(*matrix);
  // Paths of straight segments, quadratics and arcs (stroke outlines with
  // round joins), nearly all of them, are measured in one pass over their
  // values; the others are walked.
  typename CPathBoundsSinkT<T>::Bounds b;
  // A false answer means the path has to be walked instead; the sink then starts from bounds of
  // its own, and b is overwritten whole.
  if (!CStraightPathBoundsT<T, true, true>::Measure(view, m, b)) {
    CPathBoundsSinkT<T> sink{m};
    view.Walk(sink);
    b = sink.bounds;
  }
  // The rectangle takes a size, not a far corner: Left 10 and Right 30 give a width of 20.
  const T width = b.Right - b.Left;
  const T height = b.Bottom - b.Top;
  return SRect(b.Left, b.Top, width, height);
}

template <class T>
IPointBuffer* CPointBufferT<T>::GetStrokedPart() const {
  const CPathT<T> view = GetView();
  if (view.IsEmpty()) return nullptr;
  auto store = std::make_unique<CPathBuilderT<T>>();
  CStrokedPartSinkT<T> sink(*store);
  view.Walk(sink);
  return PointBufferOverData(store);
}

template <class T>
IPointBuffer* CPointBufferT<T>::GetFilledPart() const {
  const CPathT<T> view = GetView();
  if (view.IsEmpty()) return nullptr;
  auto store = std::make_unique<CPathBuilderT<T>>();
  CFilledPartSinkT<T> sink(*store);
  view.Walk(sink);
  return PointBufferOverData(store);
}

template <class T>
void CPointBufferT<T>::Transform(const CTransformT<double>* matrix) {
  KORV_CHECK_POINTER(matrix);
  // The walk reads the current store while the sink fills another, so the two must be separate.
  auto store = std::make_unique<CPathBuilderT<T>>();
  CFlattenSinkT<T> sink(*store, *matrix);
  GetView().Walk(sink);
  ReplaceStore(*store);
}

// The member definitions are visible only in this source file, so another value type would need
// its own line here to link.
template class CPointBufferT<float>;
template class CPointBufferT<double>;

}  // namespace Korv
