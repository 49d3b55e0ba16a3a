// Mutates page and dictionary markup for the fuzz driver and the mutation
// test. Most mutants keep the markup well formed: attribute values changed
// by what they hold (CValueMutator), attributes added, whole elements
// duplicated, dropped, wrapped in canvases or grafted from another seed. The
// rest are byte-level: byte flips; range deletion, duplication and splicing;
// numbers replaced by extreme spellings; attribute values replaced by keyword
// words; elements wrapped in AlternateContent/Choice or nested 2,000 deep.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "CFuzzPackage.h"
#include "CMarkupScan.h"
#include "CValueMutator.h"

namespace Korv {

class CPageMutator {
 public:
  explicit CPageMutator(uint64_t seed) : m_random(seed) {}

  // Starts the mutator's sequence again from seed.
  void Reseed(uint64_t seed) { m_random.seed(seed); }

  // A mutant of seed; others are the seeds spliced from; description names
  // the steps taken. Four mutants in five take only well-formed steps.
  FuzzBytes Mutate(const FuzzBytes& seed, const std::vector<FuzzBytes>& others, std::string& description);
  // A mutant made of well-formed steps only (1 to 3 of them).
  FuzzBytes MutateWellFormed(const FuzzBytes& seed, const std::vector<FuzzBytes>& others, std::string& description);

 private:
  std::size_t Below(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(m_random); }

  // The well-formed steps; each returns false when the markup offers no place for it.
  bool ChangeAttribute(FuzzBytes& data);
  bool AddAttribute(FuzzBytes& data);
  bool DuplicateElement(FuzzBytes& data);
  bool DropElement(FuzzBytes& data);
  bool NestElement(FuzzBytes& data);
  bool GraftElement(FuzzBytes& data, const std::vector<FuzzBytes>& others);
  // A random element of scan that passes keep; npos when none does.
  template <class TKeep>
  std::size_t PickElement(const CMarkupScan& scan, TKeep keep);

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
  CValueMutator m_values{m_random};
};

}  // namespace Korv
