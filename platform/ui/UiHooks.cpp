/*
 * Routes four desktop interactions through replaceable functions. Each caller-facing function
 * tests its hook first and falls back to the Qt call when the hook is empty. The hooks are
 * process-wide and have no lock.
 */
#include "ui/UiHooks.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

#include <utility>

namespace Korv {
namespace {

// A function-local static is built on first use, so a hook can be installed even while other
// static objects are still being initialised.
ErrorBoxHook& ErrorBox() {
  static ErrorBoxHook hook;
  return hook;
}
OpenFileHook& OpenFile() {
  static OpenFileHook hook;
  return hook;
}
OpenUrlHook& OpenUrl() {
  static OpenUrlHook hook;
  return hook;
}
ModalDialogHook& ModalDialog() {
  static ModalDialogHook hook;
  return hook;
}

}  // namespace

void ShowErrorBox(QWidget* owner, const QString& text) {
  if (ErrorBox()) {
    ErrorBox()(owner, text);
    return;
  }
  QMessageBox::critical(owner, QStringLiteral("Pagemere"), text);
}

QString ShowOpenFileDialog(QWidget* owner, const QString& caption, const QString& filter) {
  if (OpenFile()) return OpenFile()(owner, caption, filter);
  return QFileDialog::getOpenFileName(owner, caption, QString(), filter);
}

bool OpenWebAddress(const QUrl& url) {
  if (OpenUrl()) return OpenUrl()(url);
  return QDesktopServices::openUrl(url);
}

int RunModalDialog(QDialog& dialog) {
  if (ModalDialog()) return ModalDialog()(dialog);
  return dialog.exec();
}

// The exchange hands back the former hook, so a caller can put it back afterwards.
ErrorBoxHook SetErrorBoxHook(ErrorBoxHook hook) { return std::exchange(ErrorBox(), std::move(hook)); }
OpenFileHook SetOpenFileHook(OpenFileHook hook) { return std::exchange(OpenFile(), std::move(hook)); }
OpenUrlHook SetOpenUrlHook(OpenUrlHook hook) { return std::exchange(OpenUrl(), std::move(hook)); }
ModalDialogHook SetModalDialogHook(ModalDialogHook hook) { return std::exchange(ModalDialog(), std::move(hook)); }

}  // namespace Korv
