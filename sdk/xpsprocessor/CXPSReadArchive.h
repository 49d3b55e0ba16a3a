// The package reader's view of the ZIP archive, in part names: absolute names
// beginning with "/" where the archive speaks in entry names without it. A
// part's data is handed over as entries added to a part read file.
#pragma once

#include "IXPSReadFile.h"
#include "IZipArchive.h"
#include "atl/CString.h"

namespace Korv {

class CXPSReadArchive {
 public:
  // Creates the ZIP archive; throws E_OUTOFMEMORY.
  CXPSReadArchive();
  // Finishes (nothing is written for a read archive) and releases the archive.
  virtual ~CXPSReadArchive();
  CXPSReadArchive(const CXPSReadArchive&) = delete;
  CXPSReadArchive& operator=(const CXPSReadArchive&) = delete;

  // A null stream is ignored.
  virtual HRESULT SetStream(IPrintReadStream* stream);
  // Fills file with the named part, or with one piece for a piece name. A name
  // that is not in the archive leaves the file without pieces and succeeds.
  virtual HRESULT ReadPart(IXPSReadFile* file, const char* name);
  // The part name of the next entry in stream order ("/" before the entry
  // name), or an empty string when none is left.
  virtual HRESULT NextPartName(CStringA* name);
  // Fills file with the whole part, assembled from its pieces when it is
  // stored as pieces.
  virtual HRESULT ReadInterleavedPart(IXPSReadFile* file, const char* name);
  virtual HRESULT ResetFile(IXPSReadFile* file);
  virtual HRESULT ReadPiece(const CStringA& name, LONG index, LONG* lastIndex, bool* found);

 private:
  HRESULT Read(IXPSReadFile* file, const char* name, bool wholePart);

  IZipArchive* m_archive = nullptr;
};

}  // namespace Korv
