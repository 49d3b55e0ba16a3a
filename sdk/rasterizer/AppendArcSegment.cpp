#include "AppendArcSegment.h"

namespace Korv {

namespace {

// Arc flags: any value but zero is true, and a NaN is false.
bool ArcFlag(double value) { return value != 0 && value == value; }

constexpr double kRadiansPerDegree = 0.017453292519943295;

}  // namespace

void AppendArcSegment(agg::path_storage& vertices, const double* values) {
  vertices.arc_to(values[0], values[1], values[2] * kRadiansPerDegree, ArcFlag(values[3]), ArcFlag(values[4]),
                  values[5], values[6]);
}

}  // namespace Korv
