// The main window: its fourteen components drawing the labelling session, and the user's clicks,
// keys and drops forwarded to it. The window holds no state of its own beyond what it last drew,
// the folders it loaded and its place on the screen.
#pragma once

#include <QCoreApplication>
#include <QRect>
#include <QStringList>
#include <QWidget>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/status_pane.h"
#include "labelling/session.h"
#include "labelling/window_operations.h"

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStatusBar;
class QToolButton;

namespace sorvane {

class PictureBox;

// The form's object names and tags, in component order. Tests and start-up find widgets by
// these names, as the form's description lists them; the code names each widget by its role.
// Tags tell the push buttons apart: "0" marks a command button, any other text a character
// button; the digits mean nothing more (按钮4 carries "3" and 按钮3 "4", as the form has it).
namespace form {
inline constexpr const char* kClearButton = "按钮_清除断点";  // clears the resume point
inline constexpr const char* kPreviousButton = "按钮1";
inline constexpr const char* kStatusBar = "状态条1";
inline constexpr const char* kFolderEdit = "编辑框_样本路径";  // the sample path box
inline constexpr const char* kFolderCaption = "标签1";         // "样本路径：" before it
inline constexpr const char* kNextButton = "按钮8";
inline constexpr const char* kLoadButton = "按钮_载入";
inline constexpr const char* kPictureBox = "图片框1";
inline constexpr const char* kCommandTag = "0";
struct CharacterButton {
    const char* name;
    const char* tag;
    int left;  // in the form; all six at top 215, 40 x 40
};
// Left to right on screen; between 按钮8 and 按钮_载入 in component order.
inline constexpr std::array<CharacterButton, kCharacterButtonCount> kCharacterButtons{{
    {"按钮7", "7", 24},
    {"按钮6", "6", 92},
    {"按钮5", "5", 159},
    {"按钮4", "3", 229},
    {"按钮3", "4", 296},
    {"按钮2", "2", 363},
}};
// Added to the form: the path box's two buttons.
inline constexpr const char* kBrowseButton = "按钮_浏览";
inline constexpr const char* kRecentButton = "按钮_最近";
}  // namespace form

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
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    // The form's size: the size of a first start, and the smallest the window can be.
    static constexpr int kClientWidth = 435;
    static constexpr int kClientHeight = 398;
    // How many folders the path box's drop-down offers.
    static constexpr int kRecentFolderCount = 10;
    // How far a component follows the window's growth: halves of the extra width and height
    // added to its left, top, width and height.
    using Follows = std::array<int, 4>;

    // `session` must outlive the window.
    explicit MainWindow(LabellingSession& session);
    ~MainWindow() override;

    // Window operations.
    void showMessage(SessionMessage message) override;
    void post(std::function<void()> task) override;
    void setBusy(bool busy) override;
    void sessionChanged() override;

    // Components, for tests and start-up.
    QPushButton* button(int componentIndex) const {
        return buttons_.at(static_cast<std::size_t>(componentIndex));
    }
    // Character button `index`, 0 ... 5 left to right on screen.
    QPushButton* characterButton(std::size_t index) const { return characterButtons_.at(index); }
    StatusPane* pane(int index) const { return panes_.at(static_cast<std::size_t>(index)); }
    PictureBox* pictureBox() const { return pictureBox_; }
    QLineEdit* folderEdit() const { return folderEdit_; }
    // The "…" and drop-down buttons at the right end of the path box.
    QToolButton* browseButton() const { return browseButton_; }
    QToolButton* recentButton() const { return recentButton_; }
    // The drop-down's menu: the folders loaded last, the folder chooser and the export.
    QMenu* recentMenu() const { return recentMenu_; }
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
    // Ctrl+O and "…": the folder chooser, at the folder loaded last; a folder chosen is loaded.
    void chooseFolder();
    // Ctrl+E: a save dialog, then the label file of samples_new; the outcome goes to the last pane.
    void exportLabelFile();
    // Alt+Down and the drop-down button: the folders loaded last, most recent first.
    void showRecentFolders();

    // The folders loaded last (absolute, most recent first), as the settings keep them.
    static std::vector<std::string> recentFolders();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QPushButton* addButton(const char* name, int left, int top, int width, int height,
                           const char* caption, const char* tag, const Follows& follows);
    // Puts `widget` at its place in the form and remembers how it follows growth.
    void place(QWidget* widget, const QRect& form, const Follows& follows);
    void createComponents();
    void createFolderButtons();
    // Gives every component its place for the window's size: the form's at the form's size, the
    // extra room to the picture area.
    void placeComponents();
    bool restoreWindowGeometry();
    void bindEvents();
    void bindKeys();
    // Runs one user action on the session, then draws the result.
    template <typename Action>
    void act(Action action);
    // Loads the path box's folder; false when it could not be loaded (the load pane says why).
    bool load();
    // A load handed its list over.
    void loadFinished();
    // After a load that succeeded: its folder goes to the front of the recent folders.
    void rememberLoadedFolder();
    // The folder a chooser starts at: the one loaded last, else the path box's.
    std::string startingFolder() const;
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
    // A message box of the tool's own title.
    void tellUser(const QString& text);
    QString unreadableFoldersText() const;
    // The subfolders a load could not read: how many, the first and why.
    QString unreadableFoldersTip() const;

    LabellingSession& session_;
    std::vector<QPushButton*> buttons_;  // every push button, in component order
    std::array<QPushButton*, kCharacterButtonCount> characterButtons_{};
    QPushButton* loadButton_ = nullptr;
    QPushButton* previousButton_ = nullptr;
    QPushButton* nextButton_ = nullptr;
    QPushButton* clearButton_ = nullptr;
    QLineEdit* folderEdit_ = nullptr;
    QToolButton* browseButton_ = nullptr;
    QToolButton* recentButton_ = nullptr;
    QMenu* recentMenu_ = nullptr;
    QLineEdit* labelEditor_ = nullptr;
    QLabel* labelReason_ = nullptr;
    PictureBox* pictureBox_ = nullptr;
    QStatusBar* statusBar_ = nullptr;
    std::array<StatusPane*, kPaneCount> panes_{};
    QWidget* paneRow_ = nullptr;
    struct ComponentPlace {
        QWidget* widget;
        QRect form;
        Follows follows;
    };
    std::vector<ComponentPlace> places_;
    // The last export's outcome, shown in the last pane until the user's next action.
    struct ExportNotice {
        QString text;
        QString tip;
        bool failed = false;
    };
    std::optional<ExportNotice> exportNotice_;
    std::uint64_t shownGeneration_ = 0;  // the session's display generation the picture shows
    std::string typedFolder_;  // the bytes last put into the path box, shown decoded there
    bool quitWithoutSaving_ = false;
    bool wasLoading_ = false;  // to notice the moment a load hands its list over
};

}  // namespace sorvane
