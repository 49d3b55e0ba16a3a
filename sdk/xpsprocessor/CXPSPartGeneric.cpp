/*
 * Implements the fallback part by passing name and read file to the base.
 */
#include "CXPSPartGeneric.h"

namespace Korv {

CXPSPartGeneric::CXPSPartGeneric(const char* partName, IXPSReadFile* readFile)
    : CXPSPartBase<IPartBase>(partName, readFile) {}

CXPSPartGeneric::~CXPSPartGeneric() = default;

}  // namespace Korv
