/*
 * Keeps one colour's channel bytes with their format and hands out versions of them matched to a
 * target format. SetColor admits only a format whose channels fit the bytes, and later reads rely
 * on that. GetMatchedColor answers an alpha-only request from a small kept buffer. For other
 * requests it first re-encodes linear bytes as sRGB where needed and settles the target, then
 * fills m_matched by plain conversion or through a profile transform. The pointers it returns lie
 * inside the object, so a later call may overwrite or free what they point to.
 */
#include "CColorMatchedColor.h"

#include <cstring>
#include <vector>

#include "CBlockRegionT.h"

namespace Korv {

namespace {

// Room for about 50,000 colours at once; more come from the heap.
using CColorBlocks = CBlockRegionT<sizeof(CColorMatchedColor), alignof(CColorMatchedColor), std::size_t{14} << 20>;

// The width in bytes of one channel of each channel type.
constexpr std::uint64_t kChannelWidth[] = {1, 2, 2, 4, 2, 4};

bool HasAlpha(EAlphaMode mode) { return mode == EAlphaMode::Straight || mode == EAlphaMode::Premultiplied; }

}  // namespace

// The class is final, so a new-expression asks for exactly sizeof(CColorMatchedColor), the size
// the region is declared with.
void* CColorMatchedColor::operator new(std::size_t bytes) { return CColorBlocks::New(bytes); }

void CColorMatchedColor::operator delete(void* object, std::size_t bytes) noexcept {
  CColorBlocks::Delete(object, bytes);
}

void CColorMatchedColor::CBytes::Assign(const unsigned char* data, std::size_t size) {
  if (size > kInline) {
    // The new block is allocated and filled before KeepBlock frees the old one: the allocation may
    // throw, and data may point into the old block.
    unsigned char* const block = new unsigned char[size];
    std::memcpy(block, data, size);
    KeepBlock(block, size);
    return;
  }
  // The source may be the heap block about to go (freed only after the
  // copy), or these very bytes.
  unsigned char* const oldHeap = OnHeap() ? m_heap : nullptr;
  // m_inline shares its storage with m_heap, so this write destroys the old block's address, which
  // is why oldHeap is read first. memmove allows the source to overlap m_inline.
  if (size != 0) std::memmove(m_inline, data, size);
  KeepInline(size, oldHeap);
}

void CColorMatchedColor::CBytes::AssignZeros(std::size_t size) {
  if (size > kInline) {
    unsigned char* const block = new unsigned char[size];
    std::memset(block, 0, size);
    KeepBlock(block, size);
    return;
  }
  // Read before the memset, which overwrites m_heap through the union.
  unsigned char* const oldHeap = OnHeap() ? m_heap : nullptr;
  if (size != 0) std::memset(m_inline, 0, size);
  KeepInline(size, oldHeap);
}

CColorMatchedColor::CColorMatchedColor(IColorCache* cache, BSTR defaultUri, ILockStream* defaultProfile,
                                       IBitmapConverter* converter)
    : CColorMatched<IColorMatchedColor, IID_IColorMatchedColor>(cache, defaultUri, defaultProfile, converter) {}

HRESULT CColorMatchedColor::GetPixelFormat(SPixelFormat* format) {
  if (format == nullptr) return E_POINTER;
  *format = m_format;
  return S_OK;
}

// Finds the alpha channel by its index and compares it with the full value of its type. With
// 16-bit channels and alpha index 3, alpha takes bytes 6 and 7, so at least (3 + 1) * 2 = 8 bytes
// must be present.
BOOL CColorMatchedColor::IsTranslucent() {
  if (!HasAlpha(m_format.AlphaMode)) return FALSE;
  const std::uint64_t index = m_format.AlphaIndex;
  const std::uint64_t width = m_format.BytesPerChannel;
  // SetColor guarantees these; they are checked again so no read leaves the buffer.
  if (index >= m_format.ChannelCount || width == 0 || (index + 1) * width > m_color.size()) return FALSE;
  const unsigned char* alpha = m_color.data() + index * width;
  switch (m_format.DataType) {
    case EChannelType::UInt8:
      return alpha[0] < 255 ? TRUE : FALSE;
    case EChannelType::UInt16: {
      std::uint16_t value;
      // Copied out because the bytes carry no alignment promise for wider types.
      std::memcpy(&value, alpha, sizeof(value));
      return value < 0xFFFF ? TRUE : FALSE;
    }
    case EChannelType::Float: {
      float value;
      std::memcpy(&value, alpha, sizeof(value));
      return value < 1.0f ? TRUE : FALSE;  // a NaN counts as opaque
    }
    // Alpha of the other channel types is not examined; such a colour counts as opaque.
    default:
      return FALSE;
  }
}

HRESULT CColorMatchedColor::SetColor(const void* data, std::size_t size, const SPixelFormat* format) {
  if (data == nullptr || size == 0 || format == nullptr) return E_POINTER;
  const SPixelFormat f = *format;
  if (f.ChannelCount == 0 || f.BytesPerChannel == 0) return E_INVALIDARG;
  // The enum value becomes an index into kChannelWidth, so it must lie within the table's six
  // entries before the lookup.
  const auto type = static_cast<std::int32_t>(f.DataType);
  if (type < 0 || type > 5) return E_INVALIDARG;
  // The channel width must be the type's, or alpha would be read beyond the bytes.
  if (f.BytesPerChannel != kChannelWidth[type]) return E_INVALIDARG;
  const auto alphaMode = static_cast<std::int32_t>(f.AlphaMode);
  if (alphaMode < 0 || alphaMode > 2) return E_INVALIDARG;
  if (f.AlphaMode != EAlphaMode::None && f.AlphaIndex >= f.ChannelCount) return E_INVALIDARG;
  const auto model = static_cast<std::int32_t>(f.ColorModel);
  if (model < 0 || model > 4) return E_INVALIDARG;
  std::uint64_t needed = 0;
  // An overflowing product would wrap to a small number and let a short buffer pass the size
  // check.
  if (__builtin_mul_overflow(f.ChannelCount, f.BytesPerChannel, &needed)) return E_INVALIDARG;
  // More bytes than needed are accepted, and all of them are kept.
  if (size < needed) return E_INVALIDARG;
  // The bytes go first because storing them may throw; m_format then still describes the old
  // bytes.
  KORV_TRY {
    m_color.Assign(static_cast<const unsigned char*>(data), size);
    m_format = f;
  }
  KORV_CATCH_RETURN
}

// Gives the bytes as they now stand: once a matching request has re-encoded a linear colour, these
// are the 16-bit sRGB bytes and their format, not what SetColor received.
HRESULT CColorMatchedColor::GetColor(const void** data, std::size_t* size, SPixelFormat* format) {
  if (data == nullptr || size == nullptr || format == nullptr) return E_POINTER;
  if (m_color.empty()) return E_PENDING;
  *data = m_color.data();
  *size = m_color.size();
  *format = m_format;
  return S_OK;
}

// Three channels without alpha become 3 * 2 = 6 bytes; with alpha there are four channels, 8
// bytes, and alpha comes last at index 3.
void CColorMatchedColor::ReencodeAsSRGB() {
  SPixelFormat encoded = m_format;
  encoded.DataType = EChannelType::UInt16;
  encoded.BytesPerChannel = 2;
  encoded.ColorModel = EColorModel::BGR;
  if (m_format.AlphaMode == EAlphaMode::None) {
    encoded.ChannelCount = 3;
    encoded.AlphaIndex = 0;
  } else if (HasAlpha(m_format.AlphaMode)) {
    encoded.ChannelCount = 4;
    encoded.AlphaIndex = 3;
  }
  std::vector<unsigned char> bytes(static_cast<std::size_t>(encoded.ChannelCount * 2));
  // Converted into a separate buffer: a failure throws here, before the profile, bytes or format
  // have changed, so the three keep describing the same colour.
  KORV_CHECK_HR(m_converter->LinearToSRGBBuffer(m_color.data(), m_color.size(), m_color.size(), &m_format,
                                                bytes.data(), bytes.size(), bytes.size(), &encoded));
  FirstProfileBecomesDefault();
  m_color.Assign(bytes.data(), bytes.size());
  m_format = encoded;
}

void CColorMatchedColor::ConvertWithoutTransform(const SPixelFormat& target) {
  std::uint64_t size = 0;
  KORV_CHECK(!__builtin_mul_overflow(target.ChannelCount, target.BytesPerChannel, &size), E_INVALIDARG);
  m_matched.AssignZeros(static_cast<std::size_t>(size));
  // Equal formats need no converter. m_color may be longer than one colour of the target format,
  // so only the first size bytes are copied.
  if (m_format == target) {
    KORV_CHECK(m_color.size() >= size, E_INVALIDARG);
    std::memcpy(m_matched.data(), m_color.data(), static_cast<std::size_t>(size));
    return;
  }
  KORV_CHECK_HR(m_converter->ConvertBuffer(m_color.data(), m_color.size(), m_color.size(), &m_format,
                                           m_matched.data(), size, size, &target));
  // Alpha is written in a step of its own after the colour channels: full opacity if the source
  // has none, otherwise the source's alpha in the target's format.
  if (target.AlphaMode == EAlphaMode::None) return;
  KORV_CHECK(HasAlpha(target.AlphaMode), E_INVALIDARG);
  if (m_format.AlphaMode == EAlphaMode::None) {
    KORV_CHECK_HR(m_converter->SetAlpha(1.0f, m_matched.data(), size, size, &target));
  } else {
    KORV_CHECK(HasAlpha(m_format.AlphaMode), E_INVALIDARG);
    KORV_CHECK_HR(m_converter->CopyAlpha(m_color.data(), m_color.size(), m_color.size(), &m_format,
                                         m_matched.data(), size, size, &target));
  }
}

// Failures thrown by the helpers end here as an HRESULT. The result in m_matched lasts only until
// the next request that is not alpha-only, which fills the same buffer again.
HRESULT CColorMatchedColor::GetMatchedColor(const SPixelFormat* target, const void** data, std::size_t* size) {
  if (data == nullptr || size == nullptr || target == nullptr) return E_POINTER;
  if (m_color.empty()) return E_PENDING;
  KORV_TRY {
    if (IsAlphaOnlyTarget(*target)) {
      if (m_alphaSize == 0) {
        const std::uint64_t width = target->BytesPerChannel;
        // The width comes from the caller's format and must fit the fixed buffers here and in the
        // object.
        KORV_CHECK(width > 0 && width <= kAlphaBytes, E_INVALIDARG);
        // Made aside, so that a failure keeps no answer.
        unsigned char alpha[kAlphaBytes] = {};
        if (m_format.AlphaMode == EAlphaMode::None) {
          KORV_CHECK_HR(m_converter->SetAlpha(1.0f, alpha, width, width, target));
        } else if (HasAlpha(m_format.AlphaMode)) {
          KORV_CHECK_HR(m_converter->CopyAlpha(m_color.data(), m_color.size(), m_color.size(), &m_format, alpha,
                                               width, width, target));
        } else {
          return E_INVALIDARG;
        }
        std::memcpy(m_alpha, alpha, static_cast<std::size_t>(width));
        m_alphaSize = static_cast<unsigned char>(width);
      }
      *data = m_alpha;
      *size = m_alphaSize;
      return S_OK;
    }
    if (ReencodesLinear(m_format)) ReencodeAsSRGB();
    DefaultTargetIfUnset();
    if (SameProfileAsTarget()) {
      ConvertWithoutTransform(*target);
    } else {
      // Fetched before m_matched is touched, so a failure to get the transform leaves the previous
      // match in place.
      CComPtr<IColorTransform> transform = GetTransform();
      std::uint64_t matchedSize = 0;
      KORV_CHECK(!__builtin_mul_overflow(target->ChannelCount, target->BytesPerChannel, &matchedSize), E_INVALIDARG);
      // Four float channels take 16 bytes and stay in place; five would take 20 and go to the
      // heap.
      m_matched.AssignZeros(static_cast<std::size_t>(matchedSize));
      // The colour is passed as a bitmap of one pixel, so the row length and the buffer size are
      // the same number on both sides.
      KORV_CHECK_HR(transform->Transform(m_color.data(), m_color.size(), m_color.size(), &m_format, SBitmapSize{1, 1},
                                         m_matched.data(), matchedSize, matchedSize, target));
    }
    *data = m_matched.data();
    *size = m_matched.size();
  }
  KORV_CATCH_RETURN
}

}  // namespace Korv
