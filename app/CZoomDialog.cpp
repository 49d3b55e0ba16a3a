/*
 * Lets the user type a zoom percentage and turns it into a scale factor. The constructor formats
 * the current scale and the limits into the edit and the label; accept() parses the text, checks
 * it against the same limits and only then stores the new scale. After a cancel, ZoomScale()
 * therefore still returns the scale passed in.
 */
#include "CZoomDialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "CPageNumberEdit.h"
#include "Resources.h"
#include "ui/UiHooks.h"

namespace Korv {

CZoomDialog::CZoomDialog(double zoomScale, int minimumPercent, int maximumPercent, QWidget* parent)
    : QDialog(parent), m_zoomScale(zoomScale), m_minimum(minimumPercent), m_maximum(maximumPercent) {
  setWindowTitle(QStringLiteral("Enter Custom Zoom"));
  m_edit = new QLineEdit(this);
  m_edit->setMaxLength(9);
  // The format pads to three characters without decimals, so 0.75 shows as " 75%"; accept() trims
  // that space again.
  m_edit->setText(QString::asprintf(ResourceString(IDS_ZOOM_PERCENT).toUtf8().constData(), zoomScale * 100));
  m_range = new QLabel(QString::asprintf(ResourceString(IDS_ZOOM_RANGE).toUtf8().constData(), minimumPercent,
                                         maximumPercent),
                       this);
  m_range->setAlignment(Qt::AlignCenter);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("Zoom Level:"), this));
  row->addWidget(m_edit);
  row->addWidget(m_range);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CZoomDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CZoomDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(buttons);
}

void CZoomDialog::accept() {
  // The leading digits after any spaces; the "%" and what follows are ignored.
  const int value = CPageNumberEdit::NumberOf(m_edit->text().trimmed());
  // As unsigned, a negative value turns into a huge one and fails the upper test: -1 becomes
  // 4294967295.
  if (static_cast<unsigned>(value) < static_cast<unsigned>(m_minimum) ||
      static_cast<unsigned>(value) > static_cast<unsigned>(m_maximum)) {
    ShowErrorBox(this, QString::asprintf(ResourceString(IDS_ZOOM_OUT_OF_RANGE).toUtf8().constData(), value));
    return;
  }
  // The division is done in float, so 110 gives about 1.10000002 and not the double 1.1.
  m_zoomScale = static_cast<double>(static_cast<float>(value) / 100.0f);
  QDialog::accept();
}

}  // namespace Korv
