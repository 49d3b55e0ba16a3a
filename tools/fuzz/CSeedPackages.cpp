#include "CSeedPackages.h"

#include <cstring>
#include <string>

namespace Korv {

namespace {

const char kRelsType[] = "application/vnd.openxmlformats-package.relationships+xml";
const char kStart[] = "http://schemas.microsoft.com/xps/2005/06/fixedrepresentation";
const char kRequired[] = "http://schemas.microsoft.com/xps/2005/06/required-resource";
const char kRestricted[] = "http://schemas.microsoft.com/xps/2005/06/restricted-font";
const char kTicket[] = "http://schemas.microsoft.com/xps/2005/06/printticket";
const char kThumbnail[] = "http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail";
const char kCore[] = "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
const char kGuid[] = "4A1B2C3D-5E6F-7081-92A3-B4C5D6E7F809";

// Adds no terminating zero. The PNG stubs pass through here too, which works because their
// literals hold no zero byte; one that did would be cut there when the std::string is built.
FuzzBytes Text(const std::string& text) { return FuzzBytes(text.begin(), text.end()); }

// Without withXml the two .xml parts get their type from the Override entries alone; with it those
// entries have to win over the application/xml default.
std::string ContentTypes(bool withXml) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n";
  if (withXml) text += "<Default Extension=\"xml\" ContentType=\"application/xml\"/>\n";
  static const char* const defaults[][2] = {
      {"rels", kRelsType},
      {"fdseq", "application/vnd.ms-package.xps-fixeddocumentsequence+xml"},
      {"fdoc", "application/vnd.ms-package.xps-fixeddocument+xml"},
      {"fpage", "application/vnd.ms-package.xps-fixedpage+xml"},
      {"ttf", "application/vnd.ms-opentype"},
      {"ttc", "application/vnd.ms-opentype"},
      {"odttf", "application/vnd.ms-package.obfuscated-opentype"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"tif", "image/tiff"},
      {"wdp", "image/vnd.ms-photo"},
      {"icc", "application/vnd.ms-color.iccprofile"},
      {"dict", "application/vnd.ms-package.xps-resourcedictionary+xml"},
  };
  for (const auto& entry : defaults) {
    text += std::string("<Default Extension=\"") + entry[0] + "\" ContentType=\"" + entry[1] + "\"/>\n";
  }
  text += "<Override PartName=\"/Metadata/Job_PT.xml\" "
          "ContentType=\"application/vnd.ms-printing.printticket+xml\"/>\n"
          "<Override PartName=\"/docProps/core.xml\" "
          "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>\n"
          "</Types>\n";
  return text;
}

// Numbers the relationships R0, R1, R2 in list order, which keeps each Id unique within its part.
// Targets and types go in unescaped, so they must not hold quotes, ampersands or angle brackets.
std::string Rels(const std::vector<std::pair<std::string, std::string>>& targets) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n";
  int id = 0;
  for (const auto& [target, type] : targets) {
    text += "<Relationship Id=\"R" + std::to_string(id++) + "\" Type=\"" + type + "\" Target=\"" + target + "\"/>\n";
  }
  return text + "</Relationships>\n";
}

// Counts from 1 to match the Documents/1/ and Documents/2/ folders that Make fills.
std::string Sequence(int documents) {
  std::string text = "<FixedDocumentSequence xmlns=\"http://schemas.microsoft.com/xps/2005/06\">\n";
  for (int d = 1; d <= documents; ++d) {
    text += "<DocumentReference Source=\"/Documents/" + std::to_string(d) + "/FixedDocument.fdoc\"/>\n";
  }
  return text + "</FixedDocumentSequence>\n";
}

// The page sources are relative, so the same text serves each document: Pages/1.fpage read from
// /Documents/2/FixedDocument.fdoc is /Documents/2/Pages/1.fpage.
std::string Document(int pages) {
  std::string text = "<FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\">\n";
  for (int p = 1; p <= pages; ++p) {
    text += "<PageContent Source=\"Pages/" + std::to_string(p) + ".fpage\" Width=\"816\" Height=\"1056\">"
            "<PageContent.LinkTargets><LinkTarget Name=\"p" + std::to_string(p) +
            "\"/></PageContent.LinkTargets></PageContent>\n";
  }
  return text + "</FixedDocument>\n";
}

