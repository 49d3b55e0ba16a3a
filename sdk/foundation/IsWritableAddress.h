// A probe for eight writable bytes at an address.
#pragma once

namespace Korv {

// True when the eight bytes from address lie in one committed, writable region
// of the process; false for null and whenever the region cannot be described.
bool IsWritableAddress(const void* address);

}  // namespace Korv
