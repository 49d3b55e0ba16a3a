/*
 * Damages a seed package at random, at the level of its entries or of its raw bytes. Mutate either
 * parses the seed, lets MutateEntries change names, order, markup, fonts and pieces, and writes a
 * new ZIP, or applies MutateBytes to a copy of the seed. Both paths can reach MutateZipField,
 * which aims at the ZIP records themselves. The methods edit their argument in place, draw their
 * choices from the mutator's random source and append short words to description, so the text
 * tells in order which kinds of change were made.
 */
#include "CPackageMutator.h"

#include <algorithm>
#include <cstring>

#include "CSeedPackages.h"

namespace Korv {

namespace {

// Compares the end of the name, with case: "1.fpage" matches, "1.FPAGE" does not. The ".piece"
// ending takes in pieces of any part, fonts included. The length test keeps name.size() - n from
// wrapping on short names.
bool IsMarkup(const std::string& name) {
  static const char* const endings[] = {".rels", ".fdseq", ".fdoc", ".fpage", ".xml", ".dict", ".piece"};
  for (const char* ending : endings) {
    const std::size_t n = std::strlen(ending);
    if (name.size() >= n && name.compare(name.size() - n, n, ending) == 0) return true;
  }
  return false;
}

// Looks anywhere in the name, so a piece such as "a.odttf/[0].piece" still counts as a font.
bool IsFont(const std::string& name) {
  return name.find(".ttf") != std::string::npos || name.find(".odttf") != std::string::npos ||
         name.find(".ttc") != std::string::npos || name.find(".otf") != std::string::npos;
}

// Writes the low width bytes of value and drops those past the end, so callers may pass offsets
// beyond the data; the buffer never grows. For 0x0102 with width 2, big-endian writes 01 02 and
// little-endian 02 01.
void Put(FuzzBytes& b, std::size_t at, uint64_t value, int width, bool bigEndian) {
  for (int i = 0; i < width && at + i < b.size(); ++i) {
    const int shift = bigEndian ? 8 * (width - 1 - i) : 8 * i;
    b[at + i] = static_cast<uint8_t>(value >> shift);
  }
}

}  // namespace

// Gives numbers that tend to break size and offset checks. Case 0 lands within two of the file
// size: 100 gives 98 to 102. The arithmetic is unsigned, so a size of 0 can wrap to 0xFFFFFFFE.
// The table serves two of the four cases.
uint32_t CPackageMutator::Extreme(uint32_t fileSize) {
  static const uint32_t values[] = {0, 1, 2, 0x7F, 0x80, 0xFF, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000,
                                    0xFFFFFFFE, 0xFFFFFFFF};
  switch (Below(4)) {
    case 0:
      return fileSize + static_cast<uint32_t>(Below(5)) - 2;
    case 1:
      return static_cast<uint32_t>(m_random());
    default:
      return values[Below(std::size(values))];
  }
}

// Gives a name for an entry or an attribute value. It may be empty, hold bytes that are not valid
// UTF-8, or run to tens of thousands of bytes, so callers must not assume a usable part name.
std::string CPackageMutator::OddName() {
  static const char* const names[] = {"",
                                      "/",
                                      "//",
                                      ".",
                                      "..",
                                      "../..",
                                      "/../../x.fpage",
                                      "%",
                                      "%2",
                                      "%2F",
                                      "%00",
                                      "%C3%A9",
                                      "#frag",
                                      "?q",
                                      "http://host/x.fpage",
                                      "a:b",
                                      "\\x\\y.fpage",
                                      "/Documents/1/Pages/1.fpage",
                                      "/[Content_Types].xml",
                                      "/_rels/.rels",
                                      "/_rels/",
                                      ".rels",
                                      "/x/_rels/_rels/.rels",
                                      "/Resources/4A1B2C3D-5E6F-7081-92A3-B4C5D6E7F809.odttf",
                                      "/Resources/{4A1B2C3D-5E6F-7081-92A3-B4C5D6E7F809}.odttf",
                                      "/Resources/gggggggggggggggggggggggggggggggg.odttf",
                                      "/Resources/.odttf",
                                      "/FixedDocumentSequence.fdseq/[0].piece",
                                      "/a/[0].last.piece",
                                      "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
                                      "\xFF\xFE\xC3",
                                      "\xED\xA0\x80"};
  if (Chance(5)) {
    // Down many segments and back up as many.
    const std::size_t depth = 1 + Below(Chance(50) ? 50 : 30000);
    std::string text = "/";
    for (std::size_t i = 0; i < depth; ++i) text += "a/";
    // The bound is drawn anew at every test, so the climb is as long as the descent or one step
    // longer: three "a/" are followed by three or four "../".
    for (std::size_t i = 0; i < depth + Below(2); ++i) text += "../";
    return text + "Documents/1/Pages/1.fpage";
  }
  if (Chance(25)) {
    // Gives 200 to 2199 or 30000 to 69999 bytes. Whole units are appended, so the text can end up
    // to two bytes longer than that.
    const std::size_t length = Chance(50) ? 200 + Below(2000) : 30000 + Below(40000);
    std::string text = "/";
    const char* unit = Chance(30) ? "a/" : (Chance(50) ? "../" : "%41");
    while (text.size() < length) text += Chance(2) ? std::string("\xC3\xA9") : std::string(unit);
    return text;
  }
  return names[Below(std::size(names))];
}

// Works on bytes without parsing, so it also accepts data that is not markup or was broken by an
// earlier step. Cases 1 and 6 leave the data and the description alone when they find no place to
// edit.
void CPackageMutator::MutateMarkup(FuzzBytes& data, std::string& description) {
  // The cases below draw positions from data.size() and need at least one byte.
  if (data.empty()) {
    static const char text[] = "<";
    data.assign(text, text + 1);
    return;
  }
  switch (Below(9)) {
    case 0: {  // one special byte at a random place or over a special byte
      static const uint8_t specials[] = {'<', '"', '&', '>', '\'', '/', '=', ':', 0, 0xFF, 0xC3, ';', '#', ' '};
      std::size_t at = Below(data.size());
      if (Chance(60)) {
        // Looks up to 64 times for a byte that has a meaning in markup; when none is hit, the
        // random place chosen first is used.
        for (std::size_t tries = 0; tries < 64; ++tries) {
          const std::size_t at2 = Below(data.size());
          if (std::memchr("<>\"&=/", data[at2], 6) != nullptr && data[at2] != 0) {
            at = at2;
            break;
          }
        }
      }
      data[at] = specials[Below(std::size(specials))];
      description += " xmlbyte";
      break;
    }
    case 1: {  // an attribute value replaced by an odd name or long text
      std::vector<std::size_t> values;
      for (std::size_t i = 0; i + 1 < data.size(); ++i) {
        // Only values in double quotes directly after "=" are seen. When the data ends in such a
        // quote, the start equals data.size() and the new text is appended.
        if (data[i] == '=' && data[i + 1] == '"') values.push_back(i + 2);
      }
      if (values.empty()) break;
      const std::size_t from = values[Below(values.size())];
      std::size_t to = from;
      while (to < data.size() && data[to] != '"') ++to;
      std::string value = OddName();
      // A double quote inside the new value would end the attribute early.
      for (char& c : value) {
        if (c == '"') c = '\'';
      }
      data.erase(data.begin() + from, data.begin() + to);
      data.insert(data.begin() + from, value.begin(), value.end());
      description += " attr";
      break;
    }
    case 2: {  // a chunk of markup duplicated (repeated elements)
      const std::size_t from = Below(data.size());
      const std::size_t length = std::min<std::size_t>(data.size() - from, 1 + Below(200));
      // Copied out first, because inserting into a vector from its own range is not allowed.
      FuzzBytes chunk(data.begin() + from, data.begin() + from + length);
      // All copies go in at one position and so lie side by side. The largest growth is 2000
      // copies of 200 bytes, 400000 bytes.
      const std::size_t copies = Chance(10) ? 1 + Below(2000) : 1 + Below(4);
      const std::size_t at = Below(data.size() + 1);
      for (std::size_t i = 0; i < copies; ++i) data.insert(data.begin() + at, chunk.begin(), chunk.end());
      description += " dupchunk";
      break;
    }
    case 3:  // truncated markup
      // The result is always shorter and may be empty; a later call then starts again from "<".
      data.resize(Below(data.size()));
      description += " xmltrunc";
      break;
    case 4: {  // deep nesting or many attributes
      std::string text;
      if (Chance(50)) {
        const std::size_t depth = 1 + Below(5000);
        // The elements are left open, so everything after them is nested up to 5000 levels deeper.
        for (std::size_t i = 0; i < depth; ++i) text += "<a>";
      } else {
        text = "<x";
        const std::size_t count = 1 + Below(3000);
        // The numbers keep the attribute names distinct, so the tag is not malformed through
        // duplicates.
        for (std::size_t i = 0; i < count; ++i) text += " a" + std::to_string(i) + "=\"v\"";
        text += "/>";
      }
      const std::size_t at = Below(data.size() + 1);
      data.insert(data.begin() + at, text.begin(), text.end());
      description += " nest";
      break;
    }
    case 5: {  // entity and character references
      static const char* const pieces[] = {"&amp;", "&#0;", "&#x110000;", "&#xD800;", "&undefined;", "&#;",
                                           "<!DOCTYPE a [<!ENTITY e \"x\">]>", "<![CDATA[<]]>", "<?pi x?>",
                                           "<!-- c -->", "\xEF\xBB\xBF", "xmlns=\"\"", "xmlns:x=\"y\" x:a=\"b\""};
      const char* piece = pieces[Below(std::size(pieces))];
      // Any position will do, inside a tag or a value too, so a piece often lands where it is not
      // allowed.
      const std::size_t at = Below(data.size() + 1);
      data.insert(data.begin() + at, piece, piece + std::strlen(piece));
      description += " entity";
      break;
    }
    case 6: {  // element name replaced by a long name
      std::vector<std::size_t> starts;
      for (std::size_t i = 0; i + 1 < data.size(); ++i) {
        // End tags and processing instructions are passed over, but "<!" is not, so a comment or
        // CDATA opening can be broken here as well.
        if (data[i] == '<' && data[i + 1] != '/' && data[i + 1] != '?') starts.push_back(i + 1);
      }
      if (starts.empty()) break;
      const std::size_t at = starts[Below(starts.size())];
      const std::string name(1 + Below(Chance(50) ? 100 : 70000), 'N');
      // The new text goes in front of the old name: "<Path" becomes "<NNNPath". The end tag keeps
      // its name, so the pair no longer matches.
      data.insert(data.begin() + at, name.begin(), name.end());
      description += " longelem";
      break;
    }
    case 7: {  // other encodings declared
      static const char* const heads[] = {"<?xml version=\"1.0\" encoding=\"utf-16\"?>",
                                          "<?xml version=\"1.0\" encoding=\"bogus\"?>",
                                          "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>", "\xFF\xFE<\0a\0/\0>\0"};
      const char* head = heads[Below(std::size(heads))];
      // strlen stops at the first zero byte, which would cut the last head to 3 bytes. The 8 added
      // make it 11, the whole array with its terminator. The other heads are longer than 8 and get
      // nothing extra.
      data.insert(data.begin(), head, head + std::strlen(head) + (std::strlen(head) < 8 ? 8 : 0));
      description += " encoding";
      break;
    }
    default: {  // a few random bytes
      const std::size_t count = 1 + Below(4);
      for (std::size_t i = 0; i < count; ++i) data[Below(data.size())] = static_cast<uint8_t>(m_random());
      description += " xmlrandom";
      break;
    }
  }
}

void CPackageMutator::MutateFont(FuzzBytes& data, std::string& description) {
  // The cases below read and write the first 12 bytes without testing again. Shorter data gets a
  // new length of 0 to 63, and any bytes gained are zero.
  if (data.size() < 12) {
    data.resize(Below(64));
    return;
  }
  // The table directory may be obfuscated; a clear copy is mutated half of the
  // time by forcing fields where a plain or a collection header has them.
  switch (Below(6)) {
    case 0:  // numTables
      // Only the low 16 bits are stored, so 0x10000 becomes 0.
      Put(data, 4, Extreme(static_cast<uint32_t>(data.size())), 2, true);
      description += " font.numTables";
      break;
    case 1: {  // a table record's offset or length
      const std::size_t tables = (data[4] << 8) | data[5];
      // Records are 16 bytes each and follow the 12-byte header: record 2 starts at 44, with its
      // offset field at 52 and its length field at 56. The maximum keeps the draw valid when the
      // count is 0. The count comes from the data, so the record may lie past the end, where Put
      // writes nothing.
      const std::size_t record = 12 + 16 * Below(std::max<std::size_t>(tables, 1));
      Put(data, record + 8 + 4 * Below(2), Extreme(static_cast<uint32_t>(data.size())), 4, true);
      description += " font.record";
      break;
    }
    case 2:  // a table tag
      if (data.size() > 16) {
        static const char* const tags[] = {"OS/2", "head", "name", "maxp", "hhea", "hmtx", "cmap", "CFF ", "glyf",
                                           "loca", "ttcf"};
        const std::size_t tables = (data[4] << 8) | data[5];
        const std::size_t record = 12 + 16 * Below(std::max<std::size_t>(tables, 1));
        // memcpy has no bounds test of its own, unlike Put.
        if (record + 4 <= data.size()) std::memcpy(&data[record], tags[Below(std::size(tags))], 4);
      }
      description += " font.tag";
      break;
    case 3:  // truncated
      data.resize(Below(data.size()));
      description += " font.trunc";
      break;
    case 4:  // collection header
      std::memcpy(data.data(), "ttcf", 4);
      // Turns the start of the font into a collection header: the tag, one of two version numbers,
      // and an extreme count of fonts.
      Put(data, 4, Chance(50) ? 0x00010000 : 0x00020000, 4, true);
      Put(data, 8, Extreme(static_cast<uint32_t>(data.size())), 4, true);
      description += " font.ttcf";
      break;
    default: {  // random 32-bit field
      const std::size_t at = Below(std::min<std::size_t>(data.size(), 400));
      // The width is 1 to 4 bytes, so a write can cover part of a field or run across two.
      Put(data, at, Extreme(static_cast<uint32_t>(data.size())), 1 + static_cast<int>(Below(4)), true);
      description += " font.field";
      break;
    }
  }
}

// Replaces one entry by pieces with names or numbering that may be wrong, then scatters them over
// the package. The cases take pieces.back() and draw from pieces.size(), so Pieces must return at
// least one.
void CPackageMutator::MutatePieces(CFuzzPackage& package, std::string& description) {
  if (package.entries.empty()) return;
  const std::size_t index = Below(package.entries.size());
  // A copy, because the original is erased below while its name is still needed.
  CFuzzPackage::SEntry entry = package.entries[index];
  std::vector<CFuzzPackage::SEntry> pieces = CSeedPackages::Pieces(entry, 1 + Below(Chance(10) ? 200 : 5));
  switch (Below(6)) {
    case 0:  // names shuffled among the pieces
      // Only the names change places; the data stays, so joining the pieces by number puts the
      // content in the wrong order.
      for (std::size_t i = pieces.size(); i > 1; --i) std::swap(pieces[i - 1].name, pieces[Below(i)].name);
      description += " pieces.names";
      break;
    case 1:  // no last piece
      // The final piece gets an ordinary name: of three pieces it becomes "[2].piece", and the
      // part never ends.
      pieces.back().name = entry.name + "/[" + std::to_string(pieces.size() - 1) + "].piece";
      description += " pieces.nolast";
      break;
    case 2: {  // odd piece numbers
      static const char* const numbers[] = {"-1", "4294967296", "99999999999999999999", "", "0x1", " 1", "+1",
                                            "01", "1a"};
      pieces[Below(pieces.size())].name =
          entry.name + "/[" + numbers[Below(std::size(numbers))] + "]" + (Chance(50) ? ".piece" : ".last.piece");
      description += " pieces.number";
      break;
    }
    case 3:  // a piece repeated
      pieces.insert(pieces.begin() + Below(pieces.size() + 1), pieces[Below(pieces.size())]);
      description += " pieces.dup";
      break;
    case 4:  // case of the suffix
      for (auto& piece : pieces) {
        // The whole name is put in upper case, so the piece also differs from its siblings in the
        // part name.
        if (Chance(50)) std::transform(piece.name.begin(), piece.name.end(), piece.name.begin(), ::toupper);
      }
      description += " pieces.case";
      break;
    default:
      description += " pieces";
      break;
  }
  package.entries.erase(package.entries.begin() + index);
  // The pieces go to random places, in order or not.
  for (auto& piece : pieces) {
    // The list has lost one entry, so index is at most its size and stays a valid place to insert.
    // The minimum puts most pieces at or before the place of the original.
    const std::size_t at = Below(package.entries.size() + 1);
    package.entries.insert(package.entries.begin() + (Chance(70) ? std::min(at, index) : at), piece);
  }
}

// Applies one to three changes, each to the result of the one before. Markup has three of the
// thirteen cases and so is changed more often than the rest.
void CPackageMutator::MutateEntries(CFuzzPackage& package, std::string& description) {
  auto& entries = package.entries;
  const std::size_t steps = 1 + Below(3);
  for (std::size_t step = 0; step < steps; ++step) {
    // Earlier steps can drop the last entry, and the draws below need at least one.
    if (entries.empty()) {
      entries.push_back({"[Content_Types].xml", {}, true, false});
    }
    const std::size_t index = Below(entries.size());
    // A reference into the vector: a case that inserts or erases must not use it afterwards.
    CFuzzPackage::SEntry& entry = entries[index];
    switch (Below(13)) {
      case 12: {  // an Override giving an entry another part's content type
        static const char* const types[] = {
            "application/vnd.ms-package.xps-fixeddocumentsequence+xml",
            "application/vnd.ms-package.xps-fixeddocument+xml",
            "application/vnd.ms-package.xps-fixedpage+xml",
            "application/vnd.ms-opentype",
            "application/vnd.ms-package.obfuscated-opentype",
            "application/vnd.ms-color.iccprofile",
            "application/vnd.ms-printing.printticket+xml",
            "application/vnd.ms-package.xps-resourcedictionary+xml",
            "image/png",
            "application/vnd.openxmlformats-package.relationships+xml",
            "application/xml",
            "text/plain"};
        for (auto& types_entry : entries) {
          if (types_entry.name != "[Content_Types].xml") continue;
          std::string name = entries[Below(entries.size())].name;
          // A piece is not a part of its own: "a.fpage/[0].piece" is cut to "a.fpage", the name an
          // Override would use.
          if (const std::size_t piece = name.find("/["); piece != std::string::npos && Chance(70)) name.erase(piece);
          const std::string line = "<Override PartName=\"/" + name + "\" ContentType=\"" +
                                   types[Below(std::size(types))] + "\"/>";
          FuzzBytes& data = types_entry.data;
          const char closing[] = "</Types>";
          // The 8 is the length of "</Types>" without its terminator. When the tag is missing,
          // search returns the end and the line is appended.
          auto at = std::search(data.begin(), data.end(), closing, closing + 8);
          data.insert(at, line.begin(), line.end());
          break;
        }
        description += " retype";
        break;
      }
      case 0:
      case 1:
      case 2: {  // markup of a markup entry
        std::vector<std::size_t> markup;
        for (std::size_t i = 0; i < entries.size(); ++i) {
          if (IsMarkup(entries[i].name)) markup.push_back(i);
        }
        // Without any markup entry, the entry drawn at random is treated as markup.
        const std::size_t target = markup.empty() ? index : markup[Below(markup.size())];
        MutateMarkup(entries[target].data, description);
        break;
      }
      case 3: {  // a font entry
        std::vector<std::size_t> fonts;
        for (std::size_t i = 0; i < entries.size(); ++i) {
          if (IsFont(entries[i].name)) fonts.push_back(i);
        }
        const std::size_t target = fonts.empty() ? index : fonts[Below(fonts.size())];
        FuzzBytes& font = entries[target].data;
        const bool obfuscated = entries[target].name.find(".odttf") != std::string::npos;
        std::string guid = entries[target].name;
        if (const std::size_t slash = guid.rfind('/'); slash != std::string::npos) guid.erase(0, slash + 1);
        if (const std::size_t dot = guid.find('.'); dot != std::string::npos) guid.erase(dot);
        if (obfuscated && Chance(70)) CSeedPackages::Obfuscate(font, guid);
        MutateFont(font, description);
        if (obfuscated && Chance(70)) CSeedPackages::Obfuscate(font, guid);
        break;
      }
      case 4:  // renamed
        entry.name = OddName();
        // Entry names in the package carry no leading slash, as the Override line above shows by
        // adding one. Most new names follow that; some keep the slash.
        if (!entry.name.empty() && entry.name[0] == '/' && Chance(70)) entry.name.erase(0, 1);
        description += " rename";
        break;
      case 5: {  // duplicated, maybe with its name in another case
        CFuzzPackage::SEntry copy = entry;
        // Together with the original this gives two entries whose names may differ only in case,
        // and the copy may hold less data.
        if (Chance(50)) std::transform(copy.name.begin(), copy.name.end(), copy.name.begin(), ::toupper);
        if (Chance(50)) copy.data.resize(Below(copy.data.size() + 1));
        entries.insert(entries.begin() + Below(entries.size() + 1), copy);
        description += " dup";
        break;
      }
      case 6:  // dropped
        entries.erase(entries.begin() + index);
        description += " drop";
        break;
      case 7: {  // moved
        // Taken out before the erase, which would destroy the entry. The new place is drawn from
        // the shortened list and may be the old one.
        CFuzzPackage::SEntry moved = std::move(entry);
        entries.erase(entries.begin() + index);
        entries.insert(entries.begin() + Below(entries.size() + 1), std::move(moved));
        description += " move";
        break;
      }
      case 8:  // split into pieces
        MutatePieces(package, description);
        break;
      case 9:  // data truncated or swapped with another entry
        if (Chance(50)) {
          entry.data.resize(Below(entry.data.size() + 1));
          description += " trunc";
        } else {
          // The draw may pick the entry itself, which then changes nothing.
          std::swap(entry.data, entries[Below(entries.size())].data);
          description += " swap";
        }
        break;
      case 10:  // writer choices
        entry.deflate = !entry.deflate;
        // A descriptor is chosen only for deflated entries; a stored one has it switched off.
        entry.descriptor = entry.deflate && Chance(50);
        description += " method";
        break;
      default: {  // shuffle everything
        for (std::size_t i = entries.size(); i > 1; --i) std::swap(entries[i - 1], entries[Below(i)]);
        description += " shuffle";
        break;
      }
    }
  }
}

// Finds ZIP records by their signatures and overwrites one number in one of them, leaving the rest
// consistent. Offsets in the tables count from the start of the record's signature; the second
// number is the width in bytes.
void CPackageMutator::MutateZipField(FuzzBytes& zip, std::string& description) {
  struct SField {
    std::size_t offset;
    int width;
  };
  // Sizes, offsets, counts and lengths of each record kind.
  static const SField local[] = {{6, 2}, {8, 2}, {18, 4}, {22, 4}, {26, 2}, {28, 2}};
  static const SField central[] = {{8, 2}, {10, 2}, {20, 4}, {24, 4}, {28, 2}, {30, 2}, {32, 2}, {42, 4}};
  static const SField end[] = {{4, 2}, {6, 2}, {8, 2}, {10, 2}, {12, 4}, {16, 4}, {20, 2}};
  static const SField end64[] = {{4, 8}, {24, 4}, {28, 4}, {32, 8}, {40, 8}, {48, 8}, {56, 8}};
  static const SField locator[] = {{4, 4}, {8, 8}, {16, 4}};
  static const SField descriptor[] = {{4, 4}, {8, 4}, {12, 4}};
  std::vector<std::pair<std::size_t, uint32_t>> records;
  for (std::size_t i = 0; i + 4 <= zip.size(); ++i) {
    if (zip[i] == 'P' && zip[i + 1] == 'K') {
      // Read in little-endian order: the bytes "PK" 03 04 give 0x0403. The scan ignores structure,
      // so the same four bytes inside an entry's data count as a record too.
      const uint32_t kind = zip[i + 2] | (zip[i + 3] << 8);
      if (kind == 0x0403 || kind == 0x0201 || kind == 0x0605 || kind == 0x0606 || kind == 0x0706 ||
          kind == 0x0807) {
        records.emplace_back(i, kind);
      }
    }
  }
  if (records.empty()) return;
  // The directory end is hit more often: it steers everything.
  std::pair<std::size_t, uint32_t> record = records[Below(records.size())];
  // The last record found is the directory end in an ordinary archive.
  if (Chance(30)) record = records.back();
  const SField* fields = local;
  std::size_t count = std::size(local);
  switch (record.second) {
    case 0x0201: fields = central; count = std::size(central); break;
    case 0x0605: fields = end; count = std::size(end); break;
    case 0x0606: fields = end64; count = std::size(end64); break;
    case 0x0706: fields = locator; count = std::size(locator); break;
    case 0x0807: fields = descriptor; count = std::size(descriptor); break;
    // The only kind left is 0x0403, for which the local table was set above.
    default: break;
  }
  const SField field = fields[Below(count)];
  uint64_t value = Extreme(static_cast<uint32_t>(zip.size()));
  // Extreme fills no more than 32 bits. This reaches the upper half of a 64-bit field: all ones,
  // or the top bit set, where 100 becomes 0x8000000000000064.
  if (field.width == 8 && Chance(50)) value = Chance(50) ? ~0ull : (0x8000000000000000ull | value);
  // A record near a cut end may lack the field; Put then writes the bytes that exist.
  Put(zip, record.first + field.offset, value, field.width, false);
  description += " zipfield";
  if (Chance(15)) {
    // A ZIP64 end record and locator in front of the end record.
    FuzzBytes tail(56 + 20, 0);
    Put(tail, 0, 0x06064B50, 4, false);
    // The record's size field leaves out the signature and itself: 56 - 4 - 8 = 44.
    Put(tail, 4, 44, 8, false);
    Put(tail, 24, Extreme(static_cast<uint32_t>(zip.size())), 8, false);
    Put(tail, 32, Extreme(static_cast<uint32_t>(zip.size())), 8, false);
    Put(tail, 40, Extreme(static_cast<uint32_t>(zip.size())), 8, false);
    Put(tail, 48, Extreme(static_cast<uint32_t>(zip.size())), 8, false);
    Put(tail, 56, 0x07064B50, 4, false);
    Put(tail, 64, Chance(50) ? records.back().first - 56 : Extreme(static_cast<uint32_t>(zip.size())), 8, false);
    Put(tail, 72, 1, 4, false);
    // The locator must sit directly before the end record to be found, so the 76 bytes are used
    // only when that is the last record. The stored positions still hold, since Put does not
    // change the length.
    if (records.back().second == 0x0605) {
      zip.insert(zip.begin() + records.back().first, tail.begin(), tail.end());
      description += " zip64";
    }
  }
}

// Damages the archive without regard to its structure; two of the six cases go to MutateZipField
// instead.
void CPackageMutator::MutateBytes(FuzzBytes& zip, std::string& description) {
  if (zip.empty()) return;
  switch (Below(6)) {
    case 0: {
      const std::size_t count = 1 + Below(8);
      // Flips a single bit each time; a bit that is hit twice is back as it was.
      for (std::size_t i = 0; i < count; ++i) zip[Below(zip.size())] ^= static_cast<uint8_t>(1 << Below(8));
      description += " flip";
      break;
    }
    case 1:
      // May leave nothing, in which case later calls return at once.
      zip.resize(Below(zip.size()));
      description += " cut";
      break;
    case 2: {
      const std::size_t at = Below(zip.size() + 1);
      FuzzBytes inserted(1 + Below(Chance(20) ? 5000 : 16));
      for (auto& b : inserted) b = static_cast<uint8_t>(m_random());
      zip.insert(zip.begin() + at, inserted.begin(), inserted.end());
      description += " insert";
      break;
    }
    case 3: {
      const std::size_t at = Below(zip.size());
      // The minimum stops the deletion at the end of the archive.
      const std::size_t length = std::min<std::size_t>(zip.size() - at, 1 + Below(Chance(20) ? 5000 : 16));
      zip.erase(zip.begin() + at, zip.begin() + at + length);
      description += " delete";
      break;
    }
    default:
      MutateZipField(zip, description);
      break;
  }
}

// The seed is not changed, so it can be used for many mutants.
FuzzBytes CPackageMutator::Mutate(const FuzzBytes& seed, std::string& description) {
  CFuzzPackage package;
  FuzzBytes zip;
  // Parse is tried only after the draw. A seed that it refuses takes the byte path, so broken
  // seeds are still mutated.
  if (Chance(75) && package.Parse(seed)) {
    MutateEntries(package, description);
    zip = package.Write();
    // Some rewritten packages get byte damage on top, which combines a changed structure with a
    // broken container.
    if (Chance(30)) MutateBytes(zip, description);
  } else {
    zip = seed;
    const std::size_t steps = 1 + Below(3);
    for (std::size_t i = 0; i < steps; ++i) MutateBytes(zip, description);
  }
  return zip;
}

}  // namespace Korv
