// Copies an XPS package: the package provider hands out its parts and the
// package consumer writes them as a new package (whole at the close, or
// interleaved as they arrive). In raw mode every entry of the input but
// "[Content_Types].xml" goes through the processor's WritePart instead,
// typed by the input's content types, so the writer rebuilds only the content
// types.
#pragma once

#include <ostream>

#include "com/Streams.h"

namespace Korv {

class CXpsCopier {
 public:
  CXpsCopier(std::ostream& err, bool interleaved, bool raw);

  // Copies the package at inPath into a new file at outPath. 0 when done, 1
  // after a failure (printed as "error 0x%08X"), 2 when a file cannot be
  // opened. Must run on a thread that is no fiber.
  int Copy(const char* inPath, const char* outPath);
  // The copy between two streams; the first failure.
  HRESULT CopyStreams(IStream* input, ISequentialStream* output);

 private:
  HRESULT CopyParts(IStream* input, ISequentialStream* output);
  HRESULT CopyRaw(IStream* input, ISequentialStream* output);

  std::ostream& m_err;
  bool m_interleaved = false;
  bool m_raw = false;
};

}  // namespace Korv
