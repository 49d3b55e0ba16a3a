// The print-pipeline part interfaces: the provider and consumer of a package,
// the document structure parts, the content parts and the part iterator, with
// their enumerations. Declarations only; the SDK implements them.
#pragma once

#include "com/OleAuto.h"
#include "pipeline/Pipeline.h"

// How a part is to be compressed when it is written.
enum EXpsCompressionOptions : LONG {
  Compression_NotCompressed = 0,
  Compression_Normal = 1,
  Compression_Small = 2,
  Compression_Fast = 3,
};

// Whether a font part is written obfuscated.
enum EXpsFontOptions : LONG {
  Font_Normal = 0,
  Font_Obfuscate = 1,
};

// The embedding restriction of a font. The type is 32 bits wide and carries any
// other bits of a font's embedding flags unchanged beside the named values.
enum EXpsFontRestriction : DWORD {
  Xps_Restricted_Font_Installable = 0,
  Xps_Restricted_Font_NoEmbedding = 2,
  Xps_Restricted_Font_PreviewPrint = 4,
  Xps_Restricted_Font_Editable = 8,
};

inline constexpr IID IID_IXpsDocumentProvider = {
    0xB8CF8530, 0x5562, 0x47C4, {0xAB, 0x67, 0xB1, 0xF6, 0x9E, 0xCF, 0x96, 0x1E}};
inline constexpr IID IID_IXpsDocumentConsumer = {
    0x4368D8A2, 0x4181, 0x4A9F, {0xB2, 0x95, 0x3D, 0x9A, 0x38, 0xBB, 0x9B, 0xA0}};
inline constexpr IID IID_IXpsDocument = {
    0xE8D907DB, 0x62A9, 0x4A95, {0xAB, 0xE7, 0xE0, 0x17, 0x63, 0xDD, 0x30, 0xF8}};
inline constexpr IID IID_IFixedDocumentSequence = {
    0x8028D181, 0x2C32, 0x4249, {0x84, 0x93, 0x1B, 0xFB, 0x22, 0x04, 0x55, 0x74}};
inline constexpr IID IID_IFixedDocument = {
    0xF222CA9F, 0x9968, 0x4DB9, {0x81, 0xBD, 0xAB, 0xAE, 0xBF, 0x15, 0xF9, 0x3F}};
inline constexpr IID IID_IPartBase = {
    0x36D51E28, 0x369E, 0x43BA, {0xA6, 0x66, 0x95, 0x40, 0xC6, 0x2C, 0x3F, 0x58}};
inline constexpr IID IID_IFixedPage = {
    0x3D9F6448, 0x7E95, 0x4CB5, {0x94, 0xFB, 0x01, 0x80, 0xC2, 0x88, 0x3A, 0x57}};
inline constexpr IID IID_IPartImage = {
    0x725F2E3C, 0x401A, 0x4705, {0x9D, 0xE0, 0xFE, 0x6F, 0x13, 0x53, 0xB8, 0x7F}};
inline constexpr IID IID_IPartFont = {
    0xE07FE0AB, 0x1124, 0x43D0, {0xA8, 0x65, 0xE8, 0xFF, 0xB6, 0xA3, 0xEA, 0x82}};
inline constexpr IID IID_IPartFont2 = {
    0x511E025F, 0xD6CB, 0x43BE, {0xBF, 0x65, 0x63, 0xFE, 0x88, 0x51, 0x5A, 0x39}};
inline constexpr IID IID_IPartThumbnail = {
    0x027ED1C9, 0xBA39, 0x4CC5, {0xAA, 0x55, 0x7E, 0xC3, 0xA0, 0xDE, 0x17, 0x1A}};
inline constexpr IID IID_IPartPrintTicket = {
    0x4A0F50F6, 0xF9A2, 0x41F0, {0x99, 0xE7, 0x5A, 0xE9, 0x55, 0xBE, 0x8E, 0x9E}};
inline constexpr IID IID_IPartColorProfile = {
    0x63CCA95B, 0x7D18, 0x4762, {0xB1, 0x5E, 0x98, 0x65, 0x86, 0x93, 0xD2, 0x4A}};
inline constexpr IID IID_IPartResourceDictionary = {
    0x16CFCE6D, 0xE744, 0x4FB3, {0xB4, 0x74, 0xF1, 0xD5, 0x4F, 0x02, 0x4A, 0x01}};
inline constexpr IID IID_IXpsPartIterator = {
    0x0021D3CD, 0xAF6F, 0x42AB, {0x99, 0x99, 0x14, 0xBC, 0x82, 0xA6, 0x2D, 0x2E}};

