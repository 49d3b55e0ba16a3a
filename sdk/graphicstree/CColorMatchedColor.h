// A colour of a page: channel bytes in the format the markup gave, with its
// own profiles, matched to the target profile and intent anew at each request.
// Only the answer to the first alpha-only request is kept.
#pragma once

#include <cstddef>
#include <memory>

#include "CColorMatched.h"
#include "CLiveCountT.h"
#include "IColorMatchedColor.h"

namespace Korv {

class CColorMatchedColor final : public CColorMatched<IColorMatchedColor, IID_IColorMatchedColor> {
 public:
  CColorMatchedColor(IColorCache* cache, BSTR defaultUri, ILockStream* defaultProfile, IBitmapConverter* converter);

  // Colours take their blocks from a region of their own (see
  // CBlockRegionT): a page of many paths often gives each its own colour.
  static void* operator new(std::size_t bytes);
  static void operator delete(void* object, std::size_t bytes) noexcept;

  HRESULT GetPixelFormat(SPixelFormat* format) override;
  BOOL IsTranslucent() override;
  HRESULT SetColor(const void* data, std::size_t size, const SPixelFormat* format) override;
  HRESULT GetColor(const void** data, std::size_t* size, SPixelFormat* format) override;
  HRESULT GetMatchedColor(const SPixelFormat* target, const void** data, std::size_t* size) override;
  // A colour keeps nothing that depends on the target between requests.
  void Invalidate() override {}

 private:
  // Re-encodes linear colour bytes as 16-bit BGR sRGB, in place.
  void ReencodeAsSRGB();
  // Fills m_matched without a profile transform.
  void ConvertWithoutTransform(const SPixelFormat& target);

  // A few bytes held in place, more on the heap: the channels of a colour
  // and its match for a target rarely pass kInline bytes. The bytes are on
  // the heap exactly when there are more than kInline of them; the block's
  // address then takes the place of the inline bytes.
  class CBytes {
   public:
    static constexpr std::size_t kInline = 16;
    CBytes() = default;
    CBytes(const CBytes&) = delete;
    CBytes& operator=(const CBytes&) = delete;
    ~CBytes() {
      if (OnHeap()) delete[] m_heap;
    }
    // Copies size bytes from data (which may lie in these bytes); on failure
    // the bytes are as they were.
    void Assign(const unsigned char* data, std::size_t size);
    // size zero bytes; on failure the bytes are as they were.
    void AssignZeros(std::size_t size);
    unsigned char* data() { return OnHeap() ? m_heap : m_inline; }
    const unsigned char* data() const { return OnHeap() ? m_heap : m_inline; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

   private:
    bool OnHeap() const { return m_size > kInline; }
    // Takes size bytes in place, which the caller has just written: the
    // heap block held so far (if any) goes.
    void KeepInline(std::size_t size, unsigned char* oldHeap) {
      m_size = size;
      delete[] oldHeap;
    }
    // Takes block, of size bytes: the heap block held so far (if any) goes.
    void KeepBlock(unsigned char* block, std::size_t size) {
      if (OnHeap()) delete[] m_heap;
      m_heap = block;
      m_size = size;
    }

    union {
      unsigned char m_inline[kInline] = {};
      unsigned char* m_heap;
    };
    std::size_t m_size = 0;
  };

  SPixelFormat m_format;
  CBytes m_color;
  CBytes m_matched;
  // The kept alpha-only answer: one channel of at most kAlphaBytes bytes;
  // none yet while m_alphaSize is zero.
  static constexpr std::size_t kAlphaBytes = 8;
  unsigned char m_alpha[kAlphaBytes] = {};
  unsigned char m_alphaSize = 0;
  [[no_unique_address]] CLiveCountT<CColorMatchedColor> m_live;
};

}  // namespace Korv
