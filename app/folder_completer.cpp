#include "app/folder_completer.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDirIterator>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWindow>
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
    worker_.stop();  // before the model and this object go
}

bool FolderCompleter::eventFilter(QObject* watched, QEvent* event) {
    // The type first: popup() makes the list on its first call, and making it sends events here.
    if (event->type() != QEvent::MouseButtonPress || watched != popup()) {
        return QCompleter::eventFilter(watched, event);
    }
    QAbstractItemView* list = popup();
    const auto* press = static_cast<const QMouseEvent*>(event);
    const QPoint at = press->globalPosition().toPoint();
    if (list->rect().contains(list->mapFromGlobal(at))) {
        return QCompleter::eventFilter(watched, event);
    }
    // The list grabs the pointer while it is open, and QCompleter takes a press outside it only
    // to close it: the press is sent again, to this window only, and Qt must not send it too.
    list->setAttribute(Qt::WA_NoMouseReplay);
    list->hide();
    QWidget* target = QApplication::widgetAt(at);
    QWindow* window = edit_->window()->windowHandle();
    if (target != nullptr && target->window() == edit_->window() && window != nullptr) {
        // At once, not posted: the release may be waiting right behind this press, and it must
        // find the button pressed.
        const QPointF local = window->mapFromGlobal(at);
        QMouseEvent again(QEvent::MouseButtonPress, local, local, press->globalPosition(),
                          press->button(), press->buttons(), press->modifiers(),
                          press->pointingDevice());
        QCoreApplication::sendEvent(window, &again);
    }
    return true;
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
    // A listing started before is stopped, and its answer dropped: the user typed on.
    worker_.start(
        [this](std::function<void()> task) {
            QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
        },
        [this, parent, hidden](std::stop_token stop, const BackgroundWork::Post& post) {
            QStringList folders = subfolders(parent, hidden, stop);
            if (!stop.stop_requested()) {
                post([this, folders = std::move(folders)] { listed(folders); });
            }
        });
}

void FolderCompleter::listed(const QStringList& folders) {
    folders_.setStringList(folders);
    if (edit_->hasFocus() && parentOf(edit_->text()) == parent_) {
        setCompletionPrefix(edit_->text());
        complete();
    }
}

}  // namespace sorvane
