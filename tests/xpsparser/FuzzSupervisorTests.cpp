// The render fuzzing's supervisor judging a mutant over the timeout: with a
// retime that answers within the bounds it is kept as "slow" and counted
// apart, otherwise it is a finding; mutants within the timeout are neither.
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "CFuzzSupervisor.h"

using namespace Korv;

namespace FuzzSupervisorTest {

// Adds user and system time of the whole process. Time spent waiting for a processor is not in it,
// so a busy machine does not shorten the work.
double ProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Mutant 1 of every lane works for a second of processor time, the others
// return at once.
CFuzzSupervisor::EResult RunMutant(std::uint64_t /*seed*/, std::uint64_t iteration) {
  if (iteration == 1) {
    const double start = ProcessorSeconds();
    // Volatile keeps each addition, so the loop does real work.
    volatile std::uint64_t spin = 0;
    while (ProcessorSeconds() - start < 1.0) spin = spin + 1;
  }
  return CFuzzSupervisor::EResult::Reached;
}

// withinWhenRetimed is the answer the retime gives, and has no effect where retimeGiven is false.
// In each case the slow mutant lands in just one of the two counts, findings or slow.
struct SCase {
  const char* name;
  bool retimeGiven;
  bool withinWhenRetimed;
  std::uint64_t findings;
  std::uint64_t slow;
  const char* kept;  // the stem's kind
};

TEST(FuzzSupervisor, AMutantOverTheTimeoutIsAFindingUnlessTheOptimisedBuildKeepsWithinIt) {
  const SCase cases[] = {
      {"no retime", false, false, 1, 0, "hang"},
      {"within when retimed", true, true, 0, 1, "slow"},
      {"over when retimed", true, false, 1, 0, "hang"},
  };
  for (const SCase& c : cases) {
    // The process id and the case's index keep parallel runs apart. Anything left under the same
    // name is removed first, since a stale file would satisfy the existence check below.
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("korv-fuzz-supervisor-" + std::to_string(::getpid()) + "-" +
                                                  std::to_string(&c - cases));
    std::filesystem::remove_all(out);
    CFuzzSupervisor::SOptions options;
    options.seed = 7;
    options.iterations = 3;
    // The busy mutant needs a second, five times this limit, while the other two return at once.
    options.timeout = 0.2;
    options.out = out.string();
    std::uint64_t retimed = 0;
    const auto save = [](std::uint64_t, std::uint64_t, const std::string& kind, const std::string& stem) {
      std::ofstream(stem + ".txt") << kind << "\n";
    };
    // Only iteration 1 may be timed again, and only once: both arguments and the call count are
    // checked. The note set here has to turn up in the log.
    const auto retime = [&](std::uint64_t seed, std::uint64_t iteration, std::string& note) {
      ++retimed;
      EXPECT_EQ(seed, 7u) << c.name;
      EXPECT_EQ(iteration, 1u) << c.name;
      note = "retimed";
      return c.withinWhenRetimed;
    };
    std::ostringstream log;
    const auto totals = CFuzzSupervisor::Run(options, RunMutant, save, log,
                                             c.retimeGiven ? CFuzzSupervisor::RetimeFunction(retime)
                                                           : CFuzzSupervisor::RetimeFunction{});
    EXPECT_EQ(totals.runs, 3u) << c.name;
    EXPECT_EQ(totals.findings, c.findings) << c.name << "\n" << log.str();
    EXPECT_EQ(totals.slow, c.slow) << c.name << "\n" << log.str();
    EXPECT_EQ(retimed, c.retimeGiven ? 1u : 0u) << c.name;
    // The kind starts the file name: hang-s7-i1.txt for a finding, slow-s7-i1.txt for a mutant
    // kept as slow.
    const std::string stem = (out / (std::string(c.kept) + "-s7-i1")).string();
    EXPECT_TRUE(std::filesystem::exists(stem + ".txt")) << c.name << "\n" << log.str();
    if (c.retimeGiven) {
      EXPECT_NE(log.str().find("retimed"), std::string::npos) << c.name;
    }
    std::filesystem::remove_all(out);
  }
}

}  // namespace FuzzSupervisorTest
