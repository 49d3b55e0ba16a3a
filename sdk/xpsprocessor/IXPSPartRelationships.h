// The relationships of one source part, shared by every part object made for
// that name: its print ticket, its thumbnail and, for a fixed page, the map of
// its resource parts. Resource keys are absolute, normalised part names cut
// before their first "#".
#pragma once

#include "SPartNameList.h"
#include "pipeline/XpsParts.h"

inline constexpr IID IID_IXPSPartRelationships = {
    0x89E63260, 0xC192, 0x4DF3, {0x90, 0x2E, 0x4B, 0x74, 0xB6, 0xA5, 0xE1, 0x74}};

struct IXPSPartRelationships : IUnknown {
  // A relationships part whose parse is running is completed from the archive
  // and its parser goes back to the pool. Otherwise nothing.
  virtual HRESULT EndParse() = 0;
  // Removes the resource uri (normalised, fragment cut). E_FAIL while the
  // relationships are being parsed or parsed but not settled; S_OK whether or
  // not the resource was there.
  virtual HRESULT DeleteResource(const WCHAR* uri) = 0;
  // The resource part under key (exact), as IPartBase;
  // HRESULT_FROM_WIN32(ERROR_NOT_FOUND) when there is none.
  virtual HRESULT GetPagePart(const WCHAR* key, IUnknown** part) = 0;
  virtual HRESULT GetPrintTicket(IPartPrintTicket** printTicket) = 0;
  virtual HRESULT GetThumbnail(IPartThumbnail** thumbnail) = 0;
  // A new iterator over the resource parts, in key order.
  virtual HRESULT GetXpsPartIterator(IXpsPartIterator** iterator) = 0;
  // The start parts of the package (its fixed-representation targets);
  // HRESULT_FROM_WIN32(ERROR_NOT_FOUND) while no package relationship is known.
  virtual HRESULT GetTargets(Korv::SPartNameList* list) = 0;
  // Whether the relationships parsed so far name an OpenXPS (ECMA-388) start
  // part: a package this reader does not read.
  virtual HRESULT NamesOpenXpsStartPart(bool* named) = 0;
  // Parses the whole relationships part by name. Nothing once parsed.
  virtual HRESULT LoadAll(const char* partName) = 0;
  // Parses one entry or piece of the relationships part met in stream order.
  // *orderLost asks for, and tells of, completion from the archive. Nothing
  // once parsed.
  virtual HRESULT Feed(const char* partName, const char* entryName, bool* orderLost) = 0;
  virtual HRESULT SetRandomAccess() = 0;
  // Sets the resource under the part's own URI (normalised, fragment cut).
  // E_FAIL while parsing or parsed but not settled; E_NOINTERFACE without
  // IPartBase.
  virtual HRESULT SetPagePart(IUnknown* part) = 0;
  virtual HRESULT SetPrintTicket(IPartPrintTicket* printTicket) = 0;
  virtual HRESULT SetThumbnail(IPartThumbnail* thumbnail) = 0;
};
