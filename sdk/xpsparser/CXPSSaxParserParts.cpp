// The page handler's part loading: part names, bytes read once per document,
// fonts (de-obfuscated), the built-in profiles, image profiles and colours.
#include <string>

#include "AsLockStream.h"
#include "CObfscData.h"
#include "CPartContentLockStream.h"
#include "CXPSObfscFontURI.h"
#include "CXPSSaxParser.h"
#include "CachedBuiltInProfile.h"
#include "CountPixelFormat.h"
#include "IColorCache.h"
#include "IDataFontContainer.h"
#include "IResourceCache.h"
#include "PartNames.h"

namespace Korv {

namespace {

// The colour channels of a format: its channels less an alpha channel.
std::uint64_t ColorChannels(const SPixelFormat& format) {
  // An alpha channel counts only in the Straight and Premultiplied modes: four channels with
  // Straight alpha give 3, four without alpha give 4. A count of zero stays zero instead of going
  // below it.
  const bool alpha = format.AlphaMode == EAlphaMode::Straight || format.AlphaMode == EAlphaMode::Premultiplied;
  return alpha && format.ChannelCount > 0 ? format.ChannelCount - 1 : format.ChannelCount;
}

}  // namespace

// The work is done on a copy, and name is assigned only once normalising has succeeded, so a
// failure code leaves the caller's string as it was.
HRESULT CXPSSaxParser::NormalizePartUri(std::u16string& name) {
  KORV_TRY {
    CStringW text{std::u16string_view(name)};
    const HRESULT hr = NormalisePartNameW(text);
    if (FAILED(hr)) return hr;
    name.assign(text.View());
  }
  KORV_CATCH_RETURN
}

// A null or empty folder is accepted, which also keeps back() off an empty view. Any other must
// end in a slash: "/Documents/1/" passes, "/Documents/1" gives E_FAIL.
HRESULT CXPSSaxParser::CheckPartFolder(const WCHAR* folder) {
  if (folder == nullptr || *folder == 0) return S_OK;
  const std::u16string_view text(folder);
  return text.back() == u'/' ? S_OK : E_FAIL;
}

// The cache key is name made absolute, while partName is what the provider is asked for. The
// result tells whether the part was in the cache before this call, and the caller owns the
// reference put in stream.
bool CXPSSaxParser::LoadPartStream(const WCHAR* name, const WCHAR* partName, ILockStream** stream) {
  KORV_CHECK_POINTER(name);
  KORV_CHECK_POINTER(partName);
  KORV_CHECK_POINTER(stream);
  std::u16string key(name);
  MakeAbsolutePartUri(key);
  BOOL cached = FALSE;
  KORV_CHECK_HR(m_caches.resources->Contains(key.c_str(), &cached));
  if (!cached) {
    const CComBSTR written(name);
    EXPSResourceKind kind = ResourceKind_Other;
    CComPtr<IStream> part;
    CComBSTR folder;
    KORV_CHECK_HR(m_provider->OpenPart(partName, m_baseUri, &kind, &part, &folder));
    KORV_CHECK_HR(CheckPartFolder(folder));
    KORV_CHECK_POINTER(part.p);
    // A part stream that lends its content is kept as it is, its bytes read
    // where they lie; any other (or one that cannot lend them) is copied.
    CComPtr<ILockStream> bytes;
    CComPtr<IPartContentStream> lending;
    BYTE* content = nullptr;
    ULONG size = 0;
    // Lending needs the interface, a successful GetContent, a non-null pointer and a size above
    // zero. If one of these is lacking, the part is copied instead.
    if (SUCCEEDED(part->QueryInterface(IID_IPartContentStream, reinterpret_cast<void**>(&lending))) && lending &&
        SUCCEEDED(lending->GetContent(&content, &size)) && content != nullptr && size > 0) {
      bytes.Attach(new CPartContentLockStream(lending, content, size));
    } else {
      KORV_CHECK_HR(CreateLockStreamCopy(part, &bytes));
    }
    KORV_CHECK_HR(m_caches.resources->AddIfAbsent(key.c_str(), bytes));
  }
  // The caller gets the stream read back from the cache, not the local one, so a hit and a fresh
  // load end on the same path.
  CComPtr<IUnknown> stored;
  KORV_CHECK_HR(m_caches.resources->Get(key.c_str(), &stored));
  *stream = AsLockStream(stored).Detach();
  return cached != FALSE;
}

// Splits off a face number, keeps one font container per part in the cache and takes the face from
// it. "/Resources/a.ttc#2" gives the name "/Resources/a.ttc" and face 2, so faces of one file
// share a container. The result is true when the container was already cached.
bool CXPSSaxParser::LoadFont(const WCHAR* fontUri, IDataFont** font) {
  KORV_CHECK_POINTER(fontUri);
  KORV_CHECK_POINTER(font);
  const std::u16string_view uri(fontUri);
  std::u16string_view name = uri;
  UINT faceIndex = 0;
  if (const std::size_t hash = uri.find(u'#'); hash != std::u16string_view::npos) {
    name = uri.substr(0, hash);
    // "#1" has no part name and is refused, whereas "a.ttc#" has no digits after the mark and
    // means face 0.
    if (name.empty()) KORV_THROW(E_FAIL);
    std::uint64_t index = 0;
    for (const char16_t c : uri.substr(hash + 1)) {
      if (c < u'0' || c > u'9') KORV_THROW(E_FAIL);
      // "#12" goes 1, then 1 * 10 + 2 = 12. The limit is tested after each digit, so the 64-bit
      // value never exceeds 21474836479 and cannot wrap, however long the number is.
      index = index * 10 + static_cast<std::uint64_t>(c - u'0');
      // A face number beyond 2^31 - 1 is refused like a non-digit.
      if (index > 0x7FFFFFFFu) KORV_THROW(E_FAIL);
    }
    faceIndex = static_cast<UINT>(index);
  }
  // Runs mostly name the font of the run before them: its absolute name is
  // kept and reused while the written name is the same.
  if (!m_lastFontKnown || m_lastFontName != name) {
    std::u16string absolute(name);
    MakeAbsolutePartUri(absolute);
    // The flag is down while name and key change, so if the assignment throws, the next call
    // rebuilds both instead of pairing a new name with an old key. The absolute name is made in a
    // local first, so a throw there leaves the old pair usable.
    m_lastFontKnown = false;
    m_lastFontName.assign(name);
    m_lastFontKey.swap(absolute);
    m_lastFontKnown = true;
  }
  const std::u16string& key = m_lastFontKey;
  BOOL cached = FALSE;
  KORV_CHECK_HR(m_caches.resources->Contains(key.c_str(), &cached));
  if (!cached) {
    const CComBSTR written(name);
    EXPSResourceKind kind = ResourceKind_Other;
    CComPtr<IStream> part;
    CComBSTR folder;
    KORV_CHECK_HR(m_provider->OpenPart(key.c_str(), m_baseUri, &kind, &part, &folder));
    KORV_CHECK_HR(CheckPartFolder(folder));
    KORV_CHECK_POINTER(part.p);
    CComPtr<ILockStream> copy;
    KORV_CHECK_HR(CreateLockStreamCopy(part, &copy));
    void* data = nullptr;
    ULONGLONG size = 0;
    KORV_CHECK_HR(copy->Lock(&data, &size));
    // Failures of the size test and of GetKey are held in hr and raised only after Unlock, so they
    // do not leave the copy locked.
    HRESULT hr = S_OK;
    if (size < CXPSObfscFontURI::kObfuscatedSize) {
      hr = E_FAIL;
    } else if (CXPSObfscFontURI::IsObfuscated(static_cast<const BYTE*>(data))) {
      // The key is in the font's name as written: its file name is a GUID.
      BYTE obfuscationKey[CXPSObfscFontURI::kKeySize];
      hr = CXPSObfscFontURI(written).GetKey(obfuscationKey);
      if (SUCCEEDED(hr)) {
        CObfscData(static_cast<BYTE*>(data), CXPSObfscFontURI::kObfuscatedSize, obfuscationKey,
                   CXPSObfscFontURI::kKeySize)
            .Combine();
      } else if (CXPSObfscFontURI::HasPlainHeader(static_cast<const BYTE*>(data))) {
        // No key, but a plain font whose first tables are not among the
        // known tags: used as it is.
        hr = S_OK;
      }
    }
    copy->Unlock();
    KORV_CHECK_HR(hr);
    // The number is used up even if creating the container fails. LoadDictionaryPart takes the
    // count over from its nested handler.
    const std::int32_t number = m_fontResourceCount++;
    CComPtr<IDataFontContainer> container;
    KORV_CHECK_HR(m_factory->CreateFontContainer(&container, written, copy, number));
    KORV_CHECK_HR(m_caches.resources->AddIfAbsent(key.c_str(), container));
  }
  CComPtr<IUnknown> stored;
  KORV_CHECK_HR(m_caches.resources->Get(key.c_str(), &stored));
  const CComPtr<IDataFontContainer> container = Require<IDataFontContainer>(stored);
  KORV_CHECK_HR(container->GetFont(faceIndex, font));
  return cached != FALSE;
}

// The owning form of BuiltInProfileStream: the caller must release the stream and free the key.
// Both outputs are written only after the key copy has succeeded.
void CXPSSaxParser::GetBuiltInProfileStream(int index, ILockStream** stream, BSTR* key) {
  if (index < 0 || index > 2) KORV_THROW(E_INVALIDARG);
  KORV_CHECK_POINTER(stream);
  KORV_CHECK_POINTER(key);
  BSTR held = nullptr;
  CComPtr<ILockStream> profile = BuiltInProfileStream(index, &held);
  CComBSTR name(held);
  if (!name) KORV_THROW(E_OUTOFMEMORY);
  *stream = profile.Detach();
  *key = name.Detach();
}

// Returns a borrowed stream and a borrowed key that belong to the slot for this index. Callers
// must not release or free them, and they last only until the slot is refilled.
ILockStream* CXPSSaxParser::BuiltInProfileStream(int index, BSTR* key) {
  if (index < 0 || index > 2) KORV_THROW(E_INVALIDARG);
  KORV_CHECK_POINTER(key);
  // During a parse a filled slot is reused; outside one the profile is fetched again on each call,
  // which replaces the slot's key and stream.
  if (!m_parsing || m_builtInStreams[index] == nullptr) {
    CComBSTR name(BuiltInProfileKey(index));
    if (!name) KORV_THROW(E_OUTOFMEMORY);
    CComPtr<ILockStream> stream = CachedBuiltInProfile(m_caches.resources, m_provider, index);
    // Name and stream are both ready before the slot is touched, so a throw above leaves the old
    // pair matched.
    m_builtInKeys[index].Attach(name.Detach());
    m_builtInStreams[index] = stream;
  }
  *key = m_builtInKeys[index];
  return m_builtInStreams[index];
}

// A profile that cannot be opened gives false, even when the attempt throws. A missing key or
// stream still throws, since those checks stand outside the try. When opened is given, it receives
// a reference the caller owns.
bool CXPSSaxParser::CanOpenProfile(const WCHAR* key, ILockStream* profile, IColorProfile** opened) {
  if (key == nullptr || *key == 0) KORV_THROW(E_INVALIDARG);
  KORV_CHECK_POINTER(profile);
  try {
    CComBSTR name(key);
    CComPtr<IColorProfile> made;
    // Success with no object is no profile either.
    if (FAILED(m_caches.colors->GetProfile(name, profile, &made)) || !made) return false;
    if (opened != nullptr) *opened = made.Detach();
    return true;
  } catch (...) {
    return false;
  }
}

// Float alone selects 1; other channel types select 0. The result indexes both the built-in
// streams and m_openedBuiltInProfiles.
int CXPSSaxParser::BuiltInProfileOf(const SPixelFormat& format) {
  return format.DataType == EChannelType::Float ? 1 : 0;
}

// Parses the text into channels, a format and an optional profile name, finds the source profile,
// then builds a colour with the sRGB profile and adds the source to it.
CComPtr<IColorMatchedColor> CXPSSaxParser::CreateColorFromText(const CSubString& value, SPixelFormat* formatOut,
                                                                bool* namedOut) {
  SPixelFormat format;
  CComBSTR profileName;
  CColorChannels channels;
  value.ReadColor(&channels, &format, &profileName);
  if (m_caches.solidColors) m_caches.solidColors->PrefetchColor(channels.data(), channels.size());
  CountPixelFormat(m_statistics, format);
  // The optional outputs are filled before profiles are loaded, so they are set even if a later
  // step throws.
  if (formatOut != nullptr) *formatOut = format;
  if (namedOut != nullptr) *namedOut = !!profileName;

  CComPtr<ILockStream> source;
  CComBSTR namedKey;
  // The colour copies the keys it is given, so borrowed keys serve as they are.
  BSTR sourceKey = nullptr;
  // This must be read before the branch below, where Detach empties profileName.
  const bool named = !!profileName;
  const int builtIn = BuiltInProfileOf(format);
  if (named) {
    // The string is held raw because the call works through the BSTR's address. Until Attach takes
    // it over, the catch block has to free it.
    BSTR absolute = profileName.Detach();
    try {
      MakeAbsolutePartUriBstr(&absolute);
    } catch (...) {
      SysFreeString(absolute);
      throw;
    }
    namedKey.Attach(absolute);
    sourceKey = namedKey;
    LoadPartStream(sourceKey, sourceKey, &source);
  } else {
    // A colour that names no profile must be RGB; a CMYK colour, for example, has to name one.
    if (format.ColorModel != EColorModel::RGB) KORV_THROW(E_FAIL);
    source = BuiltInProfileStream(builtIn, &sourceKey);
  }
  ILockStream* srgb = nullptr;
  BSTR srgbName = nullptr;
  if (!named && format.DataType != EChannelType::Float) {
    // The source is the sRGB profile already fetched.
    srgb = source;
    srgbName = sourceKey;
  } else {
    // A named profile or a Float source needs index 0 fetched separately. An unnamed Float source
    // sits in slot 1, so filling slot 0 leaves sourceKey valid.
    srgb = BuiltInProfileStream(0, &srgbName);
  }

  CComPtr<IColorMatchedColor> color;
  KORV_CHECK_HR(m_factory->CreateColorMatchedColor(m_caches.colors, srgbName, srgb, m_converter, &color));
  // The size is in bytes: three channels of four bytes each make 12.
  KORV_CHECK_HR(color->SetColor(channels.data(), format.ChannelCount * format.BytesPerChannel, &format));
  // The colour cache keeps a profile it opened under its name, so a built-in
  // profile stream that opened once in this page opens again.
  if (named || m_openedBuiltInProfiles[builtIn].p != source.p) {
    if (!CanOpenProfile(sourceKey, source, nullptr)) KORV_THROW(E_INVALIDARG);
    // Recorded only after the profile opened. The test above compares stream pointers, so a
    // refetched stream that is a different object is checked again.
    if (!named) m_openedBuiltInProfiles[builtIn] = source;
  }
  KORV_CHECK_HR(color->AddProfile(sourceKey, source));
  return color;
}

// Gives false and null outputs when the container has no profile; otherwise the caller owns both
// outputs.
bool CXPSSaxParser::GetEmbeddedImageProfile(const WCHAR* imageKey, IBitmapContainer* container, ILockStream** stream,
                                            BSTR* key) {
  KORV_CHECK_POINTER(imageKey);
  KORV_CHECK_POINTER(container);
  KORV_CHECK_POINTER(stream);
  KORV_CHECK_POINTER(key);
  if (container->HasColorProfile() != 1) {
    *stream = nullptr;
    *key = nullptr;
    return false;
  }
  // The profile shares the resource cache with the parts, so it needs a key of its own:
  // "/Resources/a.jpg" becomes "/Resources/a.jpg.icc".
  const std::u16string name = std::u16string(imageKey) + u".icc";
  BOOL cached = FALSE;
  KORV_CHECK_HR(m_caches.resources->Contains(name.c_str(), &cached));
  CComPtr<ILockStream> profile;
  if (cached) {
    CComPtr<IUnknown> stored;
    KORV_CHECK_HR(m_caches.resources->Get(name.c_str(), &stored));
    profile = AsLockStream(stored);
  } else {
    KORV_CHECK_HR(container->GetColorProfile(&profile));
    KORV_CHECK_POINTER(profile.p);
    KORV_CHECK_HR(m_caches.resources->AddIfAbsent(name.c_str(), profile));
  }
  CComBSTR text{std::u16string_view(name)};
  if (!text) KORV_THROW(E_OUTOFMEMORY);
  *stream = profile.Detach();
  *key = text.Detach();
  return true;
}

// Chooses a built-in profile from the pixel format. False with null outputs means an NChannel
// image of fewer than three colour channels; unsupported models and channel types throw.
bool CXPSSaxParser::GetDefaultImageProfile(IBitmap* bitmap, ILockStream** stream, BSTR* key) {
  KORV_CHECK_POINTER(bitmap);
  KORV_CHECK_POINTER(stream);
  KORV_CHECK_POINTER(key);
  SPixelFormat format;
  KORV_CHECK_HR(bitmap->GetPixelFormat(&format));
  int index = -1;
  switch (format.ColorModel) {
    case EColorModel::RGB:
    case EColorModel::BGR:
    case EColorModel::Gray:
      switch (format.DataType) {
        case EChannelType::UInt8:
        case EChannelType::UInt16: index = 0; break;
        case EChannelType::Half:
        case EChannelType::Float:
        case EChannelType::Fixed2_13:
        case EChannelType::Fixed7_24: index = 1; break;
        default: KORV_THROW(E_INVALIDARG);
      }
      break;
    case EColorModel::CMYK: index = 2; break;
    case EColorModel::NChannel: {
      const std::uint64_t channels = ColorChannels(format);
      if (channels < 3) {
        *stream = nullptr;
        *key = nullptr;
        return false;
      }
      // Alpha is already taken off: four channels with alpha count as 3 and select 0, while four
      // or more colour channels select 2.
      index = channels == 3 ? 0 : 2;
      break;
    }
    default: KORV_THROW(E_INVALIDARG);
  }
  GetBuiltInProfileStream(index, stream, key);
  return true;
}

// Tells whether the profile's colour space fits the bitmap's channels. A mismatch gives false, but
// a format outside the cases below throws.
bool CXPSSaxParser::IsProfileCompatible(IBitmap* bitmap, IColorProfile* profile) {
  KORV_CHECK_POINTER(bitmap);
  KORV_CHECK_POINTER(profile);
  SPixelFormat format;
  KORV_CHECK_HR(bitmap->GetPixelFormat(&format));
  const EColorSpace space = profile->GetColorSpace();
  switch (format.ColorModel) {
    case EColorModel::RGB:
    case EColorModel::BGR: return space == EColorSpace::RGB;
    case EColorModel::CMYK: return space == EColorSpace::CMYK;
    case EColorModel::Gray: return space == EColorSpace::Gray;
    case EColorModel::NChannel:
      // NChannel data is matched by its number of colour channels alone, so five channels with
      // alpha count as 4 and accept CMYK or Color4. Counts of 0, 1 or above 8 throw.
      switch (ColorChannels(format)) {
        case 2: return space == EColorSpace::Color2;
        case 3:
          return space == EColorSpace::XYZ || space == EColorSpace::Lab || space == EColorSpace::Luv ||
                 space == EColorSpace::YCbr || space == EColorSpace::RGB || space == EColorSpace::HSV ||
                 space == EColorSpace::HLS || space == EColorSpace::CMY || space == EColorSpace::Color3;
        case 4: return space == EColorSpace::CMYK || space == EColorSpace::Color4;
        case 5: return space == EColorSpace::Color5;
        case 6: return space == EColorSpace::Color6;
        case 7: return space == EColorSpace::Color7;
        case 8: return space == EColorSpace::Color8;
        default: KORV_THROW(E_FAIL);
      }
    default: KORV_THROW(E_INVALIDARG);
  }
}

}  // namespace Korv
