// Gray with straight alpha, one byte each (value, alpha).
#pragma once

#include <agg_color_gray.h>

#include "pixfmt_graya_base.h"

namespace Korv {

class pixfmt_graya8 : public pixfmt_graya_base<agg::gray8, std::uint8_t, 8> {
 public:
  using pixfmt_graya_base::pixfmt_graya_base;
};

}  // namespace Korv
