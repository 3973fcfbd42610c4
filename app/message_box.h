// The tool's one message box, behind a seam so that tests can see and dismiss it.
#pragma once

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace sorvane {

// A modal box with one OK button and no icon, owned by no window; returns once dismissed.
void showMessageBox(const std::string& text, const std::string& title);

// While set, showMessageBox hands its text and title to `interceptor` instead of showing a box.
using MessageInterceptor = std::function<void(const std::string& text, const std::string& title)>;
void setMessageInterceptor(MessageInterceptor interceptor);

// Asks a question with Yes and No (No the default); true for Yes.
bool askYesNo(QWidget* parent, const std::string& title, const std::string& text);

// While set, askYesNo hands its text to `interceptor` and returns its answer.
using QuestionInterceptor = std::function<bool(const std::string& text)>;
void setQuestionInterceptor(QuestionInterceptor interceptor);

// Asks for a whole number in [minimum, maximum] in a modal dialog that refuses any other; nothing
// when the user cancels.
std::optional<int> askNumber(QWidget* parent, const std::string& title, const std::string& label,
                             int value, int minimum, int maximum);

// While set, askNumber hands its question to `interceptor` and returns its answer.
using NumberInterceptor =
    std::function<std::optional<int>(const std::string& label, int minimum, int maximum)>;
void setNumberInterceptor(NumberInterceptor interceptor);

}  // namespace sorvane
