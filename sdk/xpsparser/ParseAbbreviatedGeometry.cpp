#include "CAbbGeomParserT.h"

#include "PointBufferOfSegments.h"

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

IPointBuffer* PointBufferOfSegments(const CSegmentListT<float>& list) {
  return PointBufferOfSegments(list.GetValues(), list.GetValueCount(), list.GetTypes(), list.GetTypeCount());
}
IPointBuffer* PointBufferOfSegments(const CSegmentListT<double>& list) {
  return PointBufferOfSegments(list.GetValues(), list.GetValueCount(), list.GetTypes(), list.GetTypeCount());
}

}  // namespace Korv
