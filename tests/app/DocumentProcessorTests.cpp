/*
 * Runs document workers on packages written to a folder and checks the messages they post, the
 * result they store and the pages they hand out. Most fixture tests use CTestDocumentProcessor,
 * which swaps page parsing for a small reader; others run the plain worker with its own parser.
 * The receiver must be set before Open, since a step without one fails with E_PENDING. A test then
 * waits for a finished or failed message before it reads pages or results from its own thread.
 * Page sizes follow from the page number, so a page can be recognised by its size.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CDocumentProcessor.h"
#include "CPropertyBag.h"
#include "FiberSaxSupport.h"
#include "PackageFolder.h"
#include "ProviderTestSupport.h"
#include "RecordingReceiver.h"
#include "WorkerTestSupport.h"
#include "XpsTestSupport.h"
#include "com/Unicode.h"

namespace {

using Korv::Testing::CPackageFolder;
using Korv::Testing::CRecordingReceiver;
using Korv::Testing::SpinUntil;
using Korv::Testing::ThrownBy;
using KorvTest::Entries;
using Korv::IPageGraphics;
using Korv::SSize;

constexpr HRESULT kMalformedMarkup = static_cast<HRESULT>(0x8007000D);

// A document worker whose page parser is a stand-in: it reads the page's
// markup through the worker's stream, takes Width and Height from the
// FixedPage element and fails like the parser on markup that is not a whole
// FixedPage.
class CTestDocumentProcessor : public Korv::CDocumentProcessor {
 public:
  using CDocumentProcessor::ParsePage;

  // Returns a copy made under the lock, because the worker's thread may append while a test reads.
  std::vector<std::u16string> BaseUris() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_baseUris;
  }
  std::atomic<int> parsed{0};

 protected:
  // A property bag is enough as the parser object: ParseMarkup only asks it for IPropertyMap and
  // passes that to CreatePageGraphics. Attach takes over the reference the new object starts with.
  void CreatePageParser() override {
    CComPtr<IPropertyMap> bag;
    bag.Attach(new Korv::CPropertyBag);
    SetPageParser(bag);
  }

  IPageGraphics* ParseMarkup(BSTR baseUri, IUnknown* markup) override {
    // Counted before the markup is checked, so a failing page counts too: with page 2 of 3 broken
    // the total is 2.
    ++parsed;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      // The length is taken from the BSTR itself, not from a search for the terminator.
      m_baseUris.emplace_back(baseUri, SysStringLen(baseUri));
    }
    CComPtr<ISequentialStream> stream;
    KORV_CHECK_HR(markup->QueryInterface(IID_ISequentialStream, reinterpret_cast<void**>(&stream)));
    std::string text;
    char buffer[7];  // small reads, so the worker's stream is read many times
    for (;;) {
      ULONG read = 0;
      // Only a read of zero bytes ends the loop; a read shorter than the buffer is not taken for
      // the end of the stream.
      KORV_CHECK_HR(stream->Read(buffer, sizeof buffer, &read));
      if (read == 0) break;
      text.append(buffer, read);
    }
    // Checks the beginning and the closing tag only, which is enough to refuse kBrokenPage, whose
    // markup has no closing FixedPage tag.
    if (text.rfind("<FixedPage", 0) != 0 || text.find("</FixedPage>") == std::string::npos) {
      KORV_THROW(kMalformedMarkup);
    }
    CComPtr<IPropertyMap> bag;
    KORV_CHECK_HR(PageParser()->QueryInterface(IID_IPropertyMap, reinterpret_cast<void**>(&bag)));
    const SSize size(Attribute(text, "Width"), Attribute(text, "Height"));
    CComPtr<IPageGraphics> page;
    KORV_CHECK_HR(Korv::CreatePageGraphics(bag, &page));
    KORV_CHECK_HR(page->SetPageSize(&size));
    // The caller receives the reference. If a check above throws, the smart pointer releases the
    // page instead.
    return page.Detach();
  }

 private:
  static double Attribute(const std::string& text, const std::string& name) {
    // The leading space keeps a longer name that merely ends in this one from matching. The value
    // starts name.size() + 3 characters on, past the space, the equals sign and the quote: 8 for
    // Width. The number ends at the closing quote, where stod stops.
    const std::size_t at = text.find(" " + name + "=\"");
    KORV_CHECK(at != std::string::npos, kMalformedMarkup);
    return std::stod(text.substr(at + name.size() + 3));
  }

  std::mutex m_lock;
  std::vector<std::u16string> m_baseUris;
};

std::string PageOfSize(int width, int height) {
  return "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"" + std::to_string(width) +
         "\" Height=\"" + std::to_string(height) + "\">\n  <Path Data=\"M 1,1 L 9,1 9,9 Z\" Fill=\"#FF000000\"/>\n" +
         "</FixedPage>\n";
}

// A FixedPage whose markup ends inside an element.
constexpr const char* kBrokenPage =
    "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"1\" Height=\"1\"><Unclosed>";

// One document whose page p (from 1) is 100·p wide and 200·p + base high;
// broken pages get markup that is not a FixedPage.
Entries PackageOf(int pages, int base = 0, int brokenPage = 0) {
  Entries entries = KorvTest::ReferenceOrderPackage(1, pages);
  for (int p = 1; p <= pages; ++p) {
    const std::string name = "Documents/1/Pages/" + std::to_string(p) + ".fpage";
    for (auto& entry : entries) {
      if (entry.first != name) continue;
      // Pages count from 1, so the default brokenPage of 0 breaks none. The base sets packages
      // apart: page 1 is 200 high with base 0 and 207 with base 7.
      entry.second = p == brokenPage ? std::string(kBrokenPage) : PageOfSize(100 * p, 200 * p + base);
    }
  }
  return entries;
}

SSize SizeOf(IPageGraphics* page) {
  SSize size;
  EXPECT_EQ(page->GetPageSize(&size), S_OK);
  return size;
}

// A failure ends the wait as well, so a test whose document fails goes on to its checks instead of
// waiting in vain. Callers must still check which of the two happened.
bool Finished(const CRecordingReceiver& receiver) {
  for (const auto& event : receiver.Events()) {
    if (event.type == WM_DOCUMENT_PROGRESS && event.first == 1) return true;
    if (event.type == WM_DOCUMENT_FAILED) return true;
  }
  return false;
}

// Each pair holds the finished flag and the page count so far, in the order received.
std::vector<std::pair<UINT, UINT>> Progress(const CRecordingReceiver& receiver) {
  std::vector<std::pair<UINT, UINT>> progress;
  for (const auto& event : receiver.Events()) {
    if (event.type == WM_DOCUMENT_PROGRESS) progress.emplace_back(event.first, event.second);
  }
  return progress;
}

class DocumentProcessor : public testing::Test {
 protected:
  void SetUp() override { worker.SetNotificationWindow(&receiver); }
  void TearDown() override {
    // Stops the worker while the receiver and the folder still exist. Stop must not throw even
    // when the document failed, unlike Pause and WaitIdle, which report the stored failure.
    EXPECT_EQ(ThrownBy([&] { worker.Stop(); }), S_OK);
    Korv::Testing::DrainEvents();
  }

  CPackageFolder folder;
  CRecordingReceiver receiver;
  // Declared last and so destroyed first, before the receiver it posts to and the folder it reads
  // from.
  CTestDocumentProcessor worker;
};

TEST_F(DocumentProcessor, ThreePagesPostProgressInOrderAndArePagesByIndex) {
  EXPECT_EQ(worker.GetOpenPending(), 1);
  worker.Open(folder.Write("three.xps", PackageOf(3)));
  ASSERT_TRUE(SpinUntil([&] { return Finished(receiver); }));
  // The sequence and document parts post nothing.
  const std::vector<std::pair<UINT, UINT>> expected = {{0, 1}, {0, 2}, {0, 3}, {1, 3}};
  EXPECT_EQ(Progress(receiver), expected);
  // The total equals the number of progress messages, so no message of another type was posted
  // either.
  EXPECT_EQ(receiver.Events().size(), expected.size());
  EXPECT_EQ(worker.GetOpenPending(), 1) << "parsing ended";
  EXPECT_EQ(worker.GetPageCount(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    CComPtr<IPageGraphics> page;
    // GetPage hands over a reference of its own, which Attach adopts; a plain assignment would add
    // a second one and leak the page.
    page.Attach(worker.GetPage(i));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(SizeOf(page).Width, 100.0 * (i + 1));
    EXPECT_EQ(SizeOf(page).Height, 200.0 * (i + 1));
  }
  EXPECT_EQ(worker.GetPage(3), nullptr);
  // The largest index catches a bounds test written as index + 1, which would wrap to 0 and pass.
  EXPECT_EQ(worker.GetPage(static_cast<std::size_t>(-1)), nullptr);
  const std::vector<std::u16string> uris = worker.BaseUris();
  ASSERT_EQ(uris.size(), 3u);
  for (const auto& uri : uris) EXPECT_EQ(uri, u"/Documents/1/Pages/");
}

TEST_F(DocumentProcessor, NoPageGivesExactlyOneFinishedProgress) {
  worker.Open(folder.Write("empty.xps", PackageOf(0)));
  ASSERT_TRUE(SpinUntil([&] { return Finished(receiver); }));
  // Handles what is still queued before counting, so that a second finished message would be seen.
  Korv::Testing::DrainEvents();
  const std::vector<std::pair<UINT, UINT>> expected = {{1, 0}};
  EXPECT_EQ(Progress(receiver), expected);
  EXPECT_EQ(receiver.Events().size(), 1u);
  EXPECT_EQ(worker.parsed, 0);
}

TEST_F(DocumentProcessor, MissingFileIsRefusedOnTheCallersThread) {
  for (const std::u16string& path : {folder.Path("absent.xps"), std::u16string()}) {
    // Open itself throws here; nothing is posted and the stored result stays S_OK, so a caller has
    // to handle this failure at the call.
    EXPECT_EQ(ThrownBy([&] { worker.Open(path); }), E_INVALIDARG);
  }
  Korv::Testing::DrainEvents();
  EXPECT_TRUE(receiver.Events().empty());
  EXPECT_EQ(worker.GetStoredResult(), S_OK);
}

// Paths that exist but are no file fail on the worker with access denied; a
// FIFO does so at once, with no writer ever opened.
TEST_F(DocumentProcessor, DirectoryAndFifoFailOnTheWorker) {
  const std::u16string fifo = folder.Path("pipe.xps");
  // Opening a FIFO for reading normally blocks until a writer appears. As the test never opens
  // one, a worker that opened the path that way would not report in time.
  ASSERT_EQ(mkfifo(Utf16ToUtf8(fifo).c_str(), 0600), 0);
  for (const std::u16string& path : {folder.Folder(), fifo}) {
    SCOPED_TRACE(Utf16ToUtf8(path));
    receiver.Clear();
    worker.Open(path);
    ASSERT_TRUE(SpinUntil([&] { return receiver.Count(WM_DOCUMENT_FAILED) == 1; }));
    EXPECT_EQ(static_cast<std::uint32_t>(worker.GetStoredResult()), 0x80070005u);
    EXPECT_EQ(Progress(receiver).size(), 0u);
    // The failure ended this run of the worker; Stop followed by Restart makes the same object
    // ready for the next path.
    worker.Stop();
    worker.Restart();
  }
}

TEST_F(DocumentProcessor, BrokenPageFailsTheDocumentAndStopsParsing) {
  worker.Open(folder.Write("broken.xps", PackageOf(3, 0, 2)));
  ASSERT_TRUE(SpinUntil([&] { return receiver.Count(WM_DOCUMENT_FAILED) == 1; }));
  EXPECT_EQ(worker.GetStoredResult(), kMalformedMarkup);
  const std::vector<std::pair<UINT, UINT>> expected = {{0, 1}};
  EXPECT_EQ(Progress(receiver), expected);
  EXPECT_EQ(worker.parsed, 2) << "no page after the broken one is parsed";
  // The thread emptied the list when it ended.
  EXPECT_EQ(worker.GetPage(0), nullptr);
  // The stored failure is thrown to whoever calls Pause next, so a caller learns of it even
  // without handling the message.
  EXPECT_EQ(ThrownBy([&] { worker.Pause(); }), kMalformedMarkup);
}

TEST_F(DocumentProcessor, WithoutAReceiverTheStepFailsPending) {
  // Takes away the receiver that SetUp installed. With nobody to post to, the test has to watch
  // the stored result instead of waiting for a message.
  worker.SetNotificationWindow(nullptr);
  worker.Open(folder.Write("one.xps", PackageOf(1)));
  ASSERT_TRUE(SpinUntil([&] { return worker.GetStoredResult() != S_OK; }));
  EXPECT_EQ(worker.GetStoredResult(), E_PENDING);
  EXPECT_EQ(ThrownBy([&] { worker.WaitIdle(); }), E_PENDING);
  Korv::Testing::DrainEvents();
  EXPECT_TRUE(receiver.Events().empty());
}

TEST_F(DocumentProcessor, ASecondDocumentClearsTheFirstsPages) {
  worker.Open(folder.Write("a.xps", PackageOf(3)));
  ASSERT_TRUE(SpinUntil([&] { return Finished(receiver); }));
  ASSERT_EQ(worker.GetPageCount(), 3u);
  // Without this the wait below would be satisfied at once by the messages of the first document.
  receiver.Clear();
  worker.Open(folder.Write("b.xps", PackageOf(1, 7)));
  // Waits only for the first message of b, not for its end: by then the three pages of a must
  // already be gone, so index 1 gives null.
  ASSERT_TRUE(SpinUntil([&] { return !Progress(receiver).empty(); }));
  EXPECT_EQ(Progress(receiver)[0], (std::pair<UINT, UINT>(0, 1)));
  EXPECT_EQ(worker.GetPage(1), nullptr);
  CComPtr<IPageGraphics> page;
  page.Attach(worker.GetPage(0));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(SizeOf(page).Height, 207.0) << "the page of b";
  ASSERT_TRUE(SpinUntil([&] { return Finished(receiver); }));
}

// GetPage from another thread while documents are opened, parsed, stopped and
// restarted: an unguarded size test followed by an index would read past the
// list (the sanitizer's finding); under the lock every answer is a page or null.
TEST_F(DocumentProcessor, GetPageRacesOpenAndStopSafely) {
  const std::u16string a = folder.Write("a.xps", PackageOf(4));
  const std::u16string b = folder.Write("b.xps", PackageOf(2, 1));
  std::atomic<bool> done{false};
  std::atomic<long> seen{0};
  std::thread reader([&] {
    std::size_t i = 0;
    while (!done) {
      // Indexes run from 0 to 4, so some always lie past the end: a has four pages and b has two.
      IPageGraphics* page = worker.GetPage(i++ % 5);
      if (page != nullptr) {
        SSize size;
        page->GetPageSize(&size);
        if (size.Width > 0) ++seen;
        // The reference keeps the page usable even if Open or Stop empties the list in the
        // meantime, and must be given back here.
        page->Release();
      }
    }
  });
  for (int round = 0; round < 12; ++round) {
    receiver.Clear();
    worker.Open(round % 2 == 0 ? a : b);
    // Rounds 2, 5, 8 and 11 stop without waiting for the end, so the list is also emptied while a
    // document may still be parsing.
    if (round % 3 == 2) {
      worker.Stop();
      worker.Restart();
      continue;
    }
    ASSERT_TRUE(SpinUntil([&] { return Finished(receiver); }));
  }
  done = true;
  reader.join();
  EXPECT_GE(seen.load(), 0);
}

// The worker's own page parser, with the resource provider: pages come out
// with the sizes their markup gives, and broken markup ends the document with
// the parser's failure.
TEST_F(DocumentProcessor, ThePlainWorkerParsesWithTheDocumentsParser) {
  struct SCase {
    int pages;
    int brokenPage;
    HRESULT stored;
    std::vector<std::pair<UINT, UINT>> progress;
  };
  const SCase cases[] = {
      {2, 0, S_OK, {{0, 1}, {0, 2}, {1, 2}}},
      {3, 2, kMalformedMarkup, {{0, 1}}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.brokenPage);
    // Declared before the worker, so it outlives the object that posts to it.
    CRecordingReceiver plainReceiver;
    Korv::CDocumentProcessor plain;
    plain.SetNotificationWindow(&plainReceiver);
    plain.Open(folder.Write("plain" + std::to_string(c.brokenPage) + ".xps", PackageOf(c.pages, 0, c.brokenPage)));
    ASSERT_TRUE(SpinUntil([&] { return Finished(plainReceiver); }));
    EXPECT_EQ(plain.GetStoredResult(), c.stored);
    EXPECT_EQ(Progress(plainReceiver), c.progress);
    if (c.stored == S_OK) {
      // Two is the page count of the one case that succeeds; another successful case with a
      // different count would need this bound changed.
      for (std::size_t i = 0; i < 2; ++i) {
        CComPtr<IPageGraphics> page;
        page.Attach(plain.GetPage(i));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(SizeOf(page).Width, 100.0 * (i + 1));
        EXPECT_EQ(SizeOf(page).Height, 200.0 * (i + 1));
      }
    } else {
      EXPECT_EQ(plainReceiver.Count(WM_DOCUMENT_FAILED), 1u);
    }
    EXPECT_EQ(ThrownBy([&] { plain.Stop(); }), S_OK) << "an ended thread is not waited for";
    Korv::Testing::DrainEvents();
  }
}

// A page that names a resource dictionary relative to its folder: the
// worker's resource provider opens it from the package through the base URI;
// without the part the page fails.
TEST_F(DocumentProcessor, ARelativeReferenceResolvesAgainstThePagesFolder) {
  const std::string dictionary =
      "<ResourceDictionary xmlns=\"http://schemas.microsoft.com/xps/2005/06\" "
      "xmlns:x=\"http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key\">"
      "<SolidColorBrush x:Key=\"red\" Color=\"#FFFF0000\"/></ResourceDictionary>";
  const std::string page =
      "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"50\" Height=\"60\" "
      "xml:lang=\"en-US\"><FixedPage.Resources><ResourceDictionary Source=\"../Resources/brushes.dict\"/>"
      "</FixedPage.Resources><Path Data=\"M 0,0 L 10,0 10,10 Z\" Fill=\"{StaticResource red}\"/></FixedPage>";
  // From /Documents/1/Pages/ the source "../Resources/brushes.dict" leads to
  // /Documents/1/Resources/brushes.dict, the entry added below when the flag is set. Everything
  // else in the package is the same in both runs, so the missing part alone makes the second one
  // fail.
  for (bool withDictionary : {true, false}) {
    SCOPED_TRACE(withDictionary);
    KorvTest::Entries entries = KorvTest::ReferenceOrderPackage(1, 1);
    for (auto& entry : entries) {
      if (entry.first == "Documents/1/Pages/1.fpage") entry.second = page;
    }
    if (withDictionary) entries.emplace_back("Documents/1/Resources/brushes.dict", dictionary);
    CRecordingReceiver plainReceiver;
    Korv::CDocumentProcessor plain;
    plain.SetNotificationWindow(&plainReceiver);
    plain.Open(folder.Write(withDictionary ? "with.xps" : "without.xps", entries));
    ASSERT_TRUE(SpinUntil([&] { return Finished(plainReceiver); }));
    if (withDictionary) {
      EXPECT_EQ(plain.GetStoredResult(), S_OK);
      EXPECT_EQ(Progress(plainReceiver), (std::vector<std::pair<UINT, UINT>>{{0, 1}, {1, 1}}));
    } else {
      // Any failure code will do; the test does not fix which one a missing dictionary gives.
      EXPECT_TRUE(FAILED(plain.GetStoredResult()));
      EXPECT_EQ(plainReceiver.Count(WM_DOCUMENT_FAILED), 1u);
    }
    plain.Stop();
    Korv::Testing::DrainEvents();
  }
}

// The base is the name up to and including its last slash, or "/" if it has none. A name that ends
// in a slash is its own base, and no leading slash is added: "a/b" gives "a/".
TEST(DocumentProcessorBaseUri, FolderOfThePartName) {
  struct SCase {
    std::u16string name;
    std::u16string base;
  };
  const SCase cases[] = {
      {u"/Documents/1/Pages/1.fpage", u"/Documents/1/Pages/"},
      {u"/1.fpage", u"/"},
      {u"1.fpage", u"/"},
      {u"", u"/"},
      {u"/Documents/1/Pages/", u"/Documents/1/Pages/"},
      {u"a/b", u"a/"},
  };
  for (const SCase& c : cases) EXPECT_EQ(Korv::CDocumentProcessor::BaseUriOf(c.name), c.base) << Utf16ToUtf8(c.name);
}

// A fixed page of the test's own: a part name and a markup stream.
class CFakeFixedPage final : public IFixedPage {
 public:
  CFakeFixedPage(std::u16string name, const std::string& markup) : m_name(std::move(name)), m_markup(markup) {}
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IFixedPage)) {
      *object = static_cast<IFixedPage*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_refs; }
  // Only counts and never deletes, because the object lives on the stack. The count starts at 1,
  // so a caller that balances its references brings it back to 1.
  ULONG Release() override { return --m_refs; }
  HRESULT GetUri(BSTR* uri) override {
    *uri = SysAllocStringLen(m_name.data(), static_cast<UINT>(m_name.size()));
    return *uri == nullptr ? E_OUTOFMEMORY : S_OK;
  }
  HRESULT GetStream(IPrintReadStream** stream) override {
    // Each call makes a new stream over the whole markup, and Detach passes its reference to the
    // caller.
    CComPtr<IPrintReadStream> made = KorvTest::MakeReadStream(KorvTest::ToBytes(m_markup));
    *stream = made.Detach();
    return S_OK;
  }
  HRESULT GetPartCompression(EXpsCompressionOptions*) override { return E_NOTIMPL; }
  HRESULT SetPartCompression(EXpsCompressionOptions) override { return E_NOTIMPL; }
  HRESULT GetPrintTicket(IPartPrintTicket**) override { return E_NOTIMPL; }
  HRESULT GetPagePart(const WCHAR*, IUnknown**) override { return E_NOTIMPL; }
  HRESULT GetWriteStream(IPrintWriteStream**) override { return E_NOTIMPL; }
  HRESULT SetPrintTicket(IPartPrintTicket*) override { return E_NOTIMPL; }
  HRESULT SetPagePart(IUnknown*) override { return E_NOTIMPL; }
  HRESULT DeleteResource(const WCHAR*) override { return E_NOTIMPL; }
  HRESULT GetXpsPartIterator(IXpsPartIterator**) override { return E_NOTIMPL; }

  ULONG m_refs = 1;

 private:
  std::u16string m_name;
  std::string m_markup;
};

TEST(DocumentProcessorBaseUri, ParsePageHandsTheFolderAndMarkupToTheParser) {
  // The parser stand-in is made by the worker's first step; after the last
  // part the worker has paused itself, so this thread may use the parser.
  CRecordingReceiver receiver;
  CTestDocumentProcessor worker;
  CPackageFolder folder;
  worker.SetNotificationWindow(&receiver);
  worker.Open(folder.Write("one.xps", PackageOf(1)));
  ASSERT_TRUE(SpinUntil([&] { return Finished(receiver); }));
  worker.Pause();
  // Pause is followed by a wait so that the worker's thread is out of its step before ParsePage
  // runs on this one; both would use the same parser object.
  worker.WaitIdle();
  struct SCase {
    std::u16string name;
    std::u16string base;
  };
  for (const SCase& c : {SCase{u"/Documents/1/Pages/1.fpage", u"/Documents/1/Pages/"}, SCase{u"page.fpage", u"/"}}) {
    CFakeFixedPage fixedPage(c.name, PageOfSize(30, 40));
    CComPtr<IPageGraphics> page;
    page.Attach(worker.ParsePage(&fixedPage));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(SizeOf(page).Width, 30.0);
    // The list already holds the entry of the package's own page, so only the last one belongs to
    // this call.
    EXPECT_EQ(worker.BaseUris().back(), c.base);
    // Checked while the parsed page is still held, so that page must not keep a reference to the
    // fixed page.
    EXPECT_EQ(fixedPage.m_refs, 1u) << "the page's references are balanced";
  }
  EXPECT_EQ(ThrownBy([&] { worker.ParsePage(nullptr); }), E_POINTER);
  worker.Stop();
}

}  // namespace
