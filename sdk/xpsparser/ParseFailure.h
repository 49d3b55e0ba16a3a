// The description of a failed page parse: the text the failure was thrown
// with, then the element, attribute and value it happened at where known. The
// attribute being applied when a failure is thrown is noted per thread until
// its element's handler describes the failure; the description goes to the
// thread's error object, where the parse's caller takes it.
#pragma once

#include <string>
#include <string_view>

#include "CSubString.h"
#include "com/WinTypes.h"

namespace Korv {

// Notes the attribute whose value failed; a later note replaces it.
void NoteFailedAttribute(CSubString name, CSubString value) noexcept;
// Forgets the noted attribute: an element starts with none.
void ForgetFailedAttribute() noexcept;

// Only inside a catch block: the HRESULT of the exception being handled (as
// the interface boundaries answer it), after setting the thread's error
// object to its description at element (an empty element names none) and the
// noted attribute, which is forgotten. A failure that brings no text of its
// own, while the error object already holds a description (made by a nested
// parse beneath this element), leaves that description in place.
HRESULT DescribeParseFailure(CSubString element) noexcept;

// The description as composed: "text: element E, attribute A, value "V"",
// each part only when known, the value cut after 64 characters.
std::u16string ComposeParseFailure(std::u16string_view text, std::u16string_view element,
                                   std::u16string_view attribute, std::u16string_view value, bool hasAttribute);

}  // namespace Korv
