// The anti-aliased coverage of a path that is one axis-parallel rectangle,
// made straight from its corners. A rectangle of corners (x0, y0) and (x1, y1)
// in subpixels, x0 < x1 and y0 < y1, has winding +-1 inside and 0 outside, so
// both rules cover the same samples; the sweep of its cells covers those of
// columns x0 .. x1 - 1 and rows y0 + 1 .. y1, less row y1 when it is the first
// row of a pixel. A vertical edge's piece in a pixel adds its rows but never
// the row below the pixel, a flat piece adds none, and the top edge's row is
// left out by the rule that counts a flat neighbour's row once. In each pixel
// row holding samples the sweep gives the cell of the left edge's pixel, a
// span over the pixels between the edges' pixels with the carried rows, and
// the cell of the right edge's pixel when it holds samples (a right edge on a
// pixel boundary leaves none there); SweepRow makes the same calls in the same
// order, and the bounds are those the cell store would keep.
//
// Take accepts only what it can give exactly: a move and three or four lines
// (the fourth back to the start), then nothing but commands that add no
// segment; corners wholly inside the clip box, so the clipper would pass the
// segments on unchanged; fewer than 16384 pixels wide, so no segment would be
// split; few enough rows that the cells fit one block of the store. The
// vertices are kept, so the rasterizer can pass them on as it would have.
#pragma once

#include <agg_basics.h>

#include <cstdint>

#include "RasterSubpixel.h"

namespace Korv {

class CRectangleCoverage {
 public:
  // The most vertices a rectangle path may have, end commands included.
  static constexpr int kMaxVertices = 8;
  // The most pixel rows taken: the two edges' cells and the flat edges' ends
  // stay within one block of 4096 cells.
  static constexpr std::int32_t kMaxRows = 1024;

  struct SVertex {
    double x;
    double y;
    unsigned command;
  };

  struct SBox {
    std::int32_t x1;
    std::int32_t y1;
    std::int32_t x2;
    std::int32_t y2;
  };

  // Whether vertices[0, count) are a rectangle this class covers exactly;
  // box: the clip box, or null without one. On success the rectangle is kept.
  bool Take(const SVertex* vertices, int count, const SBox* box) {
    if (count < 4 || vertices[0].command != agg::path_cmd_move_to) return false;
    std::int32_t xs[5];
    std::int32_t ys[5];
    if (!SharesAxes(vertices, count)) {
      int lines = 0;
      xs[0] = ToSubpixel(vertices[0].x);
      ys[0] = ToSubpixel(vertices[0].y);
      for (int i = 1; i < count; ++i) {
        const unsigned command = vertices[i].command;
        if (command == agg::path_cmd_move_to) return false;
        if (IsLine(command)) {
          // Lines only before any other command.
          if (lines != i - 1 || lines == 4) return false;
          ++lines;
          xs[lines] = ToSubpixel(vertices[i].x);
          ys[lines] = ToSubpixel(vertices[i].y);
        }
      }
      if (lines < 3) return false;
      if (lines == 4 && (xs[4] != xs[0] || ys[4] != ys[0])) return false;
      const bool verticalFirst = xs[0] == xs[1] && ys[1] == ys[2] && xs[2] == xs[3] && ys[3] == ys[0];
      const bool horizontalFirst = ys[0] == ys[1] && xs[1] == xs[2] && ys[2] == ys[3] && xs[3] == xs[0];
      if (!verticalFirst && !horizontalFirst) return false;
    } else {
      // Equal coordinates are equal subpixels: only the two opposite
      // corners need converting.
      xs[0] = ToSubpixel(vertices[0].x);
      ys[0] = ToSubpixel(vertices[0].y);
      xs[2] = ToSubpixel(vertices[2].x);
      ys[2] = ToSubpixel(vertices[2].y);
    }
    const std::int32_t x0 = xs[0] < xs[2] ? xs[0] : xs[2];
    const std::int32_t x1 = xs[0] < xs[2] ? xs[2] : xs[0];
    const std::int32_t y0 = ys[0] < ys[2] ? ys[0] : ys[2];
    const std::int32_t y1 = ys[0] < ys[2] ? ys[2] : ys[0];
    if (x0 == x1 || y0 == y1) return false;
    constexpr std::int32_t kRange = 1 << 30;
    if (x0 <= -kRange || x1 >= kRange || y0 <= -kRange || y1 >= kRange) return false;
    if (x1 - x0 >= 0x40000) return false;
    if ((y1 >> 4) - (y0 >> 4) >= kMaxRows) return false;
    if (box != nullptr && (x0 < box->x1 || x1 > box->x2 || y0 < box->y1 || y1 > box->y2)) return false;
    m_x0 = x0;
    m_x1 = x1;
    m_y0 = y0;
    m_y1 = y1;
    m_count = count;
    for (int i = 0; i < count; ++i) m_vertices[i] = vertices[i];
    return true;
  }

