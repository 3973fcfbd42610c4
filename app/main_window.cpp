#include "app/main_window.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <QHBoxLayout>
#include <QInputDialog>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QSettings>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "app/folder_completer.h"
#include "app/launch.h"
#include "app/message_box.h"
#include "app/picture_box.h"
#include "app/problem_texts.h"
#include "app/recent_folders.h"
#include "app/settings_keys.h"
#include "app/status_pane.h"
#include "labelling/notices.h"
#include "output/label_export.h"
#include "platform/characters.h"
#include "platform/locations.h"

namespace sorvane {
namespace {

constexpr const char* kTagProperty = "tag";
constexpr const char* kKindProperty = "kind";
// A warm colour for what needs the user's eye: a label longer than the buttons, a failed save.
const QColor kWarningColour(0xF4, 0xB1, 0x83);
const QColor kWarningTextColour(0xA0, 0x20, 0x00);
// A case the engine proposed and is sure of, and one it doubts.
const QColor kProposalColour(0x00, 0x4E, 0xC0);
const QColor kDoubtColour(0xC0, 0x60, 0x00);

QString fromBytes(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// A path as the file system's encoding spells it.
QString fromFileName(const std::string& bytes) {
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

QSettings userSettings() {
    return QSettings(settings::kOrganisation, settings::kApplication);
}

struct PaneLayout {
    int width;  // -1: the rest of the bar
    const char* text;
};
constexpr std::array<PaneLayout, kPaneCount> kPanes{{
    {70, QT_TRANSLATE_NOOP("MainWindow", "载入状态：")},
    {80, QT_TRANSLATE_NOOP("MainWindow", "未载入")},
    {50, QT_TRANSLATE_NOOP("MainWindow", "总样本")},
    {80, "0"},
    {50, QT_TRANSLATE_NOOP("MainWindow", "已处理")},
    {-1, ""},
}};

// How far a component follows the window's growth, in halves of the extra width and height, for
// its left, top, width and height: 0 stays, 1 follows by half (so it stays centred under the
// picture area), 2 follows all of it.
constexpr MainWindow::Follows kFixed{0, 0, 0, 0};
constexpr MainWindow::Follows kWidens{0, 0, 2, 0};        // the path box
constexpr MainWindow::Follows kFollowsRight{2, 0, 0, 0};  // the buttons right of it
constexpr MainWindow::Follows kGrows{0, 0, 2, 2};         // the picture area
constexpr MainWindow::Follows kBelowPicture{1, 2, 0, 0};  // the characters, the editor, the steps
constexpr MainWindow::Follows kAlongBottom{0, 2, 2, 0};   // the status bar

// A folder's name made absolute and plain ("a/./b/../c/" is "a/c"), as bytes.
std::string absoluteFolder(const std::string& folder) {
    std::error_code error;
    std::string plain = std::filesystem::absolute(folder, error).lexically_normal().string();
    while (plain.size() > 1 && plain.back() == '/') {
        plain.pop_back();
    }
    return plain;
}

// The folder a drop names: a folder as it is, a file's folder; nothing for anything else. The
// address's path is taken as bytes, so a name that is not valid UTF-8 names its own folder.
std::optional<std::string> droppedFolder(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) {
        return std::nullopt;
    }
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) {
            continue;
        }
        const QByteArray path =
            QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        std::filesystem::path named(
            std::string(path.constData(), static_cast<std::size_t>(path.size())));
        std::error_code error;
        if (!std::filesystem::is_directory(named, error)) {
            named = named.parent_path();
        }
        return absoluteFolder(named.string());
    }
    return std::nullopt;
}

// The export formats in the order the save dialog offers them.
constexpr std::array<ExportFormat, 3> kExportFormats{ExportFormat::Tsv, ExportFormat::Jsonl,
                                                     ExportFormat::Csv};

// The format a chosen file's extension names, if it names one.
std::optional<ExportFormat> formatOfFile(const std::string& path) {
    const QString suffix = QFileInfo(QFile::decodeName(QByteArray::fromStdString(path))).suffix();
    return exportFormatFromName(suffix.toStdString());
}

}  // namespace

MainWindow::MainWindow(LabellingSession& session) : session_(session) {
    setObjectName(QStringLiteral("MainWindow"));
    setProperty(kKindProperty, QStringLiteral("窗口"));
    setWindowTitle(QString::fromUtf8(kApplicationTitle));
    // The view is the user's preference, not the run directory's: it follows them everywhere.
    session_.setFittedView(userSettings().value(settings::kFittedView, false).toBool());
    // The form's size is the smallest; a larger window gives the room to the picture area.
    setMinimumSize(kClientWidth, kClientHeight);
    resize(kClientWidth, kClientHeight);
    setWindowIcon(applicationIcon());  // the icon the menu entry shows
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    setAcceptDrops(true);  // a folder, or a file's folder, from a file manager
    createComponents();
    bindEvents();
    bindKeys();
    render();
    if (!restoreWindowGeometry()) {
        centreOnScreen();
    }
    placeComponents();
    folderEdit_->setFocus();  // the first thing to do is name a folder, or press Enter
}

MainWindow::~MainWindow() {
    // The walk and the engine post to this window: neither may outlive it, at any moment.
    session_.stopWork();
}

