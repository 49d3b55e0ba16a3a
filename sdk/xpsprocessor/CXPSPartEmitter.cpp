/*
 * Writes a markup part as numbered pieces, one archive entry per line. Init and SetPartName come
 * first, then WritePiece for each line, then Close. With two lines, pieces 0 and 1 carry them and
 * Close writes piece 2 as the last.
 */
#include "CXPSPartEmitter.h"

#include "CException.h"
#include "PartNames.h"

namespace Korv {

// The closing text is copied but the start tag is kept as a pointer, so its text must outlive the
// emitter.
CXPSPartEmitter::CXPSPartEmitter(const char* startTag, const char* closing)
    : m_closing(closing), m_startTag(startTag) {}

CXPSPartEmitter::~CXPSPartEmitter() = default;

HRESULT CXPSPartEmitter::Init(CXPSWriteArchive* archive, int compression) {
  if (archive == nullptr) return E_POINTER;
  m_archive = archive;
  m_compression = compression;
  return S_OK;
}

// Call this between parts, after Close; otherwise the numbering runs on under the new name.
HRESULT CXPSPartEmitter::SetPartName(const char* name) {
  if (name == nullptr) return E_POINTER;
  KORV_TRY { m_partName = name; }
  KORV_CATCH_RETURN
}

HRESULT CXPSPartEmitter::GetPartName(CStringA* name) {
  if (name == nullptr) return E_POINTER;
  KORV_TRY { *name = m_partName; }
  KORV_CATCH_RETURN
}

CStringA CXPSPartEmitter::Rooted(const char* name) {
  CStringA rooted;
  if (name == nullptr || name[0] != '/') rooted = "/";
  rooted += name;
  return rooted;
}

// Reports failure by throwing, unlike the public methods, so callers need a KORV_TRY around it.
void CXPSPartEmitter::WritePiece(const CStringA& line) {
  KORV_CHECK(m_archive != nullptr, E_POINTER);
  CStringA text;
  if (m_pieces == 0) {
    text = kXmlDeclaration;
    text += m_startTag;
  }
  text += line;
  CStringA pieceName = m_partName;
  MakePieceName(pieceName, m_pieces, false);
  KORV_CHECK_HR(m_archive->WriteEntry(pieceName.GetString(), text.GetString(),
                                      static_cast<ULONG>(text.GetLength()), m_compression));
  ++m_pieces;
}

HRESULT CXPSPartEmitter::Close() {
  if (m_archive == nullptr) return E_FAIL;
  // A part that got no line is not written at all, not even its start and closing tags.
  if (m_pieces == 0) return S_OK;
  KORV_TRY {
    CStringA pieceName = m_partName;
    MakePieceName(pieceName, m_pieces, true);
    KORV_CHECK_HR(m_archive->WriteEntry(pieceName.GetString(), m_closing.GetString(),
                                        static_cast<ULONG>(m_closing.GetLength()), m_compression));
    m_pieces = 0;
  }
  KORV_CATCH_RETURN
}

}  // namespace Korv
