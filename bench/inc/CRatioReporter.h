// A console reporter that also keeps each row's rate from one named counter,
// as reported: the median when rows are repeated, the single run otherwise.
// The benchmarks print their ours-against-reference ratios from these rates.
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
      auto it = r.counters.find(m_counter);
      if (it == r.counters.end()) continue;
      const std::string& name = r.run_name.function_name;
      if (r.run_type == Run::RT_Iteration) {
        if (m_medians.count(name) == 0) m_rates[name] = it->second.value;
      } else if (r.aggregate_name == "median") {
        m_medians.insert(name);
        m_rates[name] = it->second.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

 private:
  std::string m_counter;
  std::map<std::string, double>& m_rates;
  std::set<std::string> m_medians;
};
