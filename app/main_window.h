// The main window: its fourteen components drawing the labelling session, and the user's clicks
// and keys forwarded to it. The window holds no state of its own beyond what it last drew.
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <vector>

#include "labelling/session.h"
#include "platform/window_operations.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;

namespace sorvane {

class PictureBox;

// The status bar's panes, left to right.
enum Pane : int {
    kLoadCaptionPane = 0,  // "载入状态："
    kLoadStatePane = 1,    // not loaded, loading, loaded
    kCountCaptionPane = 2,
    kSampleCountPane = 3,  // samples listed, or found so far during a load
    kProcessedCaptionPane = 4,
    kProcessedPane = 5,  // samples moved past; a saved mark or why a save failed
    kPaneCount = 6,
};

class MainWindow : public QWidget, public WindowOperations {
public:
    static constexpr int kClientWidth = 435;
    static constexpr int kClientHeight = 398;

    // `session` must outlive the window.
    explicit MainWindow(LabellingSession& session);
    ~MainWindow() override;

    // Window operations.
    void showMessage(const std::string& text, const std::string& title) override;
    void post(std::function<void()> task) override;
    void setBusy(bool busy) override;
    void sessionChanged() override { render(); }

    // Components, for tests and start-up.
    QPushButton* button(int componentIndex) const {
        return buttons_.at(static_cast<std::size_t>(componentIndex));
    }
    // Character button `index`, 0 ... 5 left to right on screen.
    QPushButton* characterButton(std::size_t index) const { return characterButtons_.at(index); }
    QLabel* pane(int index) const { return panes_.at(static_cast<std::size_t>(index)); }
    PictureBox* pictureBox() const { return pictureBox_; }
    QLineEdit* folderEdit() const { return folderEdit_; }
    QLineEdit* labelEditor() const { return labelEditor_; }
    QLabel* labelEditorReason() const { return labelReason_; }

    // Puts `folder` (bytes, as the file system names it) into the sample path box and loads it,
    // as pressing 载入 does (the focus too).
    void loadFolder(const std::string& folder);
    // A close that must not ask (a termination signal): a change that cannot be saved is lost.
    void setQuitWithoutAsking(bool quit) { quitWithoutSaving_ = quit; }

    // Puts the window in the middle of the primary screen.
    void centreOnScreen();

    // The user's actions that have a key of their own.
    void toggleView();
    void openLabelEditor();
    void goToSample();
    void nextDoubtful();
    // Saves every unsaved sample whose letters the engine is sure of, with a progress bar.
    void acceptAllSure();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPushButton* addButton(const char* name, int left, int top, int width, int height,
                           const char* caption, const char* tag);
    void createComponents();
    void bindEvents();
    void bindKeys();
    // Runs one user action on the session, then draws the result.
    template <typename Action>
    void act(Action action);
    void load();
    // The path box's folder as the file system's bytes.
    std::string folderBytes() const;
    // True while the user types into the path box or the label editor: keys are text then.
    bool typing() const;
    void applyLabelEdit();
    void closeLabelEditor();
    void render();
    void renderCharacters();
    void renderPanes();
    void renderLoadPane();
    void markProposal(QPushButton& button, const CharacterProposal& proposal, QPalette& palette,
                      QString& tip) const;
    // True with an engine installed; else says what installing one adds.
    bool engineOrHelp();
    QString unreadableFoldersText() const;

    LabellingSession& session_;
    std::vector<QPushButton*> buttons_;  // every push button, in component order
    std::array<QPushButton*, kCharacterButtonCount> characterButtons_{};
    QPushButton* loadButton_ = nullptr;
    QPushButton* previousButton_ = nullptr;
    QPushButton* nextButton_ = nullptr;
    QPushButton* clearButton_ = nullptr;
    QLineEdit* folderEdit_ = nullptr;
    QLineEdit* labelEditor_ = nullptr;
    QLabel* labelReason_ = nullptr;
    PictureBox* pictureBox_ = nullptr;
    QStatusBar* statusBar_ = nullptr;
    std::array<QLabel*, kPaneCount> panes_{};
    std::uint64_t shownGeneration_ = 0;  // the session's display generation the picture shows
    std::string typedFolder_;  // the bytes last put into the path box, shown decoded there
    bool quitWithoutSaving_ = false;
};

}  // namespace sorvane
