/*
 * Builds a small XPS package in memory and writes it to disk in one go. WriteTestPackage collects
 * the parts as name and data pairs, rewrites their namespaces if OpenXPS is wanted, and hands them
 * to StoredZip, which lays them out as an uncompressed archive. The parts refer to one another by
 * name, so the names in the markup and the entry names have to agree.
 */
#include "TestPackages.h"

#include <QFile>

#include <zlib.h>

#include <cstdint>

namespace Korv::Testing {
namespace {

struct SEntry {
  std::string name;
  std::string data;
};

// ZIP numbers are little-endian, so the low byte goes first: 0x0314 becomes 14 03. Bits above the
// sixteenth are dropped.
void Put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
// The low half goes first, so the signature 0x04034b50 comes out as 50 4B 03 04, which starts with
// the letters PK.
void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Local headers with their data go straight to the output while the central directory grows beside
// it in the same order, to be appended at the end. Sizes and offsets are 32 bits and the entry
// count is 16 bits, so this suits small archives only.
std::string StoredZip(const std::vector<SEntry>& entries) {
  std::string out;
  std::string central;
  for (const SEntry& e : entries) {
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
    // Taken before the local header is written, because the central record has to point at the
    // start of that header.
    const auto offset = static_cast<std::uint32_t>(out.size());
    const auto size = static_cast<std::uint32_t>(e.data.size());
    Put32(out, 0x04034b50);
    Put16(out, 20);
    Put16(out, 0);
    Put16(out, 0);  // stored
    Put16(out, 0);
    // The earliest valid DOS date: month 1 shifted by five bits plus day 1 gives 32 + 1 = 0x21.
    // Zero would mean month 0 and day 0.
    Put16(out, 0x21);
    Put32(out, crc);
    // Compressed and uncompressed size are the same, since the data is stored as it is.
    Put32(out, size);
    Put32(out, size);
    Put16(out, static_cast<std::uint32_t>(e.name.size()));
    Put16(out, 0);
    out += e.name;
    out += e.data;
    Put32(central, 0x02014b50);
    Put16(central, 20);
    Put16(central, 20);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0x21);
    Put32(central, crc);
    Put32(central, size);
    Put32(central, size);
    Put16(central, static_cast<std::uint32_t>(e.name.size()));
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, 0);
    Put32(central, offset);
    central += e.name;
  }
  // Taken before the directory is appended, when the output's length is exactly where the
  // directory will begin.
  const auto centralOffset = static_cast<std::uint32_t>(out.size());
  out += central;
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  // The count is written twice, for this disk and for the whole archive, which are the same in a
  // single file.
  Put16(out, static_cast<std::uint32_t>(entries.size()));
  Put16(out, static_cast<std::uint32_t>(entries.size()));
  Put32(out, static_cast<std::uint32_t>(central.size()));
  Put32(out, centralOffset);
  Put16(out, 0);
  return out;
}

}  // namespace

// A width and height of 30 give the closed outline "M 0,0 L 30,0 30,30 0,30 Z", which covers the
// page exactly. The colour goes into the attribute unescaped.
STestPage SolidPage(int width, int height, const char* colour) {
  STestPage page;
  page.width = width;
  page.height = height;
  page.body = std::string("<Path Fill=\"") + colour + "\" Data=\"M 0,0 L " + std::to_string(width) + ",0 " +
              std::to_string(width) + "," + std::to_string(height) + " 0," + std::to_string(height) + " Z\"/>";
  return page;
}

bool WriteTestPackage(const QString& path, const std::vector<STestPage>& pages, bool openXps) {
  std::vector<SEntry> entries;
  entries.push_back({"[Content_Types].xml",
                     "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                     "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                     "<Default Extension=\"rels\" "
                     "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                     "<Default Extension=\"fdseq\" "
                     "ContentType=\"application/vnd.ms-package.xps-fixeddocumentsequence+xml\"/>"
                     "<Default Extension=\"fdoc\" ContentType=\"application/vnd.ms-package.xps-fixeddocument+xml\"/>"
                     "<Default Extension=\"fpage\" ContentType=\"application/vnd.ms-package.xps-fixedpage+xml\"/>"
                     "</Types>"});
  entries.push_back({"_rels/.rels",
                     "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                     "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                     "<Relationship Id=\"R0\" "
                     "Type=\"http://schemas.microsoft.com/xps/2005/06/fixedrepresentation\" "
                     "Target=\"/FixedDocSeq.fdseq\"/></Relationships>"});
  entries.push_back({"FixedDocSeq.fdseq",
                     "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                     "<FixedDocumentSequence xmlns=\"http://schemas.microsoft.com/xps/2005/06\">"
                     "<DocumentReference Source=\"/Documents/1/FixedDoc.fdoc\"/></FixedDocumentSequence>"});
  std::string document =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\">";
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // Page names count from 1, and the loop that adds the page parts has to number them alike.
    // References start with a slash, entry names in the archive do not.
    document += "<PageContent Source=\"/Documents/1/Pages/" + std::to_string(i + 1) + ".fpage\"/>";
  }
  document += "</FixedDocument>";
  entries.push_back({"Documents/1/FixedDoc.fdoc", document});
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const STestPage& page = pages[i];
    // A raw body is the whole part, so the page's width and height are ignored for it.
    std::string markup = page.raw ? page.body
                                  : "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                                    "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"" +
                                        std::to_string(page.width) + "\" Height=\"" + std::to_string(page.height) +
                                        "\" xml:lang=\"en-US\">" + page.body + "</FixedPage>";
    entries.push_back({"Documents/1/Pages/" + std::to_string(i + 1) + ".fpage", markup});
  }
  // Runs before the archive is built, because the replacement changes the length and checksum of
  // the data. The start part's relationship type begins with the same text, so it changes too, and
  // so do raw pages.
  if (openXps) {
    const std::string from = "http://schemas.microsoft.com/xps/2005/06";
    const std::string to = "http://schemas.openxps.org/oxps/v1.0";
    for (SEntry& entry : entries) {
      // The search goes on behind the inserted text, so a replacement is never scanned again.
      for (std::size_t at = entry.data.find(from); at != std::string::npos; at = entry.data.find(from, at + to.size())) {
        entry.data.replace(at, from.size(), to);
      }
    }
  }
  const std::string zip = StoredZip(entries);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  return file.write(zip.data(), static_cast<qint64>(zip.size())) == static_cast<qint64>(zip.size());
}

}  // namespace Korv::Testing
