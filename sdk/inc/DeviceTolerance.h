// How far a flattened curve may stray from the curve, in device units: the
// Bézier subdivision and the arc's flattening under a device matrix share it.
#pragma once

namespace Korv {

inline constexpr double kDeviceTolerance = 0.5;

}  // namespace Korv
