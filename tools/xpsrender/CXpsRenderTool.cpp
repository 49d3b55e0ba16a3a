/*
 * Turns command line arguments into options and drives the page renderer with them. Run walks the
 * package from its start, merely counting pages that were not asked for, and takes each wanted
 * page through parsing, optional flattening, drawing and saving. One result is carried through
 * those steps, so the first failure skips the rest and is reported once for that page. Failures of
 * a page leave the loop running when all pages are wanted, while a failure of the walk ends it.
 */
#include "CXpsRenderTool.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "CXpsPageRenderer.h"
#include "PageFiles.h"
#include "atl/CComPtr.h"

namespace Korv {

namespace {

constexpr char kUsage[] = "usage: xpsrender [-p N|all] [-r DPI | -z PERCENT] [-A] [-T] [-F png|pam] -o OUT file.xps\n";

std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

// A whole decimal page number from 1 to 2^32 - 1.
bool ParsePage(const std::string& text, std::uint32_t* page) {
  // Ten digits are enough for 4294967295 and keep the 64-bit sum from overflowing. "4294967296"
  // passes here and is refused by the range check below. Leading zeros count as digits: "007" is
  // page 7.
  if (text.empty() || text.size() > 10) return false;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value == 0 || value > std::numeric_limits<std::uint32_t>::max()) return false;
  *page = static_cast<std::uint32_t>(value);
  return true;
}

// A whole-string finite number above 0.
bool ParsePositive(const std::string& text, double* value) {
  // strtod skips leading white space by itself, so it has to be refused beforehand.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  // The end pointer refuses trailing text such as "96dpi", ERANGE refuses numbers too large or too
  // small for a double, and isfinite refuses "inf" and "nan", which strtod accepts. Its
  // hexadecimal form passes too: "0x60" is 96.
  if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(v) || !(v > 0)) return false;
  *value = v;
  return true;
}

// ": description", or nothing without one.
std::string Described(const std::string& description) {
  return description.empty() ? std::string() : ": " + description;
}

}  // namespace

bool CXpsRenderTool::ParseArguments(const std::vector<std::string>& arguments, SXpsRenderOptions* options,
                                    std::string* message) {
  // Filled in place of *options, so the caller's options stay unchanged when an argument is
  // refused.
  SXpsRenderOptions parsed;
  bool seenPage = false, seenScale = false, seenFormat = false, seenOutput = false, seenInput = false;
  // Returns false so that each refusal can be a single return statement; message may be null.
  const auto fail = [&](const std::string& text) {
    if (message != nullptr) *message = text;
    return false;
  };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Checked once for all options with a value, so the ++i in the branches below stays in range.
    // The value is taken as it stands, even with a leading dash: "-o -A" names the output "-A".
    const bool takesValue = argument == "-p" || argument == "-r" || argument == "-z" || argument == "-F" ||
                            argument == "-o";
    if (takesValue && i + 1 >= arguments.size()) return fail(argument + " needs a value");
    if (argument == "-p") {
      if (seenPage) return fail("-p given twice");
      seenPage = true;
      const std::string& value = arguments[++i];
      if (value == "all") {
        parsed.allPages = true;
      } else if (!ParsePage(value, &parsed.page)) {
        return fail("-p takes a page number from 1, or all: " + value);
      }
    } else if (argument == "-r" || argument == "-z") {
      if (seenScale) return fail("one of -r and -z, once");
      seenScale = true;
      const std::string& value = arguments[++i];
      double number = 0;
      if (!ParsePositive(value, &number)) return fail(argument + " takes a number above 0: " + value);
      // Both units end in one factor: "-r 192" and "-z 200" each give 2.
      parsed.scale = argument == "-r" ? number / 96.0 : number / 100.0;
      // The division can round a tiny number down to 0, so the quotient is checked again.
      if (!(parsed.scale > 0) || !std::isfinite(parsed.scale)) return fail(argument + " out of range: " + value);
    } else if (argument == "-A") {
      // The option itself serves as the mark that it was seen, since it can only be switched on.
      if (parsed.aliased) return fail("-A given twice");
      parsed.aliased = true;
    } else if (argument == "-T") {
      if (parsed.flatten) return fail("-T given twice");
      parsed.flatten = true;
    } else if (argument == "-F") {
      if (seenFormat) return fail("-F given twice");
      seenFormat = true;
      const std::string& value = arguments[++i];
      if (value == "pam") {
        // "png" needs no assignment because it is the default.
        parsed.pam = true;
      } else if (value != "png") {
        return fail("-F takes png or pam: " + value);
      }
    } else if (argument == "-o") {
      if (seenOutput) return fail("-o given twice");
      seenOutput = true;
      parsed.output = arguments[++i];
      if (parsed.output.empty()) return fail("-o needs a file name");
    } else if (!argument.empty() && argument[0] == '-') {
      // A lone "-" ends up here too; there is no form for standard input.
      return fail("unknown option " + argument);
    } else {
      if (seenInput) return fail("one package only");
      if (argument.empty()) return fail("empty package name");
      seenInput = true;
      parsed.input = argument;
    }
  }
  // Tested after the loop because options and the package name may come in any order.
  if (!seenOutput) return fail("-o OUT is missing");
  if (!seenInput) return fail("the package is missing");
  *options = parsed;
  return true;
}

