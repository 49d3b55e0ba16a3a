// The base of the part emitters, which write a growing markup part
// ("[Content_Types].xml", a relationship part, FixedDocumentSequence or
// FixedDocument markup) line by line while the package is produced: each line
// is written at once as the next interleaved piece of the part, a ZIP entry of
// its own, through the owner's write archive. The first piece starts with the
// XML declaration and the part's start tag; Close writes the last piece
// ("/[n].last.piece") with the closing tag and makes the emitter ready for
// its next part.
//
// The piece count is raised only after a piece was written, so a failed
// piece leaves no gap: the next call writes the same number again.
#pragma once

#include "CXPSWriteArchive.h"
#include "atl/CString.h"

namespace Korv {

// The first line of every markup part.
inline constexpr char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";

class CXPSPartEmitter {
 public:
  virtual ~CXPSPartEmitter();
  CXPSPartEmitter(const CXPSPartEmitter&) = delete;
  CXPSPartEmitter& operator=(const CXPSPartEmitter&) = delete;

  // The archive is borrowed. E_POINTER for null.
  virtual HRESULT Init(CXPSWriteArchive* archive, int compression);
  // Names the part the next pieces belong to; the piece count stays.
  // E_POINTER for null.
  virtual HRESULT SetPartName(const char* name);
  // Writes the last piece when the part has any piece, then starts over.
  // E_FAIL without an archive; a failed write leaves everything as it was.
  virtual HRESULT Close();
  virtual HRESULT GetPartName(CStringA* name);

  ULONG GetPieceCount() const noexcept { return m_pieces; }

 protected:
  // startTag: the part's start tag line; closing: its closing line.
  CXPSPartEmitter(const char* startTag, const char* closing);
  // Writes line as the next piece (with the declaration and start tag before
  // it on piece 0) and raises the piece count on success.
  void WritePiece(const CStringA& line);
  // "/" in front of a name that lacks one.
  static CStringA Rooted(const char* name);

  ULONG m_pieces = 0;
  CXPSWriteArchive* m_archive = nullptr;
  int m_compression = 8;
  CStringA m_partName;
  CStringA m_closing;

 private:
  const char* m_startTag;
};

}  // namespace Korv
