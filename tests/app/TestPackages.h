// Small XPS packages written by the viewer's tests: stored ZIP entries of a
// content-types part, the package relationships, one sequence, one document
// and its pages.
#pragma once

#include <QString>

#include <string>
#include <utility>
#include <vector>

namespace Korv::Testing {

struct STestPage {
  int width = 816;
  int height = 1056;
  // The page's body markup (inside FixedPage), or the whole part when raw.
  std::string body;
  bool raw = false;
};

// Writes a package of the pages at path; false when the file cannot be written.
// With openXps, the package in OpenXPS (ECMA-388) form: the OpenXPS namespace
// in its markup and start part relationship.
bool WriteTestPackage(const QString& path, const std::vector<STestPage>& pages, bool openXps = false);

// A page filled with one colour ("#FFRRGGBB").
STestPage SolidPage(int width, int height, const char* colour);

}  // namespace Korv::Testing
