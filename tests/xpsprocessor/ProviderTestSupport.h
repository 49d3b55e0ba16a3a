// Helpers of the package provider's tests: the markup of generated packages,
// a thread of its own for every provider, and the part listing of a package.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <memory>

#include "CContentTypes.h"
#include "CSAXParserPool.h"
#include "FiberSaxSupport.h"
#include "SPartSources.h"
#include "com/Streams.h"

namespace KorvTest {

inline constexpr char kStartPartType[] = "http://schemas.microsoft.com/xps/2005/06/fixedrepresentation";
inline constexpr char kRequiredResourceType[] = "http://schemas.microsoft.com/xps/2005/06/required-resource";
inline constexpr char kPrintTicketType[] = "http://schemas.microsoft.com/xps/2005/06/printticket";
inline constexpr char kRestrictedFontType[] = "http://schemas.microsoft.com/xps/2005/06/restricted-font";
inline constexpr char kThumbnailType[] =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail";
inline constexpr char kCorePropertiesType[] =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";

// (Override part name, content type) pairs.
using Overrides = std::vector<std::pair<std::string, std::string>>;
// (target, relationship type) pairs.
using Targets = std::vector<std::pair<std::string, std::string>>;

// "[Content_Types].xml" with Defaults for the usual extensions (rels, fdseq,
// fdoc, fpage, ttf, odttf, png, jpg, tif, wdp, icc, dict; xml first, only when
// asked)
// and the given Overrides.
std::string ContentTypesXml(const Overrides& overrides = {}, bool defaultXml = false);
std::string RelsXml(const Targets& targets);
std::string SequenceXml(const std::vector<std::string>& documents);
std::string PageXml();

// A package in reference order: content types, package relationships, the
// sequence, then each document followed by its pages. Document d is
// Documents/d/FixedDocument.fdoc, its page p Documents/d/Pages/p.fpage.
Entries ReferenceOrderPackage(int documents, int pagesPerDocument);

// The package in OpenXPS (ECMA-388) form: the XPS namespace of its markup and
// relationship types replaced by the OpenXPS one.
Entries OpenXpsPackage(const Entries& xps);

// The body runs on a new thread that is joined before the call returns, so
// each provider has a thread (and fiber) of its own.
void RunOnOwnThread(const std::function<void()>& body);

// A COM stream over a copy of bytes.
CComPtr<IStream> MakeStream(const Bytes& bytes);

struct SListing {
  std::string text;
  int exitCode = -1;
};

// The part listing of a package, run on a thread of its own.
SListing ListPackage(const Bytes& bytes, bool deep = false);

// A package opened with the services that relationships objects and the
// provider's levels borrow: its content types already parsed, and a parser
// pool. Made and used on a thread that is a fiber (mainFiber).
struct SPackageServices {
  SPackageServices(const Entries& entries, void* mainFiber);
  ~SPackageServices();
  Korv::SPartSources Sources() { return {pool.get(), &package.archive, &contentTypes}; }

  SPackage package;
  Korv::CContentTypes contentTypes;
  std::unique_ptr<Korv::CSAXParserPool> pool;
};

// A file of the test data folder, whole.
std::string ReadTestData(const std::string& relativePath);

}  // namespace KorvTest
