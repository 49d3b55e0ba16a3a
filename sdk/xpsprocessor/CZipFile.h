// One ZIP entry: where its data lies in the input stream, its sizes and its
// compression method; or, made without a stream, the container of an
// interleaved part whose pieces carry the data.
#pragma once

#include <map>

#include "CUnknownImplT.h"
#include "IZipFile.h"
#include "pipeline/Pipeline.h"

namespace Korv {

class CZipFile : public CUnknownImplT<IZipFile, IID_IZipFile> {
 public:
  // An entry's uncompressed size is refused when its deflated data could not
  // hold it: raw deflate expands at most about 1032 to 1.
  static constexpr ULONGLONG kMaxDeflateRatio = 1032;

  // An empty container: no stream, sizes 0, offset 0, method 0.
  CZipFile();
  // An entry made from a local file header.
  CZipFile(IPrintReadStream* stream, ULONG compressedSize, ULONG uncompressedSize, ULONGLONG dataOffset,
           LONG method);
  ~CZipFile() override;

  HRESULT GetSize(ULONG* size) override;
  HRESULT GetLength(ULONG* size) override;
  HRESULT Read(BYTE* buffer, ULONG bufferLength, ULONG* read) override;
  HRESULT AddPiece(IZipFile* piece, LONG index, BOOL isLast) override;
  BOOL IsComplete() override;

 private:
  // Throws unless the entry's sizes are possible: the method is supported, a
  // stored entry's sizes agree, a deflated entry's uncompressed size is within
  // the ratio, and the data lies inside the stream.
  void CheckEntry();
  ULONG SumPieces(bool lengths);
  void ReadOwnData(BYTE* buffer);

  IPrintReadStream* m_stream = nullptr;
  ULONG m_compressedSize = 0;
  ULONG m_uncompressedSize = 0;
  ULONGLONG m_dataOffset = 0;
  LONG m_method = 0;
  std::map<LONG, IZipFile*> m_pieces;
  LONG m_lastIndex = -1;
  BOOL m_complete = TRUE;
  bool m_checked = false;
};

}  // namespace Korv
