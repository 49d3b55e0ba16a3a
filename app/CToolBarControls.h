// The three controls the main frame puts into its toolbar in place of buttons:
// the zoom combo, the page-number edit and the page-count label, each as wide
// as a number of average characters of the menu font.
#pragma once

#include <QFont>

class QComboBox;
class QToolBar;

namespace Korv {

class CPageNumberEdit;
class CTransparentStatic;

class CToolBarControls {
 public:
  // Widths in average characters of the controls' font.
  static constexpr int kComboWidth = 16;
  static constexpr int kEditWidth = 8;
  static constexpr int kLabelWidth = 8;

 protected:
  CToolBarControls() = default;
  ~CToolBarControls() = default;

  // Each makes its control, disabled, and adds it to the end of the toolbar.
  QComboBox* CreateComboBox(QToolBar* toolbar);
  CPageNumberEdit* CreateEdit(QToolBar* toolbar);
  CTransparentStatic* CreateStatic(QToolBar* toolbar);

  // The menu font, which the controls and the status panes use.
  static QFont ControlsFont();

 private:
  static int AverageCharWidth();
};

}  // namespace Korv
