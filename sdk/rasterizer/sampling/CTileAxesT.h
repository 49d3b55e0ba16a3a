// The axis rules of each tile mode: None (Plain, Plain), Tile (Wrap, Wrap),
// FlipX (Mirror, Wrap), FlipY (Wrap, Mirror), FlipXY (Mirror, Mirror).
#pragma once

#include "CTileAxisT.h"
#include "ETileMode.h"

namespace Korv {

template <ETileMode Tile>
class CTileAxesT {
  static constexpr EAxisRule RuleX = Tile == ETileMode::None                                  ? EAxisRule::Plain
                                     : (Tile == ETileMode::FlipX || Tile == ETileMode::FlipXY) ? EAxisRule::Mirror
                                                                                              : EAxisRule::Wrap;
  static constexpr EAxisRule RuleY = Tile == ETileMode::None                                  ? EAxisRule::Plain
                                     : (Tile == ETileMode::FlipY || Tile == ETileMode::FlipXY) ? EAxisRule::Mirror
                                                                                              : EAxisRule::Wrap;

 public:
  using X = CTileAxisT<RuleX>;
  using Y = CTileAxisT<RuleY>;
};

}  // namespace Korv
