/*
 * Turns a bilinear weight table into rows ready for vector multiplication and keeps one laid-out
 * table per thread, laying it out again only when the weights change.
 */
#include "CBilinearLanes.h"

#include <cstring>
#include <memory>

namespace Korv {

const CBilinearLanes* CBilinearLanes::For(const std::int16_t* weights) {
  thread_local std::unique_ptr<CBilinearLanes> lanes;
  if (!lanes) lanes = std::make_unique<CBilinearLanes>();
  CBilinearLanes& l = *lanes;
  // Compares the weights themselves, not their address, so a table changed in place is noticed.
  // m_laid is needed because a table of zeros would equal the initial copy. An unusable table is
  // remembered too.
  if (!l.m_laid || std::memcmp(l.m_weights, weights, sizeof l.m_weights) != 0) l.Lay(weights);
  return l.m_usable ? &l : nullptr;
}

void CBilinearLanes::Lay(const std::int16_t* weights) {
  std::memcpy(m_weights, weights, sizeof m_weights);
  m_laid = true;
  m_usable = true;
  for (const std::int16_t w : m_weights)
    if (w < 0 || w > 16384) m_usable = false;
  if (!m_usable) return;
  for (int d = 0; d < 256; ++d) {
    const std::int16_t first = m_weights[d];
    const std::int16_t second = m_weights[d + 256];
    const std::int16_t row[8] = {first, 1, first, 1, second, 1, second, 1};
    const std::int16_t forward[8] = {first, 8192, second, 8192, first, 8192, second, 8192};
    const std::int16_t reversed[8] = {second, 8192, first, 8192, second, 8192, first, 8192};
    std::memcpy(Rows[d], row, sizeof row);
    std::memcpy(Columns[0][d], forward, sizeof forward);
    std::memcpy(Columns[1][d], reversed, sizeof reversed);
  }
}

}  // namespace Korv
