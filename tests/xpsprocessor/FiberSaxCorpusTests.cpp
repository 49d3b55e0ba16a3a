// Every XML part of the shared corpus, fed to fiber SAX parsers as the package
// walk meets its entries (the rest completed from the archive by name).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CFiberSAXParser.h"
#include "CSAXParserPool.h"
#include "CSaxHandler.h"
#include "CXPSReadFile.h"
#include "FiberSaxSupport.h"
#include "PartNames.h"

using namespace Korv;
using namespace KorvTest;

namespace {

// Reads every attribute of every element and counts what it saw.
class CCountingHandler : public CSaxHandler {
 public:
  // A failure returned from here stops the parse and comes back as the part's result, so an
  // attribute that cannot be read shows up as a refusal.
  HRESULT startElement(const WCHAR*, int, const WCHAR*, int, const WCHAR* qName, int qNameLength,
                       ISAXAttributes* attributes) override {
    if (qName == nullptr || qNameLength < 1 || attributes == nullptr) return E_INVALIDARG;
    ++elements;
    int count = 0;
    HRESULT hr = attributes->getLength(&count);
    for (int i = 0; SUCCEEDED(hr) && i < count; ++i) {
      // Names and lengths start at zero for each attribute, so a failed call adds nothing to the
      // total below.
      const WCHAR *uri = nullptr, *local = nullptr, *name = nullptr, *value = nullptr;
      int uriLength = 0, localLength = 0, nameLength = 0, valueLength = 0;
      hr = attributes->getName(i, &uri, &uriLength, &local, &localLength, &name, &nameLength);
      if (SUCCEEDED(hr)) hr = attributes->getValue(i, &value, &valueLength);
      valueUnits += static_cast<unsigned long long>(valueLength);
    }
    return hr;
  }
  // Clear leaves the counters alone; they are read after the parsers have been given back.
  HRESULT Clear() override { return S_OK; }
  HRESULT GetTargets(SPartNameList*) override { return E_NOTIMPL; }
  unsigned long long elements = 0;
  unsigned long long valueUnits = 0;
};

// Whether the bytes begin like XML: "<" after an optional byte-order mark and
// white space, in UTF-8 or UTF-16.
bool BeginsLikeXml(const BYTE* data, ULONG size) {
  // step is the size of a code unit in bytes and offset the place of its low byte. After FF FE the
  // character "<" is 3C 00 with offset 0; after FE FF it is 00 3C with offset 1.
  ULONG i = 0;
  int step = 1;
  int offset = 0;
  if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
    i = 3;
  } else if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
    i = 2, step = 2, offset = 0;
  } else if (size >= 2 && data[0] == 0xFE && data[1] == 0xFF) {
    i = 2, step = 2, offset = 1;
  }
  // Comparing i + step with the size leaves out an odd last byte of UTF-16 data instead of reading
  // past the end.
  for (; i + step <= size; i += step) {
    // A unit with a non-zero high byte is neither white space nor "<", so the answer is already
    // no.
    if (step == 2 && data[i + 1 - offset] != 0) return false;
    const BYTE ch = data[i + offset];
    if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') continue;
    return ch == '<';
  }
  return false;
}

// A part whose parse failed, with the first failure code it gave.
struct SRefusal {
  std::string part;
  HRESULT hr;
};

// The XML parts of a package, by part name, in the order the walk meets them.
std::vector<std::string> XmlParts(const Bytes& bytes) {
  // The walk moves the archive forward, so this function opens the package for itself and
  // ParseXmlParts opens it again to start at the first entry.
  SPackage package(bytes);
  std::vector<std::string> parts;
  std::set<std::string> seen;
  for (int i = 0; i < 100000; ++i) {
    CStringA name;
    if (FAILED(package.archive.NextPartName(&name)) || name.IsEmpty()) break;
    CStringA part(name);
    StripPieceSuffix(part);
    // All pieces of an interleaved part have the same name once the suffix is gone. The first
    // piece met stands for the part, and ReadPart fetches it as a whole.
    if (!seen.insert(std::string(part.View())).second) continue;
    CComPtr<IXPSReadFile> file;
    file.p = new CXPSReadFile();
    // Parts that cannot be read, or are empty, are left out here and so do not turn up later as
    // parser refusals.
    if (FAILED(package.archive.ReadPart(file, part.GetString())) || file->IsEmpty()) continue;
    if (FAILED(file->LoadAll())) continue;
    void* data = nullptr;
    ULONG size = 0;
    if (FAILED(file->GetBuffer(&data, &size))) continue;
    if (BeginsLikeXml(static_cast<const BYTE*>(data), size)) parts.emplace_back(part.View());
  }
  return parts;
}

