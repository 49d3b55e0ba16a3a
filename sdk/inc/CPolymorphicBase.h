#pragma once

namespace Korv {

// Base of the small objects whose only virtual member is the destructor
// (segment views and walk sinks), so that derived objects are destroyed whole
// through a base pointer.
class CPolymorphicBase {
 public:
  virtual ~CPolymorphicBase() = default;
};

}  // namespace Korv
