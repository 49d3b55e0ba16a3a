/*
 * Builds the toolbar's widgets to one pattern: menu font, object name, fixed width, disabled, then
 * added to the toolbar, which is also the parent. Widths are measured in the same font the
 * controls get, so both follow the application's menu font.
 */
#include "CToolBarControls.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QToolBar>

#include "CPageNumberEdit.h"
#include "CTransparentStatic.h"
#include "Resources.h"

namespace Korv {

QFont CToolBarControls::ControlsFont() { return QApplication::font("QMenu"); }

int CToolBarControls::AverageCharWidth() {
  const int width = QFontMetrics(ControlsFont()).averageCharWidth();
  // Falls back to 6 pixels when the font reports no usable width, so the combo is still 16 × 6 =
  // 96 pixels wide.
  return width > 0 ? width : 6;
}

QComboBox* CToolBarControls::CreateComboBox(QToolBar* toolbar) {
  auto* combo = new QComboBox(toolbar);
  combo->setFont(ControlsFont());
  combo->setObjectName(QStringLiteral("zoomCombo"));
  combo->setFixedWidth(AverageCharWidth() * kComboWidth);
  combo->setFocusPolicy(Qt::StrongFocus);
  combo->setEnabled(false);
  // addWidget returns the action that wraps the combo; the ID is stored on that action, not on the
  // widget.
  toolbar->addWidget(combo)->setData(ID_ZOOM_COMBO);
  return combo;
}

CPageNumberEdit* CToolBarControls::CreateEdit(QToolBar* toolbar) {
  auto* edit = new CPageNumberEdit(toolbar);
  edit->setFont(ControlsFont());
  edit->setObjectName(QStringLiteral("pageEdit"));
  edit->setFixedWidth(AverageCharWidth() * kEditWidth);
  edit->setEnabled(false);
  toolbar->addWidget(edit)->setData(ID_PAGE_EDIT);
  return edit;
}

CTransparentStatic* CToolBarControls::CreateStatic(QToolBar* toolbar) {
  auto* label = new CTransparentStatic(toolbar);
  label->setFont(ControlsFont());
  label->setObjectName(QStringLiteral("pageLabel"));
  label->setFixedWidth(AverageCharWidth() * kLabelWidth);
  label->setEnabled(false);
  toolbar->addWidget(label)->setData(ID_PAGE_LABEL);
  return label;
}

}  // namespace Korv
