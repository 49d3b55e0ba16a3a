/*
 * Gathers seed pages from built-in markup, loose files, folders and packages, and ties each to the
 * resource provider that can serve its references. Loose pages share provider 0, made in the
 * constructor, while each package that yields pages adds a provider filled with copies of its
 * parts. A seed holds its provider's index, so m_providers may only grow at the end. Repackage
 * goes the other way and writes a changed page back into the package it came from.
 */
#include "CRenderSeeds.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "BuiltInProfiles.h"
#include "CPackagePages.h"
#include "CPageHarness.h"
#include "CPageSeeds.h"
#include "CRecordingResourceProvider.h"
#include "IXPSParser.h"
#include "atl/CComBSTR.h"
#include "atl/CString.h"
#include "PartNames.h"
#include "com/Unicode.h"

namespace Korv {

namespace {

FuzzBytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return FuzzBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The part name of a ZIP entry: a leading "/", any piece suffix dropped.
std::string PartOfEntry(const std::string& entry) {
  // "Documents/1/Pages/1.fpage/[0].piece" becomes "/Documents/1/Pages/1.fpage", so all pieces of a
  // part share one name.
  std::string name = "/" + entry;
  const std::size_t piece = name.rfind("/[");
  if (piece != std::string::npos && name.ends_with(".piece")) name.resize(piece);
  return name;
}

}  // namespace

CRenderSeeds::CRenderSeeds() { m_providers.push_back(CPageHarness::MakeProvider()); }

// Keeps the trailing slash: "/a/b.fpage" gives "/a/". A name without a slash gives the root.
std::u16string CRenderSeeds::Folder(const std::u16string& uri) {
  const std::size_t slash = uri.rfind(u'/');
  return slash == std::u16string::npos ? u"/" : uri.substr(0, slash + 1);
}

void CRenderSeeds::AddLoose(const std::string& origin, FuzzBytes page) {
  SSeed seed;
  seed.uri = std::u16string(CPageHarness::kPageFolder) + u"page.fpage";
  seed.provider = 0;
  seed.origin = origin;
  // Copied before the move below empties page.
  m_pages.push_back(page);
  seed.page = std::move(page);
  m_seeds.push_back(std::move(seed));
}

void CRenderSeeds::AddBuiltIn(bool dictionaries) {
  for (auto& [name, bytes] : CPageSeeds::Make()) {
    if (dictionaries || name.ends_with(".fpage")) AddLoose("built-in " + name, std::move(bytes));
  }
}

void CRenderSeeds::Add(const std::string& input, bool dictionaries) {
  namespace fs = std::filesystem;
  if (fs::is_directory(input)) {
    std::vector<std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(input)) {
      if (item.is_regular_file()) files.push_back(item.path().string());
    }
    // Directory iteration has no set order; sorting keeps the seed order the same from run to run.
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
      const std::string extension = fs::path(file).extension().string();
      if (extension == ".xps" || extension == ".fpage" || (dictionaries && extension == ".dict")) {
        Add(file, dictionaries);
      }
    }
    return;
  }
  const std::string extension = fs::path(input).extension().string();
  if (extension == ".fpage" || (dictionaries && extension == ".dict")) {
    AddLoose(input, ReadFile(input));
  } else if (extension == ".xps") {
    // The result is not needed: a package without pages may still hold dictionaries, which are
    // added below as loose seeds.
    AddPackage(input);
    if (!dictionaries) return;
    CFuzzPackage package;
    if (!package.Parse(ReadFile(input))) return;
    for (auto& entry : package.entries) {
      if (entry.name.ends_with(".dict")) AddLoose(input + " " + entry.name, std::move(entry.data));
    }
  }
}

