/*
 * Keeps one path as either a float or a double part behind a single COM-style interface and sends
 * each call to the part that is alive. m_precision names that part, so construction, destruction
 * and a change of precision have to keep the two in step. A buffer may share one block with its
 * values and types; operator delete then tells by address which region, or the heap, gets the
 * block back. Comparisons read both paths through the interface, trying value-by-value checks
 * before the costly arrangement. The free functions at the end make buffers empty, over an
 * existing builder, or in one block.
 */
#include "CPointBuffer.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#include "CBlockRegionT.h"
#include "CSubdivisionT.h"
#include "CreateObject.h"
#include "PointBufferOfSegments.h"
#include "atl/CComPtr.h"

namespace Korv {

namespace {

// The blocks of small paths made in one block (a rectangle, a short line, a
// polygon of up to a dozen corners) come from four regions of fixed blocks,
// aligned as the heap aligns them; larger ones from the heap. Room for about
// 200,000 of each of the two smaller sizes and 100,000 of each larger one.
using CSmallBlocks = CBlockRegionT<80, alignof(std::max_align_t), std::size_t{16} << 20>;
using CMediumBlocks = CBlockRegionT<96, alignof(std::max_align_t), std::size_t{16} << 20>;
using CPolygonBlocks = CBlockRegionT<128, alignof(std::max_align_t), std::size_t{16} << 20>;
using CLargePolygonBlocks = CBlockRegionT<192, alignof(std::max_align_t), std::size_t{20} << 20>;

// A block of bytes for a buffer and its pieces, or null when there is no
// memory for it.
void* TakeBlock(std::size_t bytes) noexcept {
  // The sizes are tried in rising order, so a block comes from the smallest region that fits: 100
  // bytes pass over 80 and 96 and take a 128-byte block, while 200 bytes go to the heap.
  try {
    if (bytes <= CSmallBlocks::kBlockBytes) return CSmallBlocks::Take();
    if (bytes <= CMediumBlocks::kBlockBytes) return CMediumBlocks::Take();
    if (bytes <= CPolygonBlocks::kBlockBytes) return CPolygonBlocks::Take();
    if (bytes <= CLargePolygonBlocks::kBlockBytes) return CLargePolygonBlocks::Take();
  } catch (const std::bad_alloc&) {
    // The throwing and the nothrow sources both report failure as null, which leaves the caller a
    // single case to test.
    return nullptr;
  }
  return ::operator new(bytes, std::nothrow);
}

}  // namespace

// An object made on its own comes from the global heap even if a region's block would hold it. The
// last branch of operator delete is the match for it.
void* CPointBuffer::operator new(std::size_t bytes) { return ::operator new(bytes); }

// No record is kept of where a block came from; the address alone decides. This works because
// InOneBlock puts the object at the very start of its block, so the object's address is the
// block's. Values and types in the same block go with it.
void CPointBuffer::operator delete(void* object) noexcept {
  if (CSmallBlocks::InRegion(object)) {
    CSmallBlocks::Give(object);
  } else if (CMediumBlocks::InRegion(object)) {
    CMediumBlocks::Give(object);
  } else if (CPolygonBlocks::InRegion(object)) {
    CPolygonBlocks::Give(object);
  } else if (CLargePolygonBlocks::InRegion(object)) {
    CLargePolygonBlocks::Give(object);
  } else {
    ::operator delete(object);
  }
}

// An unknown precision throws before either part is constructed. The destructor does not run for a
// constructor that threw, so it never meets an object without a live part.
CPointBuffer::CPointBuffer(std::int32_t precision) {
  if (precision == PointPrecisionFloat) {
    new (&m_float) CPointBufferT<float>();
  } else if (precision == PointPrecisionDouble) {
    new (&m_double) CPointBufferT<double>();
  } else {
    KORV_THROW(E_INVALIDARG);
  }
  m_precision = static_cast<std::uint8_t>(precision);
}

// m_precision is not set here, so its default in the class has to be the float value; otherwise
// the destructor and Forward would pick the part that was never constructed.
CPointBuffer::CPointBuffer(CPointBufferT<float>&& part) noexcept : m_float(std::move(part)) {}

CPointBuffer::CPointBuffer(CPointBufferT<double>&& part) noexcept
    : m_precision(PointPrecisionDouble), m_double(std::move(part)) {}

// Ends just the part that m_precision names. It runs before operator delete, so the part is gone
// before the block that may hold its values is given back.
CPointBuffer::~CPointBuffer() {
  if (m_precision == PointPrecisionFloat) {
    m_float.~CPointBufferT();
  } else {
    m_double.~CPointBufferT();
  }
}

HRESULT CPointBuffer::QueryInterface(REFIID riid, void** object) {
  const HRESULT hr = CUnknownImplT<IPointBuffer>::QueryInterface(riid, object);
  return QueryInterfaceAfterBase(hr, this, riid, object, {&IID_IPointBuffer});
}

// Runs call on the part that is set; E_PENDING when there is none.
template <class TCall>
HRESULT CPointBuffer::Forward(TCall call) {
  // The generic lambda is compiled once for each part type, so one body serves both precisions.
  // The parts may throw freely, as the exception ends here and becomes the returned HRESULT.
  KORV_TRY {
    if (m_precision == PointPrecisionFloat) {
      call(m_float);
    } else {
      call(m_double);
    }
  }
  KORV_CATCH_RETURN
}

// Hands out the store's own memory, not a copy. count is in values, not points: a move and a line
// make 4 values but 2 types. The pointers must not be kept across a call that changes the path or
// its precision.
HRESULT CPointBuffer::GetPoints(void** points, std::size_t* size, std::size_t* count) {
  if (points == nullptr || size == nullptr || count == nullptr) return E_POINTER;
  return Forward([&](auto& part) {
    auto& store = part.GetStore();
    *points = store.GetPoints(size);
    *count = store.GetValueCount();
  });
}

HRESULT CPointBuffer::AppendPath(IPointBuffer* other) {
  if (other == nullptr) return E_POINTER;
  return Forward([&](auto& part) { part.AppendPath(other); });
}

HRESULT CPointBuffer::GetBounds(const CTransformT<double>* transform, SRect* bounds) {
  if (transform == nullptr || bounds == nullptr) return E_POINTER;
  // The assignment follows the part's return, so a throw leaves the caller's rectangle untouched.
  return Forward([&](auto& part) { *bounds = part.GetBounds(transform); });
}

HRESULT CPointBuffer::GetTypes(const std::uint8_t** types, std::size_t* count) {
  if (types == nullptr || count == nullptr) return E_POINTER;
  return Forward([&](auto& part) { *types = part.GetStore().GetTypes(count); });
}

std::size_t CPointBuffer::GetTypeCount() {
  if (m_precision == PointPrecisionFloat) return m_float.GetStore().GetTypeCount();
  return m_double.GetStore().GetTypeCount();
}

// values is not checked here because null is allowed for a close; the part decides that along with
// the size and the type.
HRESULT CPointBuffer::AddSegment(const void* values, std::size_t size, std::size_t count, std::int32_t type) {
  return Forward([&](auto& part) { part.AddSegment(values, size, count, type); });
}

// Answers from the flag recorded as segments came in, with no walk over the types.
BOOL CPointBuffer::HasUnstrokedSegments() {
  if (m_precision == PointPrecisionFloat) return (m_float.GetFlags() & CPointBufferT<float>::kUnstrokedSeen) != 0;
  return (m_double.GetFlags() & CPointBufferT<double>::kUnstrokedSeen) != 0;
}

BOOL CPointBuffer::HasUnfilledFigures() {
  if (m_precision == PointPrecisionFloat) return (m_float.GetFlags() & CPointBufferT<float>::kUnfilledSeen) != 0;
  return (m_double.GetFlags() & CPointBufferT<double>::kUnfilledSeen) != 0;
}

// The part is a new buffer that the caller releases. An empty path succeeds with a null part, so
// success alone does not mean there is something to use.
HRESULT CPointBuffer::GetStrokedPart(IPointBuffer** part) {
  if (part == nullptr) return E_POINTER;
  return Forward([&](auto& p) { *part = p.GetStrokedPart(); });
}

HRESULT CPointBuffer::GetFilledPart(IPointBuffer** part) {
  if (part == nullptr) return E_POINTER;
  return Forward([&](auto& p) { *part = p.GetFilledPart(); });
}

EPointPrecision CPointBuffer::GetPrecision() {
  return m_precision == PointPrecisionFloat ? PointPrecisionFloat : PointPrecisionDouble;
}

HRESULT CPointBuffer::GetKindMask(EPathKindMask* mask) {
  if (mask == nullptr) return E_POINTER;
  return Forward([&](auto& part) { part.GetStore().GetKindMask(mask); });
}

// Rebuilds the path in the other precision and puts it in place of the live part.
template <class TFrom, class TTo>
void CPointBuffer::ChangePart(TFrom& from, TTo& to, std::int32_t precision) {
  // The new part takes over the flags, so that a promoted buffer still
  // reports its unstroked segments and unfilled figures. It is made whole
  // before the old one goes; the exchange itself cannot throw.
  TTo part;
  // AppendPath reads this buffer back through GetPoints, GetTypes and GetPrecision, so the old
  // part must still be alive and m_precision still name it.
  part.AppendPath(this);
  part.SetFlags(from.GetFlags());
  // From here to the last line the order is fixed: end the old part, construct the new one, then
  // rename. A part left alive would never be destroyed, since the destructor ends only the one
  // named.
  from.~TFrom();
  new (&to) TTo(std::move(part));
  m_precision = static_cast<std::uint8_t>(precision);
}

// Asking for the precision already held succeeds and changes nothing. Going from double to float
// and back does not restore the digits lost on the way.
HRESULT CPointBuffer::SetPrecision(std::int32_t precision) {
  if (precision != PointPrecisionFloat && precision != PointPrecisionDouble) return E_INVALIDARG;
  KORV_TRY {
    if (precision == PointPrecisionDouble && m_precision == PointPrecisionFloat) {
      ChangePart(m_float, m_double, precision);
    } else if (precision == PointPrecisionFloat && m_precision == PointPrecisionDouble) {
      ChangePart(m_double, m_float, precision);
    }
  }
  KORV_CATCH_RETURN
}

namespace {

// Two values match when both are 0-near, or their relative difference is
// within epsilon. NaN and infinity never match.
bool ValuesMatch(double a, double b, double epsilon) {
  if (!std::isfinite(a) || !std::isfinite(b)) return false;
  // Zero needs an absolute test. With a = 0 and b = 1e-9 the relative difference is infinite
  // against a and 1 against b, so no small epsilon would accept it.
  if (a == 0) return std::fabs(b) <= epsilon;
  if (b == 0) return std::fabs(a) <= epsilon;
  const double d = std::fabs(a - b);
  // Dividing by either value is enough, which makes the answer the same with a and b swapped. For
  // epsilon 2^-23, 1 and 1 + 2^-23 match, while 1 and 1 + 2^-22 do not.
  return d / std::fabs(a) <= epsilon || d / std::fabs(b) <= epsilon;
}

// Each pair is judged alone, so small differences do not add up along the path. A count of zero
// matches without reading either array, which lets empty paths pass null.
template <class T>
bool PathsMatch(const T* a, const T* b, std::size_t count, double epsilon) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!ValuesMatch(a[i], b[i], epsilon)) return false;
  }
  return true;
}

}  // namespace

