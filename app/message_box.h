// The tool's message boxes and file dialogs, behind seams so that tests can see and answer them.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

// The desktop's folder chooser, opened at `start`; the folder chosen as the file system names it
// (bytes), or nothing when the user cancels. Paths in and out are file-system bytes.
std::optional<std::string> askFolder(QWidget* parent, const std::string& title,
                                     const std::string& start);

// While set, askFolder hands its starting folder to `interceptor` and returns its answer.
using FolderInterceptor = std::function<std::optional<std::string>(const std::string& start)>;
void setFolderInterceptor(FolderInterceptor interceptor);

// A file to write, and which of the offered filters was selected (an index into them).
struct SaveFileChoice {
    std::string path;  // absolute, as the file system names it
    std::size_t filter = 0;
};

// The desktop's save dialog, opened at `start` (a suggested file) with `filters` ("TSV (*.tsv)")
// and filter `selected` chosen; it asks before replacing a file. Nothing when the user cancels.
std::optional<SaveFileChoice> askSaveFile(QWidget* parent, const std::string& title,
                                          const std::string& start,
                                          const std::vector<std::string>& filters,
                                          std::size_t selected);

// While set, askSaveFile hands its suggestion and filters to `interceptor` and returns its answer.
using SaveFileInterceptor = std::function<std::optional<SaveFileChoice>(
    const std::string& start, const std::vector<std::string>& filters)>;
void setSaveFileInterceptor(SaveFileInterceptor interceptor);

}  // namespace sorvane