std::string Page() {
  return "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"816\" Height=\"1056\" "
         "xml:lang=\"en-US\">\n"
         "<FixedPage.Resources><ResourceDictionary Source=\"/Resources/r.dict\"/></FixedPage.Resources>\n"
         "<Path Data=\"M 10,10 L 100,10 100,100 Z\" Fill=\"#FF000000\"/>\n"
         "<Glyphs FontUri=\"/Resources/font.ttf\" FontRenderingEmSize=\"12\" OriginX=\"10\" OriginY=\"20\" "
         "UnicodeString=\"Hello &amp; &#x41;\"/>\n"
         "<Path Data=\"M 0,0 H 50 V 50 Z\"><Path.Fill><ImageBrush ImageSource=\"/Resources/i.png\" "
         "Viewbox=\"0,0,1,1\" Viewport=\"0,0,1,1\" ViewboxUnits=\"Absolute\" ViewportUnits=\"Absolute\"/>"
         "</Path.Fill></Path>\n"
         "</FixedPage>\n";
}

// Stores the low 16 bits, high byte first: 262 becomes 01 06. There is no bounds check, so at + 1
// must lie inside b.
void Put16(FuzzBytes& b, std::size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}
void Put32(FuzzBytes& b, std::size_t at, uint32_t v) {
  Put16(b, at, v >> 16);
  Put16(b, at + 2, v & 0xFFFF);
}

}  // namespace

// Lays out seven tables behind a 12-byte header and one 16-byte record per table. The glyph count
// of 3 appears in hhea, hmtx, maxp and the modulus of the cmap, so a change has to reach all four.
// The tables are pushed in ascending tag order, as an sfnt directory expects.
FuzzBytes CSeedPackages::Font(uint16_t fsType) {
  struct STable {
    const char* tag;
    FuzzBytes data;
  };
  std::vector<STable> tables;
  FuzzBytes os2(96, 0);
  Put16(os2, 0, 3);
  Put16(os2, 8, fsType);
  tables.push_back({"OS/2", os2});
  FuzzBytes cmap(4 + 8 + 262, 0);  // one format-0 subtable (1, 0)
  Put16(cmap, 2, 1);
  Put16(cmap, 4, 1);
  // Offset of the subtable within cmap: 4 bytes of header plus one 8-byte encoding record.
  Put32(cmap, 8, 12);
  Put16(cmap, 14, 262);
  // The glyph array follows the 6-byte subtable header. No code maps past the last glyph: 'A' is
  // 65 and gets glyph 65 % 3 = 2.
  for (int c = 0; c < 256; ++c) cmap[12 + 6 + c] = static_cast<uint8_t>(c % 3);
  tables.push_back({"cmap", cmap});
  FuzzBytes head(54, 0);
  Put32(head, 0, 0x00010000);
  Put32(head, 12, 0x5F0F3CF5);
  Put16(head, 18, 1000);
  tables.push_back({"head", head});
  FuzzBytes hhea(36, 0);
  Put32(hhea, 0, 0x00010000);
  Put16(hhea, 34, 3);
  tables.push_back({"hhea", hhea});
  FuzzBytes hmtx(12, 0);
  for (int g = 0; g < 3; ++g) Put16(hmtx, 4 * g, 500);
  tables.push_back({"hmtx", hmtx});
  FuzzBytes maxp(6, 0);
  Put32(maxp, 0, 0x00005000);
  Put16(maxp, 4, 3);
  tables.push_back({"maxp", maxp});
  // Big-endian UTF-16. The length has to be given, since the literal starts with a zero byte and
  // would otherwise make an empty string.
  const std::string family = std::string("\0F\0u\0z\0z", 8);
  FuzzBytes name(6 + 12, 0);
  Put16(name, 2, 1);
  Put16(name, 4, 18);
  Put16(name, 6, 3);
  Put16(name, 8, 1);
  Put16(name, 10, 0x409);
  Put16(name, 12, 1);
  Put16(name, 14, static_cast<uint32_t>(family.size()));
  name.insert(name.end(), family.begin(), family.end());
  tables.push_back({"name", name});

  const std::size_t count = tables.size();
  FuzzBytes font(12 + 16 * count, 0);
  Put32(font, 0, 0x00010000);
  Put16(font, 4, static_cast<uint32_t>(count));
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t record = 12 + 16 * i;
    std::memcpy(&font[record], tables[i].tag, 4);
    // The current size is the table's offset, so this must run before the insert. The first table
    // lands at 12 + 16 * 7 = 124 and, being 96 bytes long, puts the second at 220. The recorded
    // length leaves out the padding: cmap counts 274 bytes, ending at 494, and the next table
    // starts at 496.
    Put32(font, record + 8, static_cast<uint32_t>(font.size()));
    Put32(font, record + 12, static_cast<uint32_t>(tables[i].data.size()));
    font.insert(font.end(), tables[i].data.begin(), tables[i].data.end());
    while (font.size() % 4) font.push_back(0);
  }
  return font;
}