// Compares the stored form: same precision, same types, and values that match in the same order.
// The same rectangle begun at another corner differs here, though IsAreaEqual can accept it. A
// failure reads as FALSE because a BOOL has no room for an error.
BOOL CPointBuffer::IsEqual(IPointBuffer* other) {
  try {
    if (other == nullptr) return FALSE;
    // Identity is settled first, so a buffer equals itself even if it holds a NaN, which
    // ValuesMatch would reject.
    if (other == static_cast<IPointBuffer*>(this)) return TRUE;
    void* otherPoints = nullptr;
    void* points = nullptr;
    std::size_t otherSize = 0, otherValues = 0, otherTypeCount = 0, size = 0, values = 0, typeCount = 0;
    const std::uint8_t* otherTypes = nullptr;
    const std::uint8_t* types = nullptr;
    if (FAILED(other->GetPoints(&otherPoints, &otherSize, &otherValues))) return FALSE;
    if (FAILED(other->GetTypes(&otherTypes, &otherTypeCount))) return FALSE;
    if (FAILED(GetPoints(&points, &size, &values))) return FALSE;
    if (FAILED(GetTypes(&types, &typeCount))) return FALSE;
    const EPointPrecision precision = GetPrecision();
    if (precision == PointPrecisionEmpty || other->GetPrecision() != precision) return FALSE;
    if (values != otherValues || typeCount != otherTypeCount) return FALSE;
    // The type bytes must agree exactly, their not-stroked and not-filled bits included. memcmp
    // may not be given null pointers even for zero bytes, hence the test of the count.
    if (typeCount > 0 && std::memcmp(types, otherTypes, typeCount) != 0) return FALSE;
    // Each epsilon is the gap between 1 and the next larger value of that type.
    if (precision == PointPrecisionFloat)
      return PathsMatch(static_cast<const float*>(points), static_cast<const float*>(otherPoints), values, 0x1p-23);
    return PathsMatch(static_cast<const double*>(points), static_cast<const double*>(otherPoints), values, 0x1p-52);
  }
  KORV_CATCH_RETURN_VALUE(FALSE)
}

