// The shared rules for package part names: conversion to BSTR, the canonical
// form of a name, and the names of the pieces of an interleaved part.
//
// A piece of an interleaved part is stored under the part name followed by
// "/[n]" (n from 0), ".last" for the last piece only, and ".piece":
// /Documents/1/Pages/1.fpage/[0].piece ... /Documents/1/Pages/1.fpage/[4].last.piece
#pragma once

#include "atl/CString.h"
#include "com/OleAuto.h"

namespace Korv {

// A new BSTR holding text converted from the ANSI code page; null for null text,
// when out of memory, or when the conversion does not give the expected count.
BSTR AnsiToBstr(const char* text);

// Brings a part name into its canonical form, in place: "\" becomes "/", "./"
// segments are dropped and each "../" removes the nearest earlier segment; a
// leading "../" makes the name absolute. The text after the last "/" is never
// examined. E_INVALIDARG for an empty name (or one that would become empty,
// such as "./"), E_UNEXPECTED when a "../" finds nothing to remove. On failure only the backslashes may have changed.
HRESULT NormalisePartName(CStringA& name);
HRESULT NormalisePartNameW(CStringW& name);

// The piece number of a piece name, or -1 when the name is no piece name or its
// number does not fit in 32 bits.
int GetPieceIndex(const CStringA& name);
// True when the last segment of the name (after a "/" that is not the first
// character) contains ".piece".
bool IsPieceName(const CStringA& name);
// True for the last piece of a part, and for any name that is no piece name.
bool IsLastPiece(const CStringA& name);
// Cuts a piece name back to its part name. A name with ".piece" but no "/"
// throws E_INVALIDARG.
void StripPieceSuffix(CStringA& name);
// Turns a part name (or a piece name of it) into the name of piece index.
void MakePieceName(CStringA& name, unsigned index, bool last);

}  // namespace Korv
