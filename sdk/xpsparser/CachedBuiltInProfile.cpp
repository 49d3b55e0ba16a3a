/*
 * Fetches a built-in colour profile through the document's resource cache: a miss copies the
 * provider's stream into a lock stream and adds it, and then hit and miss alike read the entry
 * back.
 */
#include "CachedBuiltInProfile.h"

#include "AsLockStream.h"
#include "CException.h"

namespace Korv {

namespace {

const WCHAR* const kBuiltInKeys[3] = {u"StdResICCsRGB", u"StdResICCscRGB", u"StdResICCSWOPCMYK"};

}  // namespace

const WCHAR* BuiltInProfileKey(int index) {
  if (index < 0 || index > 2) KORV_THROW(E_INVALIDARG);
  return kBuiltInKeys[index];
}

CComPtr<ILockStream> CachedBuiltInProfile(IResourceCache* resources, IResourceProvider* provider, int index) {
  const WCHAR* const key = BuiltInProfileKey(index);
  KORV_CHECK_POINTER(resources);
  BOOL cached = FALSE;
  KORV_CHECK_HR(resources->Contains(key, &cached));
  if (!cached) {
    // Only a miss needs the provider, so it may be null once the profile is cached.
    KORV_CHECK_POINTER(provider);
    CComPtr<IStream> profile;
    KORV_CHECK_HR(provider->GetBuiltInProfile(index, &profile));
    KORV_CHECK_POINTER(profile.p);
    CComPtr<ILockStream> copy;
    KORV_CHECK_HR(CreateLockStreamCopy(profile, &copy));
    KORV_CHECK_HR(resources->AddIfAbsent(key, copy));
  }
  CComPtr<IUnknown> stored;
  KORV_CHECK_HR(resources->Get(key, &stored));
  return AsLockStream(stored);
}

}  // namespace Korv
