/*
 * Moves each node of the input under the matching output parent once the capability object has
 * reported no unsupported feature for it. m_nodes is the stack of output parents: Run puts the new
 * root on it before dispatching, OnCanvas adds each accepted canvas, and the end callbacks take
 * them off. Leaves are appended to the top and never pushed.
 */
#include "CPDLGraphicsTreeProcessor.h"

#include "CException.h"

namespace Korv {

CPDLGraphicsTreeProcessor::CPDLGraphicsTreeProcessor(IGraphicsTreeNavigator* input, IGraphicsTreeFactory* factory,
                                                     IPDLCapability* capability)
    : CGraphicsTreeProcessor(input, factory), m_capability(capability) {
  KORV_CHECK(capability != nullptr, E_INVALIDARG);
}

void CPDLGraphicsTreeProcessor::Run() {
  CreateOutputTree(m_input, &m_output);
  CComPtr<IGraphic> outputRoot = OutputRoot();
  CComPtr<IGraphic> inputRoot = InputRoot();
  CComPtr<IGraphicRoot> inRoot, outRoot;
  KORV_CHECK_HR(inputRoot->QueryInterface(IID_IGraphicRoot, reinterpret_cast<void**>(&inRoot)));
  KORV_CHECK_HR(outputRoot->QueryInterface(IID_IGraphicRoot, reinterpret_cast<void**>(&outRoot)));
  CopyRootAttributes(inRoot, outRoot);
  m_nodes.push_back(outputRoot);
  Dispatch(inputRoot);
}

void CPDLGraphicsTreeProcessor::Append(IGraphic* node) {
  KORV_CHECK(!m_nodes.empty(), E_FAIL);
  KORV_CHECK_HR(m_output->AppendChild(m_nodes.back(), node));
}

// Each record is zeroed as a whole before the check; only the used bits and
// the words are then read.
BOOL CPDLGraphicsTreeProcessor::OnPath(IGraphicPath* path) {
  KORV_CHECK(path != nullptr, E_INVALIDARG);
  SPDLPathFeatures features{};
  KORV_CHECK_HR(m_capability->CheckPath(path, &features));
  // Bits outside the masks are ignored, while the words must be zero as a whole. The check comes
  // before Append, so a refused path never reaches the output.
  KORV_CHECK((features.Flags0 & kPDLThreeBits) == 0 && features.Word0 == 0 && features.Word1 == 0 &&
                 (features.Flags1 & kPDLSevenBits) == 0 && (features.Flags2 & kPDLSevenBits) == 0,
             E_NOTIMPL);
  Append(path);
  return FALSE;
}

BOOL CPDLGraphicsTreeProcessor::OnGlyphs(IGraphicGlyphs* glyphs) {
  KORV_CHECK(glyphs != nullptr, E_INVALIDARG);
  SPDLGlyphsFeatures features{};
  KORV_CHECK_HR(m_capability->CheckGlyphs(glyphs, &features));
  KORV_CHECK((features.Flags0 & kPDLTwoBits) == 0 && features.Word0 == 0 && (features.Flags1 & kPDLSevenBits) == 0,
             E_NOTIMPL);
  Append(glyphs);
  return FALSE;
}

BOOL CPDLGraphicsTreeProcessor::OnCanvas(IGraphicCanvas* canvas) {
  KORV_CHECK(canvas != nullptr, E_INVALIDARG);
  SPDLCanvasFeatures features{};
  KORV_CHECK_HR(m_capability->CheckCanvas(canvas, &features));
  KORV_CHECK((features.Flags0 & kPDLTwoBits) == 0 && (features.Flags1 & kPDLSevenBits) == 0, E_NOTIMPL);
  Append(canvas);
  // Pushed only after Append, which uses the top as parent; the other way round the canvas would
  // become its own parent.
  m_nodes.push_back(canvas);
  return TRUE;
}

void CPDLGraphicsTreeProcessor::OnCanvasEnd(IGraphicCanvas*) {
  if (!m_nodes.empty()) m_nodes.pop_back();
}

// Takes off the root that Run pushed. An Append after this finds the stack empty and fails with
// E_FAIL.
void CPDLGraphicsTreeProcessor::OnRootEnd(IGraphicRoot*) {
  if (!m_nodes.empty()) m_nodes.pop_back();
}

}  // namespace Korv