struct IXpsDocument;
struct IFixedDocumentSequence;
struct IFixedDocument;
struct IFixedPage;
struct IPartThumbnail;
struct IPartPrintTicket;
struct IXpsPartIterator;

// Hands out the parts of a package, one per call; null when none is left.
struct IXpsDocumentProvider : IUnknown {
  virtual HRESULT GetXpsPart(IUnknown** part) = 0;
};

// Receives parts and writes them as a package.
struct IXpsDocumentConsumer : IUnknown {
  virtual HRESULT SendXpsUnknown(IUnknown* unknown) = 0;
  virtual HRESULT SendXpsDocument(IXpsDocument* document) = 0;
  virtual HRESULT SendFixedDocumentSequence(IFixedDocumentSequence* sequence) = 0;
  virtual HRESULT SendFixedDocument(IFixedDocument* document) = 0;
  virtual HRESULT SendFixedPage(IFixedPage* page) = 0;
  virtual HRESULT CloseSender() = 0;
  virtual HRESULT GetNewEmptyPart(const WCHAR* uri, REFIID riid, void** newObject,
                                  IPrintWriteStream** writeStream) = 0;
};

// The package as a whole; carries only its thumbnail.
struct IXpsDocument : IUnknown {
  virtual HRESULT GetThumbnail(IPartThumbnail** thumbnail) = 0;
  virtual HRESULT SetThumbnail(IPartThumbnail* thumbnail) = 0;
};

struct IFixedDocumentSequence : IUnknown {
  virtual HRESULT GetUri(BSTR* uri) = 0;
  virtual HRESULT GetPrintTicket(IPartPrintTicket** printTicket) = 0;
  virtual HRESULT SetPrintTicket(IPartPrintTicket* printTicket) = 0;
};

struct IFixedDocument : IUnknown {
  virtual HRESULT GetUri(BSTR* uri) = 0;
  virtual HRESULT GetPrintTicket(IPartPrintTicket** printTicket) = 0;
  virtual HRESULT SetPrintTicket(IPartPrintTicket* printTicket) = 0;
};

// The common base of every part with content of its own.
struct IPartBase : IUnknown {
  virtual HRESULT GetUri(BSTR* uri) = 0;
  virtual HRESULT GetStream(IPrintReadStream** stream) = 0;
  virtual HRESULT GetPartCompression(EXpsCompressionOptions* compression) = 0;
  virtual HRESULT SetPartCompression(EXpsCompressionOptions compression) = 0;
};

struct IFixedPage : IPartBase {
  virtual HRESULT GetPrintTicket(IPartPrintTicket** printTicket) = 0;
  virtual HRESULT GetPagePart(const WCHAR* uri, IUnknown** part) = 0;
  virtual HRESULT GetWriteStream(IPrintWriteStream** writeStream) = 0;
  virtual HRESULT SetPrintTicket(IPartPrintTicket* printTicket) = 0;
  virtual HRESULT SetPagePart(IUnknown* part) = 0;
  virtual HRESULT DeleteResource(const WCHAR* uri) = 0;
  virtual HRESULT GetXpsPartIterator(IXpsPartIterator** iterator) = 0;
};

struct IPartImage : IPartBase {
  virtual HRESULT GetImageProperties(BSTR* contentType) = 0;
  virtual HRESULT SetImageContent(const WCHAR* contentType) = 0;
};

struct IPartThumbnail : IPartBase {
  virtual HRESULT GetThumbnailProperties(BSTR* contentType) = 0;
  virtual HRESULT SetThumbnailContent(const WCHAR* contentType) = 0;
};

struct IPartFont : IPartBase {
  virtual HRESULT GetFontProperties(BSTR* contentType, EXpsFontOptions* fontOptions) = 0;
  virtual HRESULT SetFontContent(const WCHAR* contentType) = 0;
  virtual HRESULT SetFontOptions(EXpsFontOptions fontOptions) = 0;
};

struct IPartFont2 : IPartFont {
  virtual HRESULT GetFontRestriction(EXpsFontRestriction* restriction) = 0;
};

struct IPartPrintTicket : IPartBase {};

struct IPartColorProfile : IPartBase {};

struct IPartResourceDictionary : IPartBase {};

// Walks the resource parts of a page.
struct IXpsPartIterator : IUnknown {
  virtual void Reset() = 0;
  virtual HRESULT Current(BSTR* uri, IUnknown** part) = 0;
  virtual BOOL IsDone() = 0;
  virtual void Next() = 0;
};
