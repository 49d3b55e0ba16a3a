// How a tile mode treats positions along one axis: not at all (Plain), by
// repeating the tile (Wrap), or by repeating it with every odd tile turned
// round (Mirror).
#pragma once

namespace Korv {

enum class EAxisRule { Plain, Wrap, Mirror };

}  // namespace Korv
