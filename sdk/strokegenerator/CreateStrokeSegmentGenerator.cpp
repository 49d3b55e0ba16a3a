/*
 * Forwards generator creation to a class template and returns its HRESULT unchanged.
 */
#include "CStrokeSegmentGeneratorCreateT.h"

namespace Korv {

template <class T>
HRESULT CreateStrokeSegmentGenerator(std::int32_t kind, IStrokeSegmentGenerator** generator) {
  return CStrokeSegmentGeneratorCreateT<T>::Create(kind, generator);
}

// The header only declares the template, so callers link to these instantiations.
template HRESULT CreateStrokeSegmentGenerator<float>(std::int32_t, IStrokeSegmentGenerator**);
template HRESULT CreateStrokeSegmentGenerator<double>(std::int32_t, IStrokeSegmentGenerator**);

}  // namespace Korv
