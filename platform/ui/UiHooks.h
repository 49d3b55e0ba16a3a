// The few places where the viewer hands control to the desktop: the error box,
// the open-file dialog, opening a web address and running a modal dialog. Each
// goes through a replaceable function, so tests install recorders and nothing
// ever waits for a user.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>

class QDialog;
class QWidget;

namespace Korv {

// The error box: a critical message box titled "Pagemere", owned by owner.
using ErrorBoxHook = std::function<void(QWidget* owner, const QString& text)>;
// The open-file dialog: the chosen path, or an empty string on cancel.
using OpenFileHook = std::function<QString(QWidget* owner, const QString& caption, const QString& filter)>;
// Opening a web address: whether it was handed over.
using OpenUrlHook = std::function<bool(const QUrl& url)>;
// Running a modal dialog: its result (QDialog::Accepted or Rejected).
using ModalDialogHook = std::function<int(QDialog& dialog)>;

void ShowErrorBox(QWidget* owner, const QString& text);
QString ShowOpenFileDialog(QWidget* owner, const QString& caption, const QString& filter);
bool OpenWebAddress(const QUrl& url);
int RunModalDialog(QDialog& dialog);

// Each installs a replacement and returns the one it replaces; an empty
// function restores the desktop's own behaviour.
ErrorBoxHook SetErrorBoxHook(ErrorBoxHook hook);
OpenFileHook SetOpenFileHook(OpenFileHook hook);
OpenUrlHook SetOpenUrlHook(OpenUrlHook hook);
ModalDialogHook SetModalDialogHook(ModalDialogHook hook);

}  // namespace Korv
