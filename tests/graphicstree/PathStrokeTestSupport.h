// Aids of the path, stroke and path-node tests: point buffers built from a
// list of segments, and reading a buffer back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "GraphicsTreeTestSupport.h"

namespace Korv::Testing {

struct SSegment {
  int type;
  std::vector<double> values;
};

// A buffer of the given precision (0 float, 1 double) holding the segments.
inline CComPtr<IPointBuffer> MakeGeometry(int precision, const std::vector<SSegment>& segments) {
  CComPtr<IPointBuffer> buffer;
  EXPECT_EQ(CreatePointBuffer(precision, &buffer), S_OK);
  for (const SSegment& s : segments) {
    if (precision == 0) {
      std::vector<float> values(s.values.begin(), s.values.end());
      EXPECT_EQ(buffer->AddSegment(values.empty() ? nullptr : values.data(), values.size() * sizeof(float),
                                   values.size(), s.type),
                S_OK);
    } else {
      EXPECT_EQ(buffer->AddSegment(s.values.empty() ? nullptr : s.values.data(), s.values.size() * sizeof(double),
                                   s.values.size(), s.type),
                S_OK);
    }
  }
  return buffer;
}

// The coordinates of a buffer as doubles.
inline std::vector<double> PointsOf(IPointBuffer* buffer) {
  void* points = nullptr;
  std::size_t size = 0, count = 0;
  if (buffer->GetTypeCount() == 0) return {};
  EXPECT_EQ(buffer->GetPoints(&points, &size, &count), S_OK);
  std::vector<double> out;
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(buffer->GetPrecision() == PointPrecisionFloat ? static_cast<float*>(points)[i]
                                                                : static_cast<double*>(points)[i]);
  }
  return out;
}

inline std::vector<std::uint8_t> TypesOf(IPointBuffer* buffer) {
  const std::uint8_t* types = nullptr;
  std::size_t count = 0;
  if (buffer->GetTypeCount() == 0) return {};
  EXPECT_EQ(buffer->GetTypes(&types, &count), S_OK);
  return std::vector<std::uint8_t>(types, types + count);
}

inline CComPtr<IDataPath> MakeDataPath(IGraphicsTreeFactory* factory, IPointBuffer* geometry, UINT rule = 1) {
  CComPtr<IDataPath> path;
  EXPECT_EQ(factory->CreateDataPath(geometry, &path), S_OK);
  if (path && rule <= 1) { EXPECT_EQ(path->SetFillRule(rule), S_OK); }
  return path;
}

}  // namespace Korv::Testing
