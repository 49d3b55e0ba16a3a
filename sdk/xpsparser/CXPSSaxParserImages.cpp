// The page handler's tile brushes and transforms: ImageBrush (its image
// loaded and decoded while the page is parsed, with the profiles it is matched
// from), VisualBrush (a resource visual's tree) and MatrixTransform.
#include "COSVersion.h"
#include "AttributeValues.h"
#include "CXPSSaxParser.h"
#include "CountPixelFormat.h"
#include "IColorMatchedBitmap.h"
#include "IDataBrushImage.h"
#include "IDataBrushVisual.h"
#include "IResourceCache.h"
#include "MarkupNameTable.h"
#include "MarkupValueTable.h"
#include "SaxAttributes.h"

namespace Korv {

namespace {

// Viewbox, Viewport, TileMode and the two units, which image and visual
// brushes read alike. Returns 1 for a required attribute, 0 for TileMode and
// -1 when the name is none of them.
int ReadTileAttribute(IDataBrushScaleTile* scale, IDataBrushTile* tile, const CSubString& name,
                      const CSubString& value) {
  if (IsMarkupName(name, NameViewbox)) {
    const SRect box = value.ToRect();
    KORV_CHECK_HR(scale->SetViewbox(&box));
    return 1;
  }
  if (IsMarkupName(name, NameViewport)) {
    const SRect box = value.ToRect();
    KORV_CHECK_HR(scale->SetViewport(&box));
    return 1;
  }
  if (IsMarkupName(name, NameTileMode)) {
    KORV_CHECK_HR(tile->SetTileMode(value.ToTileMode()));
    return 0;
  }
  if (IsMarkupName(name, NameViewboxUnits)) {
    KORV_CHECK_HR(scale->SetViewboxUnits(value.ToMappingMode()));
    return 1;
  }
  if (IsMarkupName(name, NameViewportUnits)) {
    KORV_CHECK_HR(scale->SetViewportUnits(value.ToMappingMode()));
    return 1;
  }
  return -1;
}

// The two names of an ImageSource value. "{ColorConvertedBitmap image
// profile}" gives both; any other value is the image name alone. Every step
// stays inside the value: a value with nothing between the keyword and its
// last code unit, an empty image name or a missing profile name is refused.
struct SImageNames {
  CSubString image;
  CSubString profile;  // empty when the value names no profile
};

SImageNames SplitImageSource(const CSubString& value) {
  SImageNames names;
  const SKeyword& keyword = MarkupValueTable[ValueColorConvertedBitmap];
  if (value.length > keyword.length && value.StartsWith(keyword)) {
    // Between the code unit after the keyword (passed over) and the last
    // code unit (dropped); empty or negative when the value is too short.
    const std::int32_t innerLength = value.length - (keyword.length + 2);
    if (innerLength <= 0) KORV_THROW(E_INVALIDARG);
    CSubString inner(value.text + keyword.length + 1, innerLength);
    inner.SkipWhiteSpace();
    const WCHAR* const imageStart = inner.text;
    while (!inner.IsEmpty() && !CSubString::IsWhiteSpace(inner.Front())) inner.Advance();
    names.image = CSubString(imageStart, static_cast<std::int32_t>(inner.text - imageStart));
    if (names.image.IsEmpty() || inner.IsEmpty()) KORV_THROW(E_INVALIDARG);
    inner.Advance();  // the white space that ended the image name
    inner.SkipWhiteSpace();
    if (inner.IsEmpty()) KORV_THROW(E_INVALIDARG);
    names.profile = inner;
    return names;
  }
  if (value.IsEmpty()) KORV_THROW(E_INVALIDARG);
  names.image = value;
  return names;
}

bool IsLinearFormat(const SPixelFormat& format) {
  const bool model = format.ColorModel == EColorModel::RGB || format.ColorModel == EColorModel::BGR ||
                     format.ColorModel == EColorModel::Gray;
  const bool type = format.DataType == EChannelType::Half || format.DataType == EChannelType::Float ||
                    format.DataType == EChannelType::Fixed2_13 || format.DataType == EChannelType::Fixed7_24;
  return model && type;
}

CComBSTR AbsoluteBstr(const CXPSSaxParser& parser, const CSubString& name) {
  CComBSTR text;
  text.Attach(name.ToBSTR());
  BSTR raw = text.Detach();
  try {
    parser.MakeAbsolutePartUriBstr(&raw);
  } catch (...) {
    SysFreeString(raw);
    throw;
  }
  text.Attach(raw);
  return text;
}

}  // namespace

void CXPSSaxParser::OnImageBrush(ISAXAttributes* attributes) {
  CComPtr<IDataBrushImage> brush;
  KORV_CHECK_HR(m_factory->CreateImageBrush(&brush));
  SetContextBrush(brush);
  int required = 0;
  ForEachAttribute(attributes, [&](CSubString rawName, CSubString value) {
    if (ReadCommonBrushAttribute(brush, rawName, value, CounterImageBrushOpacity)) return;
    const CSubString name = WithoutXpsPrefix(rawName);
    const int tile = ReadTileAttribute(brush, brush, name, value);
    if (tile >= 0) {
      required += tile;
    } else if (IsMarkupName(name, NameImageSource)) {
      ReadImageSource(brush, value);
      ++required;
    }
  });
  if (required != 5) KORV_THROW(E_INVALIDARG);
}

void CXPSSaxParser::OnVisualBrush(ISAXAttributes* attributes) {
  CComPtr<IDataBrushVisual> brush;
  KORV_CHECK_HR(m_factory->CreateVisualBrush(&brush));
  SetContextBrush(brush);
  int required = 0;
  ForEachAttribute(attributes, [&](CSubString rawName, CSubString value) {
    if (ReadCommonBrushAttribute(brush, rawName, value, CounterVisualBrushOpacity)) return;
    const CSubString name = WithoutXpsPrefix(rawName);
    const int tile = ReadTileAttribute(brush, brush, name, value);
    if (tile >= 0) {
      required += tile;
    } else if (IsMarkupName(name, NameVisual)) {
      ReadStaticVisual(brush, value);
    }
  });
  if (required < 4) KORV_THROW(E_INVALIDARG);
}

void CXPSSaxParser::ReadStaticVisual(IDataBrush* brush, const CSubString& value) {
  const CComPtr<IDataBrushVisual> visual = Require<IDataBrushVisual>(brush);
  CSubString key;
  if (!value.IsStaticResource(&key)) KORV_THROW(E_INVALIDARG);
  const CComPtr<IGraphicsTreeNavigator> tree = GetStaticVisual(key);
  // The tree of a resource visual still being built would come to hold a
  // brush that holds the tree itself.
  if (m_resourceVisualDepth > 0 && m_openResourceVisual && m_openResourceVisual.p == tree.p) {
    KORV_THROW(E_INVALIDARG);
  }
  KORV_CHECK_HR(visual->SetVisual(tree));
}

void CXPSSaxParser::OnMatrixTransform(ISAXAttributes* attributes) {
  bool met = false;
  CTransformT<double> matrix;
  ForEachAttribute(attributes, [&](CSubString rawName, CSubString value) {
    if (InResourceDictionary() && IsKeyAttribute(rawName)) {
      m_context.key.Attach(value.ToBSTR());
      return;
    }
    if (IsMarkupName(WithoutXpsPrefix(rawName), NameMatrix)) {
      matrix = value.ToMatrix();
      m_matrix = matrix;
      met = true;
    }
  });
  if (!met) KORV_THROW(E_INVALIDARG);
  if (InResourceDictionary()) StoreTransformResource(matrix);
}

void CXPSSaxParser::ReadImageSource(IDataBrush* brush, const CSubString& value) {
  const CComPtr<IDataBrushImage> imageBrush = Require<IDataBrushImage>(brush);
  const SImageNames names = SplitImageSource(value);

  // A given profile that the colour cache cannot open is dropped quietly.
  CComBSTR givenKey;
  CComPtr<ILockStream> givenStream;
  CComPtr<IColorProfile> givenProfile;
  if (!names.profile.IsEmpty()) {
    givenKey = AbsoluteBstr(*this, names.profile);
    LoadPartStream(givenKey, givenKey, &givenStream);
    if (!CanOpenProfile(givenKey, givenStream, &givenProfile)) {
      givenKey.Empty();
      givenStream.Release();
    }
  }

  const CComBSTR imageKey = AbsoluteBstr(*this, names.image);
  CComPtr<ILockStream> srgb;
  CComBSTR srgbKey;
  GetBuiltInProfileStream(0, &srgb, &srgbKey);
  CComPtr<IColorMatchedBitmap> matched;
  KORV_CHECK_HR(m_factory->CreateColorMatchedBitmap(m_caches.colors, srgbKey, srgb, m_converter, &matched));

  std::u16string shareKey(static_cast<const WCHAR*>(imageKey), imageKey.Length());
  shareKey += u'\n';
  if (givenKey.Length() > 0) shareKey.append(static_cast<const WCHAR*>(givenKey), givenKey.Length());
  if (const auto known = m_decodedImages.find(shareKey); known != m_decodedImages.end()) {
    const SDecodedImage& image = known->second;
    KORV_CHECK_HR(matched->SetSource(imageKey, image.bytes));
    for (const auto& [key, stream] : image.profiles) KORV_CHECK_HR(matched->AddProfile(key, stream));
    KORV_CHECK_HR(matched->SetBitmap(image.bitmap));
    KORV_CHECK_HR(imageBrush->SetImage(matched));
    SPixelFormat format;
    KORV_CHECK_HR(image.bitmap->GetPixelFormat(&format));
    CountPixelFormat(m_statistics, format);
    return;
  }

  CComPtr<ILockStream> bytes;
  LoadPartStream(imageKey, imageKey, &bytes);
  KORV_CHECK_HR(matched->SetSource(imageKey, bytes));

  CComPtr<IBitmapContainer> container;
  KORV_CHECK_HR(CreateBitmapDecoderInPlace(bytes, &container));
  KORV_CHECK_POINTER(container.p);
  CComPtr<IBitmap> bitmap;
  KORV_CHECK_HR(container->GetBitmap(&bitmap));
  KORV_CHECK_POINTER(bitmap.p);
  {
    CComPtr<IBitmap> stripped;
    KORV_CHECK_HR(m_converter->StripOpaqueAlpha(bitmap, &stripped));
    KORV_CHECK_POINTER(stripped.p);
    bitmap = stripped;
  }

  bool linear = false;
  SPixelFormat format;
  KORV_CHECK_HR(bitmap->GetPixelFormat(&format));
  // A linear image may replace the part's bytes in the cache (below), which
  // later uses then read: those are decoded each time.
  const bool shareable = !IsLinearFormat(format);
  if (IsLinearFormat(format)) {
    // Read here, for each image, so that a version override reaches it.
    const COSVersion version;
    if (version.GetMajorVersion() >= 6) {
      linear = true;
    } else {
      // Older systems match sRGB-encoded images only: the image is encoded
      // once and its converted bytes replace the part's in the cache, so
      // later uses in the document read them.
      CComPtr<IBitmap> encoded;
      KORV_CHECK_HR(m_converter->LinearToSRGBBitmap(bitmap, EChannelType::UInt16, EColorModel::RGB, &encoded));
      KORV_CHECK_POINTER(encoded.p);
      bitmap = encoded;
      CComPtr<IBitmapContainer> encoder;
      KORV_CHECK_HR(CreateBitmapEncoder(bitmap, EBitmapContainerType::HDPhoto, 1.0f, 1.0f, ETiffCompression::None,
                                        nullptr, &encoder));
      KORV_CHECK_POINTER(encoder.p);
      container = encoder;
      CComPtr<IStream> stream;
      KORV_CHECK_HR(container->GetStream(&stream));
      KORV_CHECK_POINTER(stream.p);
      CComPtr<ILockStream> lockable;
      if (FAILED(stream->QueryInterface(IID_ILockStream, reinterpret_cast<void**>(&lockable))) || !lockable) {
        lockable.Release();
        KORV_CHECK_HR(CreateLockStreamCopy(stream, &lockable));
      }
      KORV_CHECK_HR(m_caches.resources->Set(imageKey, lockable));
    }
  }

  // Source profiles: a given profile that fits, else the image's own, else
  // the built-in one for the pixel format.
  SDecodedImage decoded;
  const auto addProfile = [&](BSTR key, ILockStream* stream) {
    KORV_CHECK_HR(matched->AddProfile(key, stream));
    if (shareable) decoded.profiles.emplace_back(CComBSTR(key), CComPtr<ILockStream>(stream));
  };
  const auto addDefault = [&] {
    CComPtr<ILockStream> stream;
    CComBSTR key;
    if (!GetDefaultImageProfile(bitmap, &stream, &key)) KORV_THROW(E_FAIL);
    if (!CanOpenProfile(key, stream, nullptr)) KORV_THROW(E_INVALIDARG);
    addProfile(key, stream);
  };
  bool added = false;
  if (givenProfile && IsProfileCompatible(bitmap, givenProfile)) {
    if (linear) addDefault();
    addProfile(givenKey, givenStream);
    added = true;
  }
  if (!added) {
    CComPtr<ILockStream> embedded;
    CComBSTR embeddedKey;
    if (GetEmbeddedImageProfile(imageKey, container, &embedded, &embeddedKey)) {
      CComPtr<IColorProfile> profile;
      if (CanOpenProfile(embeddedKey, embedded, &profile) && IsProfileCompatible(bitmap, profile)) {
        addProfile(embeddedKey, embedded);
        added = true;
      }
    }
  }
  if (!added) addDefault();

  KORV_CHECK_HR(matched->SetBitmap(bitmap));
  KORV_CHECK_HR(imageBrush->SetImage(matched));
  KORV_CHECK_HR(bitmap->GetPixelFormat(&format));
  CountPixelFormat(m_statistics, format);
  if (shareable) {
    decoded.bytes = bytes;
    decoded.bitmap = bitmap;
    m_decodedImages.emplace(std::move(shareKey), std::move(decoded));
  }
}

}  // namespace Korv