QPushButton* MainWindow::addButton(const char* name, int left, int top, int width, int height,
                                   const char* caption, const char* tag, const Follows& follows) {
    auto* button = new QPushButton(this);
    button->setObjectName(QString::fromUtf8(name));
    button->setProperty(kKindProperty, QStringLiteral("按钮"));
    button->setProperty(kTagProperty, QString::fromUtf8(tag));
    place(button, QRect(left, top, width, height), follows);
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setText(*caption != '\0' ? tr(caption) : QString());
    buttons_.push_back(button);
    return button;
}

void MainWindow::place(QWidget* widget, const QRect& form, const Follows& follows) {
    widget->setGeometry(form);
    places_.push_back({widget, form, follows});
}

void MainWindow::placeComponents() {
    const int dx = std::max(width() - kClientWidth, 0);
    const int dy = std::max(height() - kClientHeight, 0);
    for (const ComponentPlace& component : places_) {
        const QRect& form = component.form;
        const Follows& by = component.follows;
        component.widget->setGeometry(form.x() + dx * by[0] / 2, form.y() + dy * by[1] / 2,
                                      form.width() + dx * by[2] / 2,
                                      form.height() + dy * by[3] / 2);
    }
    paneRow_->setGeometry(0, 0, statusBar_->width(), statusBar_->height());
    // The "…" and drop-down buttons sit inside the right end of the path box, over a margin the
    // text leaves free, so the form keeps its fourteen components where they were.
    const int side = folderEdit_->height() - 6;
    browseButton_->setGeometry(folderEdit_->width() - 3 - side, 3, side, side);
    recentButton_->setGeometry(browseButton_->x() - side, 3, side, side);
    folderEdit_->setTextMargins(0, 0, 2 * side + 2, 0);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeComponents();
}

