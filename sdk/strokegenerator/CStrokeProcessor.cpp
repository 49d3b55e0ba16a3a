// The processor's two instances, over float and double path data.
#include "CStrokeProcessorT.h"

namespace Korv {

template class CStrokeProcessorT<float>;
template class CStrokeProcessorT<double>;

}  // namespace Korv
