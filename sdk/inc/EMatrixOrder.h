#pragma once

namespace Korv {

// How a new operation combines with a matrix M: prepend applies it before M,
// append after M.
enum EMatrixOrder : int { MatrixOrderPrepend = 0, MatrixOrderAppend = 1 };

}  // namespace Korv
