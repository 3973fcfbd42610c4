#include "app/folder_completer.h"

#include <QDirIterator>
#include <QLineEdit>
#include <algorithm>

namespace sorvane {

FolderCompleter::FolderCompleter(QLineEdit* edit) : QCompleter(edit), edit_(edit) {
    setModel(&folders_);
    setCompletionMode(QCompleter::PopupCompletion);
    setCaseSensitivity(Qt::CaseSensitive);  // as the file system names them
    setModelSorting(QCompleter::CaseSensitivelySortedModel);
    connect(edit, &QLineEdit::textEdited, this, [this](const QString& text) { follow(text); });
}

FolderCompleter::~FolderCompleter() {
    worker_.request_stop();
    if (worker_.joinable()) {
        worker_.join();  // before the model and this object go
    }
}

QString FolderCompleter::parentOf(const QString& text) {
    return text.left(text.lastIndexOf(u'/') + 1);
}

QStringList FolderCompleter::subfolders(const QString& parent, bool hidden, std::stop_token stop) {
    QDir::Filters filter = QDir::Dirs | QDir::NoDotAndDotDot;
    if (hidden) {
        filter |= QDir::Hidden;
    }
    QStringList folders;
    QDirIterator entries(parent.isEmpty() ? QStringLiteral(".") : parent, filter);
    while (!stop.stop_requested() && entries.hasNext()) {
        folders.push_back(parent + entries.nextFileInfo().fileName());
    }
    std::sort(folders.begin(), folders.end());
    return folders;
}

void FolderCompleter::follow(const QString& text) {
    const QString parent = parentOf(text);
    const bool hidden = text.mid(parent.size()).startsWith(u'.');
    if (parent == parent_ && hidden == hidden_) {
        return;  // the list there is already in place, or on its way
    }
    parent_ = parent;
    hidden_ = hidden;
    folders_.setStringList({});
    const std::uint64_t request = ++request_;
    worker_ = std::jthread([this, parent, hidden, request](std::stop_token stop) {
        QStringList folders = subfolders(parent, hidden, stop);
        if (!stop.stop_requested()) {
            // Handed to the window's thread; dropped there if this completer has gone.
            QMetaObject::invokeMethod(
                this, [this, request, folders = std::move(folders)] { listed(request, folders); },
                Qt::QueuedConnection);
        }
    });
}

void FolderCompleter::listed(std::uint64_t request, const QStringList& folders) {
    if (request != request_) {
        return;  // the user has typed into another folder since
    }
    folders_.setStringList(folders);
    if (edit_->hasFocus() && parentOf(edit_->text()) == parent_) {
        setCompletionPrefix(edit_->text());
        complete();
    }
}

}  // namespace sorvane
