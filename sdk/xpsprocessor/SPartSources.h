// The provider's services that a part relationships object borrows to read
// its relationships part and its targets: no references are taken, so they
// stay valid only while the provider lives.
#pragma once

namespace Korv {

class CSAXParserPool;
class CXPSReadArchive;
class CContentTypes;

struct SPartSources {
  CSAXParserPool* pool = nullptr;
  CXPSReadArchive* archive = nullptr;
  CContentTypes* contentTypes = nullptr;
};

}  // namespace Korv
