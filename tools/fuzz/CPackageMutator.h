// Mutates packages for the fuzz driver: on the entry level (markup bytes, long
// names and values, odd targets, duplicated, dropped, moved and split entries,
// shuffled piece names, font directories) and on the byte level (flips,
// truncation, inserted and deleted bytes, ZIP record fields forced to extreme
// values).
#pragma once

#include <random>
#include <string>

#include "CFuzzPackage.h"

namespace Korv {

class CPackageMutator {
 public:
  explicit CPackageMutator(uint64_t seed) : m_random(seed) {}

  // A mutant of the ZIP bytes of seed; description names the steps taken.
  FuzzBytes Mutate(const FuzzBytes& seed, std::string& description);

 private:
  std::size_t Below(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(m_random); }
  bool Chance(int percent) { return Below(100) < static_cast<std::size_t>(percent); }

  void MutateEntries(CFuzzPackage& package, std::string& description);
  void MutateMarkup(FuzzBytes& data, std::string& description);
  void MutateFont(FuzzBytes& data, std::string& description);
  void MutatePieces(CFuzzPackage& package, std::string& description);
  void MutateBytes(FuzzBytes& zip, std::string& description);
  void MutateZipField(FuzzBytes& zip, std::string& description);
  std::string OddName();
  uint32_t Extreme(uint32_t fileSize);

  std::mt19937_64 m_random;
};

}  // namespace Korv
