#include "ui/DibSection.h"

#include <cstring>

namespace Korv {

QImage CreateDibSection24(int width, int height) {
  if (width <= 0 || height <= 0) return QImage();
  // QImage reports an allocation failure as a null image rather than throwing.
  QImage image(width, height, QImage::Format_BGR888);
  if (image.isNull()) return QImage();
  // Padding bytes included, so a row's tail is defined too.
  std::memset(image.bits(), 0, static_cast<std::size_t>(image.sizeInBytes()));
  return image;
}

}  // namespace Korv
