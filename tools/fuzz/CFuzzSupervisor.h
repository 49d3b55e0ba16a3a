// Runs numbered mutants in worker processes and watches them. Each of `jobs`
// lanes has its own seed (the base seed plus the lane number) and runs
// iterations first, first + 1, ... in batches, a forked worker process per
// batch, so a crash costs one mutant, not the run: the supervisor keeps the
// mutant as a finding and forks the next worker from the one after it.
//
// A finding is a worker that dies (a crash, a sanitizer report, an abort),
// a mutant that takes more processor time than the timeout (or ten times the
// timeout on the clock; the worker is killed), a worker
// whose resident memory passes the bound (killed), or a leak: after each
// batch LeakSanitizer looks for leaks, and a batch that leaked is run again
// in a fresh worker with a check after every mutant to find the one at fault.
// The supervisor prints the runs, the share that parsed and the share that
// reached the renderer, and the findings.
//
// The timeout bounds the time of the code as users build it. Sanitizers slow
// the inner loops of drawing five to ten times, so a page whose work is
// honest but large (an image drawn hundreds of times) can pass the timeout
// under them alone. Given a retime function, the supervisor runs a mutant
// over the timeout again in an optimised build without sanitizers: within
// the bounds there, it is kept as "slow" (counted apart, not a finding);
// otherwise it is a "hang" finding.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace Korv {

class CFuzzSupervisor {
 public:
  enum class EResult { Refused, Parsed, Reached };

  struct SOptions {
    unsigned jobs = 1;
    std::uint64_t seed = 1;
    std::uint64_t first = 0;         // first iteration of every lane
    std::uint64_t iterations = 1000;  // per lane
    double seconds = 0;               // stop after this long (0: no limit)
    double timeout = 10;              // processor seconds for one mutant
    std::uint64_t memoryMb = 3072;    // resident memory bound of a worker
    std::uint64_t batch = 250;        // mutants per worker process
    std::string out;                  // findings and worker logs go here
  };

  struct STotals {
    std::uint64_t runs = 0;
    std::uint64_t parsed = 0;
    std::uint64_t reached = 0;
    std::uint64_t findings = 0;
    std::uint64_t slow = 0;  // over the timeout under the sanitizers only
    double seconds = 0;
  };

  // Runs mutant (seed, iteration) in a worker.
  using RunFunction = std::function<EResult(std::uint64_t seed, std::uint64_t iteration)>;
  // Keeps mutant (seed, iteration) as a finding of the kind ("crash", "hang",
  // "memory", "leak") or as "slow": its files are stem plus an extension. Runs in the
  // supervisor.
  using SaveFunction =
      std::function<void(std::uint64_t seed, std::uint64_t iteration, const std::string& kind, const std::string& stem)>;

  // Runs mutant (seed, iteration) again in an optimised build; true when it
  // stays within the timeout and the memory bound there. `note` says what it
  // took.
  using RetimeFunction = std::function<bool(std::uint64_t seed, std::uint64_t iteration, std::string& note)>;

  static STotals Run(const SOptions& options, const RunFunction& run, const SaveFunction& save, std::ostream& log,
                     const RetimeFunction& retime = {});

  // The line printed for totals.
  static std::string Describe(const STotals& totals, unsigned jobs);
};

}  // namespace Korv
