// The canonical text of a graphics tree, for tests that compare trees with
// hand-written expectations and for tools that show them. One line per node,
// indented two spaces per level, then key=value pairs in a fixed order per
// kind, leaving out values equal to the object's default; data objects follow
// on indented lines under their owner. The first appearance of a data object
// is labelled @n (in order of appearance), later ones print =@n only, so shared
// objects show as shared. Labels carry over between calls, so several trees
// dumped by one CTreeDump share one label table. README.md gives the format.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "IColorMatchedBitmap.h"
#include "IColorMatchedColor.h"
#include "IDataBrush.h"
#include "IDataStroke.h"
#include "IGraphicGlyphs.h"
#include "IGraphicPath.h"
#include "IDataGradientStops.h"
#include "IDataPath.h"
#include "IGraphic.h"
#include "IGraphicsTreeNavigator.h"
#include "IPageGraphics.h"
#include "SParseStatistics.h"
#include "atl/CComPtr.h"

namespace Korv {

class CTreeDump {
 public:
  // The dump of the tree that navigator holds. Failures of the tree's objects
  // are thrown as CException.
  std::string Dump(IGraphicsTreeNavigator* navigator);
  // The dump of a page: its size and boxes, its tree one level deeper and
  // its non-zero parse statistics. Several pages dumped by one CTreeDump
  // share one label table.
  std::string Dump(IPageGraphics* page);
  // Forgets every label.
  void Clear();

  // The shortest text that reads back to the same double ("nan", "inf" and
  // "-inf" for the values that have no digits).
  static std::string Number(double value);
  // The non-zero counters as "stats i=v i=v ..." in ascending index, no
  // line end; "stats" alone when all are zero.
  static std::string Statistics(const SParseStatistics& statistics);

 private:
  void Node(IGraphicsTreeNavigator* navigator, IGraphic* node, int depth, std::string& out);
  void Tree(IGraphicsTreeNavigator* navigator, int depth, std::string& out);
  void DataPath(const char* role, IDataPath* path, int depth, std::string& out);
  void Brush(const char* role, IDataBrush* brush, int depth, std::string& out);
  void Stops(IDataBrush* gradient, int depth, std::string& out);
  void Plain(const char* role, IUnknown* object, int depth, std::string& out);
  void Color(const char* role, IColorMatchedColor* color, int depth, std::string& out);
  void Bitmap(const char* role, IColorMatchedBitmap* bitmap, int depth, std::string& out);
  void ProfilesPair(IColorMatched* object, std::string& out);
  void Stroke(IDataStroke* stroke, int depth, std::string& out);
  void Fill(IFillAccess* fill, IDataBrush* heldBrush, IColorMatchedColor* heldColor, int depth, std::string& out);
  void PathNode(IGraphicPath* path, int depth, std::string& out);
  void GlyphsNode(IGraphicGlyphs* glyphs, int depth, std::string& out);
  // Starts the line of a data object: indentation, role and its label. False
  // when the object was labelled before (the line then ends with =@n).
  bool Begin(const char* role, IUnknown* object, int depth, std::string& out);

  std::map<IUnknown*, int> m_labels;
  std::vector<CComPtr<IUnknown>> m_held;  // keeps labelled addresses from being reused
};

}  // namespace Korv
