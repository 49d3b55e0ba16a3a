// The per-document interning set of colours: equal colours (same channel
// bytes, pixel format and the very same profile objects) become one shared
// object for every page of a document. Beside it, the colours by the text they
// were written as.
#pragma once

#include <cstddef>
#include <cstdint>

#include "IColorMatchedColor.h"
#include "SPixelFormat.h"
#include "com/Unknown.h"

namespace Korv {

// {6774C374-129F-4779-9D9F-7EBAA3EED98D}
inline constexpr IID IID_ISolidColorCache = {
    0x6774C374, 0x129F, 0x4779, {0x9D, 0x9F, 0x7E, 0xBA, 0xA3, 0xEE, 0xD9, 0x8D}};

struct ISolidColorCache : public IUnknown {
  // Hands out, with a reference, the held colour equal to color, or else
  // holds color and hands it out. Null color or out: E_POINTER; a failure of
  // the objects' own operations is returned and leaves the set unchanged.
  virtual HRESULT Intern(IColorMatchedColor* color, IColorMatchedColor** out) = 0;
  // Starts loading what interning a colour of the size channel bytes at
  // bytes reads first, so that its miss overlaps the caller's work until the
  // colour comes. Changes nothing and answers nothing; any bytes are accepted.
  virtual void PrefetchColor(const void* bytes, std::size_t size) = 0;
  // Releases every held colour and forgets every remembered text.
  virtual HRESULT Clear() = 0;

  // Beside the set, the colours remembered by the text they were written as,
  // each with its format and the source profile object it was built with: a
  // parser that meets a text again takes the held colour instead of building
  // it, as long as the profile it would build with is that very object.
  //
  // The colour remembered for the length code units at text, with a
  // reference, its format, and the profile (no reference; for comparison, it
  // lives as long as the entry); S_FALSE with null color and profile when
  // none is. Null format, color or profile, or null text with a length:
  // E_POINTER.
  virtual HRESULT FindText(const WCHAR* text, std::size_t length, SPixelFormat* format, IColorMatchedColor** color,
                           IUnknown** profile) = 0;
  // Remembers color, format and profile for the text, replacing what the
  // same text had. The caller answers for color being held by the set, equal
  // to what that text builds with that profile. A text longer than
  // kMaxRememberedText, or a new text once kMaxRememberedTexts are held, is
  // not remembered: S_FALSE. Null color or profile, or null text with a
  // length: E_POINTER.
  virtual HRESULT RememberText(const WCHAR* text, std::size_t length, const SPixelFormat& format,
                               IColorMatchedColor* color, IUnknown* profile) = 0;
  // A number that changes whenever the remembered texts do (a text
  // remembered or replaced, the cache cleared): while it stays the same,
  // FindText answers every text as it did, with the very same objects.
  virtual std::uint64_t GetTextGeneration() = 0;

  static constexpr std::size_t kMaxRememberedText = 64;
  static constexpr std::size_t kMaxRememberedTexts = 1u << 16;
};

// A new, empty colour cache with one reference. Null out: E_POINTER.
HRESULT CreateSolidColorCache(ISolidColorCache** out);

}  // namespace Korv