FuzzBytes CSeedPackages::Collection() {
  const FuzzBytes face = Font(8);
  FuzzBytes collection(12 + 8, 0);
  std::memcpy(collection.data(), "ttcf", 4);
  Put32(collection, 4, 0x00010000);
  Put32(collection, 8, 2);
  // Both faces share one copy of the tables, offsets adjusted by the header.
  const uint32_t base = static_cast<uint32_t>(collection.size());
  Put32(collection, 12, base);
  Put32(collection, 16, base);
  FuzzBytes shifted = face;
  const uint32_t tables = (face[4] << 8) | face[5];
  // Offsets in a collection count from the start of the whole file, but Font counts them from its
  // own start. With a 20-byte header in front each one grows by 20: the first table moves from 124
  // to 144.
  for (uint32_t i = 0; i < tables; ++i) {
    const std::size_t at = 12 + 16 * i + 8;
    const uint32_t offset = (shifted[at] << 24) | (shifted[at + 1] << 16) | (shifted[at + 2] << 8) | shifted[at + 3];
    Put32(shifted, at, offset + base);
  }
  collection.insert(collection.end(), shifted.begin(), shifted.end());
  return collection;
}

// XOR with the same key undoes itself, so a second call restores the font. The whole key is parsed
// before a byte changes, so a malformed GUID or a font under 32 bytes leaves the font as it was.
void CSeedPackages::Obfuscate(FuzzBytes& font, const std::string& guid) {
  std::string hex;
  for (char c : guid) {
    if (c != '-') hex.push_back(c);
  }
  if (hex.size() != 32 || font.size() < 32) return;
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  uint8_t key[16];
  for (int i = 0; i < 16; ++i) {
    const int high = digit(hex[2 * i]);
    const int low = digit(hex[2 * i + 1]);
    if (high < 0 || low < 0) return;
    // The key runs backwards through the digits: the last pair of kGuid, 09, becomes key[0] and
    // the first, 4A, key[15].
    key[15 - i] = static_cast<uint8_t>(high * 16 + low);
  }
  // The 16-byte key is applied twice. With kGuid the leading font bytes 00 01 become 09 F9.
  for (int i = 0; i < 32; ++i) font[i] ^= key[i % 16];
}

