/*
 * Keeps parts in a map and serves their bytes as streams. AddPart and FindPart both go through
 * Key, so a part is found only while ignoreCase stays as it was when the part was added. OpenPart
 * resolves the uri, counts it, then returns a fresh copy of the bytes.
 */
#include "CFakeResourceProvider.h"

#include "BuiltInProfiles.h"
#include "CException.h"
#include "PartNames.h"
#include "atl/CComPtr.h"

namespace Korv {

// The folder keeps its last slash: "/Resources/a.dict" gives "/Resources/", and a name without a
// slash gives an empty folder. Adding the same name again replaces the part.
void CFakeResourceProvider::AddPart(const std::u16string& name, std::vector<std::uint8_t> bytes,
                                    EXPSResourceKind kind) {
  SPart part;
  part.bytes = std::move(bytes);
  part.kind = kind;
  part.folder = name.substr(0, name.rfind(u'/') + 1);
  m_parts[Key(name)] = std::move(part);
}

void CFakeResourceProvider::AddPart(const std::u16string& name, const std::string& text, EXPSResourceKind kind) {
  AddPart(name, std::vector<std::uint8_t>(text.begin(), text.end()), kind);
}

std::u16string CFakeResourceProvider::Key(const std::u16string& name) const {
  if (!ignoreCase) return name;
  std::u16string key = name;
  for (char16_t& c : key) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return key;
}

CFakeResourceProvider::SPart* CFakeResourceProvider::FindPart(const std::u16string& name) {
  const auto at = m_parts.find(Key(name));
  return at == m_parts.end() ? nullptr : &at->second;
}

// The base is put in front as it is, so it should end in a slash: "a.dict" with "/Resources/"
// becomes "/Resources/a.dict".
HRESULT CFakeResourceProvider::ResolveName(const WCHAR* uri, const WCHAR* base, std::u16string* name) {
  if (uri == nullptr || name == nullptr) return E_POINTER;
  KORV_TRY {
    std::u16string resolved(uri);
    if (resolved.empty() || resolved.front() != u'/') resolved.insert(0, base != nullptr ? base : u"/");
    CStringW normal{std::u16string_view(resolved)};
    KORV_CHECK_HR(NormalisePartNameW(normal));
    name->assign(normal.View());
  }
  KORV_CATCH_RETURN
}

HRESULT CFakeResourceProvider::OpenPart(const WCHAR* uri, const WCHAR* base, EXPSResourceKind* kind,
                                        IStream** stream, BSTR* folder) {
  if (uri == nullptr || kind == nullptr || stream == nullptr) return E_POINTER;
  // openCount and bases grow even when the call fails later; opens counts every name that
  // resolves, absent parts included.
  KORV_TRY {
    ++openCount;
    bases.push_back(base != nullptr ? std::u16string(base) : std::u16string(u"<null>"));
    std::u16string name;
    KORV_CHECK_HR(ResolveName(uri, base, &name));
    ++opens[name];
    const SPart* part = FindPart(name);
    if (part == nullptr) return missingResult;
    CComPtr<IStream> bytes;
    KORV_CHECK_HR(CreateMemoryStream(part->bytes.data(), part->bytes.size(), &bytes));
    if (folder != nullptr) {
      *folder = SysAllocStringLen(part->folder.data(), static_cast<UINT>(part->folder.size()));
      if (*folder == nullptr) KORV_THROW(E_OUTOFMEMORY);
    }
    *kind = part->kind;
    *stream = bytes.Detach();
  }
  KORV_CATCH_RETURN
}

HRESULT CFakeResourceProvider::GetBuiltInProfile(int index, IStream** stream) {
  ++builtInCount;
  return CreateBuiltInProfileStream(index, stream);
}

}  // namespace Korv
