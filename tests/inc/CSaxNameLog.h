// A SAX content handler that collects a parse's element names ("<Name" each,
// in the order they start) and whether it reached its end ("|end"). Its
// reference count is not kept: it lives on the test's stack.
#pragma once

#include <string>

#include "sax/Sax.h"

namespace KorvTest {

class CSaxNameLog : public ISAXContentHandler {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT putDocumentLocator(ISAXLocator*) override { return S_OK; }
  HRESULT startDocument() override { return S_OK; }
  HRESULT endDocument() override {
    log += "|end";
    return S_OK;
  }
  HRESULT startPrefixMapping(const WCHAR*, int, const WCHAR*, int) override { return S_OK; }
  HRESULT endPrefixMapping(const WCHAR*, int) override { return S_OK; }
  HRESULT startElement(const WCHAR*, int, const WCHAR* local, int length, const WCHAR*, int,
                       ISAXAttributes*) override {
    log.push_back('<');
    for (int i = 0; i < length; ++i) log.push_back(static_cast<char>(local[i]));  // ASCII names
    return S_OK;
  }
  HRESULT endElement(const WCHAR*, int, const WCHAR*, int, const WCHAR*, int) override { return S_OK; }
  HRESULT characters(const WCHAR*, int) override { return S_OK; }
  HRESULT ignorableWhitespace(const WCHAR*, int) override { return S_OK; }
  HRESULT processingInstruction(const WCHAR*, int, const WCHAR*, int) override { return S_OK; }
  HRESULT skippedEntity(const WCHAR*, int) override { return S_OK; }
  std::string log;
};

}  // namespace KorvTest
