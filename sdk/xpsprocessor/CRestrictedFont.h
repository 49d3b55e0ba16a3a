// The embedding restriction of a font part: the OS/2 fsType of the font,
// read from a private memory copy whose first 32 bytes are restored first when
// the part carries an obfuscated font. The answer is computed on the first
// successful query and kept.
//
// Use: the font part sets one source at its construction (the write stream
// when it is being written, otherwise its read file) and forwards
// IPartFont2::GetFontRestriction to GetFontRestriction.
#pragma once

#include <string>

#include "IXPSWriteStream.h"
#include "pipeline/Pipeline.h"
#include "pipeline/XpsParts.h"

namespace Korv {

class CRestrictedFont {
 public:
  CRestrictedFont() = default;
  CRestrictedFont(const CRestrictedFont&) = delete;
  CRestrictedFont& operator=(const CRestrictedFont&) = delete;
  virtual ~CRestrictedFont();

  // The part's name (UTF-8, absolute, e.g. "/Resources/<guid>.odttf") and the
  // stream its bytes are read from. E_INVALIDARG for a null name, E_POINTER
  // for a null stream. The stream is shared with the part's other readers: the
  // restriction reads it from its start and puts its position back.
  HRESULT SetReadSource(const char* partName, IPrintReadStream* stream);
  // The same for a part being written; the query closes the stream and reads
  // the bytes written so far.
  HRESULT SetWriteSource(const char* partName, IXPSWriteStream* stream);

  // E_POINTER for a null out. The OS/2 fsType of the font, unmasked (0 when the
  // font has no OS/2 table of at least 78 bytes or the table lies outside the
  // font). E_FAIL with no source, for a font under 32 bytes, an empty name, or
  // an obfuscated font whose name carries no key; a font the font object
  // refuses gives its failure. A failure caches nothing.
  HRESULT GetFontRestriction(EXpsFontRestriction* restriction);

 private:
  std::string m_partName;
  IPrintReadStream* m_readSource = nullptr;
  IXPSWriteStream* m_writeSource = nullptr;
  ULONG m_restriction = 0;
  bool m_computed = false;
};

}  // namespace Korv