int CXpsRenderTool::Run(const std::vector<std::string>& arguments) {
  SXpsRenderOptions options;
  std::string message;
  if (!ParseArguments(arguments, &options, &message)) {
    m_err << "xpsrender: " << message << "\n" << kUsage;
    return kExitBadArguments;
  }
  return Run(options);
}

int CXpsRenderTool::Run(const SXpsRenderOptions& options) {
  CComPtr<IStream> file;
  // Opened apart from the package so that an unreadable file gives exit code 2, whereas bad
  // content in a readable one gives 1.
  HRESULT hr = CXpsPageRenderer::OpenFileStream(options.input, &file);
  if (FAILED(hr)) {
    m_err << "xpsrender: cannot open " << options.input << " (" << Hex(hr) << ")\n";
    return kExitBadArguments;
  }
  // From here on the package itself is at fault: its pages fail, not the call.
  CXpsPageRenderer renderer;
  hr = renderer.Open(file);
  if (FAILED(hr)) {
    m_err << "error " << Hex(hr) << " package\n";
    return kExitPageFailed;
  }
  // Has to follow Open, which makes the property bag, and come before the first page is parsed
  // with it.
  hr = renderer.SetAliased(options.aliased);
  if (FAILED(hr)) {
    m_err << "error " << Hex(hr) << " package\n";
    return kExitPageFailed;
  }
  int exitCode = kExitRendered;
  bool found = false;
  for (;;) {
    // PageNumber is the count so far, so the coming page is one more. With "-p 3" the calls at
    // counts 0 and 1 only count, and the call at count 2 parses.
    const bool wanted = options.allPages || renderer.PageNumber() + 1 == options.page;
    // Page and bitmap belong to one turn of the loop, so these references are dropped before the
    // next page is parsed.
    CComPtr<IPageGraphics> page;
    HRESULT pageResult = S_OK;
    hr = renderer.NextPage(&page, &pageResult, wanted);
    if (FAILED(hr)) {
      m_err << "error " << Hex(hr) << " package" << Described(renderer.FailureDescription()) << "\n";
      exitCode = kExitPageFailed;
      break;
    }
    // S_FALSE is a success code and passes the FAILED test above, so the end of the package needs
    // its own test.
    if (hr == S_FALSE) break;
    if (!wanted) continue;
    // Set before the page's result is looked at: a page that exists but fails must not be reported
    // as missing as well.
    found = true;
    const std::uint32_t number = renderer.PageNumber();
    CComPtr<IBitmap> bitmap;
    // -T: the flat tree replaces the page's own; its failure is the page's.
    if (SUCCEEDED(pageResult) && options.flatten) pageResult = page->FlattenTransparency(FALSE);
    // The page pointer is used only while pageResult is a success, as it stays null when the parse
    // failed.
    if (SUCCEEDED(pageResult)) pageResult = renderer.Render(page, options.scale, &bitmap);
    // With all pages, "out.png" becomes "out-3.png" for page 3; otherwise the name is used as
    // given.
    const std::string path = options.allPages ? NumberedPath(options.output, number) : options.output;
    if (SUCCEEDED(pageResult))
      pageResult = options.pam ? SavePageAsPam(bitmap, path) : SavePageAsPng(bitmap, path);
    if (FAILED(pageResult)) {
      char line[64];
      std::snprintf(line, sizeof line, "error 0x%08X page %u", static_cast<unsigned>(pageResult),
                    static_cast<unsigned>(number));
      // Only the parse's failure comes with a description.
      m_err << line << (page == nullptr ? Described(renderer.FailureDescription()) : std::string()) << "\n";
      exitCode = kExitPageFailed;
    } else {
      SBitmapSize size{};
      bitmap->GetSize(&size);
      m_out << "page " << number << " " << size.Width << "x" << size.Height << " " << path << "\n";
    }
    // A single page ends the walk here, so the parts after it are not read.
    if (!options.allPages) break;
  }
  // Skipped when the walk failed, since that was already reported. Asking for page 9 of a package
  // with 5 pages names page 9 and the count 5; asking for all pages of a package without any names
  // page 1.
  if (!found && exitCode == kExitRendered) {
    char line[96];
    std::snprintf(line, sizeof line, "error 0x%08X page %u (the package has %u pages)\n",
                  static_cast<unsigned>(HRESULT_FROM_WIN32(ERROR_NOT_FOUND)),
                  static_cast<unsigned>(options.allPages ? 1 : options.page),
                  static_cast<unsigned>(renderer.PageNumber()));
    m_err << line;
    exitCode = kExitPageFailed;
  }
  return exitCode;
}

}  // namespace Korv