// Returns false, adding nothing, when no page was found. The resource visit loops over found, so
// it records only for pages visited before it.
bool CRenderSeeds::AddPackage(const std::string& path) {
  std::vector<CPackagePages::SPage> pages;
  std::vector<std::pair<std::u16string, FuzzBytes>> found;
  CComPtr<CFakeResourceProvider> provider;
  provider.Attach(new CFakeResourceProvider);
  provider->ignoreCase = true;
  CFuzzPackage package;
  const bool listed = package.Parse(ReadFile(path));
  const auto visitPage = [&](const std::u16string& uri, const std::vector<std::uint8_t>& bytes) {
    found.emplace_back(uri, bytes);
  };
  // What each page opens, under the names its references resolve to, then
  // every other part the package reader opens as a resource, with its kind.
  const auto visitResources = [&](IResourceProvider* resources) {
    CComPtr<IResourceProvider> recording;
    recording.Attach(new CRecordingResourceProvider(resources, provider));
    for (const auto& [uri, bytes] : found) {
      CComPtr<IXPSParser> parser;
      CComPtr<IPropertyMap> bag;
      CComPtr<IStream> stream;
      CComPtr<IPageGraphics> parsed;
      if (FAILED(CreateXPSParser(&parser, &bag)) || FAILED(CreateMemoryStream(bytes.data(), bytes.size(), &stream)))
        continue;
      const CComBSTR base(Folder(uri).c_str());
      // Parsed only for the requests it makes through the recording provider. The result is
      // ignored, as parts opened before a failure have been copied by then.
      parser->ParsePage(recording, base, stream, &parsed);
    }
    if (!listed) return;
    std::set<std::u16string> done;
    for (const auto& entry : package.entries) {
      CStringW name{std::u16string_view(Utf8ToUtf16(PartOfEntry(entry.name)))};
      if (FAILED(NormalisePartNameW(name))) continue;
      const std::u16string part(name.View());
      // Pieces of one part map to the same name, so the part is opened once only.
      if (!done.insert(part).second) continue;
      EXPSResourceKind kind = ResourceKind_Other;
      CComPtr<IStream> stream;
      BSTR folder = nullptr;
      const HRESULT hr = resources->OpenPart(part.c_str(), u"/", &kind, &stream, &folder);
      if (folder != nullptr) SysFreeString(folder);
      FuzzBytes bytes;
      if (FAILED(hr) || stream == nullptr || FAILED(CRecordingResourceProvider::ReadAll(stream, bytes))) continue;
      // A part recorded during parsing stays as it is, with the kind noted then.
      if (provider->FindPart(part) != nullptr) continue;
      provider->AddPart(part, std::move(bytes), kind);
    }
  };
  if (FAILED(CPackagePages::Run(Utf8ToUtf16(path).c_str(), false, pages, visitPage, visitResources))) {
    // The pages found before the walk failed are still seeds.
    if (found.empty()) return false;
  }
  if (found.empty()) return false;
  // Taken before the push, so it is the index the new provider receives.
  const std::size_t index = m_providers.size();
  m_providers.push_back(provider);
  for (auto& [uri, bytes] : found) {
    SSeed seed;
    seed.uri = uri;
    seed.provider = index;
    seed.origin = path + " " + Utf16ToUtf8(uri);
    seed.package = path;
    m_pages.push_back(bytes);
    seed.page = std::move(bytes);
    m_seeds.push_back(std::move(seed));
  }
  return true;
}

// Returns empty bytes when the seed has no package, the package cannot be parsed, or the page is
// not found as exactly one whole entry.
FuzzBytes CRenderSeeds::Repackage(const SSeed& seed, const FuzzBytes& page) {
  if (seed.package.empty()) return {};
  CFuzzPackage package;
  if (!package.Parse(ReadFile(seed.package))) return {};
  const std::string wanted = Utf16ToUtf8(seed.uri);
  bool replaced = false;
  for (auto& entry : package.entries) {
    // Entry names go through the same normalising as in AddPackage, so differences in spelling
    // that it evens out do not hide the page.
    CStringW name{std::u16string_view(Utf8ToUtf16(PartOfEntry(entry.name)))};
    if (FAILED(NormalisePartNameW(name)) || Utf16ToUtf8(name.View()) != wanted) continue;
    if (replaced || entry.name.ends_with(".piece")) return {};  // interleaved pages are not rewritten
    entry.data = page;
    replaced = true;
  }
  return replaced ? package.Write() : FuzzBytes{};
}

}  // namespace Korv
