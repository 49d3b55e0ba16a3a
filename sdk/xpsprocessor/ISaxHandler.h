// The package reader's SAX content handlers: a SAX content handler that also
// collects the part names its markup references.
#pragma once

#include "SPartNameList.h"
#include "sax/Sax.h"

namespace Korv {

// {137AAD6C-DECE-49E1-920E-00B218C0B980}
inline constexpr IID IID_ISaxHandler = {0x137AAD6C, 0xDECE, 0x49E1, {0x92, 0x0E, 0x00, 0xB2, 0x18, 0xC0, 0xB9, 0x80}};

struct ISaxHandler : ISAXContentHandler {
  // Forgets what was collected from the part being parsed.
  virtual HRESULT Clear() = 0;
  // Hands the collected names to list: an empty list starts at its first name,
  // a list that already holds names keeps its place.
  virtual HRESULT GetTargets(SPartNameList* list) = 0;
  // The name of the part being parsed; relative references resolve against its
  // folder.
  virtual HRESULT SetPartName(const char* name) = 0;
};

}  // namespace Korv
