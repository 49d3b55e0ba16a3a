#include "CAbbGeomParserT.h"

#include "CPathBuilderT.h"
#include "CPointBuffer.h"
#include "atl/CComPtr.h"

namespace Korv {

EFillRule ParseAbbreviatedGeometry(const CSubString& text, IPointBuffer* buffer) {
  KORV_CHECK_POINTER(text.text);
  KORV_CHECK_POINTER(buffer);
  switch (buffer->GetPrecision()) {
    case PointPrecisionFloat: {
      CAbbGeomParserT<float> reader(text.text, text.length, buffer);
      if (reader.ReadFillRule()) return reader.GetFillRule();
      // A group did not fit single precision: the buffer turns double (its
      // segments kept) and the group is read again in double precision.
      KORV_CHECK_HR(buffer->SetPrecision(PointPrecisionDouble));
      const CSubString& groupStart = reader.GetGroupStart();
      CAbbGeomParserT<double> resumed(groupStart.text, groupStart.length, buffer);
      resumed.TakeStateFrom(reader);
      if (!resumed.Resume()) KORV_THROW(HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW));
      return resumed.GetFillRule();
    }
    case PointPrecisionDouble: {
      CAbbGeomParserT<double> reader(text.text, text.length, buffer);
      if (!reader.ReadFillRule()) KORV_THROW(HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW));
      return reader.GetFillRule();
    }
    default:
      KORV_THROW(E_INVALIDARG);
  }
}

template <class T>
bool ReadAbbreviatedGeometry(const CSubString& text, CSegmentListT<T>* list, EFillRule* rule) {
  KORV_CHECK_POINTER(text.text);
  KORV_CHECK_POINTER(list);
  KORV_CHECK_POINTER(rule);
  list->Clear();
  CAbbGeomParserT<T> reader(text.text, text.length, list);
  if (!reader.ReadFillRule()) return false;
  *rule = reader.GetFillRule();
  return true;
}

template bool ReadAbbreviatedGeometry(const CSubString&, CSegmentListT<float>*, EFillRule*);
template bool ReadAbbreviatedGeometry(const CSubString&, CSegmentListT<double>*, EFillRule*);

namespace {

// A list holds only segments a reader makes (plain kinds, each with its
// kind's values), so its segments are written straight into the store's
// room and committed once, as the AddSegment calls for them in order would
// leave it: a close drops a final line back to the figure's first point
// unless that line is the figure's only drawing segment (before the first
// move the figure starts at (0, 0)), and the kind mask keeps every kind
// offered, a dropped line's too.
template <class T>
IPointBuffer* BufferOfList(const CSegmentListT<T>& list) {
  const std::size_t typeCount = list.GetTypeCount();
  CPathBuilderT<T>* store = nullptr;
  CComPtr<IPointBuffer> buffer;
  buffer.Attach(PointBufferInOneBlock(list.GetValueCount(), typeCount, &store));
  if (typeCount == 0) return buffer.Detach();
  const T* values = list.GetValues();
  const std::uint8_t* types = list.GetTypes();
  T* const outValues = store->GetValueData();
  std::uint8_t* const outTypes = store->GetTypeData();
  std::size_t valueCount = 0;
  std::size_t kept = 0;
  std::size_t figureStart = 0;
  bool hasMove = false;
  unsigned kinds = 0;
  for (std::size_t i = 0; i < typeCount; ++i) {
    const std::uint8_t type = types[i];
    if (type == SegmentClose) {
      if (kept >= 2 && outTypes[kept - 1] == SegmentLine && outTypes[kept - 2] != SegmentMove) {
        const T startX = hasMove ? outValues[figureStart] : T(0);
        const T startY = hasMove ? outValues[figureStart + 1] : T(0);
        if (outValues[valueCount - 2] == startX && outValues[valueCount - 1] == startY) {
          valueCount -= 2;
          kept -= 1;
        }
      }
    } else {
      if (type == SegmentMove) {
        figureStart = valueCount;
        hasMove = true;
      }
      const std::size_t count = kSegmentValueCounts[type];
      for (std::size_t k = 0; k < count; ++k) outValues[valueCount + k] = values[k];
      values += count;
      valueCount += count;
    }
    outTypes[kept++] = type;
    kinds |= 1u << type;
  }
  store->CommitWritten(valueCount, kept, static_cast<EPathKindMask>(kinds),
                       hasMove ? figureStart : static_cast<std::size_t>(-1));
  return buffer.Detach();
}

}  // namespace

IPointBuffer* PointBufferOfSegments(const CSegmentListT<float>& list) { return BufferOfList(list); }
IPointBuffer* PointBufferOfSegments(const CSegmentListT<double>& list) { return BufferOfList(list); }

}  // namespace Korv
