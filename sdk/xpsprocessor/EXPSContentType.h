// The content types the package reader knows, as indices into the table of
// CContentTypes.
#pragma once

#include "com/WinTypes.h"

namespace Korv {

// The values run without gaps from 0, so a type inserted in the middle shifts all those after it,
// and the table must shift with them. ContentType_Unknown comes last: its 22 is also the count of
// the types before it, 0 to 21.
enum EXPSContentType : LONG {
  ContentType_FixedDocumentSequence = 0,
  ContentType_FixedDocument = 1,
  ContentType_FixedPage = 2,
  ContentType_DiscardControl = 3,
  ContentType_DocumentStructure = 4,
  ContentType_OpenType = 5,
  ContentType_IccProfile = 6,
  ContentType_ObfuscatedOpenType = 7,
  ContentType_PrintTicket = 8,
  ContentType_ResourceDictionary = 9,
  ContentType_StoryFragments = 10,
  ContentType_Jpeg = 11,
  ContentType_Png = 12,
  ContentType_Tiff = 13,
  ContentType_Tif = 14,
  ContentType_HdPhoto = 15,
  ContentType_CoreProperties = 16,
  ContentType_SignatureCertificate = 17,
  ContentType_SignatureOrigin = 18,
  ContentType_XmlSignature = 19,
  ContentType_Relationships = 20,
  ContentType_Xml = 21,
  ContentType_Unknown = 22,
};

}  // namespace Korv
