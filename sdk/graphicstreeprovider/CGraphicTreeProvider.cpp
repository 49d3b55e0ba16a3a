/*
 * Puts an HRESULT interface in front of processors that report failure by throwing. Each tree
 * operation checks its pointers, builds a processor on the stack, calls Run and, for the copying
 * processors, passes the result through HandOut. The in-place operations have no out parameter and
 * change the caller's tree. The two leaf queries go through a static function instead of a
 * processor object and fill vectors owned by the caller.
 */
#include "CGraphicTreeProvider.h"

#include "CBoundedGraphicsTreeProcessor.h"
#include "CColorMatchFixedProcessor.h"
#include "CColorMatchSelectorProcessor.h"
#include "CCurveToLineProcessor.h"
#include "CException.h"
#include "COpacityGraphicsTreeProcessor.h"
#include "COptimiseGraphicsTreeProcessor.h"
#include "CPDLGraphicsTreeProcessor.h"
#include "CStrokeGraphicsTreeProcessor.h"
#include "CSubGraphicsTreeProcessor.h"
#include "CreateObject.h"
#include "GraphicTreeProviderHook.h"
#include "IColorCache.h"
#include "atl/CComVariant.h"

namespace Korv {

namespace {

// Hands a finished copy over to the caller; *out is written only here.
void HandOut(CGraphicsTreeProcessor& processor, IGraphicsTreeNavigator** out) {
  CComPtr<IGraphicsTreeNavigator> output = processor.DetachOutput();
  // A run that ends without a tree becomes E_FAIL instead of a success with a null result. The
  // check stands before the write, so the caller's variable keeps its value on failure.
  KORV_CHECK(output.p != nullptr, E_FAIL);
  *out = output.Detach();
}

// Reads one shared value of the bag into a cleared VARIANT.
void ReadShared(IPropertyMap* bag, const WCHAR* name, CComVariant& value) {
  // The same VARIANT is reused for several reads. Clearing it first releases the interface or
  // string left from the previous read, which would leak if it were simply overwritten.
  value.Clear();
  KORV_CHECK_HR(bag->GetSharedValue(name, &value));
}

}  // namespace

HRESULT CreateGraphicTreeProvider(IGraphicTreeProvider** provider) {
  return CreateObject<CGraphicTreeProvider, IGraphicTreeProvider>(provider);
}

// Once construction succeeds, both members stay non-null for the life of the object, which is why
// the methods hand them to processors without checking them again.
CGraphicTreeProvider::CGraphicTreeProvider() {
  KORV_CHECK_HR(CreateGraphicsTreeFactory(&m_factory));
  KORV_CHECK_POINTER(m_factory.p);
  KORV_CHECK_HR(CreateBitmapConverter(&m_converter));
  KORV_CHECK_POINTER(m_converter.p);
}

HRESULT CGraphicTreeProvider::CreateBoundedTree(IGraphicsTreeNavigator* tree, const SRect* bounds,
                                                IGraphicsTreeNavigator** out) {
  if (tree == nullptr || bounds == nullptr || out == nullptr) return E_POINTER;
  // The processor's constructor, its Run and HandOut can all throw. The macro pair keeps
  // exceptions from crossing the interface and turns them into a result code; it also supplies the
  // return value when the block runs to its end.
  KORV_TRY {
    CBoundedGraphicsTreeProcessor processor(tree, m_factory, bounds);
    processor.Run();
    HandOut(processor, out);
  }
  KORV_CATCH_RETURN
}

HRESULT CGraphicTreeProvider::QueryInterface(REFIID riid, void** object) {
  // The base class is instantiated with IID_IGraphicTreeProvider alone, so the derived interface
  // has to be listed here. Without this entry a client holding the public interface could not get
  // to the leaf queries through QueryInterface.
  return QueryInterfaceAfterBase(CUnknownImplT<IBoundedLeavesProvider, IID_IGraphicTreeProvider>::QueryInterface(riid, object),
                                 static_cast<IBoundedLeavesProvider*>(this), riid, object,
                                 {&IID_IBoundedLeavesProvider});
}

// Replaces the previous content of kept. S_FALSE means that KeptLeaves gave no answer for this
// tree; it counts as success under SUCCEEDED, so a caller has to compare with S_OK before relying
// on the list.
HRESULT CGraphicTreeProvider::FindKeptLeaves(IGraphicsTreeNavigator* tree, const SRect* bounds,
                                             std::vector<std::uint8_t>* kept) {
  if (tree == nullptr || bounds == nullptr || kept == nullptr) return E_POINTER;
  KORV_TRY {
    kept->clear();
    if (!CBoundedGraphicsTreeProcessor::KeptLeaves(tree, *bounds, kept, nullptr)) {
      // Drops whatever was collected before the refusal, so S_FALSE always comes with an empty
      // list.
      kept->clear();
      return S_FALSE;
    }
  }
  KORV_CATCH_RETURN
}

// Uses the same KeptLeaves call as FindKeptLeaves but passes a vector for the fills where that
// method passes null. Both vectors are emptied before the call and again on S_FALSE, so neither
// can be left holding entries from an earlier call.
HRESULT CGraphicTreeProvider::FindKeptLeavesAndFills(IGraphicsTreeNavigator* tree, const SRect* bounds,
                                                     std::vector<std::uint8_t>* kept,
                                                     std::vector<SLeafFillBounds>* fills) {
  if (tree == nullptr || bounds == nullptr || kept == nullptr || fills == nullptr) return E_POINTER;
  KORV_TRY {
    kept->clear();
    fills->clear();
    if (!CBoundedGraphicsTreeProcessor::KeptLeaves(tree, *bounds, kept, fills)) {
      kept->clear();
      fills->clear();
      return S_FALSE;
    }
  }
  KORV_CATCH_RETURN
}

HRESULT CGraphicTreeProvider::CreateSubTree(IGraphicsTreeNavigator* tree, IGraphic* node,
                                            IGraphicsTreeNavigator** out) {
  if (tree == nullptr || node == nullptr || out == nullptr) return E_POINTER;
  KORV_TRY {
    CSubGraphicsTreeProcessor processor(tree, node, m_factory);
    processor.Run();
    HandOut(processor, out);
  }
  KORV_CATCH_RETURN
}

// level is not range-checked here; it goes to the processor as given, together with aliased.
HRESULT CGraphicTreeProvider::Optimise(IGraphicsTreeNavigator* tree, std::int32_t level, BOOL aliased,
                                       IGraphicsTreeNavigator** out) {
  if (tree == nullptr || out == nullptr) return E_POINTER;
  KORV_TRY {
    COptimiseGraphicsTreeProcessor processor(tree, m_factory, level, aliased);
    processor.Run();
    HandOut(processor, out);
  }
  KORV_CATCH_RETURN
}

HRESULT CGraphicTreeProvider::ConvertStrokes(IGraphicsTreeNavigator* tree, std::uint8_t flag,
                                             IGraphicsTreeNavigator** out) {
  if (tree == nullptr || out == nullptr) return E_POINTER;
  KORV_TRY {
    CStrokeGraphicsTreeProcessor processor(tree, m_factory, flag);
    processor.Run();
    HandOut(processor, out);
  }
  KORV_CATCH_RETURN
}

// Reads three shared values from the bag in a fixed order: the profile, its URI and the colour
// cache. Each VARIANT's type is tested before its pointer is touched, because the members of a
// VARIANT share storage. Profile and URI are taken into holders of their own, since the next read
// clears the VARIANT. A wrong type, a null pointer or an empty URI gives E_INVALIDARG. A missing
// colour cache is mapped to E_INVALIDARG too, while a failed read of the other two keeps the bag's
// own code.
HRESULT CGraphicTreeProvider::FlattenTransparency(IGraphicsTreeNavigator* tree, std::uint8_t flag, IPropertyMap* bag,
                                                  IGraphicsTreeNavigator** out) {
  if (tree == nullptr || bag == nullptr || out == nullptr) return E_POINTER;
  KORV_TRY {
    CComVariant value;
    ReadShared(bag, u"DefaultProfile", value);
    CComPtr<ILockStream> profile;
    KORV_CHECK(value.vt == VT_UNKNOWN && value.punkVal != nullptr &&
                   SUCCEEDED(value.punkVal->QueryInterface(IID_ILockStream, reinterpret_cast<void**>(&profile))) &&
                   profile,
               E_INVALIDARG);

    ReadShared(bag, u"DefaultProfileURI", value);
    KORV_CHECK(value.vt == VT_BSTR && value.bstrVal != nullptr && SysStringLen(value.bstrVal) > 0, E_INVALIDARG);
    CComBSTR profileUri(value.bstrVal);

    // A bag without a colour cache has none to hand on.
    value.Clear();
    const HRESULT hr = bag->GetSharedValue(u"ColorCache", &value);
    KORV_CHECK(hr != HRESULT_FROM_WIN32(ERROR_NOT_FOUND), E_INVALIDARG);
    KORV_CHECK_HR(hr);
    CComPtr<IColorCache> cache;
    KORV_CHECK(value.vt == VT_UNKNOWN && value.punkVal != nullptr &&
                   SUCCEEDED(value.punkVal->QueryInterface(IID_IColorCache, reinterpret_cast<void**>(&cache))) &&
                   cache,
               E_INVALIDARG);

    COpacityGraphicsTreeProcessor processor(tree, m_factory, cache, profileUri, profile, m_converter, flag);
    processor.Run();
    HandOut(processor, out);
  }
  KORV_CATCH_RETURN
}

// Works on the caller's tree path by path, and nothing is rolled back: if a later path fails, the
// earlier ones stay converted.
HRESULT CGraphicTreeProvider::ConvertCurvesToLines(IGraphicsTreeNavigator* tree) {
  if (tree == nullptr) return E_POINTER;
  KORV_TRY {
    CCurveToLineProcessor processor(tree, m_factory);
    processor.Run();
  }
  KORV_CATCH_RETURN
}

HRESULT CGraphicTreeProvider::MatchColors(IGraphicsTreeNavigator* tree, EColorMatchingIntent intent,
                                          BSTR profileUri, ILockStream* profile) {
  if (tree == nullptr) return E_POINTER;
  // These checks run in a different order from the processor's constructor, and this order decides
  // what the caller sees. An empty URI together with a null profile gives E_INVALIDARG here, where
  // the constructor alone would give E_POINTER.
  if (static_cast<std::uint32_t>(intent) > 3) return E_INVALIDARG;
  if (profileUri == nullptr || SysStringLen(profileUri) == 0) return E_INVALIDARG;
  if (profile == nullptr) return E_POINTER;
  KORV_TRY {
    CColorMatchFixedProcessor processor(tree, intent, profileUri, profile);
    processor.Run();
  }
  KORV_CATCH_RETURN
}

// Changes the cache as well as the tree: profiles added during the run stay in it afterwards, so a
// later call with the same cache finds them by URI without copying the stream again. The selector
// is called back during this call, once for each object matched.
HRESULT CGraphicTreeProvider::MatchColorsWithCache(IGraphicsTreeNavigator* tree, IResourceCache* cache,
                                                   IObjectColorMatchSelector* selector) {
  if (tree == nullptr || cache == nullptr || selector == nullptr) return E_POINTER;
  KORV_TRY {
    CColorMatchSelectorProcessor processor(tree, cache, selector);
    processor.Run();
  }
  KORV_CATCH_RETURN
}

// The outcome is a tree, not just a status: the capability object goes to a processor that builds
// through the factory, and its output is handed out like that of the other copying operations.
HRESULT CGraphicTreeProvider::CheckPDL(IGraphicsTreeNavigator* tree, IPDLCapability* capability,
                                       IGraphicsTreeNavigator** out) {
  if (tree == nullptr || capability == nullptr || out == nullptr) return E_POINTER;
  KORV_TRY {
    CPDLGraphicsTreeProcessor processor(tree, m_factory, capability);
    processor.Run();
    HandOut(processor, out);
  }
  KORV_CATCH_RETURN
}

}  // namespace Korv
