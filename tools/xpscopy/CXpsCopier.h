// Copies an XPS package: the package provider hands out its parts and the
// package consumer writes them as a new package (whole at the close, or
// interleaved as they arrive). In raw mode every entry of the input but
// "[Content_Types].xml" goes through the processor's WritePart instead,
// typed by the input's content types, so the writer rebuilds only the content
// types.
#pragma once

#include <ostream>
#include <string>

#include "com/Streams.h"

namespace Korv {

class CXpsCopier {
 public:
  CXpsCopier(std::ostream& err, bool interleaved, bool raw);

  // Copies the package at inPath into a new file at outPath. 0 when done, 1
  // after a failure (one line, "error 0x%08X ..."), 2 when a file cannot be
  // opened or created. The copy is written under a name of its own in
  // outPath's folder and takes outPath's name only once whole, so a failure
  // leaves no file at outPath (nor changes one that was there). Must run on a
  // thread that is no fiber.
  int Copy(const char* inPath, const char* outPath);
  // The copy between two streams; the first failure. An input from which
  // nothing is copied (no part from the package reader; in raw mode, no
  // entry but the content types) is no XPS package:
  // HRESULT_FROM_WIN32(ERROR_INVALID_DATA).
  HRESULT CopyStreams(IStream* input, ISequentialStream* output);

 private:
  HRESULT CopyParts(IStream* input, ISequentialStream* output, int* copied);
  HRESULT CopyRaw(IStream* input, ISequentialStream* output, int* copied);

  std::ostream& m_err;
  bool m_interleaved = false;
  bool m_raw = false;
  // Whether the last copy ended without a failure but with nothing copied.
  bool m_nothingCopied = false;
  // The description the package reader gave with its failure, if any.
  std::u16string m_failureDescription;
};

}  // namespace Korv
