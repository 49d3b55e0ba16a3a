// xpsrender [-p N|all] [-r DPI | -z PERCENT] [-A] [-F png|pam] -o OUT file.xps
//
// Renders fixed pages of an XPS package to image files: page 1 by default, or
// page N, or every page ("all", page N going to OUT with "-N" before its
// extension); at 96 dpi by default, or at DPI, or at PERCENT of 96 dpi;
// anti-aliased unless -A; PNG unless "-F pam". Exit code 0 when every page
// asked for was written, 1 when some page (or the package walk) failed
// ("error 0x%08X page N" on the error stream; the other pages are still
// rendered), 2 for bad arguments or a file that cannot be opened.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace Korv {

struct SXpsRenderOptions {
  bool allPages = false;
  std::uint32_t page = 1;
  double scale = 1.0;  // 1 is 96 dpi
  bool aliased = false;
  bool pam = false;
  bool flatten = false;  // -T: the page's transparency flattened before it is drawn
  std::string output;
  std::string input;
};

class CXpsRenderTool {
 public:
  static constexpr int kExitRendered = 0;
  static constexpr int kExitPageFailed = 1;
  static constexpr int kExitBadArguments = 2;

  // out takes a line per written page, err the failures and the usage.
  CXpsRenderTool(std::ostream& out, std::ostream& err) : m_out(out), m_err(err) {}

  // The options of the arguments (without the program name); false, with
  // what is wrong in message, for a form the tool does not take.
  static bool ParseArguments(const std::vector<std::string>& arguments, SXpsRenderOptions* options,
                             std::string* message);

  // The whole tool: parses the arguments and renders. Returns the exit code.
  // Must run on a thread that is no fiber; it becomes one while it runs.
  int Run(const std::vector<std::string>& arguments);
  int Run(const SXpsRenderOptions& options);

 private:
  std::ostream& m_out;
  std::ostream& m_err;
};

}  // namespace Korv