namespace {

// The paths cover the same area when the arrangement of both has no face
// covered by one of them only.
template <class T>
bool CoverSameArea(const CPathT<T>& a, const CPathT<T>& b) {
  // Label 1 marks a and label 2 marks b, and faces are grouped by the exact set of labels covering
  // them. If a is a 1 by 1 square and b a 2 by 1 rectangle over it, the extra half falls in group
  // {2} and the areas differ. Start point and direction of drawing play no part.
  CSubdivisionT subdivision;
  subdivision.BuildTwoPathArrangement(a, b);
  static constexpr std::size_t kThis[1] = {1};
  static constexpr std::size_t kOther[1] = {2};
  if (subdivision.FindFaceGroup(CLabelSet(kThis, 1)) != subdivision.faceGroups.end()) return false;
  return subdivision.FindFaceGroup(CLabelSet(kOther, 1)) == subdivision.faceGroups.end();
}

template <class T>
bool SamePath(const CPathT<T>& a, const CPathT<T>& b, double epsilon) {
  // The counts have to agree before any array is read, because the later steps use a's counts for
  // both paths.
  if (a.GetValueCount() != b.GetValueCount() || a.GetTypeCount() != b.GetTypeCount()) return false;
  if (a.GetTypeCount() > 0 && std::memcmp(a.GetTypes(), b.GetTypes(), a.GetTypeCount()) != 0) return false;
  return PathsMatch(a.GetPoints(), b.GetPoints(), a.GetValueCount(), epsilon);
}

// This path of precision T against the other of precision U: the cheap
// comparisons first, then the arrangement.
template <class T, class U>
bool AreaEqualAcross(const CPathT<T>& mine, const CPathT<U>& theirs) {
  // The comparison runs in this path's precision, so the caller's side matters. A float 0.1 equals
  // a double 0.1 once that is cast to float. From the double side the float reads about
  // 0.1000000015, a relative difference near 1.5e-8 against an epsilon near 2.2e-16, and the
  // arrangement has to decide.
  const double epsilon = sizeof(T) == 4 ? 0x1p-23 : 0x1p-52;
  if constexpr (std::is_same_v<T, U>) {
    if (SamePath(mine, theirs, epsilon)) return true;
    return CoverSameArea(mine, theirs);
  } else {
    if (mine.GetValueCount() == theirs.GetValueCount() && mine.GetTypeCount() == theirs.GetTypeCount() &&
        (mine.GetTypeCount() == 0 || std::memcmp(mine.GetTypes(), theirs.GetTypes(), mine.GetTypeCount()) == 0)) {
      // Casting value by value settles the common case of one path held in two precisions without
      // building a converted copy. A NaN compares unequal to itself and so falls through.
      bool exact = true;
      for (std::size_t i = 0; i < mine.GetValueCount() && exact; ++i)
        exact = mine.GetPoints()[i] == static_cast<T>(theirs.GetPoints()[i]);
      if (exact) return true;
    }
    // converted is declared before view, so the builder outlives the view made over it.
    CPathBuilderT<T> converted;
    theirs.AppendConvertedTo(converted);
    const CPathT<T> view(converted);
    if (SamePath(mine, view, epsilon)) return true;
    return CoverSameArea(mine, view);
  }
}

}  // namespace

