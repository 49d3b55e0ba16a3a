/*
 * Lets the user pick a rendering intent and an optional profile file, and turns the widgets' state
 * into a path and an intent when OK is pressed. An empty path stands for "no profile chosen"; the
 * edit then shows a default text, which accept() recognises and maps back to an empty path.
 * CheckProfile does the file test alone, without touching the widgets, and reports by HRESULT, so
 * accept() handles no exceptions from it.
 */
#include "CColorProfileDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>
#include <new>

#include "CException.h"
#include "CFileLockStream.h"
#include "CLockHandler.h"
#include "CSystemErrorText.h"
#include "IColorMatchingFactory.h"
#include "IColorProfile.h"
#include "Resources.h"
#include "atl/CComPtr.h"
#include "com/WinError.h"
#include "ui/UiHooks.h"

namespace Korv {

CColorProfileDialog::CColorProfileDialog(const QString& profilePath, int intent, QWidget* parent)
    : QDialog(parent), m_path(profilePath), m_intent(intent) {
  setWindowTitle(QStringLiteral("Select Destination Color Profile"));
  m_intents = new QComboBox(this);
  for (UINT id = IDS_INTENT_FIRST; id < IDS_INTENT_FIRST + 4; ++id) m_intents->addItem(ResourceString(id));
  // Intents run from 0 to 3; for another value the combo shows no selection (-1).
  m_intents->setCurrentIndex(intent >= 0 && intent <= 3 ? intent : -1);
  m_enable = new QCheckBox(QStringLiteral("Enable Color Profile"), this);
  m_pathLabel = new QLabel(QStringLiteral("Color Profile:"), this);
  m_edit = new QLineEdit(profilePath.isEmpty() ? ResourceString(IDS_DEFAULT_PROFILE) : profilePath, this);
  m_browse = new QPushButton(QStringLiteral("..."), this);
  m_enable->setChecked(!profilePath.isEmpty());
  UpdateEnabled();
  connect(m_enable, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
  connect(m_browse, &QPushButton::clicked, this, [this] { Browse(); });

  auto* intentRow = new QHBoxLayout;
  intentRow->addWidget(new QLabel(QStringLiteral("Color Intent:"), this));
  intentRow->addWidget(m_intents, 1);
  auto* group = new QGroupBox(this);
  auto* grid = new QGridLayout(group);
  grid->addWidget(m_enable, 0, 0, 1, 3);
  grid->addWidget(m_pathLabel, 1, 0);
  grid->addWidget(m_edit, 1, 1);
  grid->addWidget(m_browse, 1, 2);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CColorProfileDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CColorProfileDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(intentRow);
  layout->addWidget(group);
  layout->addWidget(buttons);
}

void CColorProfileDialog::UpdateEnabled() {
  const bool enabled = m_enable->isChecked();
  m_pathLabel->setEnabled(enabled);
  m_edit->setEnabled(enabled);
  m_browse->setEnabled(enabled);
}

void CColorProfileDialog::Browse() {
  const QString chosen = ShowOpenFileDialog(this, windowTitle(), ProfileFileFilter());
  // An empty result leaves the text in the edit as it was.
  if (!chosen.isEmpty()) m_edit->setText(chosen);
}

// Opens the file, gets its bytes through the lock and has the colour factory parse them. The
// declaration order matters: locals are destroyed in reverse, so the profile and factory go before
// the lock and the file behind their bytes.
HRESULT CColorProfileDialog::CheckProfile(const QString& path) {
  try {
    const std::u16string wide = path.toStdU16String();
    CComPtr<ILockStream> file;
    file.Attach(new CFileLockStream(wide.c_str()));
    CLockHandler<ILockStream> lock(file);
    const BYTE* bytes = nullptr;
    const ULONGLONG size = lock.GetContent(&bytes);
    CComPtr<IColorMatchingFactory> factory;
    KORV_CHECK_HR(CreateColorMatchingFactory(&factory));
    CComPtr<IColorProfile> profile;
    KORV_CHECK_HR(factory->CreateProfile(bytes, size, &profile));
    KORV_CHECK_POINTER(profile);
    const EColorSpace space = profile->GetColorSpace();
    if (space != EColorSpace::RGB && space != EColorSpace::Color3) {
      return HRESULT_FROM_WIN32(ERROR_COLORSPACE_MISMATCH);
    }
    return S_OK;
  } catch (const std::bad_alloc&) {
    // bad_alloc is a std::exception too, so its handler must stand before the general one.
    return E_OUTOFMEMORY;
  } catch (const CException& error) {
    // An exception carrying a success code still becomes a failure, because accept() looks only at
    // FAILED.
    return FAILED(error.hr) ? error.hr : E_FAIL;
  } catch (const std::exception&) {
    return E_FAIL;
  }
}

void CColorProfileDialog::accept() {
  const QString text = m_edit->text();
  const bool ticked = m_enable->isChecked();
  bool failed = false;
  // Ticking the box but leaving the default text counts as no profile, so the path is cleared and
  // no file is tested.
  if (text != ResourceString(IDS_DEFAULT_PROFILE) && ticked) {
    const HRESULT hr = CheckProfile(text);
    if (FAILED(hr)) {
      failed = true;
      ShowErrorBox(this, CSystemErrorText(hr).DisplayText());
    } else {
      m_path = text;
    }
  } else {
    m_path.clear();
  }
  const int selection = m_intents->currentIndex();
  // With nothing selected the index is -1 and the constructor's value stays: opened with 7 and
  // left untouched, Intent() still returns 7.
  if (selection >= 0 && selection <= 3) m_intent = selection;
  if (!failed) QDialog::accept();
}

}  // namespace Korv
