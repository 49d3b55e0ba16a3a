// The gray 8-bit output of the image-brush sampler: a gray byte then an alpha
// byte. Tile mode None reads the source rectangle's columns X .. X + Width - 1
// (and rows likewise).
#pragma once

#include <cstdint>

#include "CGrayOutputT.h"

namespace Korv {

struct Gray8 : CGrayOutputT<std::uint8_t, -1> {};

}  // namespace Korv
