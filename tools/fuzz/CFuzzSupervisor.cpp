/*
 * Runs batches of numbered mutants in forked processes and turns the way each process ends into
 * counts and saved findings. Run maps one SSlot per lane into shared memory, forks a Worker for a
 * batch and polls the workers every 20 ms. A worker notes in its slot what it is running; the
 * supervisor reads that to time the mutant, and to name it once the process has died. The plan of
 * what comes next is kept in SLane, in the supervisor's own memory. Totals are summed from the
 * slots, which outlive the workers.
 */
#include "CFuzzSupervisor.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "FuzzSanitizers.h"

namespace Korv {

namespace {

// A worker's exit code when the leak check after its batch found a leak.
constexpr int kLeakExit = 42;

// What a lane's workers share with the supervisor.
struct SSlot {
  std::atomic<std::uint64_t> runs{0};
  std::atomic<std::uint64_t> parsed{0};
  std::atomic<std::uint64_t> reached{0};
  // Left in place after the mutant returns, so a leak or a crash noticed between mutants still has
  // an iteration to be filed under.
  std::atomic<std::uint64_t> current{0};     // the mutant being run
  std::atomic<std::int64_t> startedNs{0};    // when it started; 0 between mutants
  // Stored before startedNs, so a start time other than 0 is never paired with the processor time
  // of an earlier mutant.
  std::atomic<std::int64_t> startedCpuNs{0};  // the worker's processor time then
  // Read between mutants only: one that is already running is finished first.
  std::atomic<int> stop{0};
};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free && std::atomic<std::int64_t>::is_always_lock_free,
              "counters shared between processes must be lock-free");

// Steady time, which a change of the system clock does not move. The supervisor subtracts a
// worker's reading from its own, so both must use this clock.
std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The supervisor's record of a lane. The iterations from next up to, but not including, end are
// still to be settled; next moves only once a worker has ended. A pid of 0 means that the lane has
// no worker.
struct SLane {
  std::uint64_t seed = 0;
  std::uint64_t next = 0;
  std::uint64_t end = 0;
  pid_t pid = 0;
  std::uint64_t batchStart = 0;
  std::uint64_t batchEnd = 0;
  bool bisect = false;  // running a leaked batch again, a check after each mutant
  std::string log;
};

// The processor time a process has used so far (all its threads); -1 when it
// cannot be read.
std::int64_t ProcessCpuNs(pid_t pid) {
  clockid_t clock{};
  // A pid of 0 stands for the calling process, which is how a worker reads its own time.
  if (clock_getcpuclockid(pid, &clock) != 0) return -1;
  timespec time{};
  if (clock_gettime(clock, &time) != 0) return -1;
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Takes the second number of statm, the resident size in pages: 1000 pages of 4096 bytes give
// 4096000. A process that cannot be read counts as 0 and so does not pass the bound.
std::uint64_t ResidentBytes(pid_t pid) {
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  std::uint64_t size = 0;
  std::uint64_t resident = 0;
  if (!(statm >> size >> resident)) return 0;
  return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// The body of a forked child. It leaves through _exit, so exit handlers and static destructors
// copied from the supervisor do not run a second time.
[[noreturn]] void Worker(SSlot& slot, const SLane& lane, bool bisect, std::uint64_t memoryBytes,
                         const CFuzzSupervisor::RunFunction& run) {
  // Reports go to the lane's log, which the supervisor keeps with a finding.
  const int log = open(lane.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (log >= 0) {
    dup2(log, 2);
    close(log);
  }
#ifndef KORV_FUZZ_ASAN
  // Without AddressSanitizer's shadow memory the address space can be bounded
  // too, so a huge allocation fails at once instead of being caught late.
  const rlimit limit{memoryBytes * 2, memoryBytes * 2};
  // Twice the resident bound, because address space also counts memory that is mapped but
  // untouched: 3072 MiB gives 6144 MiB.
  setrlimit(RLIMIT_AS, &limit);
#else
  (void)memoryBytes;
#endif
  for (std::uint64_t iteration = lane.batchStart; iteration < lane.batchEnd; ++iteration) {
    if (slot.stop.load() != 0) break;
    slot.current.store(iteration);
    slot.startedCpuNs.store(ProcessCpuNs(0));
    slot.startedNs.store(NowNs());
    const CFuzzSupervisor::EResult result = run(lane.seed, iteration);
    // Cleared at once, so the leak check is not timed as part of the mutant.
    slot.startedNs.store(0);
    // A bisect repeats mutants that the first pass has counted already.
    if (!bisect) {
      slot.runs.fetch_add(1);
      if (result != CFuzzSupervisor::EResult::Refused) slot.parsed.fetch_add(1);
      if (result == CFuzzSupervisor::EResult::Reached) slot.reached.fetch_add(1);
    }
#ifdef KORV_FUZZ_LSAN
    // Ends the worker at the first mutant that leaks, while current still names it.
    if (bisect && __lsan_do_recoverable_leak_check() != 0) _exit(kLeakExit);
#endif
  }
#ifdef KORV_FUZZ_LSAN
  if (!bisect && __lsan_do_recoverable_leak_check() != 0) _exit(kLeakExit);
#endif
  _exit(0);
}

}  // namespace

// With 200 runs, 150 parsed, 10 seconds and 4 jobs this prints 75.0% parsed, 20.0 runs/s and 5.0 a
// worker. Zero runs, seconds or jobs give 0.0 instead of a division by zero.
std::string CFuzzSupervisor::Describe(const STotals& totals, unsigned jobs) {
  const auto share = [&](std::uint64_t part) {
    return totals.runs == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(totals.runs);
  };
  const double rate = totals.seconds > 0 ? static_cast<double>(totals.runs) / totals.seconds : 0.0;
  char text[320];
  std::snprintf(text, sizeof text,
                "%llu runs, %llu parsed (%.1f%%), %llu reached the renderer (%.1f%%), %llu findings, %.0f s, "
                "%.1f runs/s (%.1f a worker, %u workers)",
                static_cast<unsigned long long>(totals.runs), static_cast<unsigned long long>(totals.parsed),
                share(totals.parsed), static_cast<unsigned long long>(totals.reached), share(totals.reached),
                static_cast<unsigned long long>(totals.findings), totals.seconds, rate,
                jobs == 0 ? 0.0 : rate / jobs, jobs);
  if (totals.slow == 0) return text;
  return std::string(text) + ", " + std::to_string(totals.slow) + " slow under the sanitizers only";
}

CFuzzSupervisor::STotals CFuzzSupervisor::Run(const SOptions& options, const RunFunction& run,
                                              const SaveFunction& save, std::ostream& log,
                                              const RetimeFunction& retime) {
  const unsigned jobs = options.jobs == 0 ? 1 : options.jobs;
  std::filesystem::create_directories(options.out);
  void* shared = mmap(nullptr, sizeof(SSlot) * jobs, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) {
    log << "xpsfuzz: no shared memory for the workers\n";
    STotals none;
    // Counted as one finding, so the totals differ from those of a run that found nothing.
    none.findings = 1;
    return none;
  }
  SSlot* slots = new (shared) SSlot[jobs];
  std::vector<SLane> lanes(jobs);
  // The lanes share the same iteration numbers and differ by seed: seed 1 with 4 jobs gives seeds
  // 1 to 4, so a full run has jobs times iterations mutants.
  for (unsigned k = 0; k < jobs; ++k) {
    lanes[k].seed = options.seed + k;
    lanes[k].next = options.first;
    lanes[k].end = options.first + options.iterations;
    lanes[k].log = options.out + "/worker-" + std::to_string(k) + ".log";
  }
  STotals totals;
  const std::int64_t start = NowNs();
  const std::uint64_t memoryBytes = options.memoryMb << 20;
  const auto timeoutNs = static_cast<std::int64_t>(options.timeout * 1e9);
  bool stopping = false;
  std::int64_t lastReport = start;

  // Findings and slow mutants are counted in totals, the other three counts in the slots. Merging
  // them into a copy lets this run at any time, also for the progress line.
  const auto sum = [&] {
    STotals now = totals;
    now.runs = now.parsed = now.reached = 0;
    for (unsigned k = 0; k < jobs; ++k) {
      now.runs += slots[k].runs.load();
      now.parsed += slots[k].parsed.load();
      now.reached += slots[k].reached.load();
    }
    now.seconds = static_cast<double>(NowNs() - start) / 1e9;
    return now;
  };
  const auto keep = [&](SLane& lane, std::uint64_t iteration, const std::string& kind, const std::string& note) {
    const std::string stem =
        options.out + "/" + kind + "-s" + std::to_string(lane.seed) + "-i" + std::to_string(iteration);
    std::error_code ignored;
    // The rename frees the lane's log name for its next worker. An error is ignored, so the mutant
    // is saved even when there is no log.
    std::filesystem::rename(lane.log, stem + ".log", ignored);
    save(lane.seed, iteration, kind, stem);
    log << "xpsfuzz: " << kind << " at seed " << lane.seed << " iteration " << iteration << note << "; kept as "
        << stem << ".*" << std::endl;
  };
  const auto finding = [&](SLane& lane, std::uint64_t iteration, const std::string& kind, const std::string& note) {
    ++totals.findings;
    keep(lane, iteration, kind, note);
  };
  const auto startWorker = [&](unsigned k, bool bisect) {
    SLane& lane = lanes[k];
    lane.bisect = bisect;
    // A bisect keeps batchStart and batchEnd and so runs the same range again.
    if (!bisect) {
      lane.batchStart = lane.next;
      lane.batchEnd = std::min(lane.end, lane.next + (options.batch == 0 ? 1 : options.batch));
    }
    // A worker that was killed or crashed leaves its start time behind; without this reset the
    // next one would be timed from it.
    slots[k].startedNs.store(0);
    slots[k].current.store(lane.batchStart);
    // Text still buffered at the fork would be copied into the child and could be printed twice.
    std::fflush(nullptr);
    log.flush();
    const pid_t pid = fork();
    if (pid == 0) Worker(slots[k], lane, bisect, memoryBytes, run);
    if (pid < 0) {
      log << "xpsfuzz: cannot start a worker\n";
      lane.end = lane.next;  // the lane gives up
      return;
    }
    lane.pid = pid;
  };

  for (;;) {
    bool active = false;
    for (unsigned k = 0; k < jobs; ++k) {
      SLane& lane = lanes[k];
      if (lane.pid == 0 && !stopping && lane.next < lane.end) startWorker(k, false);
      if (lane.pid != 0) active = true;
    }
    if (!active) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::int64_t now = NowNs();
    // Past the time limit no new batch starts, and the workers are asked to leave after their
    // current mutant.
    if (!stopping && options.seconds > 0 && static_cast<double>(now - start) / 1e9 > options.seconds) {
      stopping = true;
      for (unsigned k = 0; k < jobs; ++k) slots[k].stop.store(1);
    }
    for (unsigned k = 0; k < jobs; ++k) {
      SLane& lane = lanes[k];
      if (lane.pid == 0) continue;
      SSlot& slot = slots[k];
      int status = 0;
      const pid_t done = waitpid(lane.pid, &status, WNOHANG);
      if (done == 0) {
        // A mutant is timed by the processor time its worker spends on it,
        // so a busy machine does not make it late; a worker that waits without
        // working is still caught after ten times the timeout.
        const std::int64_t started = slot.startedNs.load();
        const std::int64_t startedCpu = slot.startedCpuNs.load();
        const std::int64_t cpu = started != 0 ? ProcessCpuNs(lane.pid) : -1;
        std::string kind;
        std::string note;
        // With a timeout of 10 s the limits are 10 s of processor time or 100 s on the clock. The
        // times are signed, so a mutant begun after now was read has a small negative age, not a
        // huge one.
        if (started != 0 && ((cpu >= 0 && startedCpu >= 0 && cpu - startedCpu > timeoutNs) ||
                             now - started > 10 * timeoutNs)) {
          kind = "hang";
          note = " (over " + std::to_string(options.timeout) + " s)";
        } else if (const std::uint64_t resident = ResidentBytes(lane.pid); resident > memoryBytes) {
          kind = "memory";
          note = " (" + std::to_string(resident >> 20) + " MiB resident)";
        }
        if (kind.empty()) continue;
        const std::uint64_t iteration = slot.current.load();
        kill(lane.pid, SIGKILL);
        // Blocks until the killed process is reaped, so the lane is free for a new worker.
        waitpid(lane.pid, &status, 0);
        lane.pid = 0;
        // A mutant that is cut short does not reach the worker's own count.
        if (!lane.bisect) slot.runs.fetch_add(1);
        // The rest of the batch moves into the next one: with batches of 250, a kill at iteration
        // 100 makes the next worker start at 101 and plan up to 350.
        lane.next = iteration + 1;
        if (kind == "hang" && retime) {
          std::string retimed;
          if (retime(lane.seed, iteration, retimed)) {
            ++totals.slow;
            keep(lane, iteration, "slow", note + " under the sanitizers only; " + retimed);
            continue;
          }
          note += "; " + retimed;
        }
        finding(lane, iteration, kind, note);
        continue;
      }
      lane.pid = 0;
      const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      const bool leaked = WIFEXITED(status) && WEXITSTATUS(status) == kLeakExit;
      const bool running = slot.startedNs.load() != 0;
      const std::uint64_t iteration = slot.current.load();
      if (clean) {
        if (lane.bisect) {
          finding(lane, lane.batchStart, "leak", " (batch to " + std::to_string(lane.batchEnd) +
                                                     "; no single mutant leaks alone)");
        }
        // A stopped worker also exits with 0, perhaps before batchEnd, so the lane is closed
        // instead of moved on.
        lane.next = stopping ? lane.end : lane.batchEnd;
      } else if (leaked && !lane.bisect) {
        log << "xpsfuzz: leak in seed " << lane.seed << " iterations " << lane.batchStart << " to "
            << lane.batchEnd - 1 << "; looking for the mutant" << std::endl;
        // Sets lane.pid again, which is why the stop check below tests it before closing the lane.
        startWorker(k, true);
      } else if (leaked) {
        // The rest of the batch ran already.
        finding(lane, iteration, "leak", "");
        lane.next = lane.batchEnd;
      } else {
        std::ostringstream note;
        if (WIFSIGNALED(status)) {
          note << " (signal " << WTERMSIG(status) << ")";
        } else {
          note << " (exit " << WEXITSTATUS(status) << ")";
        }
        if (!running) note << " between mutants";
        // A crash during a mutant comes before the worker's count; one between mutants has nothing
        // left to count.
        if (!lane.bisect && running) slot.runs.fetch_add(1);
        finding(lane, iteration, "crash", note.str());
        lane.next = iteration + 1;
      }
      if (stopping && lane.pid == 0) lane.next = lane.end;
    }
    if (now - lastReport > 10'000'000'000LL) {
      lastReport = now;
      log << "xpsfuzz: " << Describe(sum(), jobs) << std::endl;
    }
  }
  // The loop ends only when no lane has a worker, so the counts are final. They must be read
  // before the slots are unmapped.
  totals = sum();
  for (unsigned k = 0; k < jobs; ++k) slots[k].~SSlot();
  munmap(shared, sizeof(SSlot) * jobs);
  return totals;
}

}  // namespace Korv
