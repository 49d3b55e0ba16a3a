// A font part: its content type (plain or obfuscated font), its font option
// and its embedding restriction, computed from the font data on first request.
#pragma once

#include "CRestrictedFont.h"
#include "CXPSPartBase.h"
#include "EXPSContentType.h"

namespace Korv {

class CXPSPartFont : public CXPSPartBase<IPartFont2> {
 public:
  // type must be 5 (font) or 7 (obfuscated font, whose name must carry a valid
  // obfuscation key; the option becomes 1): else E_INVALIDARG, as for an
  // empty name. A write stream is made (E_OUTOFMEMORY) and handed out only
  // when writeStream is given; the restriction reads the write stream when
  // there is one, otherwise the read file.
  CXPSPartFont(const char* partName, EXPSContentType type, IXPSReadFile* readFile, IPrintWriteStream** writeStream);
  ~CXPSPartFont() override;

  // IUnknown and IPartBase from the base, then IPartFont2 and IPartFont.
  HRESULT QueryInterface(REFIID riid, void** object) override;

  HRESULT GetFontProperties(BSTR* contentType, EXpsFontOptions* fontOptions) override;
  // Only the table's two font types, compared exactly: the plain type sets
  // option 0, the obfuscated type option 1. Anything else is E_INVALIDARG and
  // changes nothing.
  HRESULT SetFontContent(const WCHAR* contentType) override;
  // Above 1 is E_INVALIDARG; 1 needs a name with a valid obfuscation key.
  HRESULT SetFontOptions(EXpsFontOptions fontOptions) override;
  HRESULT GetFontRestriction(EXpsFontRestriction* restriction) override;

  // Whether the part name carries a valid obfuscation key.
  static bool HasObfuscationKey(const char* partName);

 private:
  CStringW m_contentType;
  EXpsFontOptions m_fontOption = Font_Normal;
  CRestrictedFont m_restrictedFont;
};

}  // namespace Korv
