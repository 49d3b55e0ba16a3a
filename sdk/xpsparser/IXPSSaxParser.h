// The page handler's own interface: parse one FixedPage or dictionary stream,
// then answer what it built.
#pragma once

#include "IGraphicsTreeNavigator.h"
#include "SParseStatistics.h"
#include "SRect.h"
#include "SSize.h"
#include "com/Unknown.h"
#include "sax/Sax.h"

namespace Korv {

// {10677EF7-FF21-49F1-9D01-7F9061CA571C}
inline constexpr IID IID_IXPSSaxParser = {
    0x10677EF7, 0xFF21, 0x49F1, {0x9D, 0x01, 0x7F, 0x90, 0x61, 0xCA, 0x57, 0x1C}};

struct IXPSSaxParser : public IUnknown {
  // Parses stream (rewound when it answers IStream) with a fresh SAX reader.
  virtual HRESULT Parse(IUnknown* stream) = 0;
  // The page tree; E_PENDING before a FixedPage was read.
  virtual HRESULT GetNavigator(IGraphicsTreeNavigator** navigator) = 0;
  virtual HRESULT GetPageSize(SSize* size) = 0;
  virtual HRESULT GetContentBox(SRect* box) = 0;
  virtual HRESULT GetBleedBox(SRect* box) = 0;
  virtual HRESULT Reserved() = 0;
  // A null statistics is ignored.
  virtual HRESULT GetStatistics(SParseStatistics* statistics) = 0;
};

}  // namespace Korv