// Unlike IsEqual, this takes paths of different precision and different segments, as long as they
// cover the same area. A failed call or an exception gives FALSE.
BOOL CPointBuffer::IsAreaEqual(IPointBuffer* other) {
  try {
    if (other == nullptr) return FALSE;
    if (other == static_cast<IPointBuffer*>(this)) return TRUE;
    void* otherPoints = nullptr;
    void* points = nullptr;
    std::size_t otherSize = 0, otherValues = 0, otherTypeCount = 0, size = 0, values = 0, typeCount = 0;
    const std::uint8_t* otherTypes = nullptr;
    const std::uint8_t* types = nullptr;
    if (FAILED(other->GetPoints(&otherPoints, &otherSize, &otherValues))) return FALSE;
    if (FAILED(other->GetTypes(&otherTypes, &otherTypeCount))) return FALSE;
    if (FAILED(GetPoints(&points, &size, &values))) return FALSE;
    if (FAILED(GetTypes(&types, &typeCount))) return FALSE;
    const EPointPrecision otherPrecision = other->GetPrecision();
    if (otherPrecision != PointPrecisionFloat && otherPrecision != PointPrecisionDouble) return FALSE;
    const EPointPrecision precision = GetPrecision();
    if (precision != PointPrecisionFloat && precision != PointPrecisionDouble) return FALSE;
    // Each pointer is wrapped as both float and double, but only the wrapper matching the reported
    // precision may be read. The branches below choose it, and this path stays the first argument
    // so that its type sets the epsilon.
    const CPathT<float> myFloat(static_cast<float*>(points), values, types, typeCount);
    const CPathT<double> myDouble(static_cast<double*>(points), values, types, typeCount);
    const CPathT<float> theirFloat(static_cast<float*>(otherPoints), otherValues, otherTypes, otherTypeCount);
    const CPathT<double> theirDouble(static_cast<double*>(otherPoints), otherValues, otherTypes, otherTypeCount);
    if (precision == PointPrecisionFloat) {
      return otherPrecision == PointPrecisionFloat ? AreaEqualAcross(myFloat, theirFloat)
                                                   : AreaEqualAcross(myFloat, theirDouble);
    }
    return otherPrecision == PointPrecisionFloat ? AreaEqualAcross(myDouble, theirFloat)
                                                 : AreaEqualAcross(myDouble, theirDouble);
  }
  KORV_CATCH_RETURN_VALUE(FALSE)
}

