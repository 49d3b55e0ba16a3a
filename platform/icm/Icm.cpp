// The dispatch of the colour-system calls through the replaceable table.
#include "icm/Icm.h"

#include <atomic>

namespace {

// Each public colour call looks up the current table once and forwards its arguments and result
// unchanged. Null selects the Little CMS table, so calls work before anything is installed. Only
// the pointer is kept, so an installed table must outlive every call that may still be using it.
std::atomic<const IcmFunctionTable*> g_table{nullptr};

const IcmFunctionTable& Table() {
  // Acquire pairs with the release in SetIcmFunctionTable: a thread that sees the new pointer also
  // sees the entries filled in before it was installed.
  const IcmFunctionTable* table = g_table.load(std::memory_order_acquire);
  return table != nullptr ? *table : *GetLcmsIcmFunctionTable();
}

}  // namespace

const IcmFunctionTable* SetIcmFunctionTable(const IcmFunctionTable* table) {
  const IcmFunctionTable* previous = g_table.exchange(table, std::memory_order_acq_rel);
  // Never null, so the result can be handed back to restore the earlier dispatch.
  return previous != nullptr ? previous : GetLcmsIcmFunctionTable();
}

HPROFILE OpenColorProfileW(PROFILE* profile, DWORD desiredAccess, DWORD shareMode, DWORD creationMode) {
  return Table().OpenColorProfileW(profile, desiredAccess, shareMode, creationMode);
}

BOOL GetColorProfileHeader(HPROFILE profile, PROFILEHEADER* header) {
  return Table().GetColorProfileHeader(profile, header);
}

BOOL CloseColorProfile(HPROFILE profile) { return Table().CloseColorProfile(profile); }

HTRANSFORM CreateMultiProfileTransform(HPROFILE* profiles, DWORD profileCount, DWORD* intents, DWORD intentCount,
                                       DWORD flags, DWORD indexPreferredCMM) {
  return Table().CreateMultiProfileTransform(profiles, profileCount, intents, intentCount, flags, indexPreferredCMM);
}

BOOL TranslateBitmapBits(HTRANSFORM transform, void* sourceBits, BMFORMAT sourceFormat, DWORD width, DWORD height,
                         DWORD sourceStride, void* destinationBits, BMFORMAT destinationFormat,
                         DWORD destinationStride, PBMCALLBACKFN callback, LPARAM callbackData) {
  return Table().TranslateBitmapBits(transform, sourceBits, sourceFormat, width, height, sourceStride,
                                     destinationBits, destinationFormat, destinationStride, callback, callbackData);
}

// The handle goes to the table installed now, not the one that created it, so swap tables only
// when no handles are open.
BOOL DeleteColorTransform(HTRANSFORM transform) { return Table().DeleteColorTransform(transform); }
