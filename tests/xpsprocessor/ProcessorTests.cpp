// The XPS processor: streams, the provider, consumer, raw part writer and
// property bag made on first request, and who takes which stream over.
#include <gtest/gtest.h>

#include "CXPSConsumer.h"
#include "CXPSProcessor.h"
#include "CXPSStreamWriter.h"
#include "ProviderTestSupport.h"
#include "atl/CComBSTR.h"

using namespace Korv;
using namespace KorvTest;

namespace {

// A read stream owned by the test that counts its references.
class CCountedReadStream : public IPrintReadStream {
 public:
  // Hands out one pointer for both identifiers and counts a reference only on success, so refs
  // reflects the holders exactly.
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IPrintReadStream)) return E_NOINTERFACE;
    *object = static_cast<IPrintReadStream*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  // Deletes nothing, because the tests keep these objects on the stack; they must outlive whatever
  // holds a pointer to them.
  ULONG Release() override { return --refs; }
  HRESULT Seek(LONGLONG, DWORD, ULONGLONG* position) override {
    if (position != nullptr) *position = 0;
    return S_OK;
  }
  // Behaves as an empty stream: the first read already reports zero bytes and the end.
  HRESULT ReadBytes(void*, ULONG, ULONG* read, BOOL* end) override {
    if (read != nullptr) *read = 0;
    if (end != nullptr) *end = TRUE;
    return S_OK;
  }
  ULONG refs = 1;
};

CComPtr<IXPSProcessor> NewProcessor() {
  CComPtr<IXPSProcessor> processor;
  // A non-fatal check, since ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(S_OK, CreateXPSProcessor(&processor));
  return processor;
}

TEST(ProcessorObject, CreationAndInterfaces) {
  EXPECT_EQ(E_POINTER, CreateXPSProcessor(nullptr));
  CComPtr<IXPSProcessor> processor = NewProcessor();
  // CLSID_XPSProcessor is answered like an interface identifier and gives the same pointer as the
  // other two.
  for (const IID* iid : {&IID_IUnknown, &IID_IXPSProcessor, &CLSID_XPSProcessor}) {
    void* object = nullptr;
    ASSERT_EQ(S_OK, processor->QueryInterface(*iid, &object));
    EXPECT_EQ(static_cast<void*>(processor.p), object);
    // Drops the reference QueryInterface added; going through processor is fine because object was
    // just shown to be the same address.
    processor->Release();
  }
  void* object = &object;
  EXPECT_EQ(E_NOINTERFACE, processor->QueryInterface(IID_IXpsDocumentProvider, &object));
  EXPECT_EQ(nullptr, object);
}

TEST(ProcessorStreams, NullInputsAndOutsAreRefused) {
  CVectorWriteStream output;
  CComPtr<IXPSProcessor> processor = NewProcessor();
  // The input is required even when an output is given, whereas a null output is accepted, as the
  // tests below do.
  EXPECT_EQ(E_POINTER, processor->SetPrintStreams(nullptr, &output));
  EXPECT_EQ(E_POINTER, processor->SetStreams(nullptr, nullptr));
  // No input is set yet, so E_POINTER instead of E_PENDING shows that the out pointer is checked
  // before the state.
  EXPECT_EQ(E_POINTER, processor->GetProvider(nullptr));
  EXPECT_EQ(E_POINTER, processor->GetConsumer(nullptr));
  EXPECT_EQ(E_POINTER, processor->GetPropertyBag(nullptr));
}

