// What colour-managed colours and bitmaps share: their own profile chain, the
// target profile, the document's default profile and the rendering intent.
#pragma once

#include <cstddef>

#include "EColorMatchingIntent.h"
#include "GraphicsTreeIids.h"
#include "atl/IidOf.h"
#include "com/OleAuto.h"
#include "com/Streams.h"
#include "com/Unknown.h"

namespace Korv {

struct IColorMatched : public IUnknown {
  // A URI equal to the held target URI changes nothing.
  virtual HRESULT SetTargetProfile(BSTR uri, IUnknown* profile) = 0;
  // *uri is the object's own string: the caller must not free it.
  virtual HRESULT GetTargetProfile(BSTR* uri, IUnknown** profile) = 0;
  // Appends one profile to the object's own chain.
  virtual HRESULT AddProfile(BSTR uri, IUnknown* profile) = 0;
  virtual HRESULT EnumProfiles(IEnumUnknown** profiles) = 0;
  // The object's own array of URIs (not a copy).
  virtual HRESULT GetProfileUris(BSTR** uris, std::size_t* count) = 0;
  virtual HRESULT SetRenderingIntent(EColorMatchingIntent intent) = 0;
  virtual EColorMatchingIntent GetRenderingIntent() = 0;
};

}  // namespace Korv

ATL_DECLARE_IID(Korv::IColorMatched, Korv::IID_IColorMatched);