void MainWindow::createComponents() {
    // Created in component order: the character buttons are found by it.
    clearButton_ = addButton(form::kClearButton, 368, 15, 64, 33, QT_TR_NOOP("清除断点"),
                             form::kCommandTag, kFollowsRight);
    previousButton_ = addButton(form::kPreviousButton, 104, 305, 104, 40, QT_TR_NOOP("上一张"),
                                form::kCommandTag, kBelowPicture);

    statusBar_ = new QStatusBar(this);
    statusBar_->setObjectName(QString::fromUtf8(form::kStatusBar));
    statusBar_->setProperty(kKindProperty, QStringLiteral("状态条"));
    statusBar_->setProperty(kTagProperty, QString());
    statusBar_->setSizeGripEnabled(false);
    // Docked at the bottom, the width of the window.
    place(statusBar_, QRect(0, kClientHeight - 20, kClientWidth, 20), kAlongBottom);
    statusBar_->setFocusPolicy(Qt::NoFocus);
    // The panes sit edge to edge from the left, each as wide as the form says, the last one taking
    // the rest; the status bar's own layout would add spacing between them.
    paneRow_ = new QWidget(statusBar_);
    paneRow_->setGeometry(0, 0, kClientWidth, 20);
    auto* layout = new QHBoxLayout(paneRow_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (std::size_t i = 0; i < kPanes.size(); ++i) {
        const char* text = kPanes[i].text;
        auto* label = new StatusPane(paneRow_);
        label->say(*text != '\0' ? tr(text) : QString());
        if (kPanes[i].width > 0) {
            label->setFixedWidth(kPanes[i].width);
            layout->addWidget(label);
        } else {
            layout->addWidget(label, 1);
        }
        panes_[i] = label;
    }

    folderEdit_ = new QLineEdit(this);
    folderEdit_->setObjectName(QString::fromUtf8(form::kFolderEdit));
    folderEdit_->setProperty(kKindProperty, QStringLiteral("编辑框"));
    folderEdit_->setProperty(kTagProperty, QString());
    place(folderEdit_, QRect(68, 16, 212, 32), kWidens);
    folderEdit_->setFocusPolicy(Qt::StrongFocus);
    createFolderButtons();

    auto* label = new QLabel(tr("样本路径："), this);
    label->setObjectName(QString::fromUtf8(form::kFolderCaption));
    label->setProperty(kKindProperty, QStringLiteral("标签"));
    label->setProperty(kTagProperty, QString());
    place(label, QRect(8, 24, 72, 16), kFixed);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setFocusPolicy(Qt::NoFocus);

    nextButton_ = addButton(form::kNextButton, 251, 306, 104, 40, QT_TR_NOOP("下一张"),
                            form::kCommandTag, kBelowPicture);

    QFont characterFont = font();
    characterFont.setPixelSize(16);
    characterFont.setWeight(QFont::Normal);
    characterFont.setItalic(false);
    characterFont.setUnderline(false);
    characterFont.setStrikeOut(false);
    for (std::size_t i = 0; i < form::kCharacterButtons.size(); ++i) {
        const form::CharacterButton& place = form::kCharacterButtons[i];
        characterButtons_[i] =
            addButton(place.name, place.left, 215, 40, 40, "", place.tag, kBelowPicture);
        characterButtons_[i]->setFont(characterFont);
    }

    loadButton_ = addButton(form::kLoadButton, 288, 15, 72, 33, QT_TR_NOOP("载入"),
                            form::kCommandTag, kFollowsRight);

    pictureBox_ = new PictureBox(this);
    pictureBox_->setObjectName(QString::fromUtf8(form::kPictureBox));
    pictureBox_->setProperty(kKindProperty, QStringLiteral("图片框"));
    pictureBox_->setProperty(kTagProperty, QString());
    place(pictureBox_, QRect(22, 66, 386, 112), kGrows);
    pictureBox_->setFocusPolicy(Qt::NoFocus);

    // The label editor lies over the character row while it is open; not a form component.
    labelEditor_ = new QLineEdit(this);
    labelEditor_->setObjectName(QStringLiteral("labelEditor"));
    place(labelEditor_, QRect(24, 215, 379, 40), kBelowPicture);
    labelEditor_->setFont(characterFont);
    labelEditor_->hide();
    labelReason_ = new QLabel(this);
    labelReason_->setObjectName(QStringLiteral("labelEditorReason"));
    place(labelReason_, QRect(24, 258, 379, 20), kBelowPicture);
    QPalette reasonPalette = labelReason_->palette();
    reasonPalette.setColor(QPalette::WindowText, kWarningTextColour);
    labelReason_->setPalette(reasonPalette);
    labelReason_->hide();
}

void MainWindow::createFolderButtons() {
    folderEdit_->setCompleter(new FolderCompleter(folderEdit_));  // folder names, as typed
    // Long paths differ at their ends: the list elides their beginnings.
    folderEdit_->completer()->popup()->setTextElideMode(Qt::ElideLeft);
    folderEdit_->setAcceptDrops(false);  // a drop loads its folder, as anywhere on the window

    // Not in the focus chain: Tab goes from the box to 载入 as it always did; the keys reach them.
    browseButton_ = new QToolButton(folderEdit_);
    browseButton_->setObjectName(QString::fromUtf8(form::kBrowseButton));
    browseButton_->setText(QStringLiteral("…"));
    browseButton_->setToolTip(tr("选择样本文件夹（Ctrl+O）"));
    recentButton_ = new QToolButton(folderEdit_);
    recentButton_->setObjectName(QString::fromUtf8(form::kRecentButton));
    recentButton_->setArrowType(Qt::DownArrow);
    recentButton_->setToolTip(
        tr("最近载入的文件夹（Alt+↓），选择文件夹（Ctrl+O），导出标签文件（Ctrl+E）"));
    for (QToolButton* button : {browseButton_, recentButton_}) {
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setCursor(Qt::ArrowCursor);
    }
    recentMenu_ = new QMenu(this);
    recentMenu_->setObjectName(QStringLiteral("recentFolders"));
}

void MainWindow::bindEvents() {
    connect(loadButton_, &QPushButton::clicked, this, [this] { load(); });
    connect(folderEdit_, &QLineEdit::returnPressed, this, [this] {
        // A load that started leaves the box, as a click on 载入 does, so the keys step and
        // toggle; a folder that could not be loaded keeps the focus for a correction.
        if (load()) {
            loadButton_->setFocus(Qt::OtherFocusReason);
        }
    });
    connect(clearButton_, &QPushButton::clicked, this,
            [this] { act([this] { session_.clearResumePoint(*this); }); });
    connect(previousButton_, &QPushButton::clicked, this,
            [this] { act([this] { session_.previousSample(*this); }); });
    connect(nextButton_, &QPushButton::clicked, this,
            [this] { act([this] { session_.nextSample(*this); }); });
    for (std::size_t i = 0; i < characterButtons_.size(); ++i) {
        connect(characterButtons_[i], &QPushButton::clicked, this,
                [this, i] { act([this, i] { session_.toggleCase(i); }); });
        characterButtons_[i]->installEventFilter(this);  // a double click opens the editor
    }
    connect(labelEditor_, &QLineEdit::returnPressed, this, [this] { applyLabelEdit(); });
    connect(labelEditor_, &QLineEdit::textEdited, this, [this] { labelReason_->hide(); });
    connect(browseButton_, &QToolButton::clicked, this, [this] { chooseFolder(); });
    connect(recentButton_, &QToolButton::clicked, this, [this] { showRecentFolders(); });
}

void MainWindow::bindKeys() {
    // Esc alone cancels an open label edit or closes the path box's completions (the shortcut
    // sees the key before the list does), and otherwise closes the window from any component, as
    // the close button does.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        QWidget* completions = folderEdit_->completer()->popup();
        if (labelEditor_->isVisible()) {
            closeLabelEditor();
        } else if (completions->isVisible()) {
            completions->hide();
        } else {
            close();
        }
    });

    // Stepping, toggling and the view from the keyboard, unless the user is typing text.
    const auto bind = [this](QKeySequence keys, auto action) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        shortcut->setAutoRepeat(true);
        connect(shortcut, &QShortcut::activated, this, [this, action] {
            if (!typing()) {
                act(action);
            }
        });
    };
    for (const auto key : {Qt::Key_Right, Qt::Key_PageDown, Qt::Key_D}) {
        bind(QKeySequence(key), [this] { session_.nextSample(*this); });
    }
    for (const auto key : {Qt::Key_Left, Qt::Key_PageUp, Qt::Key_A}) {
        bind(QKeySequence(key), [this] { session_.previousSample(*this); });
    }
    for (std::size_t i = 0; i < characterButtons_.size(); ++i) {
        const auto key = static_cast<Qt::Key>(Qt::Key_1 + static_cast<int>(i));
        bind(QKeySequence(key), [this, i] { session_.toggleCase(i); });
        bind(QKeySequence(Qt::KeypadModifier | key), [this, i] { session_.toggleCase(i); });
    }
    bind(QKeySequence(Qt::Key_Z), [this] { toggleView(); });
    bind(QKeySequence(Qt::Key_F2), [this] { openLabelEditor(); });
    bind(QKeySequence(Qt::CTRL | Qt::Key_G), [this] { goToSample(); });
    for (const auto& keys : {QKeySequence(Qt::Key_S), QKeySequence(Qt::SHIFT | Qt::Key_Right)}) {
        bind(keys, [this] { nextDoubtful(); });
    }
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        bind(QKeySequence(Qt::CTRL | Qt::SHIFT | key), [this] { acceptAllSure(); });
    }

    // Keys that act in the path box too: they do not type text.
    const auto bindAlways = [this](QKeySequence keys, auto action) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
    };
    bindAlways(QKeySequence(Qt::CTRL | Qt::Key_O), [this] { chooseFolder(); });
    bindAlways(QKeySequence(Qt::CTRL | Qt::Key_E), [this] { exportLabelFile(); });
    bindAlways(QKeySequence(Qt::ALT | Qt::Key_Down), [this] { showRecentFolders(); });

    previousButton_->setToolTip(tr("上一张（← / Page Up / A）"));
    nextButton_->setToolTip(tr("下一张：保存本张并显示下一张（→ / Page Down / D）"));
    loadButton_->setToolTip(tr("载入（在样本路径框中按 Enter）"));
    clearButton_->setToolTip(tr("清除断点：从第一张重新计数（无快捷键，以免误按）"));
}

