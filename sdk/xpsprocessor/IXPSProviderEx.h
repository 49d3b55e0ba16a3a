// The package provider's extension: any part of the package opened by URI.
#pragma once

#include "EXPSResourceKind.h"
#include "com/OleAuto.h"
#include "com/Streams.h"
#include "pipeline/XpsParts.h"

inline constexpr IID IID_IXPSProviderEx = {
    0xCA662DC7, 0x7F03, 0x4A41, {0xAD, 0x31, 0xD4, 0x5B, 0xE7, 0xE0, 0xD5, 0x26}};

struct IXPSProviderEx : IXpsDocumentProvider {
  // Opens the part uri (absolute when it begins with "/", else base followed by
  // uri). kind, stream and folder are required, in that order (E_POINTER).
  // folder receives the part's folder (up to and including its last "/") even
  // when the part does not exist; a missing part answers S_OK, kind 9 and no
  // stream. A part whose content type has no resource kind answers E_FAIL with
  // kind 9 and the stream handed out, which the caller then releases.
  virtual HRESULT OpenPart(const WCHAR* uri, const WCHAR* base, Korv::EXPSResourceKind* kind, IStream** stream,
                           BSTR* folder) = 0;
};