// Joined in order, the pieces give the entry's data again. The last one also takes the remainder:
// 10 bytes in 3 pieces are 3, 3 and 4. An entry shorter than count leaves the earlier pieces
// empty, and a count of 0 is treated as 1.
std::vector<CFuzzPackage::SEntry> CSeedPackages::Pieces(const CFuzzPackage::SEntry& entry, std::size_t count) {
  std::vector<CFuzzPackage::SEntry> pieces;
  if (count == 0) count = 1;
  const std::size_t step = entry.data.size() / count;
  for (std::size_t i = 0; i < count; ++i) {
    CFuzzPackage::SEntry piece = entry;
    piece.name = entry.name + "/[" + std::to_string(i) + "]" + (i + 1 == count ? ".last.piece" : ".piece");
    const std::size_t from = i * step;
    const std::size_t to = i + 1 == count ? entry.data.size() : from + step;
    piece.data.assign(entry.data.begin() + from, entry.data.begin() + to);
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

std::vector<FuzzBytes> CSeedPackages::Make() {
  std::vector<FuzzBytes> seeds;
  // Variant 0 is the plain layout, 1 splits parts, 2 writes pages before their relationships and
  // sets descriptor, and 3 has two documents.
  for (int variant = 0; variant < 4; ++variant) {
    CFuzzPackage package;
    auto add = [&](const std::string& name, FuzzBytes data, bool deflate = true) {
      CFuzzPackage::SEntry entry;
      entry.name = name;
      entry.data = std::move(data);
      entry.deflate = deflate;
      entry.descriptor = variant == 2;
      package.entries.push_back(std::move(entry));
    };
    const int documents = variant == 3 ? 2 : 1;
    if (variant != 1) add("[Content_Types].xml", Text(ContentTypes(variant == 2)));
    add("_rels/.rels", Text(Rels({{"/FixedDocumentSequence.fdseq", kStart},
                                  {"/Metadata/thumb.png", kThumbnail},
                                  {"/docProps/core.xml", kCore}})));
    add("FixedDocumentSequence.fdseq", Text(Sequence(documents)));
    add("docProps/core.xml", Text("<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/"
                                  "metadata/core-properties\"><cp:keywords>k</cp:keywords></cp:coreProperties>"));
    add("Metadata/thumb.png", Text("\x89PNG\r\n\x1a\nthumbnail"), false);
    add("Metadata/Job_PT.xml", Text("<psf:PrintTicket xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/"
                                    "printing/printschemaframework\" version=\"1\"/>"));
    for (int d = 1; d <= documents; ++d) {
      const std::string folder = "Documents/" + std::to_string(d) + "/";
      add(folder + "FixedDocument.fdoc", Text(Document(2)));
      add(folder + "_rels/FixedDocument.fdoc.rels", Text(Rels({{"/Metadata/Job_PT.xml", kTicket}})));
      for (int p = 1; p <= 2; ++p) {
        const std::string page = folder + "Pages/" + std::to_string(p) + ".fpage";
        // A page's relationships come before it, except in one variant.
        if (variant == 2) add(page, Text(Page()));
        add(folder + "Pages/_rels/" + std::to_string(p) + ".fpage.rels",
            Text(Rels({{"/Resources/font.ttf", kRequired},
                       {"/Resources/" + std::string(kGuid) + ".odttf", kRequired},
                       {"/Resources/" + std::string(kGuid) + ".odttf", kRestricted},
                       {"/Resources/c.ttc", kRequired},
                       {"/Resources/i.png", kRequired},
                       {"/Resources/p.icc", kRequired},
                       {"/Resources/r.dict", kRequired},
                       {"../../../Metadata/Job_PT.xml", kTicket}})));
        if (variant != 2) add(page, Text(Page()));
      }
    }
    add("Resources/font.ttf", Font(static_cast<uint16_t>(variant * 2)));
    FuzzBytes obfuscated = Font(8);
    // The key comes from the GUID in the part's name, so both lines must use the same kGuid.
    Obfuscate(obfuscated, kGuid);
    add("Resources/" + std::string(kGuid) + ".odttf", obfuscated);
    add("Resources/c.ttc", Collection());
    add("Resources/i.png", Text("\x89PNG\r\n\x1a\nimage"), false);
    add("Resources/p.icc", FuzzBytes(128, 0x11));
    add("Resources/r.dict", Text("<ResourceDictionary xmlns=\"http://schemas.microsoft.com/xps/2005/06\" "
                                 "xmlns:x=\"http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key\">"
                                 "<SolidColorBrush x:Key=\"b\" Color=\"#FF00FF00\"/></ResourceDictionary>"));
    if (variant == 1) {
      // Documents and pages in pieces, interleaved with each other, content
      // types last.
      std::vector<CFuzzPackage::SEntry> interleaved;
      std::vector<CFuzzPackage::SEntry> late;
      for (const CFuzzPackage::SEntry& entry : package.entries) {
        if (entry.name.find(".fdoc") != std::string::npos || entry.name.find(".fpage") != std::string::npos ||
            entry.name == "_rels/.rels") {
          // The first piece keeps the entry's place and the other two wait in late until the loop
          // ends, so a split part starts early and finishes after the resources. The name tests
          // also catch the .rels parts of documents and pages; the .fdseq stays whole.
          auto pieces = Pieces(entry, 3);
          interleaved.push_back(pieces[0]);
          late.insert(late.end(), pieces.begin() + 1, pieces.end());
        } else {
          interleaved.push_back(entry);
        }
      }
      interleaved.insert(interleaved.end(), late.begin(), late.end());
      package.entries = std::move(interleaved);
      // Has to come after the entry list is replaced, or the new entry would be lost with the old
      // list.
      add("[Content_Types].xml", Text(ContentTypes(true)));
    }
    seeds.push_back(package.Write());
  }
  return seeds;
}

}  // namespace Korv
