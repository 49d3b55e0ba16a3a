// Recorders for the viewer's desktop hooks, installed for the life of a test,
// and small helpers of the widget suites.
#pragma once

#include <QDialog>
#include <QSettings>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <vector>

#include "ui/SettingsStore.h"
#include "ui/UiHooks.h"

namespace Korv::Testing {

struct SErrorBox {
  QWidget* owner;
  QString text;
};

// Records every error box instead of showing it.
class CErrorBoxRecorder {
 public:
  CErrorBoxRecorder() {
    m_previous = SetErrorBoxHook([this](QWidget* owner, const QString& text) { m_boxes.push_back({owner, text}); });
  }
  ~CErrorBoxRecorder() { SetErrorBoxHook(m_previous); }
  CErrorBoxRecorder(const CErrorBoxRecorder&) = delete;
  CErrorBoxRecorder& operator=(const CErrorBoxRecorder&) = delete;

  const std::vector<SErrorBox>& Boxes() const { return m_boxes; }
  std::size_t Count() const { return m_boxes.size(); }
  QString Last() const { return m_boxes.empty() ? QString() : m_boxes.back().text; }
  void Clear() { m_boxes.clear(); }

 private:
  ErrorBoxHook m_previous;
  std::vector<SErrorBox> m_boxes;
};

// Runs every modal dialog through a script instead of a user: the script gets
// the dialog and returns its result.
class CModalDialogScript {
 public:
  explicit CModalDialogScript(std::function<int(QDialog&)> script) : m_script(std::move(script)) {
    m_previous = SetModalDialogHook([this](QDialog& dialog) {
      ++m_runs;
      return m_script(dialog);
    });
  }
  ~CModalDialogScript() { SetModalDialogHook(m_previous); }
  CModalDialogScript(const CModalDialogScript&) = delete;
  CModalDialogScript& operator=(const CModalDialogScript&) = delete;
  int Runs() const { return m_runs; }

 private:
  std::function<int(QDialog&)> m_script;
  ModalDialogHook m_previous;
  int m_runs = 0;
};

// Records every web address instead of opening it.
class CUrlRecorder {
 public:
  CUrlRecorder() {
    m_previous = SetOpenUrlHook([this](const QUrl& url) {
      m_urls.push_back(url);
      return true;
    });
  }
  ~CUrlRecorder() { SetOpenUrlHook(m_previous); }
  const std::vector<QUrl>& Urls() const { return m_urls; }

 private:
  OpenUrlHook m_previous;
  std::vector<QUrl> m_urls;
};

// Answers every open-file dialog with a fixed path.
class COpenFileAnswer {
 public:
  explicit COpenFileAnswer(QString path) : m_path(std::move(path)) {
    m_previous = SetOpenFileHook([this](QWidget*, const QString&, const QString& filter) {
      m_filters.push_back(filter);
      return m_path;
    });
  }
  ~COpenFileAnswer() { SetOpenFileHook(m_previous); }
  void SetPath(QString path) { m_path = std::move(path); }
  const std::vector<QString>& Filters() const { return m_filters; }

 private:
  QString m_path;
  OpenFileHook m_previous;
  std::vector<QString> m_filters;
};

// Empties the program's settings store.
inline void ClearSettings() {
  QSettings settings(CSettingsKey::Organisation(), CSettingsKey::Application());
  settings.clear();
  settings.sync();
}

}  // namespace Korv::Testing
