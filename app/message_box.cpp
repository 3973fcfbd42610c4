#include "app/message_box.h"

#include <QInputDialog>
#include <QMessageBox>

namespace sorvane {
namespace {

MessageInterceptor& interceptor() {
    static MessageInterceptor current;  // the test seam; empty in the running tool
    return current;
}

NumberInterceptor& numberInterceptor() {
    static NumberInterceptor current;  // the test seam; empty in the running tool
    return current;
}

QuestionInterceptor& questionInterceptor() {
    static QuestionInterceptor current;  // the test seam; empty in the running tool
    return current;
}

}  // namespace

void setQuestionInterceptor(QuestionInterceptor replacement) {
    questionInterceptor() = std::move(replacement);
}

bool askYesNo(QWidget* parent, const std::string& title, const std::string& text) {
    if (questionInterceptor()) {
        return questionInterceptor()(text);
    }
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
    return accepted ? std::optional<int>(number) : std::nullopt;
}

}  // namespace sorvane
