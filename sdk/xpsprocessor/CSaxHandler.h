// The base of the SDK's SAX content handlers: reference counting, the shared
// QueryInterface body, empty callbacks, and the folder of the part being
// parsed against which relative references resolve. The page parser derives
// its own handler from it as well.
#pragma once

#include "ISaxHandler.h"
#include "atl/CString.h"

namespace Korv {

class CSaxHandler : public ISaxHandler {
 public:
  // The QueryInterface body every content handler shares: IUnknown and
  // ISAXContentHandler answer with self; anything else is E_NOINTERFACE.
  static HRESULT QueryContentHandler(ISAXContentHandler* self, REFIID riid, void** object);

  // IUnknown and ISAXContentHandler, then ISaxHandler.
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT putDocumentLocator(ISAXLocator* locator) override;
  HRESULT startDocument() override;
  HRESULT endDocument() override;
  HRESULT startPrefixMapping(const WCHAR* prefix, int prefixLength, const WCHAR* uri, int uriLength) override;
  HRESULT endPrefixMapping(const WCHAR* prefix, int prefixLength) override;
  HRESULT startElement(const WCHAR* uri, int uriLength, const WCHAR* localName, int localNameLength,
                       const WCHAR* qName, int qNameLength, ISAXAttributes* attributes) override;
  HRESULT endElement(const WCHAR* uri, int uriLength, const WCHAR* localName, int localNameLength,
                     const WCHAR* qName, int qNameLength) override;
  HRESULT characters(const WCHAR* chars, int length) override;
  HRESULT ignorableWhitespace(const WCHAR* chars, int length) override;
  HRESULT processingInstruction(const WCHAR* target, int targetLength, const WCHAR* data,
                                int dataLength) override;
  HRESULT skippedEntity(const WCHAR* name, int length) override;

  // The folder becomes name up to and including its last "/"; a name without
  // "/" is kept whole. E_POINTER for null.
  HRESULT SetPartName(const char* name) override;

  virtual ~CSaxHandler();

  // Puts the folder in front of a name that does not begin with "/", then
  // normalises it; the normaliser's result is returned.
  HRESULT ResolveTarget(CStringA& name) const;

  const CStringA& GetFolder() const noexcept { return m_folder; }

 protected:
  CSaxHandler();
  explicit CSaxHandler(const char* folder);
  CSaxHandler(const CSaxHandler&) = delete;
  CSaxHandler& operator=(const CSaxHandler&) = delete;

  // Throws unless the arguments of startElement are usable: E_POINTER for a
  // null qualified name or attribute list, E_INVALIDARG for a length below 1.
  static void CheckStartElement(const WCHAR* qName, int qNameLength, ISAXAttributes* attributes);
  // Whether UTF-16 text equals an ASCII name, code unit by code unit (the same
  // answer as comparing the text's UTF-8 form byte by byte).
  static bool IsName(const WCHAR* text, int length, const char* name) noexcept;
  // The UTF-8 ("ANSI") form of UTF-16 text given by its length.
  static CStringA ToAnsi(const WCHAR* text, int length);
  // The attribute count; throws the reader's failure.
  static int GetAttributeCount(ISAXAttributes* attributes);
  // The qualified name of attribute index; throws the reader's failure.
  static void GetAttributeName(ISAXAttributes* attributes, int index, const WCHAR** qName, int* qNameLength);
  // The value of attribute index in UTF-8; throws the reader's failure.
  static CStringA GetAttributeValue(ISAXAttributes* attributes, int index);
  // For the document markup handlers: when qName is element, the "Source"
  // attributes of the element are resolved and appended to targets.
  void CollectSources(const WCHAR* qName, int qNameLength, ISAXAttributes* attributes, const char* element,
                      SPartNameList::CNames& targets) const;
  // Hands names to list as GetTargets does.
  static HRESULT HandOver(SPartNameList* list, const SPartNameList::CNames& names);

  ULONG volatile m_refCount = 1;
  CStringA m_folder;
};

}  // namespace Korv
