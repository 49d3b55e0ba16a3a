// Gray with straight alpha, one 16-bit word each (value, alpha), native order.
#pragma once

#include <agg_color_gray.h>

#include "pixfmt_graya_base.h"

namespace Korv {

class pixfmt_graya16 : public pixfmt_graya_base<agg::gray16, std::uint16_t, 16> {
 public:
  using pixfmt_graya_base::pixfmt_graya_base;
};

}  // namespace Korv
