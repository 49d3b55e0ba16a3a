// Small helpers shared by the stroke generator tests: reading a point buffer
// back as segments, figure areas, and stroked path nodes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "CPointBuffer.h"
#include "ESegmentType.h"
#include "IDataPath.h"
#include "IDataStroke.h"
#include "IGraphicPath.h"
#include "IGraphicsTreeFactory.h"
#include "IStrokeSegmentGenerator.h"
#include "SPoint.h"
#include "atl/CComPtr.h"

namespace StrokeTest {

// Carries paths between literal segment lists and the library's point buffers, so that tests can
// write a path by hand and compare an outline by value. ReadSegments decodes a buffer into Seg
// entries, which Rig uses for its generator's buffer, and FigureAreas reduces such a list to one
// number per figure. Node goes the other way and encodes a list into a path node. Failed library
// calls are recorded with EXPECT, so the helpers carry on after one.
struct Seg {
  int type;
  std::vector<double> v;
};

inline std::vector<Seg> ReadSegments(Korv::IPointBuffer* buffer) {
  std::vector<Seg> out;
  const std::uint8_t* types = nullptr;
  std::size_t typeCount = 0;
  void* points = nullptr;
  std::size_t size = 0, count = 0;
  EXPECT_EQ(buffer->GetTypes(&types, &typeCount), S_OK);
  EXPECT_EQ(buffer->GetPoints(&points, &size, &count), S_OK);
  const bool isFloat = buffer->GetPrecision() == 0;
  std::size_t at = 0;
  for (std::size_t i = 0; i < typeCount; ++i) {
    // The high bit is dropped, so a stored 0x83 is reported as 3, while the kind lookup below gets
    // the whole byte.
    Seg seg{types[i] & 0x7F, {}};
    const int kind = Korv::SegmentKindOf(types[i]);
    // A negative kind takes no values: the segment is still listed, with an empty v, and the read
    // position stays put.
    const std::size_t n = kind < 0 ? 0 : Korv::kSegmentValueCounts[kind];
    // Stopping at count keeps a buffer with too few values from being read past its end; the last
    // segments then come out short.
    for (std::size_t k = 0; k < n && at < count; ++k, ++at) {
      seg.v.push_back(isFloat ? static_cast<const float*>(points)[at] : static_cast<const double*>(points)[at]);
    }
    out.push_back(seg);
  }
  return out;
}

// A generator of the kind and precision, initialised over a fresh buffer.
struct Rig {
  CComPtr<Korv::IPointBuffer> buffer;
  CComPtr<Korv::IStrokeSegmentGenerator> generator;

  Rig(int kind, bool isDouble, std::int32_t join = 0, double miterLimit = 10) {
    EXPECT_EQ(Korv::CreatePointBuffer(isDouble ? 1 : 0, &buffer), S_OK);
    const HRESULT hr = isDouble ? Korv::CreateStrokeSegmentGenerator<double>(kind, &generator)
                                : Korv::CreateStrokeSegmentGenerator<float>(kind, &generator);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(generator->Initialize(buffer, &join, &miterLimit), S_OK);
  }
  std::vector<Seg> Segments() { return ReadSegments(buffer); }
};

// Signed areas of the figures of a path of moves, lines and closes (a
// flattened path), the closing edge included.
inline std::vector<double> FigureAreas(const std::vector<Seg>& segments) {
  // Shoelace sum: (0,0), (4,0), (4,3) gives 12 / 2 = 6, and the reverse order gives -6. A lone
  // point adds no entry, two points add a 0.
  std::vector<double> areas;
  std::vector<Korv::SPoint> figure;
  auto finish = [&] {
    if (figure.size() >= 2) {
      double sum = 0;
      for (std::size_t i = 0; i < figure.size(); ++i) {
        const Korv::SPoint& a = figure[i];
        const Korv::SPoint& b = figure[(i + 1) % figure.size()];
        sum += a.x * b.y - b.x * a.y;
      }
      areas.push_back(sum / 2);
    }
    figure.clear();
  };
  for (const Seg& s : segments) {
    if (s.type == Korv::SegmentMove) {
      finish();
      figure.emplace_back(s.v[0], s.v[1]);
    } else if (s.type == Korv::SegmentClose) {
      finish();
    } else if (!s.v.empty()) {
      // The last two values are the end point, so a curve would count as its chord. One-value
      // segments such as SegmentLineH must not be passed in.
      figure.emplace_back(s.v[s.v.size() - 2], s.v[s.v.size() - 1]);
    }
  }
  // A figure left open at the end has no later move or close to finish it.
  finish();
  return areas;
}

struct Node {
  CComPtr<Korv::IGraphicsTreeFactory> factory;
  CComPtr<Korv::IGraphicPath> path;
  CComPtr<Korv::IDataStroke> stroke;
  CComPtr<Korv::IDataPath> data;
  // A path node over the segments in the precision, with a stroke.
  Node(const std::vector<Seg>& segments, bool isDouble = true, bool withStroke = true, bool withData = true) {
    EXPECT_EQ(Korv::CreateGraphicsTreeFactory(&factory), S_OK);
    EXPECT_EQ(factory->CreatePath(&path), S_OK);
    CComPtr<Korv::IPointBuffer> buffer;
    EXPECT_EQ(Korv::CreatePointBuffer(isDouble ? 1 : 0, &buffer), S_OK);
    for (const Seg& s : segments) {
      std::vector<double> d(s.v);
      std::vector<float> f(s.v.begin(), s.v.end());
      if (isDouble) {
        // The second argument is the size in bytes, the third the number of values.
        EXPECT_EQ(buffer->AddSegment(d.data(), d.size() * 8, d.size(), s.type), S_OK);
      } else {
        EXPECT_EQ(buffer->AddSegment(f.data(), f.size() * 4, f.size(), s.type), S_OK);
      }
    }
    EXPECT_EQ(factory->CreateDataPath(buffer, &data), S_OK);
    EXPECT_EQ(factory->CreateStroke(&stroke), S_OK);
    // Without data or stroke the node still holds both objects, so a test can attach them later.
    if (withData) {
      EXPECT_EQ(path->SetData(data), S_OK);
    }
    if (withStroke) {
      EXPECT_EQ(path->SetStroke(stroke), S_OK);
    }
  }
};

}  // namespace StrokeTest
