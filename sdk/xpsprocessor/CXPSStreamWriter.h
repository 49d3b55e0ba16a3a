// The raw part writer over a processor's output stream: single named parts
// written into a new package with their content types. Each new part's
// Override goes out as the next piece of "[Content_Types].xml" just before
// the part's own entry; the last piece, the central directory and the end
// record are written when the writer is released, which closes the stream.
// Release cannot report a failure of those last writes.
#pragma once

#include "CContentTypesEmitter.h"
#include "CUnknownImplT.h"
#include "CXPSWriteArchive.h"
#include "IXPSStreamWriter.h"
#include "pipeline/Pipeline.h"

namespace Korv {

class CXPSStreamWriter : public CUnknownImplT<IXPSStreamWriter, IID_IXPSStreamWriter> {
 public:
  // Writes into output; none throws E_POINTER, a failure to set the archive
  // up throws that failure.
  explicit CXPSStreamWriter(IPrintWriteStream* output);
  ~CXPSStreamWriter() override;

  // Writes one part (name normalised; a piece name registers its part once,
  // by piece 0; type 22 registers nothing). A name written before, in any
  // capitals, keeps its first data (S_OK). E_INVALIDARG for an empty or null
  // name.
  HRESULT WritePart(const char* name, const void* data, ULONG size, EXPSContentType type) override;

  IPrintWriteStream* GetOutput() const noexcept { return m_archive.GetStream(); }

 private:
  CXPSWriteArchive m_archive;
  int m_compression = 8;
  CContentTypesEmitter m_contentTypes;
};

}  // namespace Korv