TEST(ProcessorStreams, SameInputKeepsOneReferenceAndTheProviderTakesItOver) {
  CCountedReadStream input;
  {
    // Declared before the processor so that it is destroyed after it; the processor still holds a
    // reference to it at the end of the block.
    CCountedReadStream later;
    CComPtr<IXPSProcessor> processor = NewProcessor();
    ASSERT_EQ(S_OK, processor->SetPrintStreams(&input, nullptr));
    // One reference is the test's own, the other the processor's.
    EXPECT_EQ(2u, input.refs);
    ASSERT_EQ(S_OK, processor->SetPrintStreams(&input, nullptr));
    EXPECT_EQ(2u, input.refs) << "the same input again takes no reference";
    CComPtr<IXpsDocumentProvider> first;
    ASSERT_EQ(S_OK, processor->GetProvider(&first));
    // Recorded instead of written as a number, because what matters is that the second GetProvider
    // adds nothing to it.
    const ULONG withProvider = input.refs;
    CComPtr<IXpsDocumentProvider> second;
    ASSERT_EQ(S_OK, processor->GetProvider(&second));
    EXPECT_EQ(first.p, second.p);
    EXPECT_EQ(withProvider, input.refs);
    // The processor's own reference went to the provider: a new input and a
    // second GetProvider leave the provider as it was.
    ASSERT_EQ(S_OK, processor->SetPrintStreams(&later, nullptr));
    CComPtr<IXpsDocumentProvider> third;
    ASSERT_EQ(S_OK, processor->GetProvider(&third));
    EXPECT_EQ(first.p, third.p);
    // The test's reference and the processor's stored one; a provider built over the new input
    // would have raised the count.
    EXPECT_EQ(2u, later.refs);
  }
  // The processor and the provider are both gone, so only the starting reference may remain.
  EXPECT_EQ(1u, input.refs);
}

TEST(ProcessorStreams, ProviderWithoutInputIsPending) {
  CComPtr<IXPSProcessor> processor = NewProcessor();
  CComPtr<IXpsDocumentProvider> provider;
  EXPECT_EQ(E_PENDING, processor->GetProvider(&provider));
  EXPECT_EQ(nullptr, provider.p);
}

TEST(ProcessorStreams, NewFileAfterGetProviderLeavesTheProviderOnTheFirst) {
  RunOnOwnThread([] {
    CComPtr<IXPSProcessor> processor = NewProcessor();
    ASSERT_EQ(S_OK, processor->SetStreams(MakeStream(BuildPackage(ReferenceOrderPackage(1, 1))), nullptr));
    CComPtr<IXpsDocumentProvider> provider;
    ASSERT_EQ(S_OK, processor->GetProvider(&provider));
    // A ZIP with nothing but its end record. Had the provider switched to it, the count below
    // could not reach 4.
    CZipBuilder empty;
    empty.AddEnd();
    ASSERT_EQ(S_OK, processor->SetStreams(MakeStream(empty.bytes), nullptr));
    int parts = 0;
    for (;;) {
      // Declared inside the loop, so each part is released before the next is asked for. The end
      // of the parts is S_OK with a null pointer, not an error code.
      CComPtr<IUnknown> part;
      ASSERT_EQ(S_OK, provider->GetXpsPart(&part));
      if (part == nullptr) break;
      ++parts;
    }
    EXPECT_EQ(4, parts);
  });
}

