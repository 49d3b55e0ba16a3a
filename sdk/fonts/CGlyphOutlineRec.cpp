/*
 * Each record owns one reference to its outline, taken in the constructors and given back in the
 * destructor. Both value constructors reject null, so copying, assigning and destroying use the
 * pointer unchecked.
 */
#include "CGlyphOutlineRec.h"

#include "CException.h"

namespace Korv {

CGlyphOutlineRec::CGlyphOutlineRec(const SGlyphRecordValues& values, IPointBuffer* outline, float ascent,
                                   float descent)
    : m_values(values), m_outline(outline), m_ascent(ascent), m_descent(descent) {
  KORV_CHECK_POINTER(outline);
  m_outline->AddRef();
}

CGlyphOutlineRec::CGlyphOutlineRec(const SGlyphRecordValues& values, CComPtr<IPointBuffer>&& outline, float ascent,
                                   float descent)
    : m_values(values), m_outline(outline.p), m_ascent(ascent), m_descent(descent) {
  // Checked before Detach, so that on a throw outline still owns its reference and nothing leaks.
  KORV_CHECK_POINTER(m_outline);
  outline.Detach();
}

CGlyphOutlineRec::CGlyphOutlineRec(const CGlyphOutlineRec& other)
    : m_values(other.m_values), m_outline(other.m_outline), m_ascent(other.m_ascent), m_descent(other.m_descent) {
  m_outline->AddRef();
}

CGlyphOutlineRec& CGlyphOutlineRec::operator=(const CGlyphOutlineRec& other) {
  if (this != &other) {
    // Taking the new reference before dropping the old keeps the outline alive when both records
    // share it.
    other.m_outline->AddRef();
    m_outline->Release();
    m_values = other.m_values;
    m_outline = other.m_outline;
    m_ascent = other.m_ascent;
    m_descent = other.m_descent;
  }
  return *this;
}

CGlyphOutlineRec::~CGlyphOutlineRec() { m_outline->Release(); }

}  // namespace Korv
