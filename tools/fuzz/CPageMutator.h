// Mutates page and dictionary markup for the page-mode fuzz driver and the
// mutation test: byte flips; range deletion, duplication and splicing;
// numbers replaced by extreme spellings; attribute values replaced by keyword
// words; elements wrapped in AlternateContent/Choice or nested 2,000 deep.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "CFuzzPackage.h"

namespace Korv {

class CPageMutator {
 public:
  explicit CPageMutator(uint64_t seed) : m_random(seed) {}

  // A mutant of seed; others are the seeds spliced from; description names
  // the steps taken.
  FuzzBytes Mutate(const FuzzBytes& seed, const std::vector<FuzzBytes>& others, std::string& description);

 private:
  std::size_t Below(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(m_random); }

  void FlipBytes(FuzzBytes& data);
  void DeleteRange(FuzzBytes& data);
  void DuplicateRange(FuzzBytes& data);
  void Splice(FuzzBytes& data, const std::vector<FuzzBytes>& others);
  bool ReplaceNumber(FuzzBytes& data);
  bool ReplaceValue(FuzzBytes& data);
  bool WrapElement(FuzzBytes& data);
  bool NestDeep(FuzzBytes& data);
  // The offset of a random element start ("<" followed by a letter); npos when none.
  std::size_t ElementStart(const FuzzBytes& data);

  std::mt19937_64 m_random;
};

}  // namespace Korv