  // The last pixel row holding samples: a bottom edge on a pixel boundary
  // leaves none in the row it starts.
  std::int32_t LastRow() const { return (m_y1 & 15) != 0 ? m_y1 >> 4 : (m_y1 >> 4) - 1; }

  // The bounds in pixels the cell store would keep.
  std::int32_t MinX() const { return m_x0 >> 4; }
  std::int32_t MaxX() const { return m_x1 >> 4; }
  std::int32_t MinY() const { return m_y0 >> 4; }
  std::int32_t MaxY() const { return m_y1 >> 4; }

  // The kept vertices.
  const SVertex* Vertices() const { return m_vertices; }
  int VertexCount() const { return m_count; }

  // Pixel row y into the scanline: nothing outside the rectangle's rows.
  template <class TScanline>
  void SweepRow(std::int32_t y, TScanline& scanline) const {
    const std::int32_t top = y * 16;
    const std::int32_t from = m_y0 + 1 > top ? m_y0 + 1 : top;
    const std::int32_t end = (m_y1 & 15) != 0 ? m_y1 + 1 : m_y1;
    const std::int32_t to = end < top + 16 ? end : top + 16;
    if (from >= to) return;
    const int rows = to - from;
    const std::int32_t left = m_x0 >> 4;
    const std::int32_t right = m_x1 >> 4;
    if (left == right) {
      scanline.add_cell(left, Clamp(rows * (m_x1 - m_x0)));
      return;
    }
    scanline.add_cell(left, Clamp(rows * (16 - (m_x0 & 15))));
    if (right - left > 1) scanline.add_span(left + 1, static_cast<unsigned>(right - left - 1), Clamp(16 * rows));
    if ((m_x1 & 15) != 0) scanline.add_cell(right, Clamp(rows * (m_x1 & 15)));
  }

  // Pixel row y as the one span a scanline makes of what SweepRow adds (its
  // cells and span lie side by side): the span's first pixel in *x and its
  // covers from covers[0], which has room for MaxX() - MinX() + 1 of them;
  // the number of pixels, 0 when the row holds no samples.
  unsigned RowSpan(std::int32_t y, std::int32_t* x, std::uint8_t* covers) const {
    const std::int32_t top = y * 16;
    const std::int32_t from = m_y0 + 1 > top ? m_y0 + 1 : top;
    const std::int32_t end = (m_y1 & 15) != 0 ? m_y1 + 1 : m_y1;
    const std::int32_t to = end < top + 16 ? end : top + 16;
    if (from >= to) return 0;
    const int rows = to - from;
    const std::int32_t left = m_x0 >> 4;
    const std::int32_t right = m_x1 >> 4;
    *x = left;
    if (left == right) {
      covers[0] = static_cast<std::uint8_t>(Clamp(rows * (m_x1 - m_x0)));
      return 1;
    }
    covers[0] = static_cast<std::uint8_t>(Clamp(rows * (16 - (m_x0 & 15))));
    unsigned count = 1;
    if (right - left > 1) {
      const auto full = static_cast<std::uint8_t>(Clamp(16 * rows));
      const auto between = static_cast<unsigned>(right - left - 1);
      for (unsigned i = 0; i < between; ++i) covers[count + i] = full;
      count += between;
    }
    if ((m_x1 & 15) != 0) covers[count++] = static_cast<std::uint8_t>(Clamp(rows * (m_x1 & 15)));
    return count;
  }

 private:
  static unsigned Clamp(int cover) { return static_cast<unsigned>(cover > 255 ? 255 : cover); }

  static bool IsLine(unsigned command) { return command >= agg::path_cmd_line_to && command <= 14; }

  // Whether the vertices (at least four, the first a move) are a move and
  // three lines, then at most one command that adds no segment, whose
  // coordinates alternate along the axes as doubles: each line ends where
  // the one before it ended in one coordinate, and the third line ends on
  // the move's line in the other. Such vertices are a rectangle in
  // subpixels too, each equal coordinate converting to the same subpixel;
  // any others (a closing line, a corner equal only once converted, a NaN)
  // are for the general test.
  static bool SharesAxes(const SVertex* v, int count) {
    if (count > 5 || !IsLine(v[1].command) || !IsLine(v[2].command) || !IsLine(v[3].command)) return false;
    if (count == 5 && (v[4].command == agg::path_cmd_move_to || IsLine(v[4].command))) return false;
    const bool verticalFirst = v[0].x == v[1].x && v[1].y == v[2].y && v[2].x == v[3].x && v[3].y == v[0].y;
    const bool horizontalFirst = v[0].y == v[1].y && v[1].x == v[2].x && v[2].y == v[3].y && v[3].x == v[0].x;
    return verticalFirst || horizontalFirst;
  }

  std::int32_t m_x0 = 0;
  std::int32_t m_x1 = 0;
  std::int32_t m_y0 = 0;
  std::int32_t m_y1 = 0;
  int m_count = 0;
  SVertex m_vertices[kMaxVertices] = {};
};

}  // namespace Korv
