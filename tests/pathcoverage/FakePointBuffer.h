// A point buffer over arrays of the test's own, answering any precision.
#pragma once

#include <cstdint>
#include <vector>

#include "IPointBuffer.h"

namespace CoverageTest {

// Serves fixed arrays through the buffer interface, keeping the values as both double and float so
// that GetPoints can return whichever the chosen precision calls for. A failing pointsResult is
// returned by GetPoints and GetTypes alike, with their outputs untouched, while precision and type
// count are still answered. Editing and combining calls give E_NOTIMPL. Reference counting never
// deletes the object; it only moves a number that a test can read.
class FakePointBuffer final : public Korv::IPointBuffer {
 public:
  // Types are not checked against values, so a test can supply a segment type the program does not
  // know.
  FakePointBuffer(Korv::EPointPrecision precision, std::vector<double> values, std::vector<std::uint8_t> types,
                  HRESULT pointsResult = S_OK)
      : m_precision(precision), m_values(std::move(values)), m_types(std::move(types)), m_pointsResult(pointsResult) {
    // Reads the member, because the parameter has already been moved from.
    for (double v : m_values) m_floats.push_back(static_cast<float>(v));
  }
  HRESULT QueryInterface(REFIID, void** object) override {
    // The output is cleared on failure, as COM expects.
    if (object) *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override { return --m_refs; }  // lives on the test's stack
  // The count is of numbers, not points, and the size is in bytes: {0, 0, 1, 1} in double gives 4
  // and 32.
  HRESULT GetPoints(void** points, std::size_t* size, std::size_t* count) override {
    if (FAILED(m_pointsResult)) return m_pointsResult;
    *points = m_precision == Korv::PointPrecisionFloat ? static_cast<void*>(m_floats.data()) : m_values.data();
    *count = m_values.size();
    *size = m_values.size() * (m_precision == Korv::PointPrecisionFloat ? 4 : 8);
    return S_OK;
  }
  HRESULT GetTypes(const std::uint8_t** types, std::size_t* count) override {
    if (FAILED(m_pointsResult)) return m_pointsResult;
    *types = m_types.data();
    *count = m_types.size();
    return S_OK;
  }
  Korv::EPointPrecision GetPrecision() override { return m_precision; }
  HRESULT AppendPath(Korv::IPointBuffer*) override { return E_NOTIMPL; }
  HRESULT GetBounds(const Korv::CTransformT<double>*, Korv::SRect*) override { return E_NOTIMPL; }
  std::size_t GetTypeCount() override { return m_types.size(); }
  HRESULT AddSegment(const void*, std::size_t, std::size_t, std::int32_t) override { return E_NOTIMPL; }
  BOOL HasUnstrokedSegments() override { return FALSE; }
  BOOL HasUnfilledFigures() override { return FALSE; }
  HRESULT GetStrokedPart(Korv::IPointBuffer**) override { return E_NOTIMPL; }
  HRESULT GetFilledPart(Korv::IPointBuffer**) override { return E_NOTIMPL; }
  HRESULT GetKindMask(Korv::EPathKindMask*) override { return E_NOTIMPL; }
  HRESULT SetPrecision(std::int32_t) override { return E_NOTIMPL; }
  BOOL IsEqual(Korv::IPointBuffer*) override { return FALSE; }
  BOOL IsAreaEqual(Korv::IPointBuffer*) override { return FALSE; }
  HRESULT Transform(const Korv::CTransformT<double>*) override { return E_NOTIMPL; }
  HRESULT CombineThisOnly(Korv::IPointBuffer*, Korv::IPointBuffer**) override { return E_NOTIMPL; }
  HRESULT CombineOtherOnly(Korv::IPointBuffer*, Korv::IPointBuffer**) override { return E_NOTIMPL; }
  HRESULT CombineNeither(Korv::IPointBuffer*, Korv::IPointBuffer**) override { return E_NOTIMPL; }
  HRESULT CombineBoth(Korv::IPointBuffer*, Korv::IPointBuffer**) override { return E_NOTIMPL; }

  // Starts at 1 for the test itself; a return to 1 means the references taken by others have been
  // released.
  ULONG m_refs = 1;

 private:
  Korv::EPointPrecision m_precision;
  std::vector<double> m_values;
  std::vector<float> m_floats;
  std::vector<std::uint8_t> m_types;
  HRESULT m_pointsResult;
};

}  // namespace CoverageTest