template <typename Action>
void MainWindow::act(Action action) {
    exportNotice_.reset();  // the last pane speaks of the sample on screen again
    action();
    render();
}

bool MainWindow::typing() const {
    return folderEdit_->hasFocus() || labelEditor_->isVisible();
}

void MainWindow::toggleView() {
    session_.setFittedView(!session_.fittedView());
    userSettings().setValue(settings::kFittedView, session_.fittedView());
}

void MainWindow::openLabelEditor() {
    if (session_.loading() || !session_.display()) {
        return;
    }
    labelEditor_->setText(fromBytes(session_.label()));
    labelEditor_->selectAll();
    labelReason_->hide();
    labelEditor_->show();
    labelEditor_->raise();
    labelEditor_->setFocus();
}

void MainWindow::applyLabelEdit() {
    // An untouched text is not applied: bytes that are not UTF-8 would not survive the round trip.
    if (labelEditor_->text() == fromBytes(session_.label())) {
        closeLabelEditor();
        return;
    }
    const LabelProblem problem = session_.editLabel(labelEditor_->text().toStdString());
    if (problem != LabelProblem::None) {
        labelReason_->setText(labelProblemText(problem));
        labelReason_->show();
        return;  // stays open for a correction
    }
    closeLabelEditor();
    render();
}

void MainWindow::closeLabelEditor() {
    labelEditor_->hide();
    labelReason_->hide();
    nextButton_->setFocus();  // keys step and toggle again
}