HRESULT CPointBuffer::Transform(const CTransformT<double>* transform) {
  if (transform == nullptr) return E_POINTER;
  return Forward([&](auto& part) { part.Transform(transform); });
}

// Modes 0 to 3 ask for the area of this path only, the other only, neither, and both. With this
// covering x from 0 to 2 and the other 1 to 3, mode 0 gives 0 to 1, mode 1 gives 2 to 3 and mode 3
// gives 1 to 2. Forward is not needed, as the parts' methods return an HRESULT themselves.
HRESULT CPointBuffer::CombineChecked(IPointBuffer* other, IPointBuffer** result, int mode) {
  if (other == nullptr || result == nullptr) return E_POINTER;
  if (m_precision == PointPrecisionFloat) {
    switch (mode) {
      case 0: return m_float.CombineThisOnly(other, result);
      case 1: return m_float.CombineOtherOnly(other, result);
      case 2: return m_float.CombineNeither(other, result);
      default: return m_float.CombineBoth(other, result);
    }
  }
  switch (mode) {
    case 0: return m_double.CombineThisOnly(other, result);
    case 1: return m_double.CombineOtherOnly(other, result);
    case 2: return m_double.CombineNeither(other, result);
    default: return m_double.CombineBoth(other, result);
  }
}

HRESULT CPointBuffer::CombineThisOnly(IPointBuffer* other, IPointBuffer** result) {
  return CombineChecked(other, result, 0);
}
HRESULT CPointBuffer::CombineOtherOnly(IPointBuffer* other, IPointBuffer** result) {
  return CombineChecked(other, result, 1);
}
HRESULT CPointBuffer::CombineNeither(IPointBuffer* other, IPointBuffer** result) {
  return CombineChecked(other, result, 2);
}
HRESULT CPointBuffer::CombineBoth(IPointBuffer* other, IPointBuffer** result) {
  return CombineChecked(other, result, 3);
}

