/*
 * Builds ZIP packages in memory for the fiber SAX tests, opens them for reading and turns the test
 * thread into a fiber and back. Part text becomes entries, possibly cut into pieces, and the
 * entries become package bytes that SPackage hands to a read archive. Fibers can only be switched
 * from a thread that is one itself, so SetUp has to succeed before a test creates a parser.
 */
#include "FiberSaxSupport.h"

#include <algorithm>

#include "CZipArchive.h"
#include "com/Unicode.h"
#include "fibers/Fibers.h"

namespace KorvTest {

Bytes BuildPackage(const Entries& entries, ULONG method, bool byHand) {
  bool hasEmpty = byHand;
  for (const auto& entry : entries) hasEmpty = hasEmpty || entry.second.empty();
  if (hasEmpty) {
    CZipBuilder builder;
    for (const auto& [name, data] : entries) {
      // An entry without bytes is stored even when deflate was asked for.
      if (method == 8 && !data.empty()) {
        builder.AddDeflated(name, ToBytes(data));
      } else {
        builder.AddStored(name, ToBytes(data));
      }
    }
    builder.AddEnd();
    return builder.bytes;
  }
  CVectorWriteStream out;
  auto* zip = new Korv::CZipArchive();
  EXPECT_EQ(S_OK, zip->SetWriteStream(&out));
  for (const auto& [name, data] : entries) {
    EXPECT_EQ(S_OK, zip->AddEntry(name.c_str(), data.data(), static_cast<ULONG>(data.size()), method)) << name;
  }
  EXPECT_EQ(S_OK, zip->Finish());
  // The writer is released while the stream it was given, a local object, still exists.
  zip->Release();
  return out.data;
}

void AppendPieces(Entries& entries, const std::string& name, const std::string& data,
                  const std::vector<std::size_t>& cuts) {
  // For "abcdef" with cuts 3 and 3 the pieces are "abc", "" and "def"; the third is named with
  // ".last".
  std::size_t start = 0;
  for (std::size_t i = 0; i <= cuts.size(); ++i) {
    const std::size_t end = i < cuts.size() ? std::min(cuts[i], data.size()) : data.size();
    const bool last = i == cuts.size();
    const std::string piece = name + "/[" + std::to_string(i) + "]" + (last ? ".last" : "") + ".piece";
    entries.emplace_back(piece, data.substr(start, end > start ? end - start : 0));
    start = std::max(start, end);
  }
}

SPackage::SPackage(const Bytes& bytes) : stream(MakeReadStream(bytes)) {
  // EXPECT is needed, as a Google Test ASSERT cannot be used in a constructor.
  EXPECT_EQ(S_OK, archive.SetStream(stream));
}

void FiberTest::SetUp() {
  m_main = ConvertThreadToFiber(nullptr);
  ASSERT_NE(nullptr, m_main);
}

void FiberTest::TearDown() { EXPECT_TRUE(ConvertFiberToThread()); }

std::string MakeDocument(int pages) {
  std::string text = "<FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\">\n";
  for (int i = 1; i <= pages; ++i) {
    text += "  <PageContent Source=\"Pages/" + std::to_string(i) + ".fpage\" Width=\"816\" Height=\"1056\"/>\n";
  }
  text += "</FixedDocument>\n";
  return text;
}

std::string ToUtf16(const std::string& utf8, bool bigEndian) {
  const std::u16string wide = Utf8ToUtf16(utf8);
  std::string bytes;
  auto put = [&](char16_t unit) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    bytes += bigEndian ? high : low;
    bytes += bigEndian ? low : high;
  };
  // The mark goes through the same byte order as the text and becomes FF FE or FE FF.
  put(0xFEFF);
  for (char16_t unit : wide) put(unit);
  return bytes;
}

}  // namespace KorvTest
