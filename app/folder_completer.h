// Completes folder names in a path box with the subfolders of the folder typed so far. The
// folder is listed on a worker thread, and only its subfolders are kept: a sample folder may
// hold a million files, and a file-system model would hold a row for each of them and insert
// them on the window's thread.
#pragma once

#include <QCompleter>
#include <QString>
#include <QStringList>
#include <QStringListModel>
#include <stop_token>

#include "platform/background_work.h"

class QLineEdit;

namespace sorvane {

class FolderCompleter : public QCompleter {
public:
    // Completes in `edit`, which owns the completer.
    explicit FolderCompleter(QLineEdit* edit);
    // Stops a listing that still runs and waits for it (it stops between two entries).
    ~FolderCompleter() override;
    FolderCompleter(const FolderCompleter&) = delete;
    FolderCompleter& operator=(const FolderCompleter&) = delete;

    // The folder part of `text` (up to its last "/") whose subfolders are offered; empty for a
    // name in the current folder.
    static QString parentOf(const QString& text);
    // The subfolders of `parent` (as typed), each spelled as `parent` + its name, sorted; hidden
    // ones only when `hidden`. Stops early, with what it has, once `stop` is requested.
    static QStringList subfolders(const QString& parent, bool hidden, std::stop_token stop);

protected:
    // A press outside the list closes the list and goes on to the widget under the pointer, so
    // one click on a button acts whatever the list showed.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow(const QString& text);
    void listed(const QStringList& folders);

    QLineEdit* edit_;
    QStringListModel folders_;
    QString parent_;         // the folder whose subfolders are listed or being listed
    bool hidden_ = false;    // hidden subfolders asked for (a name typed with a leading ".")
    BackgroundWork worker_;  // the listing whose answer is awaited
};

}  // namespace sorvane