HRESULT CreatePointBuffer(std::int32_t precision, IPointBuffer** out) {
  if (out == nullptr) return E_POINTER;
  // Refused here with a plain return, so the constructor's throw for a bad precision is not
  // reached.
  if (precision != PointPrecisionFloat && precision != PointPrecisionDouble) return E_INVALIDARG;
  return CreateObject<CPointBuffer>(out, precision);
}

namespace {

template <class T>
IPointBuffer* OverData(CPathBuilderT<T>* store) {
  KORV_CHECK_POINTER(store);
  // The buffer's memory is allocated before the part takes the store's
  // contents over, so a failure leaves the store with the caller as it was.
  IPointBuffer* buffer = new CPointBuffer(CPointBufferT<T>(store));
  // The part has taken the contents by now; only the emptied builder is deleted.
  delete store;
  return buffer;
}

// offset + bytes rounded up to align (a power of two), or false on overflow.
bool NextOffset(std::size_t offset, std::size_t bytes, std::size_t align, std::size_t* next) {
  // Adding align - 1 and clearing the low bits rounds up: 70 bytes at align 8 give 77, then 72.
  // Both additions are checked, since the rounding can overflow where the sum did not.
  std::size_t end = 0;
  if (__builtin_add_overflow(offset, bytes, &end) || __builtin_add_overflow(end, align - 1, &end)) return false;
  *next = end & ~(align - 1);
  return true;
}

// The block: the buffer (which holds its part and store), the values, the
// types, each at its own alignment so that a small path's block has no
// padding between its pieces.
template <class T>
IPointBuffer* InOneBlock(std::size_t valueCount, std::size_t typeCount, CPathBuilderT<T>** store,
                         CPointBufferT<T>** partOut = nullptr) {
  // The counts are room, not content: the store starts empty and the caller fills it. *store
  // points into the buffer and must not be deleted or used after the buffer is gone.
  KORV_CHECK_POINTER(store);
  static_assert(alignof(CPointBuffer) <= alignof(std::max_align_t) && alignof(T) <= alignof(std::max_align_t));
  std::size_t valueBytes = 0;
  std::size_t valuesAt = 0, typesAt = 0, total = 0;
  // If the object took 40 bytes, 8 floats would sit at 40 to 71 and 5 types at 72 to 76. The total
  // of 77 then fits an 80-byte block. Types are single bytes and need no rounding.
  if (!BufferByteSize(valueCount, sizeof(T), &valueBytes) ||
      !NextOffset(0, sizeof(CPointBuffer), alignof(T), &valuesAt) ||
      __builtin_add_overflow(valuesAt, valueBytes, &typesAt) || __builtin_add_overflow(typesAt, typeCount, &total)) {
    KORV_THROW(E_OUTOFMEMORY);
  }
  // Room past the store's 32-bit counts is refused before the block is made,
  // so nothing below throws once it is.
  if (valueCount > std::numeric_limits<std::uint32_t>::max() || typeCount > std::numeric_limits<std::uint32_t>::max())
    KORV_THROW(E_OUTOFMEMORY);
  // Until the object is constructed the block has no owner, so a throw in between would leak it.
  auto* block = static_cast<std::uint8_t*>(TakeBlock(total));
  if (block == nullptr) KORV_THROW(E_OUTOFMEMORY);
  CPointBufferT<T> part(valueCount != 0 ? reinterpret_cast<T*>(block + valuesAt) : nullptr, valueCount,
                        typeCount != 0 ? block + typesAt : nullptr, typeCount);
  // The object must go at offset 0, since operator delete gives back the object's own address as
  // the block.
  auto* buffer = new (block) CPointBuffer(std::move(part));
  // The local part has been moved from, so both pointers handed out have to come from the part
  // inside the buffer.
  CPointBufferT<T>& placed = buffer->GetPart<T>();
  *store = &placed.GetStore();
  if (partOut != nullptr) *partOut = &placed;
  return buffer;
}

// The segments checked whole first, then stored by the calls AddSegment
// makes, with the flags it records.
template <class T>
IPointBuffer* OfSegments(const T* values, std::size_t valueCount, const std::uint8_t* types, std::size_t typeCount) {
  // Everything is validated before memory is taken, so bad input costs no allocation. The values
  // must fit the types exactly: a move and two lines need 2 + 2 + 2 = 6 values, and 5 or 7 are
  // refused.
  if (typeCount != 0 && types == nullptr) KORV_THROW(E_POINTER);
  std::size_t required = 0;
  std::uint8_t flags = 0;
  for (std::size_t i = 0; i < typeCount; ++i) {
    const int count = CPathBuilderT<T>::RequiredValueCount(types[i]);
    if (count < 0) KORV_THROW(E_INVALIDARG);
    required += static_cast<std::size_t>(count);  // at most 7 a segment: no overflow
    if (types[i] & SegmentNotStroked) flags |= CPointBufferT<T>::kUnstrokedSeen;
    if (types[i] & SegmentNotFilled) flags |= CPointBufferT<T>::kUnfilledSeen;
  }
  if (required != valueCount) KORV_THROW(E_INVALIDARG);
  if (valueCount != 0 && values == nullptr) KORV_THROW(E_POINTER);
  CPathBuilderT<T>* store = nullptr;
  CPointBufferT<T>* part = nullptr;
  CComPtr<IPointBuffer> buffer;
  // The smart pointer owns the buffer while it is filled, so a throw from AddSegment releases it.
  // Detach then passes that reference to the caller.
  buffer.Attach(InOneBlock(valueCount, typeCount, &store, &part));
  for (std::size_t i = 0; i < typeCount; ++i) {
    const std::size_t count = static_cast<std::size_t>(CPathBuilderT<T>::RequiredValueCount(types[i]));
    // The segments go straight to the store, past the part's AddSegment that would record the
    // flags; they are set once after the loop instead.
    store->AddSegment(values, count, types[i]);
    values += count;
  }
  part->SetFlags(flags);
  return buffer.Detach();
}

}  // namespace

IPointBuffer* PointBufferOfSegments(const float* values, std::size_t valueCount, const std::uint8_t* types,
                                    std::size_t typeCount) {
  return OfSegments(values, valueCount, types, typeCount);
}
IPointBuffer* PointBufferOfSegments(const double* values, std::size_t valueCount, const std::uint8_t* types,
                                    std::size_t typeCount) {
  return OfSegments(values, valueCount, types, typeCount);
}

// The caller adds the segments through *store. That path does not touch the part's flags.
IPointBuffer* PointBufferInOneBlock(std::size_t valueCount, std::size_t typeCount, CPathBuilderT<float>** store) {
  return InOneBlock(valueCount, typeCount, store);
}
IPointBuffer* PointBufferInOneBlock(std::size_t valueCount, std::size_t typeCount, CPathBuilderT<double>** store) {
  return InOneBlock(valueCount, typeCount, store);
}

// On success the builder is deleted and must not be used again. If this throws, it still belongs
// to the caller.
IPointBuffer* PointBufferOverFloatData(CPathBuilderT<float>* store) { return OverData(store); }
IPointBuffer* PointBufferOverDoubleData(CPathBuilderT<double>* store) { return OverData(store); }

}  // namespace Korv
