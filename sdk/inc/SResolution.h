// A bitmap's resolution in dots per inch, passed by value.
#pragma once

namespace Korv {

struct SResolution {
  double X = 0.0;
  double Y = 0.0;
};

}  // namespace Korv
