// New values for page markup attributes, chosen by what the attribute holds:
// numbers pushed to extremes (0, negative, +-1e38, huge integers, NaN text),
// points and lists cut, repeated or made long, abbreviated geometry cut or
// repeated with extreme coordinates and arc sizes, matrices made singular or
// huge, colours and opacities out of range, boxes made degenerate, glyph
// indices and advances extreme, enumerations set to each of their words. Most
// values keep the attribute's syntax, so the page still parses; a few are
// words the parser has to refuse.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace Korv {

class CValueMutator {
 public:
  enum class EKind {
    Other,      // names, URIs, namespaces: left alone mostly
    Number,     // one number
    Point,      // "x,y"
    Points,     // a list of points
    Box,        // "x,y,w,h"
    Matrix,     // "m11,m12,m21,m22,dx,dy"
    Color,      // "#..", "sc#..", "ContextColor .." (or a resource reference)
    Geometry,   // abbreviated geometry (or a resource reference)
    Dashes,     // a list of numbers
    Indices,    // glyph indices, advances and offsets
    Text,       // UnicodeString
    Enumeration,
  };

  explicit CValueMutator(std::mt19937_64& random) : m_random(random) {}

  static EKind KindOf(std::string_view localName);

  // A new value for the attribute of that local name.
  std::string Mutate(std::string_view localName, std::string_view value);
  // A value for an attribute that is added to an element (no value to start from).
  std::string Fresh(std::string_view localName);

  // One number: mostly an extreme spelling, sometimes near the old one.
  std::string Number(std::string_view old = {});
  std::string Matrix();
  std::string Geometry();
  std::string Color();

 private:
  std::size_t Below(std::size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(m_random);
  }
  bool OneIn(std::size_t n) { return Below(n) == 0; }
  double Uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(m_random); }

  std::string Coordinate();
  std::string ReplaceNumberIn(std::string_view value);
  std::string MutatePoints(std::string_view value);
  std::string MutateBox(std::string_view value);
  std::string MutateGeometry(std::string_view value);
  std::string MutateDashes(std::string_view value);
  std::string MutateIndices(std::string_view value);
  std::string MutateText(std::string_view value);
  std::string Enumeration(std::string_view localName, std::string_view value);

  std::mt19937_64& m_random;
};

}  // namespace Korv
