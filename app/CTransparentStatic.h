// The toolbar's page-count label ("/ N"), drawn over the toolbar's own
// background; greyed while disabled.
#pragma once

#include <QLabel>

namespace Korv {

class CTransparentStatic : public QLabel {
  Q_OBJECT

 public:
  explicit CTransparentStatic(QWidget* parent = nullptr) : QLabel(parent) {
    setAlignment(Qt::AlignCenter);
    setAttribute(Qt::WA_TranslucentBackground);
  }
};

}  // namespace Korv
