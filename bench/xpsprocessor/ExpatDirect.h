// The Expat-only reference of the SAX benchmarks and the FixedPage-like part
// they parse: shared by the fiber SAX benchmark and the page parser benchmark.
//   ParseWithExpat: Expat in the SAX layer's namespace mode (triplets), fed
//     in 64 KB XML_Parse calls, counting elements and summing the lengths of
//     the attribute values (namespace declarations included, as the layer
//     reports them as attributes).
//   Part: a deterministic 10 MB FixedPage-like part (a Canvas tree of Path
//     elements with 200 to 400 characters of Data, and Glyphs elements with
//     UnicodeString and Indices).
#pragma once

#include <expat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace KorvBench {

inline constexpr std::size_t kPartSize = 10u << 20;
inline constexpr std::size_t kBlock = 64u << 10;

struct SCounts {
  unsigned long long elements = 0;
  unsigned long long valueLength = 0;
};

inline std::string Number(std::mt19937& rng, int scale) {
  return std::to_string(rng() % scale) + "." + std::to_string(rng() % 100);
}

// The FixedPage-like part, the same bytes on every run.
inline const std::string& Part() {
  static const std::string part = [] {
    std::mt19937 rng(20061215);
    std::string text =
        "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"816\" Height=\"1056\" "
        "xml:lang=\"en-US\">\n";
    int open = 0;
    while (text.size() < kPartSize) {
      const unsigned pick = rng() % 16;
      if (pick == 0 || open == 0) {
        text += "<Canvas RenderTransform=\"1,0,0,1," + Number(rng, 800) + "," + Number(rng, 1000) + "\">\n";
        ++open;
      } else if (pick == 1 && open > 1) {
        text += "</Canvas>\n";
        --open;
      } else if (pick < 5) {
        const std::size_t length = 20 + rng() % 60;
        std::string unicode;
        std::string indices;
        for (std::size_t i = 0; i < length; ++i) {
          unicode += static_cast<char>('a' + rng() % 26);
          if (i != 0) indices += ';';
          indices += std::to_string(rng() % 500) + "," + std::to_string(40 + rng() % 30);
        }
        text += "<Glyphs OriginX=\"" + Number(rng, 800) + "\" OriginY=\"" + Number(rng, 1000) +
                "\" FontRenderingEmSize=\"12\" FontUri=\"/Resources/Fonts/1.odttf\" UnicodeString=\"" + unicode +
                "\" Indices=\"" + indices + "\" Fill=\"#FF000000\"/>\n";
      } else {
        const std::size_t target = 200 + rng() % 201;
        std::string data = "M " + Number(rng, 800) + "," + Number(rng, 1000);
        while (data.size() < target) data += " L " + Number(rng, 800) + "," + Number(rng, 1000);
        data.resize(target);
        if (data.back() == ' ' || data.back() == ',' || data.back() == '.') data.back() = '0';
        char fill[16];
        std::snprintf(fill, sizeof fill, "#FF%06X", static_cast<unsigned>(rng() & 0xFFFFFF));
        text += "<Path Data=\"" + data + "\" Fill=\"" + fill + "\" RenderTransform=\"1,0,0,1," +
                Number(rng, 50) + "," + Number(rng, 50) + "\"/>\n";
      }
    }
    while (open-- > 0) text += "</Canvas>\n";
    text += "</FixedPage>\n";
    return text;
  }();
  return part;
}

// --- Expat on its own --------------------------------------------------------

inline void XMLCALL OnStart(void* user, const XML_Char*, const XML_Char** attributes) {
  auto* counts = static_cast<SCounts*>(user);
  ++counts->elements;
  for (int i = 0; attributes[i] != nullptr; i += 2) counts->valueLength += std::strlen(attributes[i + 1]);
}

inline void XMLCALL OnEnd(void*, const XML_Char*) {}

inline void XMLCALL OnNamespace(void* user, const XML_Char*, const XML_Char* uri) {
  if (uri != nullptr) static_cast<SCounts*>(user)->valueLength += std::strlen(uri);
}

inline SCounts ParseWithExpat(const std::string& part) {
  SCounts counts;
  XML_Parser parser = XML_ParserCreateNS(nullptr, '\x01');
  XML_SetReturnNSTriplet(parser, XML_TRUE);
  XML_SetUserData(parser, &counts);
  XML_SetElementHandler(parser, OnStart, OnEnd);
  XML_SetNamespaceDeclHandler(parser, OnNamespace, nullptr);
  for (std::size_t offset = 0; offset < part.size(); offset += kBlock) {
    const std::size_t length = std::min(kBlock, part.size() - offset);
    if (XML_Parse(parser, part.data() + offset, static_cast<int>(length), XML_FALSE) != XML_STATUS_OK) {
      counts.elements = 0;
      break;
    }
  }
  if (XML_Parse(parser, nullptr, 0, XML_TRUE) != XML_STATUS_OK) counts.elements = 0;
  XML_ParserFree(parser);
  return counts;
}

}  // namespace KorvBench