TEST(ProcessorOpenPart, OutPointersThenProvider) {
  RunOnOwnThread([] {
    CComPtr<IXPSProcessor> processor = NewProcessor();
    EXPSResourceKind kind = ResourceKind_Reserved;
    CComPtr<IStream> stream;
    CComBSTR folder;
    // Each out pointer is left null in turn while no input is set, so E_POINTER has to win over
    // the E_PENDING that the complete call gets.
    EXPECT_EQ(E_POINTER, processor->OpenPart(u"/a.png", nullptr, nullptr, &stream, &folder));
    EXPECT_EQ(E_POINTER, processor->OpenPart(u"/a.png", nullptr, &kind, nullptr, &folder));
    EXPECT_EQ(E_POINTER, processor->OpenPart(u"/a.png", nullptr, &kind, &stream, nullptr));
    EXPECT_EQ(E_PENDING, processor->OpenPart(u"/a.png", nullptr, &kind, &stream, &folder));
    Entries entries = ReferenceOrderPackage(1, 1);
    entries.emplace_back("Resources/a.png", "png bytes");
    ASSERT_EQ(S_OK, processor->SetStreams(MakeStream(BuildPackage(entries)), nullptr));
    CComPtr<IXpsDocumentProvider> provider;
    ASSERT_EQ(S_OK, processor->GetProvider(&provider));
    CComPtr<IUnknown> part;
    ASSERT_EQ(S_OK, provider->GetXpsPart(&part));
    // The relative name joins the folder: a.png in /Resources/ finds the entry stored as
    // Resources/a.png. The kind was ResourceKind_Reserved before, so Png shows that it was
    // written, and the folder comes back for resolving further names.
    ASSERT_EQ(S_OK, processor->OpenPart(u"a.png", u"/Resources/", &kind, &stream, &folder));
    EXPECT_EQ(ResourceKind_Png, kind);
    EXPECT_NE(nullptr, stream.p);
    EXPECT_EQ(u"/Resources/", folder.View());
    // A null name is refused too, here with the provider already in place.
    EXPECT_EQ(E_POINTER, processor->OpenPart(nullptr, nullptr, &kind, &stream, &folder));
  });
}

TEST(ProcessorWriter, WritePartTakesTheOutputOver) {
  // The streams outlive the processor and what it made over them.
  CVectorWriteStream output;
  CVectorWriteStream second;
  CCountedReadStream input;
  CComPtr<IXPSProcessor> processor = NewProcessor();
  const char data[] = "x";
  // Without an output there is nothing to build the writer on, and the call can be repeated once
  // one is set.
  EXPECT_EQ(E_PENDING, processor->WritePart("/a.xml", data, 1, ContentType_Xml));
  ASSERT_EQ(S_OK, processor->SetPrintStreams(&input, &output));
  // The writer is made and takes the output; its entries wait in the ZIP
  // cache until the writer goes with the processor.
  EXPECT_EQ(S_OK, processor->WritePart("/a.xml", data, 1, ContentType_Xml));
  EXPECT_TRUE(output.data.empty());
  CComPtr<IXpsDocumentConsumer> consumer;
  // The writer took the only output, so the consumer has to wait for another.
  EXPECT_EQ(E_PENDING, processor->GetConsumer(&consumer));
  // A new output serves the consumer.
  ASSERT_EQ(S_OK, processor->SetPrintStreams(&input, &second));
  EXPECT_EQ(S_OK, processor->GetConsumer(&consumer));
  // Once a consumer exists raw parts are refused, even though the raw writer made earlier is still
  // there.
  EXPECT_EQ(E_ACCESSDENIED, processor->WritePart("/b.xml", data, 1, ContentType_Xml));
  // Both pointers have to go before the checks: the processor keeps the consumer and the raw
  // writer alive, and the writer finishes its package only when it is released.
  consumer = nullptr;
  processor = nullptr;
  // Released with the processor: the raw writer's package is complete and its
  // stream closed; the consumer, never closed, wrote nothing but closed too.
  EXPECT_EQ(1, output.closes);
  EXPECT_FALSE(output.data.empty());
  EXPECT_EQ(1, second.closes);
  EXPECT_TRUE(second.data.empty());
}

