/*
 * Pins down the declarations of the pipeline and XPS part interfaces: their identifiers, their
 * base interfaces and their enumeration values. Identifiers are compared at run time with text
 * that ParseGuid turns into bytes, while inheritance and sizes are checked by static_assert and so
 * fail the build instead of the test.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "pipeline/Pipeline.h"
#include "pipeline/XpsParts.h"

namespace {

// The 16 bytes of a GUID written as {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX},
// parsed here independently of the declarations.
GUID ParseGuid(const char* text) {
  unsigned d1 = 0, d2 = 0, d3 = 0, b[8] = {};
  // The text gives 11 numbers: three for Data1 to Data3 and eight single bytes. For
  // {4D47A67C-66CC-4430-850E-DAF466FE5BC4}, Data1 is 0x4D47A67C, the fourth group splits into b[0]
  // = 0x85 and b[1] = 0x0E, and the last group starts at b[2] = 0xDA.
  const int n = std::sscanf(text, "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &d1, &d2, &d3, &b[0], &b[1], &b[2],
                            &b[3], &b[4], &b[5], &b[6], &b[7]);
  EXPECT_EQ(n, 11) << text;
  GUID g{};
  g.Data1 = d1;
  // The %4x width allows at most 16 bits, so the narrowing loses nothing; %2x does the same for
  // the bytes of Data4.
  g.Data2 = static_cast<std::uint16_t>(d2);
  g.Data3 = static_cast<std::uint16_t>(d3);
  for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<std::uint8_t>(b[i]);
  return g;
}

TEST(PipelineDecls, IdentifiersMatchTheirText) {
  const struct {
    const IID* iid;
    const char* text;
  } cases[] = {
      {&IID_IPrintReadStream, "{4D47A67C-66CC-4430-850E-DAF466FE5BC4}"},
      {&IID_IPrintWriteStream, "{65BB7F1B-371E-4571-8AC7-912F510C1A38}"},
      {&IID_IXpsDocumentProvider, "{B8CF8530-5562-47C4-AB67-B1F69ECF961E}"},
      {&IID_IXpsDocumentConsumer, "{4368D8A2-4181-4A9F-B295-3D9A38BB9BA0}"},
      {&IID_IXpsDocument, "{E8D907DB-62A9-4A95-ABE7-E01763DD30F8}"},
      {&IID_IFixedDocumentSequence, "{8028D181-2C32-4249-8493-1BFB22045574}"},
      {&IID_IFixedDocument, "{F222CA9F-9968-4DB9-81BD-ABAEBF15F93F}"},
      {&IID_IPartBase, "{36D51E28-369E-43BA-A666-9540C62C3F58}"},
      {&IID_IFixedPage, "{3D9F6448-7E95-4CB5-94FB-0180C2883A57}"},
      {&IID_IPartImage, "{725F2E3C-401A-4705-9DE0-FE6F1353B87F}"},
      {&IID_IPartFont, "{E07FE0AB-1124-43D0-A865-E8FFB6A3EA82}"},
      {&IID_IPartFont2, "{511E025F-D6CB-43BE-BF65-63FE88515A39}"},
      {&IID_IPartThumbnail, "{027ED1C9-BA39-4CC5-AA55-7EC3A0DE171A}"},
      {&IID_IPartPrintTicket, "{4A0F50F6-F9A2-41F0-99E7-5AE955BE8E9E}"},
      {&IID_IPartColorProfile, "{63CCA95B-7D18-4762-B15E-98658693D24A}"},
      {&IID_IPartResourceDictionary, "{16CFCE6D-E744-4FB3-B474-F1D54F024A01}"},
      {&IID_IXpsPartIterator, "{0021D3CD-AF6F-42AB-9999-14BC82A62D2E}"},
  };
  for (const auto& c : cases) {
    const GUID expected = ParseGuid(c.text);
    // A GUID is 4 + 2 + 2 + 8 = 16 bytes without padding, so comparing raw memory compares exactly
    // the fields.
    EXPECT_EQ(std::memcmp(c.iid, &expected, 16), 0) << c.text;
  }
}

template <class TDerived, class TBase>
constexpr bool kDerives = std::is_base_of_v<TBase, TDerived>;

TEST(PipelineDecls, BasesAreAsPublished) {
  static_assert(kDerives<IPrintReadStream, IUnknown>);
  static_assert(kDerives<IPrintWriteStream, IUnknown>);
  static_assert(kDerives<IXpsDocumentProvider, IUnknown>);
  static_assert(kDerives<IXpsDocumentConsumer, IUnknown>);
  static_assert(kDerives<IXpsDocument, IUnknown>);
  // The negative half matters as much: with IPartBase in between, the interface's own methods
  // would move to other table slots, and callers built for the old layout would call the wrong
  // ones.
  static_assert(kDerives<IFixedDocumentSequence, IUnknown> && !kDerives<IFixedDocumentSequence, IPartBase>);
  static_assert(kDerives<IFixedDocument, IUnknown> && !kDerives<IFixedDocument, IPartBase>);
  static_assert(kDerives<IFixedPage, IPartBase>);
  static_assert(kDerives<IPartImage, IPartBase>);
  static_assert(kDerives<IPartThumbnail, IPartBase>);
  static_assert(kDerives<IPartFont, IPartBase>);
  static_assert(kDerives<IPartFont2, IPartFont>);
  static_assert(kDerives<IPartPrintTicket, IPartBase>);
  static_assert(kDerives<IPartColorProfile, IPartBase>);
  static_assert(kDerives<IPartResourceDictionary, IPartBase>);
  static_assert(kDerives<IXpsPartIterator, IUnknown> && !kDerives<IXpsPartIterator, IPartBase>);
  // Interfaces add no data: each is a single table pointer.
  static_assert(sizeof(IPartFont2) == sizeof(void*));
  static_assert(sizeof(IFixedPage) == sizeof(void*));
  SUCCEED();
}

TEST(PipelineDecls, EnumerationValues) {
  EXPECT_EQ(Compression_NotCompressed, 0);
  EXPECT_EQ(Compression_Normal, 1);
  EXPECT_EQ(Compression_Small, 2);
  EXPECT_EQ(Compression_Fast, 3);
  EXPECT_EQ(Font_Normal, 0);
  EXPECT_EQ(Font_Obfuscate, 1);
  EXPECT_EQ(Xps_Restricted_Font_Installable, 0u);
  EXPECT_EQ(Xps_Restricted_Font_NoEmbedding, 2u);
  EXPECT_EQ(Xps_Restricted_Font_PreviewPrint, 4u);
  EXPECT_EQ(Xps_Restricted_Font_Editable, 8u);
  // Four bytes, the size of a DWORD, so a whole DWORD of embedding bits fits.
  static_assert(sizeof(EXpsFontRestriction) == 4);
  // Other embedding bits travel unchanged in the restriction type.
  const EXpsFontRestriction carried = static_cast<EXpsFontRestriction>(0x0302u);
  // 0x0302 is Xps_Restricted_Font_NoEmbedding (2) plus the bits 0x0100 and 0x0200, which match
  // none of the values above; the round trip must keep all three.
  EXPECT_EQ(static_cast<DWORD>(carried), 0x0302u);
}

}  // namespace