void MainWindow::goToSample() {
    const std::int64_t count = session_.sampleCount();
    if (session_.loading() || count < 1) {
        return;
    }
    const int maximum = static_cast<int>(std::min<std::int64_t>(count, INT32_MAX));
    const int current = std::clamp(session_.position(), 1, maximum);
    if (const auto number =
            askNumber(this, tr("转到").toStdString(),
                      tr("样本序号（1 – %1）：").arg(maximum).toStdString(), current, 1, maximum)) {
        session_.goToSample(*number, *this);
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick &&
        std::find(characterButtons_.begin(), characterButtons_.end(), watched) !=
            characterButtons_.end()) {
        openLabelEditor();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::chooseFolder() {
    if (const auto folder = askFolder(this, tr("选择样本文件夹").toStdString(), startingFolder())) {
        loadFolder(*folder);
    }
}

std::string MainWindow::startingFolder() const {
    const std::vector<std::string> recent = readRecentFolders();
    const std::string folder = recent.empty() ? folderBytes() : recent.front();
    std::error_code error;
    if (folder.empty() || !std::filesystem::is_directory(folder, error)) {
        return QFile::encodeName(QDir::cleanPath(QDir::homePath())).toStdString();
    }
    return absoluteFolder(folder);
}

std::vector<std::string> MainWindow::recentFolders() {
    return readRecentFolders();
}

void MainWindow::rememberLoadedFolder() {
    const std::string folder = absoluteFolder(session_.loadReport().folder);
    std::vector<std::string> folders = readRecentFolders();
    std::erase(folders, folder);
    folders.insert(folders.begin(), folder);
    if (folders.size() > kRecentFolderCount) {
        folders.resize(kRecentFolderCount);
    }
    writeRecentFolders(folders);
}

void MainWindow::showRecentFolders() {
    recentMenu_->clear();
    const std::vector<std::string> folders = readRecentFolders();
    for (const std::string& folder : folders) {
        connect(recentMenu_->addAction(fromFileName(folder)), &QAction::triggered, this,
                [this, folder] { loadFolder(folder); });
    }
    if (folders.empty()) {
        recentMenu_->addAction(tr("（还没有载入过文件夹）"))->setEnabled(false);
    }
    recentMenu_->addSeparator();
    connect(recentMenu_->addAction(tr("选择文件夹…") + QStringLiteral("\tCtrl+O")),
            &QAction::triggered, this, [this] { chooseFolder(); });
    connect(recentMenu_->addAction(tr("导出标签文件…") + QStringLiteral("\tCtrl+E")),
            &QAction::triggered, this, [this] { exportLabelFile(); });
    recentMenu_->setMinimumWidth(folderEdit_->width());
    recentMenu_->popup(folderEdit_->mapToGlobal(QPoint(0, folderEdit_->height())));
}

void MainWindow::exportLabelFile() {
    if (session_.loading()) {
        return;
    }
    const std::string& runDirectory = session_.state().runDirectory;
    const std::vector<std::string> filters = {tr("制表符分隔的文本 (*.tsv)").toStdString(),
                                              tr("JSON 行 (*.jsonl)").toStdString(),
                                              tr("逗号分隔的文本 (*.csv)").toStdString()};
    const auto choice = askSaveFile(this, tr("导出标签文件").toStdString(),
                                    defaultLabelFile(runDirectory, ExportFormat::Tsv), filters, 0);
    if (!choice) {
        return;
    }
    std::string path = choice->path;
    ExportFormat format = kExportFormats.at(std::min(choice->filter, kExportFormats.size() - 1));
    if (const auto named = formatOfFile(path)) {
        format = *named;  // the name the user typed says more than the filter left selected
    } else if (QFileInfo(QFile::decodeName(QByteArray::fromStdString(path))).suffix().isEmpty()) {
        path += '.';
        path += exportFormatName(format);
    }
    const ExportOutcome outcome = exportLabels(runDirectory, format, path);
    const QString file = QFile::decodeName(QByteArray::fromStdString(outcome.labelFile));
    if (!outcome.ok()) {
        exportNotice_ = ExportNotice{
            tr("✗ 导出失败"), tr("导出失败：%1").arg(exportProblemText(outcome.problem)), true};
    } else {
        const int written = static_cast<int>(outcome.written);
        ExportNotice notice{tr("✓ 已导出 %n 个", nullptr, written),
                            tr("已导出 %n 个标签到 %1", nullptr, written).arg(file), false};
        if (!outcome.leftOut.empty()) {
            QStringList names;
            for (const std::string& name : outcome.leftOut) {
                names.push_back(QString::fromStdString(printableName(name)));
            }
            notice.tip += QStringLiteral("\n") + tr("%n 个标签不是 UTF-8，未导出：%1", nullptr,
                                                    static_cast<int>(names.size()))
                                                     .arg(names.join(QStringLiteral(", ")));
        }
        exportNotice_ = notice;
    }
    render();
}

bool MainWindow::load() {
    exportNotice_.reset();
    const bool started = session_.loadSamples(folderBytes(), *this);
    sessionChanged();
    return started;
}

void MainWindow::sessionChanged() {
    if (wasLoading_ && !session_.loading() && session_.loadedOnce()) {
        loadFinished();
    }
    wasLoading_ = session_.loading();
    render();
}

void MainWindow::loadFinished() {
    // The recent folders name loads that succeeded only.
    rememberLoadedFolder();
    if (const int error = session_.resumeReadError(); error != 0) {
        std::cerr << "sorvane: " << resumePointPath(session_.state().runDirectory)
                  << " could not be read (" << std::strerror(error)
                  << "); it is left as it is until you clear it\n";
    }
}

std::string MainWindow::folderBytes() const {
    // File names are bytes: what came in as bytes goes back out as the same bytes, even when
    // they are not valid in any encoding; what the user typed goes through the file system's.
    const QString text = folderEdit_->text();
    if (!typedFolder_.empty() &&
        text == QFile::decodeName(QByteArray::fromStdString(typedFolder_))) {
        return typedFolder_;
    }
    const QByteArray bytes = QFile::encodeName(text);
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

void MainWindow::render() {
    const bool idle = !session_.loading();
    for (QPushButton* control : {previousButton_, nextButton_, clearButton_}) {
        control->setEnabled(idle);
    }
    // A character without a case to switch (a digit, ß, a CJK character) cannot be pressed.
    const auto captions = session_.buttonCaptions();
    for (std::size_t i = 0; i < characterButtons_.size(); ++i) {
        characterButtons_[i]->setEnabled(
            idle && (session_.toggleable(i) || !session_.display() || captions[i].empty()));
    }
    loadButton_->setText(session_.loadedOnce() ? tr("重新加载") : tr("载入"));
    // The view first, so a new picture is decoded once, for the view it is drawn in.
    pictureBox_->setFitted(session_.fittedView());
    if (session_.displayGeneration() != shownGeneration_) {
        shownGeneration_ = session_.displayGeneration();
        const SampleOnDisplay* sample = session_.display();
        if (labelEditor_->isVisible()) {
            closeLabelEditor();  // the edit belonged to the sample that went
        }
        pictureBox_->setPictureBytes(sample ? sample->bytes : std::vector<std::uint8_t>());
    }
    // Nothing loaded yet: the picture area says how to begin.
    pictureBox_->setHint(!session_.loadedOnce() && !session_.loading() && !session_.display()
                             ? tr("选择或拖入一个样本文件夹（Ctrl+O）\n或输入路径后按 Enter")
                             : QString());
    const QString viewTip = tr("Z：在原始大小与放大适配之间切换");
    const SampleOnDisplay* sample = session_.display();
    pictureBox_->setToolTip(sample ? fromBytes(sample->path) + QStringLiteral("\n") + viewTip
                                   : viewTip);
    setWindowTitle(fromBytes(session_.title()));
    renderCharacters();
    renderPanes();
}

void MainWindow::renderCharacters() {
    const auto captions = session_.buttonCaptions();
    const auto proposals = session_.characterProposals();
    const bool cut = !session_.labelFits();
    for (std::size_t i = 0; i < characterButtons_.size(); ++i) {
        QPushButton* target = characterButtons_[i];
        target->setText(fromBytes(captions[i]));
        QString tip = tr("切换大小写（%1）；F2 或双击：编辑整个标签").arg(i + 1);
        QPalette palette;
        if (cut) {
            // The buttons show the first six; the whole label is kept and saved.
            palette.setColor(QPalette::Button, kWarningColour);
            tip = tr("标签超过六个字符，按钮只显示前六个：%1\n%2")
                      .arg(fromBytes(session_.label()), tip);
        }
        markProposal(*target, proposals[i], palette, tip);
        target->setPalette(palette);
        target->setToolTip(tip);
    }
}

void MainWindow::markProposal(QPushButton& button, const CharacterProposal& proposal,
                              QPalette& palette, QString& tip) const {
    QFont font = button.font();
    font.setUnderline(proposal.proposal == Proposal::SureChange ||
                      proposal.proposal == Proposal::DoubtfulChange);
    button.setFont(font);
    if (proposal.proposal == Proposal::None) {
        return;
    }
    const QString sureness = tr("把握 %1%").arg(proposal.probability * 100, 0, 'f', 1);
    switch (proposal.proposal) {
        case Proposal::SureChange:
            palette.setColor(QPalette::ButtonText, kProposalColour);
            tip = tr("建议已改动文件名中的大小写（%1）\n").arg(sureness) + tip;
            break;
        case Proposal::DoubtfulChange:
            palette.setColor(QPalette::ButtonText, kDoubtColour);
            tip = tr("建议已改动文件名中的大小写，但没有把握（%1）\n").arg(sureness) + tip;
            break;
        case Proposal::Doubtful:
            palette.setColor(QPalette::ButtonText, kDoubtColour);
            tip = tr("保留文件名中的大小写，但没有把握（%1）\n").arg(sureness) + tip;
            break;
        case Proposal::None:
            break;
    }
}

void MainWindow::renderLoadPane() {
    const LoadNotice notice = loadNotice(loadFacts(session_));
    const LoadReport& report = session_.loadReport();
    const Suggestions& suggestions = session_.suggestions();
    QString text;
    QString tip;
    switch (notice.state) {
        case LoadState::NotLoaded:
            text = tr("未载入");
            break;
        case LoadState::Loading:
            text = tr("正在载入");
            break;
        case LoadState::Loaded:
            text = tr("载入成功");
            break;
        case LoadState::LoadFailed:
            text = QStringLiteral("✗ ") + loadProblemText(report.problem);
            tip = tr("未载入 %1：%2").arg(fromFileName(report.folder), systemWords(report.error));
            break;
        case LoadState::Learning:
            text = tr("学习中 %1%").arg(suggestions.learningPercent().value_or(0));
            tip = tr("建议引擎正在从已保存的样本中学习大小写");
            break;
        case LoadState::Ready:
            text = tr("待查 %1").arg(suggestions.doubtfulRemaining());
            tip = tr("载入成功；建议引擎对 %1 张未保存的样本没有把握（S 或 Shift+→ "
                     "跳到最没有把握的一张），对 %2 张有把握（Ctrl+Shift+Enter 全部接受）")
                      .arg(suggestions.doubtfulRemaining())
                      .arg(suggestions.sureRemaining());
            break;
        case LoadState::SaveMore:
            text = tr("再存 %1 张").arg(suggestions.savedToGo().value_or(0));
            tip = tr("建议引擎从你保存的样本中学习大小写，有 %1 张已保存的样本后开始提出建议")
                      .arg(assist::kMinimumSettled);
            break;
        case LoadState::KeepSaving:
            text = tr("请多保存");
            tip = tr("建议引擎留出一些已保存的样本来检验自己，它读这些样本不比猜测好，所以暂不"
                     "提出建议；每多保存 %1 张它会再学习一次")
                      .arg(kRetrainEvery);
            break;
    }
    if (notice.unreadableFolders) {
        tip = unreadableFoldersTip();
    }
    if (notice.learningFailed) {
        text = QStringLiteral("✗ ") + tr("学习失败");
    }
    if (notice.learningProblem) {
        const QString words =
            tr("建议引擎：%1").arg(trainingFailureText(suggestions.lastLearning().problem));
        tip = tip.isEmpty() ? words : tip + QLatin1Char('\n') + words;
    }
    const Suggestions::SpotChecks& checks = suggestions.spotChecks();
    if (checks.confirmed + checks.wrong > 0) {
        const QString words =
            tr("抽查：%1 张无误，%2 张有错").arg(checks.confirmed).arg(checks.wrong);
        tip = tip.isEmpty() ? words : tip + QLatin1Char('\n') + words;
    }
    if (notice.sureWithdrawn) {
        const QString words =
            tr("抽查发现有把握的字母出错：建议引擎再次学习之前，它的建议都算没有"
               "把握，Ctrl+Shift+Enter 不保存任何样本");
        tip = tip.isEmpty() ? words : tip + QLatin1Char('\n') + words;
    }
    if (notice.modelRefused) {
        const ModelRefusal& refusal = suggestions.modelRefusal();
        const QString words =
            refusal.setAsideAs.empty()
                ? tr("模型文件未使用（%1），保留原处；建议引擎从头学习")
                      .arg(modelFileProblemText(refusal.problem))
                : tr("模型文件未通过检查（%1），已改名为 %2；建议引擎从头学习")
                      .arg(modelFileProblemText(refusal.problem), fromFileName(refusal.setAsideAs));
        text = QStringLiteral("⚠ ") + text;
        tip = tip.isEmpty() ? words : tip + QLatin1Char('\n') + words;
    }
    QPalette palette;
    if (notice.warning) {
        palette.setColor(QPalette::WindowText, kWarningTextColour);
    }
    StatusPane* state = pane(kLoadStatePane);
    state->setPalette(palette);
    state->say(text, tip);
}

void MainWindow::tellUser(const QString& text) {
    showMessageBox(text.toStdString(), messageTitle().toStdString());
}

bool MainWindow::engineOrHelp() {
    if (session_.suggestions().available()) {
        return true;
    }
    tellUser(
        tr("建议引擎未安装。安装 sorvane-assist 软件包后，Sorvane 会从你的更正中学习每个字母的"
           "大小写，在你查看之前填好按钮，并标出它没有把握的字母：S 或 Shift+→ "
           "跳到它最没有把握的样本，Ctrl+Shift+Enter 保存全部有把握的建议。"));
    return false;
}

void MainWindow::nextDoubtful() {
    if (engineOrHelp() && !session_.loading() && !session_.nextDoubtful(*this)) {
        // Not when the sample on display could not be saved: the status bar says why.
        const SampleOnDisplay* shown = session_.display();
        const Suggestions& suggestions = session_.suggestions();
        if (suggestions.ready() && !suggestions.busy() &&
            !suggestions.mostDoubtful(shown ? shown->number : 0)) {
            tellUser(tr("没有待查的样本了"));
        }
    }
}

void MainWindow::acceptAllSure() {
    if (!engineOrHelp() || session_.loading()) {
        return;
    }
    const std::vector<std::int64_t> sure = session_.suggestions().sureUnsaved();
    if (sure.empty()) {
        tellUser(session_.suggestions().sureWithdrawn()
                     ? tr("抽查发现有把握的字母出错，建议引擎再次学习之前不接受任何建议")
                     : tr("没有有把握而未保存的样本"));
        return;
    }
    QProgressDialog progress(tr("正在保存有把握的建议…"), tr("取消"), 0,
                             static_cast<int>(sure.size()), this);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    const AcceptOutcome outcome = session_.acceptSure(sure, [&progress](std::size_t done) {
        progress.setValue(static_cast<int>(done));
        return !progress.wasCanceled();
    });
    progress.setValue(static_cast<int>(sure.size()));
    if (outcome.failed > 0) {
        const SaveOutcome& firstFailure = outcome.firstFailure;
        QString text =
            tr("%1 张未能保存：%2").arg(outcome.failed).arg(saveProblemText(firstFailure.problem));
        if (firstFailure.error != 0) {
            text += tr("（%1）").arg(systemWords(firstFailure.error));
        }
        tellUser(text);
    }
    render();
}

QString MainWindow::unreadableFoldersText() const {
    return tr("%n 个子文件夹无法读取", nullptr,
              static_cast<int>(session_.loadReport().walk.unreadableFolders));
}

QString MainWindow::unreadableFoldersTip() const {
    const WalkReport& walk = session_.loadReport().walk;
    return tr("%1：%2（%3）")
        .arg(unreadableFoldersText(), fromFileName(walk.firstUnreadable),
             systemWords(walk.firstError));
}

void MainWindow::renderPanes() {
    renderLoadPane();
    pane(kSampleCountPane)->say(QString::number(session_.sampleCount()));

    const SampleOnDisplay* sample = session_.display();
    const SaveOutcome& save = session_.lastSave();
    ProcessedFacts facts;
    if (exportNotice_) {
        facts.exported = exportNotice_->failed ? ProcessedFacts::Export::Failed
                                               : ProcessedFacts::Export::Written;
    }
    facts.saveFailed = !save.saved();
    facts.sampleProblem = session_.sampleProblem();
    facts.onDisplay = sample != nullptr;
    facts.pictureFailed = pictureBox_->failure().has_value();
    facts.pictureReadsOtherwise = session_.pictureReading().has_value();
    facts.samePictureOtherLabel = session_.samePictureOtherLabel().has_value();
    facts.resumeWriteFailed = session_.resumeWriteError() != 0;
    facts.resumeReadFailed = session_.resumeReadError() != 0;
    facts.spotCheck = session_.spotCheckOnDisplay();
    facts.loading = session_.loading();
    facts.unreadableFolders = session_.loadReport().walk.unreadableFolders;
    facts.savedAsShown = session_.savedAsShown();
    const ProcessedState state = processedNotice(facts);

    QString text = QString::number(session_.processed());
    QString tip;
    // The pane is narrow: a cross and a few words; the tooltip says it in full.
    PaneNotice notice;
    switch (state) {
        case ProcessedState::Count:
            break;
        case ProcessedState::SavedAsShown:
            text += QStringLiteral(" ✓");
            tip = tr("此样本已按当前标签保存");
            break;
        case ProcessedState::Exported:
        case ProcessedState::ExportFailed:
            text = exportNotice_->text;
            tip = exportNotice_->tip;
            break;
        case ProcessedState::SaveFailed:
            notice = {saveProblemText(save.problem),
                      tr("未保存：%1").arg(saveProblemText(save.problem))};
            if (save.error != 0) {
                notice.tip += tr("（%1）").arg(systemWords(save.error));
            }
            break;
        case ProcessedState::SampleProblem:
            notice = sampleProblemNotice(session_.sampleProblem(), sample->readError);
            break;
        case ProcessedState::PictureUnreadable: {
            const QString reason = decodeErrorText(*pictureBox_->failure());
            notice = {reason, tr("无法显示此样本：%1").arg(reason)};
            break;
        }
        case ProcessedState::PictureReadsOtherwise: {
            const QString reading = fromBytes(*session_.pictureReading());
            notice = {
                tr("图片像是 %1").arg(reading),
                tr("建议引擎读出的文字与标签不只是大小写不同：%1（标签未改动）").arg(reading)};
            break;
        }
        case ProcessedState::SamePictureOtherLabel: {
            const auto other = session_.samePictureOtherLabel();
            notice = {tr("同一图片另有标签 %1").arg(fromBytes(other->label)),
                      tr("同一图片已按另一标签保存：%1").arg(fromFileName(other->output))};
            break;
        }
        case ProcessedState::ResumeNotSaved:
            notice = {tr("断点未存"),
                      tr("断点未能保存（%1）").arg(systemWords(session_.resumeWriteError()))};
            break;
        case ProcessedState::ResumeUnreadable:
            notice = {tr("断点无法读取"),
                      tr("断点文件无法读取（%1），不会被覆盖：修复该文件后重新载入，"
                         "或按“清除断点”从 0 开始")
                          .arg(systemWords(session_.resumeReadError()))};
            break;
        case ProcessedState::UnreadableFolders:
            notice = {unreadableFoldersText(), unreadableFoldersTip()};
            break;
        case ProcessedState::SpotCheck:
            text += QStringLiteral(" · ") + tr("抽查");
            tip =
                tr("抽查：建议引擎对这张样本有把握，请核对每个字母后按 → 或 S 保存。改动任何"
                   "字母都会收回“有把握”，直到建议引擎再次学习");
            break;
    }
    if (!notice.text.isEmpty()) {
        text = QStringLiteral("✗ ") + notice.text;
        tip = notice.tip;
    }
    QPalette palette;
    if (isWarning(state)) {
        palette.setColor(QPalette::WindowText, kWarningTextColour);
    }
    StatusPane* processed = pane(kProcessedPane);
    processed->setPalette(palette);
    processed->say(text, tip);
}

void MainWindow::loadFolder(const std::string& folder) {
    typedFolder_ = folder;
    folderEdit_->setText(QFile::decodeName(QByteArray::fromStdString(folder)));
    // Where a click leaves the focus: the arrow keys step at once, not move the text cursor.
    loadButton_->setFocus(Qt::OtherFocusReason);
    load();
}

void MainWindow::centreOnScreen() {
    // The outer size the frame gives around the fixed client area on a common theme.
    constexpr int kOuterWidth = 447;
    constexpr int kOuterHeight = 427;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.x() + (area.width() - kOuterWidth) / 2,
             area.y() + (area.height() - kOuterHeight) / 2);
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!session_.saveBeforeClose(*this)) {
        render();  // the reason is in the status bar
        if (quitWithoutSaving_) {
            std::cerr << "sorvane: the changed label of " << session_.display()->path
                      << " could not be saved and is lost\n";
        } else if (!askYesNo(this, messageTitle().toStdString(),
                             tr("本张的标签修改未能保存（见状态栏）。仍要退出并放弃修改吗？")
                                 .toStdString())) {
            event->ignore();
            return;
        }
    }
    if (const int error = session_.close(); error != 0) {
        const std::string reason = std::strerror(error);
        std::cerr << "sorvane: the resume point could not be written: " << reason << '\n';
        showMessageBox(tr("断点保存失败：%1").arg(QString::fromLocal8Bit(reason)).toStdString(),
                       messageTitle().toStdString());
    }
    userSettings().setValue(settings::kWindowGeometry, saveGeometry());
    event->accept();
}

bool MainWindow::restoreWindowGeometry() {
    const QByteArray saved = userSettings().value(settings::kWindowGeometry).toByteArray();
    if (saved.isEmpty() || !restoreGeometry(saved)) {
        return false;
    }
    // A screen that has gone (a projector, a second monitor) must not leave the window out of
    // sight or larger than the screens there are.
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().contains(geometry())) {
            return true;
        }
    }
    setWindowState(Qt::WindowNoState);
    resize(kClientWidth, kClientHeight);
    return false;
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (droppedFolder(event->mimeData())) {
        event->acceptProposedAction();
    }
}

void MainWindow::dropEvent(QDropEvent* event) {
    const std::optional<std::string> folder = droppedFolder(event->mimeData());
    if (!folder) {
        return;
    }
    event->acceptProposedAction();
    // After the drop has ended: the file manager waits for this event to return.
    QTimer::singleShot(0, this, [this, bytes = *folder] { loadFolder(bytes); });
}

void MainWindow::showMessage(SessionMessage message) {
    showMessageBox(sessionMessageText(message).toStdString(), messageTitle().toStdString());
}

void MainWindow::post(std::function<void()> task) {
    // Queued to this window: a task still waiting when the window goes is dropped with it.
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

void MainWindow::setBusy(bool busy) {
    if (busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

}  // namespace sorvane
