// The segment generator of hairlines: only the centre line of each piece, with
// no width, caps or joins.
#pragma once

#include <vector>

#include "CStrokeSegmentGeneratorT.h"

namespace Korv {

template <class T>
class CStrokeHairlineSegmentGeneratorT final : public CStrokeSegmentGeneratorT<T> {
  using Base = CStrokeSegmentGeneratorT<T>;

 public:
  HRESULT AddCap(const std::int32_t* cap, const SPoint* /*point*/, const SPoint* /*direction*/) override {
    if (!this->HasOutput()) return E_PENDING;
    if (cap == nullptr) return E_POINTER;
    return *cap < 0 || *cap > 4 ? E_INVALIDARG : S_OK;
  }

  HRESULT AddJoin(const SPoint* /*point*/, const SPoint* /*incoming*/, const SPoint* /*outgoing*/) override {
    if (!this->HasOutput()) return E_PENDING;
    return this->Join() < 0 || this->Join() > 3 ? E_INVALIDARG : S_OK;
  }

  HRESULT AddLine(CParamCurveT<double>* curve, const double* from, const double* to,
                  const double* /*halfWidth*/) override {
    if (!this->HasOutput()) return E_PENDING;
    if (curve == nullptr || from == nullptr || to == nullptr) return E_POINTER;
    KORV_TRY {
      this->Append(SegmentMove, {curve->GetPoint(*from)});
      this->Append(SegmentLine, {curve->GetPoint(*to)});
    }
    KORV_CATCH_RETURN
  }

  // A piece that samples to fewer than two points (zero length, as dotted
  // dash patterns give) draws nothing and succeeds.
  HRESULT AddCurve(CParamCurveT<double>* curve, const double* from, const double* to,
                   const double* halfWidth) override {
    if (!this->HasOutput()) return E_PENDING;
    if (curve == nullptr || from == nullptr || to == nullptr || halfWidth == nullptr) return E_POINTER;
    KORV_TRY {
      m_vertices.clear();
      Base::CollectHairlineVertices(*curve, *from, *to, *halfWidth, m_vertices);
      AddHairlineVertices(m_vertices.data(), m_vertices.size());
    }
    KORV_CATCH_RETURN
  }

 private:
  void AddHairlineVertices(const SHairlineVertex* vertices, std::size_t count) {
    if (count < 2) return;
    this->Append(SegmentMove, {vertices[0].point});
    for (std::size_t k = 0; k + 1 < count; ++k) {
      this->AddSidePiece(vertices[k].point, vertices[k + 1].point, vertices[k].tangent, vertices[k + 1].tangent);
    }
    this->Close();
  }

  // Reused from call to call.
  std::vector<SHairlineVertex> m_vertices;
};

}  // namespace Korv