TEST(ProcessorWriter, ConsumerHoldsTheOutputAndTheProcessorsBag) {
  CVectorWriteStream output;
  CCountedReadStream input;
  CComPtr<IXPSProcessor> processor = NewProcessor();
  CComPtr<IXpsDocumentConsumer> consumer;
  EXPECT_EQ(E_PENDING, processor->GetConsumer(&consumer));
  ASSERT_EQ(S_OK, processor->SetPrintStreams(&input, &output));
  ASSERT_EQ(S_OK, processor->GetConsumer(&consumer));
  CComPtr<IXpsDocumentConsumer> again;
  ASSERT_EQ(S_OK, processor->GetConsumer(&again));
  EXPECT_EQ(consumer.p, again.p);
  CComPtr<IPropertyMap> bag;
  ASSERT_EQ(S_OK, processor->GetPropertyBag(&bag));
  // The cast reaches the concrete class, whose GetPropertyBag and GetOutput show what the consumer
  // was built with.
  auto* made = static_cast<CXPSConsumer*>(consumer.p);
  // The bag is requested after the consumer was made and is still the same one, so the order of
  // the two calls does not matter.
  EXPECT_EQ(bag.p, made->GetPropertyBag());
  EXPECT_EQ(static_cast<IPrintWriteStream*>(&output), made->GetOutput());
  // The answer is E_ACCESSDENIED and not E_PENDING: the consumer's existence decides, not the
  // output it has taken over.
  EXPECT_EQ(E_ACCESSDENIED, processor->WritePart("/a.xml", "x", 1, ContentType_Xml));
  // Null output clears the stored one; the consumer keeps its own.
  ASSERT_EQ(S_OK, processor->SetPrintStreams(&input, nullptr));
  EXPECT_EQ(static_cast<IPrintWriteStream*>(&output), made->GetOutput());
}

TEST(ProcessorBag, SameBagEveryTime) {
  CComPtr<IXPSProcessor> processor = NewProcessor();
  CComPtr<IPropertyMap> first;
  CComPtr<IPropertyMap> second;
  ASSERT_EQ(S_OK, processor->GetPropertyBag(&first));
  ASSERT_EQ(S_OK, processor->GetPropertyBag(&second));
  EXPECT_EQ(first.p, second.p);
}

TEST(ProcessorStubs, WriterAndConsumerAnswerTheirInterfacesAndWork) {
  CVectorWriteStream output;
  {
    CComPtr<IXPSStreamWriter> writer;
    // Takes over the reference from new, so the end of this block is the last release.
    writer.p = new CXPSStreamWriter(&output);
    void* object = nullptr;
    ASSERT_EQ(S_OK, writer->QueryInterface(IID_IXPSStreamWriter, &object));
    EXPECT_EQ(static_cast<void*>(writer.p), object);
    writer->Release();
    EXPECT_EQ(S_OK, writer->WritePart("/a", "x", 1, ContentType_Xml));
  }
  EXPECT_FALSE(output.data.empty()) << "released, the writer finished its package";
  // Emptied so that the final check sees only what the consumer writes to the same stream.
  output.data.clear();
  CComPtr<IPropertyMap> bag;
  ASSERT_EQ(S_OK, CreatePropertyBag(&bag));
  CComPtr<IXpsDocumentConsumer> consumer;
  // Built directly, without a processor, so the test supplies the output and the bag itself.
  consumer.p = new CXPSConsumer(&output, bag);
  void* object = nullptr;
  ASSERT_EQ(S_OK, consumer->QueryInterface(IID_IXpsDocumentConsumer, &object));
  EXPECT_EQ(static_cast<void*>(consumer.p), object);
  consumer->Release();
  // The two calls refuse null with different codes, E_INVALIDARG here and E_POINTER for the fixed
  // page.
  EXPECT_EQ(E_INVALIDARG, consumer->SendXpsUnknown(nullptr));
  EXPECT_EQ(E_POINTER, consumer->SendFixedPage(nullptr));
  EXPECT_EQ(S_OK, consumer->CloseSender());
  // Points at itself to be non-null, so the null check below proves that the failing call cleared
  // it.
  void* part = &part;
  CComPtr<IPrintWriteStream> stream;
  EXPECT_EQ(E_NOTIMPL, consumer->GetNewEmptyPart(u"/a", IID_IUnknown, &part, &stream));
  EXPECT_EQ(nullptr, part);
  EXPECT_TRUE(output.data.empty()) << "a package of no parts is an empty stream";
}

}  // namespace
