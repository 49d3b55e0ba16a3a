// A console reporter that also keeps each row's rate from one named counter,
// as reported: the median when rows are repeated, the single run otherwise.
// With an empty counter name it keeps the row's real time per iteration in
// seconds instead. The benchmarks print their ours-against-reference ratios
// from these values.
//
// Each value is kept under the row's function name ("Flatten") and under its
// full name with arguments ("BM_Kernel/0"); rows that differ only in their
// arguments need the full name.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CRatioReporter : public benchmark::ConsoleReporter {
 public:
  CRatioReporter(std::string counter, std::map<std::string, double>& rates)
      : m_counter(std::move(counter)), m_rates(rates) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      double value = 0;
      if (!ValueOf(r, &value)) continue;
      for (const std::string& name : {r.run_name.function_name, r.run_name.str()}) {
        if (r.run_type == Run::RT_Iteration) {
          if (m_medians.count(name) == 0) m_rates[name] = value;
        } else if (r.aggregate_name == "median") {
          m_medians.insert(name);
          m_rates[name] = value;
        }
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

 private:
  bool ValueOf(const Run& r, double* value) const {
    if (m_counter.empty()) {
      if (r.run_type == Run::RT_Iteration && r.iterations <= 0) return false;
      *value = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
      return true;
    }
    auto it = r.counters.find(m_counter);
    if (it == r.counters.end()) return false;
    *value = it->second.value;
    return true;
  }

  std::string m_counter;
  std::map<std::string, double>& m_rates;
  std::set<std::string> m_medians;
};
