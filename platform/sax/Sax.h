// A SAX2 reader in the shape of the MSXML 6 interfaces, over Expat.
#pragma once

#include "com/OleAuto.h"
#include "com/Streams.h"

inline constexpr IID IID_ISAXXMLReader = {0xA4F96ED0, 0xF829, 0x476E, {0x81, 0xC0, 0xCD, 0xC7, 0xBD, 0x2A, 0x08, 0x02}};
inline constexpr IID IID_ISAXContentHandler = {0x1545CDFA, 0x9E4E, 0x4497, {0xA8, 0xA4, 0x2B, 0xF7, 0xD0, 0x11, 0x2C, 0x44}};
inline constexpr IID IID_ISAXAttributes = {0xF078ABE1, 0x45D2, 0x4832, {0x91, 0xEA, 0x44, 0x66, 0xCE, 0x2F, 0x25, 0xC9}};
inline constexpr CLSID CLSID_SAXXMLReader60 = {0x88D96A0C, 0xF192, 0x11D4, {0xA6, 0x5F, 0x00, 0x40, 0x96, 0x32, 0x51, 0xE5}};

struct ISAXLocator;

// The attributes of one element, valid during its startElement only.
struct ISAXAttributes : IUnknown {
  virtual HRESULT getLength(int* length) = 0;
  virtual HRESULT getName(int index, const WCHAR** uri, int* uriLength, const WCHAR** localName,
                          int* localNameLength, const WCHAR** qName, int* qNameLength) = 0;
  virtual HRESULT getValue(int index, const WCHAR** value, int* valueLength) = 0;
};

struct ISAXContentHandler : IUnknown {
  virtual HRESULT putDocumentLocator(ISAXLocator* locator) = 0;
  virtual HRESULT startDocument() = 0;
  virtual HRESULT endDocument() = 0;
  virtual HRESULT startPrefixMapping(const WCHAR* prefix, int prefixLength, const WCHAR* uri, int uriLength) = 0;
  virtual HRESULT endPrefixMapping(const WCHAR* prefix, int prefixLength) = 0;
  virtual HRESULT startElement(const WCHAR* uri, int uriLength, const WCHAR* localName, int localNameLength,
                               const WCHAR* qName, int qNameLength, ISAXAttributes* attributes) = 0;
  virtual HRESULT endElement(const WCHAR* uri, int uriLength, const WCHAR* localName, int localNameLength,
                             const WCHAR* qName, int qNameLength) = 0;
  virtual HRESULT characters(const WCHAR* chars, int length) = 0;
  virtual HRESULT ignorableWhitespace(const WCHAR* chars, int length) = 0;
  virtual HRESULT processingInstruction(const WCHAR* target, int targetLength, const WCHAR* data,
                                        int dataLength) = 0;
  virtual HRESULT skippedEntity(const WCHAR* name, int length) = 0;
};

// An input that can hand over all it has left in one read. A reader made by
// SaxCreateReader asks its input for this: given a length, it reads that many
// bytes in one call into one buffer and parses them as one piece, which spares
// Expat its line and column count over every block it parses; the events,
// results and diagnostics stay those of a parse block by block. The input
// promises that one read of that length fails where a first read of a block
// would fail, or gives every byte left, after which it is at its end.
inline constexpr IID IID_ISaxWholeInput = {0x6B0C2E41, 0x93D7, 0x4F5A, {0x8E, 0x21, 0x5C, 0x0F, 0xA4, 0x7D, 0x19, 0xB3}};

struct ISaxWholeInput : IUnknown {
  // S_OK and the bytes left when one read can give them all as promised;
  // S_FALSE when the input is to be read block by block.
  virtual HRESULT GetWholeLength(ULONGLONG* length) = 0;
};

struct ISAXXMLReader : IUnknown {
  virtual HRESULT putContentHandler(ISAXContentHandler* handler) = 0;
  // input: VT_UNKNOWN answering ISequentialStream, pulled with Read until it
  // gives 0 bytes.
  virtual HRESULT parse(VARIANT input) = 0;
};

// What the reader keeps of its last failure, for diagnostics.
struct SaxParseError {
  HRESULT hr = S_OK;
  int expatCode = 0;
  unsigned long line = 0;
  unsigned long column = 0;
  const char* message = "";
};

// Makes a reader (what CoCreateInstance does for CLSID_SAXXMLReader60).
HRESULT SaxCreateReader(REFIID riid, void** object);
// The diagnostics of a reader made by SaxCreateReader; false for other objects.
bool SaxGetLastError(ISAXXMLReader* reader, SaxParseError* error);
// Whether an attribute list may hold an attribute whose qualified name begins
// with "xmlns", as namespace declarations do: false only for the list of a
// reader made by SaxCreateReader (during the startElement it is given to)
// that holds none, so that a handler looking for declarations can pass over
// it unread.
bool SaxMayHoldXmlnsNames(ISAXAttributes* attributes);
