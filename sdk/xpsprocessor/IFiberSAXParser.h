// A SAX reader run on a fiber of its own for one XML part at a time, fed piece
// by piece as the part's ZIP entries stream past.
#pragma once

#include "atl/CString.h"
#include "sax/Sax.h"

namespace Korv {

// {D09C5DB7-AB28-40FA-A55B-E36D92CE57F5}
inline constexpr IID IID_IFiberSAXParser = {
    0xD09C5DB7, 0xAB28, 0x40FA, {0xA5, 0x5B, 0xE3, 0x6D, 0x92, 0xCE, 0x57, 0xF5}};

struct IFiberSAXParser : IUnknown {
  virtual HRESULT GetPartName(CStringA* name) = 0;
  // The part's last piece, or the whole part, has been fed.
  virtual bool IsComplete() = 0;
  // Back to idle: forgets the handler and the part name. E_PENDING while a
  // parse runs or its fiber still exists.
  virtual HRESULT Reset() = 0;
  // A reader runs (it has not returned yet).
  virtual bool IsParsing() = 0;
  virtual bool IsPartName(const char* name) = 0;
  // An entry or piece of this parser's part has arrived. *orderLost asks on
  // entry for the rest of the part to be read from the archive by name and
  // tells on return whether the part went that way.
  virtual HRESULT FeedPart(const char* entryName, bool* orderLost) = 0;
  // Reads what is still missing of the part from the archive by name, feeds
  // it and ends the part.
  virtual HRESULT Complete() = 0;
  virtual HRESULT SetHandler(ISAXContentHandler* handler) = 0;
  virtual HRESULT SetPartName(const char* name) = 0;
};

}  // namespace Korv
