/*
 * Builds a small modal-style box from labels, two links and an OK button. Both links come from
 * MakeLink, which escapes its texts, sets up the label and routes a click to OpenWebAddress. The
 * addresses are read from string resources when the dialog is built, so changing one needs no
 * change here.
 */
#include "CAboutDialog.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

#include "Resources.h"
#include "ui/UiHooks.h"

namespace Korv {
namespace {

// A label whose words between "<a>" and "</a>" open address.
QLabel* MakeLink(const QString& before, const QString& link, const QString& after, const QString& address,
                 QWidget* parent) {
  // The multi-argument arg() fills the four markers in one pass, so a percent sequence inside an
  // address is not taken for a marker. Escaping keeps the texts out of the markup: "a&b" becomes
  // "a&amp;b".
  auto* label = new QLabel(QStringLiteral("%1<a href=\"%2\">%3</a>%4")
                               .arg(before.toHtmlEscaped(), address.toHtmlEscaped(), link.toHtmlEscaped(),
                                    after.toHtmlEscaped()),
                           parent);
  label->setTextFormat(Qt::RichText);
  label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  // With external opening on, QLabel would open the link itself and not emit linkActivated, so the
  // hook below would not run.
  label->setOpenExternalLinks(false);
  QObject::connect(label, &QLabel::linkActivated, label,
                   [](const QString& url) { OpenWebAddress(QUrl(url)); });
  return label;
}

}  // namespace

CAboutDialog::CAboutDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("About"));
  auto* title = new QLabel(QStringLiteral("Pagemere Application v1.0"), this);
  title->setAlignment(Qt::AlignCenter);
  auto* line = new QLabel(QStringLiteral("A viewer of XPS documents built on KorvSDK."), this);
  m_site = MakeLink(QStringLiteral("Click this link to visit "), QStringLiteral("The Pagemere"),
                    QStringLiteral(" site."), ResourceString(IDS_HOME_ADDRESS), this);
  m_technology = MakeLink(QStringLiteral("Pagemere is powered by "), QStringLiteral("BrevantXPS"),
                          QStringLiteral(" technology."), ResourceString(IDS_TECHNOLOGY_ADDRESS), this);
  auto* rule = new QFrame(this);
  rule->setFrameShape(QFrame::HLine);
  rule->setFrameShadow(QFrame::Sunken);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CAboutDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CAboutDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(title);
  layout->addWidget(line);
  layout->addWidget(m_site);
  layout->addWidget(m_technology);
  layout->addWidget(rule);
  layout->addWidget(buttons);
}

}  // namespace Korv
