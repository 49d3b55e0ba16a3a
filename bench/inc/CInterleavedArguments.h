// A benchmark program's arguments with random interleaving switched on in
// front of the user's own: every repetition of every row then runs at a
// random place among the others, so that a machine whose speed drifts slows
// ours and the reference alike, and medians of the same run compare. A flag
// the user gives comes later and wins. Made first thing in main, it points
// argc and argv at its own copy, which lives as long as it does.
#pragma once

#include <vector>

class CInterleavedArguments {
 public:
  CInterleavedArguments(int& argc, char**& argv) : m_args(argv, argv + argc) {
    m_args.insert(m_args.begin() + (argc > 0 ? 1 : 0), m_flag);
    argc = static_cast<int>(m_args.size());
    m_args.push_back(nullptr);
    argv = m_args.data();
  }
  CInterleavedArguments(const CInterleavedArguments&) = delete;
  CInterleavedArguments& operator=(const CInterleavedArguments&) = delete;

 private:
  char m_flag[44] = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> m_args;
};
