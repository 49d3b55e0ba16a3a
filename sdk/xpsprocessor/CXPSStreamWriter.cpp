#include "CXPSStreamWriter.h"

#include "CException.h"
#include "PartNames.h"

namespace Korv {

CXPSStreamWriter::CXPSStreamWriter(IPrintWriteStream* output) {
  KORV_CHECK_POINTER(output);
  KORV_CHECK_HR(m_archive.SetStream(output));
  KORV_CHECK_HR(m_contentTypes.Init(&m_archive, m_compression));
  KORV_CHECK_HR(m_contentTypes.SetPartName("[Content_Types].xml"));
}

CXPSStreamWriter::~CXPSStreamWriter() {
  // Nobody is left to hear of a failure here; the archive is finished and the
  // stream closed all the same.
  m_contentTypes.Close();
  m_archive.Finish();
}

HRESULT CXPSStreamWriter::WritePart(const char* name, const void* data, ULONG size, EXPSContentType type) {
  KORV_TRY {
    CStringA partName(name);
    KORV_CHECK_HR(NormalisePartName(partName));
    if (type != ContentType_Unknown) {
      CStringA registered = partName;
      bool registers = true;
      if (IsPieceName(registered)) {
        // Only the first piece of an interleaved part registers the part.
        registers = GetPieceIndex(registered) == 0;
        if (registers) StripPieceSuffix(registered);
      }
      if (registers) KORV_CHECK_HR(m_contentTypes.Emit(registered.GetString(), type));
    }
    KORV_CHECK_HR(m_archive.WriteEntry(partName.GetString(), data, size, m_compression));
  }
  KORV_CATCH_RETURN
}

}  // namespace Korv
