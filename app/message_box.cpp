/*
 * Puts questions and messages to the user through Qt's dialogs, with a seam ahead of each: a
 * callable found there answers instead, and no dialog is created. The callable is looked up at
 * each call, so setting one affects the next question. Ordinary text crosses into Qt as UTF-8,
 * while paths go through QFile's file name encoding in both directions. A cancelled number, folder
 * or save dialog comes back as an empty optional.
 */
#include "app/message_box.h"

#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QStringList>

namespace sorvane {
namespace {

// One test seam a kind of dialog (the interceptor types all differ); empty in the running tool.
template <typename Interceptor>
Interceptor& seam() {
    // Each type has its own static, built empty on first use. Two aliases of one std::function
    // type would share a slot, so a new interceptor needs a signature of its own.
    static Interceptor current;
    return current;
}
MessageInterceptor& interceptor() {
    return seam<MessageInterceptor>();
}
NumberInterceptor& numberInterceptor() {
    return seam<NumberInterceptor>();
}
QuestionInterceptor& questionInterceptor() {
    return seam<QuestionInterceptor>();
}
FolderInterceptor& folderInterceptor() {
    return seam<FolderInterceptor>();
}
SaveFileInterceptor& saveFileInterceptor() {
    return seam<SaveFileInterceptor>();
}

// fromStdString would read the bytes as UTF-8, whatever encoding the system uses for file names.
QString fromFileSystem(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

std::string toFileSystem(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

}  // namespace

// An empty function brings the real dialog back, because askYesNo tests the seam before calling
// it; the other setters work alike.
void setQuestionInterceptor(QuestionInterceptor replacement) {
    questionInterceptor() = std::move(replacement);
}

bool askYesNo(QWidget* parent, const std::string& title, const std::string& text) {
    if (questionInterceptor()) {
        return questionInterceptor()(text);
    }
    // Escape counts as No here, so only a deliberate Yes gives true.
    return QMessageBox::question(parent, QString::fromStdString(title),
                                 QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

void setMessageInterceptor(MessageInterceptor replacement) {
    interceptor() = std::move(replacement);
}

void showMessageBox(const std::string& text, const std::string& title) {
    if (interceptor()) {
        interceptor()(text, title);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(title),
                    QString::fromStdString(text), QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    // exec() runs an event loop of its own, so timers and repaints go on while the caller waits.
    box.exec();
}

void setNumberInterceptor(NumberInterceptor replacement) {
    numberInterceptor() = std::move(replacement);
}

std::optional<int> askNumber(QWidget* parent, const std::string& title, const std::string& label,
                             int value, int minimum, int maximum) {
    if (numberInterceptor()) {
        return numberInterceptor()(label, minimum, maximum);
    }
    bool accepted = false;
    const int number =
        QInputDialog::getInt(parent, QString::fromStdString(title), QString::fromStdString(label),
                             value, minimum, maximum, 1, &accepted);
    // getInt returns a number after a cancel too, so only the flag tells 5 entered from 5 left
    // standing.
    return accepted ? std::optional<int>(number) : std::nullopt;
}

void setFolderInterceptor(FolderInterceptor replacement) {
    folderInterceptor() = std::move(replacement);
}

std::optional<std::string> askFolder(QWidget* parent, const std::string& title,
                                     const std::string& start) {
    if (folderInterceptor()) {
        return folderInterceptor()(start);
    }
    const QString folder = QFileDialog::getExistingDirectory(
        parent, QString::fromStdString(title), fromFileSystem(start), QFileDialog::ShowDirsOnly);
    return folder.isEmpty() ? std::nullopt : std::optional<std::string>(toFileSystem(folder));
}

void setSaveFileInterceptor(SaveFileInterceptor replacement) {
    saveFileInterceptor() = std::move(replacement);
}

std::optional<SaveFileChoice> askSaveFile(QWidget* parent, const std::string& title,
                                          const std::string& start,
                                          const std::vector<std::string>& filters,
                                          std::size_t selected) {
    if (saveFileInterceptor()) {
        return saveFileInterceptor()(start, filters);
    }
    QStringList filterTexts;
    for (const std::string& filter : filters) {
        filterTexts.push_back(QString::fromStdString(filter));
    }
    // Goes in as the filter to preselect and comes out as the one the user left chosen. value()
    // gives an empty string for an index out of range, where at() would assert.
    QString selectedText = filterTexts.value(static_cast<qsizetype>(selected));
    const QString path =
        QFileDialog::getSaveFileName(parent, QString::fromStdString(title), fromFileSystem(start),
                                     filterTexts.join(QStringLiteral(";;")), &selectedText);
    if (path.isEmpty()) {
        return std::nullopt;
    }
    // With filters A and B and `selected` 0, choosing B gives index 1. A text that matches none
    // gives -1, and `selected` is returned; of two equal filters the first is reported.
    const qsizetype index = filterTexts.indexOf(selectedText);
    return SaveFileChoice{toFileSystem(path),
                          index < 0 ? selected : static_cast<std::size_t>(index)};
}

}  // namespace sorvane
