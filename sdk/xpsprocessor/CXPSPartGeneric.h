// A part of a content type that has no part interface of its own: it answers
// IPartBase only.
#pragma once

#include "CXPSPartBase.h"

namespace Korv {

class CXPSPartGeneric : public CXPSPartBase<IPartBase> {
 public:
  CXPSPartGeneric(const char* partName, IXPSReadFile* readFile);
  ~CXPSPartGeneric() override;
};

}  // namespace Korv