// Feeds the XML parts in stream order, then completes what is left.
std::vector<SRefusal> ParseXmlParts(const Bytes& bytes, const std::vector<std::string>& xmlParts, void* main,
                                    unsigned long long* elements) {
  std::vector<SRefusal> refusals;
  const std::set<std::string> wanted(xmlParts.begin(), xmlParts.end());
  SPackage package(bytes);
  CSAXParserPool pool(&package.archive, main);
  // A std::map does not move its elements when it grows, so the handler addresses given to the
  // parsers stay valid while more parts are added.
  std::map<std::string, CCountingHandler> handlers;
  std::map<std::string, CComPtr<IFiberSAXParser>> parsers;
  std::map<std::string, HRESULT> results;
  // Gives the parser back and forgets it but leaves the entry in results. A part found in results
  // without a parser is thereby marked as done.
  auto finish = [&](const std::string& part) {
    EXPECT_FALSE(parsers[part]->IsParsing()) << part;
    EXPECT_EQ(S_OK, pool.Release(part.c_str(), parsers[part])) << part;
    parsers.erase(part);
  };
  for (int i = 0; i < 100000; ++i) {
    CStringA name;
    if (FAILED(package.archive.NextPartName(&name)) || name.IsEmpty()) break;
    CStringA partName(name);
    StripPieceSuffix(partName);
    const std::string part(partName.View());
    // Passes over parts that are not XML and further entries of parts that are already finished.
    if (wanted.count(part) == 0 || (results.count(part) != 0 && parsers.count(part) == 0)) continue;
    if (parsers.count(part) == 0) {
      CCountingHandler& handler = handlers[part];
      EXPECT_EQ(S_OK, handler.SetPartName(part.c_str()));
      // Indexing creates the empty smart pointer, and its p receives the reference directly from
      // Acquire.
      EXPECT_EQ(S_OK, pool.Acquire(part.c_str(), &handler, &parsers[part].p));
      EXPECT_EQ(S_OK, parsers[part]->SetPartName(part.c_str()));
      results[part] = S_OK;
    }
    bool flag = false;
    // The parser gets the entry name with its piece suffix, since it needs the index and the
    // ".last" mark; the maps use the stripped name.
    const HRESULT hr = parsers[part]->FeedPart(name.GetString(), &flag);
    // The first failure is kept, because later feeds of a failed part may only repeat it.
    if (FAILED(hr) && SUCCEEDED(results[part])) results[part] = hr;
    if (parsers[part]->IsComplete()) finish(part);
  }
  // What still has a parser here lacked pieces when the walk ended, and Complete fetches those by
  // name. A wanted part without any result means that the two walks disagreed.
  for (const std::string& part : xmlParts) {
    if (parsers.count(part) != 0) {
      const HRESULT hr = parsers[part]->Complete();
      if (FAILED(hr) && SUCCEEDED(results[part])) results[part] = hr;
      finish(part);
    } else if (results.count(part) == 0) {
      ADD_FAILURE() << part << " was never met in stream order";
    }
  }
  for (const auto& [part, hr] : results) {
    if (FAILED(hr)) refusals.push_back({part, hr});
  }
  for (const auto& [part, handler] : handlers) *elements += handler.elements;
  return refusals;
}

using FiberSaxCorpus = FiberTest;

TEST_F(FiberSaxCorpus, EveryXmlPartParsesExceptTheKnownRefusals) {
  const std::filesystem::path root = KORV_SOURCE_DIR "/../shared/corpus";
  if (!std::filesystem::exists(root)) GTEST_SKIP() << "no corpus at " << root;
  const HRESULT kInvalidData = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
  std::vector<std::filesystem::path> files;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    if (item.is_regular_file() && item.path().extension() == ".xps") files.push_back(item.path());
  }
  // The order of a directory iteration is unspecified; sorting makes runs comparable.
  std::sort(files.begin(), files.end());
  int packages = 0;
  std::size_t xmlParts = 0;
  unsigned long long elements = 0;
  std::map<std::string, std::vector<SRefusal>> refused;
  for (const auto& path : files) {
    SCOPED_TRACE(path.string());
    const Bytes bytes = ReadFileBytes(path.string());
    const std::vector<std::string> parts = XmlParts(bytes);
    xmlParts += parts.size();
    ++packages;
    const std::vector<SRefusal> refusals = ParseXmlParts(bytes, parts, m_main, &elements);
    // The generic form uses "/" on every platform, so the keys match the names written below.
    if (!refusals.empty()) refused[std::filesystem::relative(path, root).generic_string()] = refusals;
  }
  EXPECT_GT(packages, 100);
  EXPECT_GT(xmlParts, 500u);
  EXPECT_GT(elements, 5000u);

  const std::set<std::string> doctypePackages = {"conformance/XPS/M2.71a.xps", "conformance/XPS/M2.71b.xps",
                                                 "conformance/XPS/M2.71c.xps"};
  for (const auto& [package, refusals] : refused) {
    for (const SRefusal& r : refusals) {
      SCOPED_TRACE(package + " " + r.part);
      EXPECT_EQ(kInvalidData, r.hr);
      if (package == "conformance/OpenPackagingConventions/M2.18a.xps") {
        EXPECT_NE(std::string::npos, r.part.find(".fpage"));
      } else {
        EXPECT_EQ(1u, doctypePackages.count(package)) << "unexpected refusal";
      }
    }
  }
  // This has to be an ASSERT before the indexing below, which would insert an empty list for a
  // missing key.
  ASSERT_EQ(1u, refused.count("conformance/OpenPackagingConventions/M2.18a.xps"));
  EXPECT_EQ(2u, refused["conformance/OpenPackagingConventions/M2.18a.xps"].size());
  // The loop above shows that nothing else is refused; this one shows that each listed package
  // really is.
  for (const std::string& package : doctypePackages) EXPECT_EQ(1u, refused.count(package)) << package;
}

}  // namespace
