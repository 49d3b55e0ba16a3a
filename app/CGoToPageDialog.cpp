/*
 * Asks for a page number and hands it back through PageNumber(), which changes only when accept()
 * passes the entry. The edit limits typing to digits, and accept() checks the range against the
 * count given at construction.
 */
#include "CGoToPageDialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "CPageNumberEdit.h"
#include "Resources.h"
#include "ui/UiHooks.h"

namespace Korv {

CGoToPageDialog::CGoToPageDialog(int pageNumber, int pageCount, QWidget* parent)
    : QDialog(parent), m_pageNumber(pageNumber), m_pageCount(pageCount) {
  setWindowTitle(QStringLiteral("Enter Page number"));
  m_edit = new QLineEdit(this);
  // Nine digits give at most 999999999, which fits a 32-bit int.
  m_edit->setMaxLength(9);
  m_edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
  m_edit->setText(QString::asprintf(ResourceString(IDS_NUMBER).toUtf8().constData(), pageNumber));
  m_count = new QLabel(QString::asprintf(ResourceString(IDS_PAGE_COUNT).toUtf8().constData(), pageCount), this);
  m_count->setAlignment(Qt::AlignCenter);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("Page:"), this));
  row->addWidget(m_edit);
  row->addWidget(m_count);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CGoToPageDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CGoToPageDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(buttons);
}

void CGoToPageDialog::accept() {
  const int value = CPageNumberEdit::NumberOf(m_edit->text());
  // The unsigned comparison refuses negative values as well: -1 becomes 4294967295. With 12 pages,
  // 13 is refused and 12 is accepted.
  if (static_cast<unsigned>(value) > static_cast<unsigned>(m_pageCount)) {
    ShowErrorBox(this, QString::asprintf(ResourceString(IDS_NO_SUCH_PAGE).toUtf8().constData(), value));
    return;
  }
  m_pageNumber = value;
  QDialog::accept();
}

}  // namespace Korv
