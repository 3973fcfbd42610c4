#include "app/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>

#include <QHBoxLayout>
#include <QInputDialog>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QSettings>
#include <cstring>
#include <iostream>

#include "app/launch.h"
#include "app/message_box.h"
#include "app/picture_box.h"
#include "platform/locations.h"

namespace sorvane {
namespace {

constexpr const char* kViewSetting = "view/fitted";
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

struct PaneSpec {
    int width;  // -1: the rest of the bar
    const char* text;
};
constexpr std::array<PaneSpec, kPaneCount> kPanes{{
    {70, "载入状态："},
    {80, "未载入"},
    {50, "总样本"},
    {80, "0"},
    {50, "已处理"},
    {-1, ""},
}};

// A few words on why a sample shows no picture.
QString describe(imaging::DecodeError error) {
    switch (error) {
        case imaging::DecodeError::NotAPicture:
            return QStringLiteral("不是图片");
        case imaging::DecodeError::Truncated:
            return QStringLiteral("文件不完整");
        case imaging::DecodeError::TooLarge:
            return QStringLiteral("图片过大");
        case imaging::DecodeError::Unsupported:
            return QStringLiteral("格式不支持");
        case imaging::DecodeError::Corrupt:
            break;
    }
    return QStringLiteral("文件损坏");
}

}  // namespace

MainWindow::MainWindow(LabellingSession& session) : session_(session) {
    setObjectName(QStringLiteral("MainWindow"));
    setProperty(kKindProperty, QStringLiteral("窗口"));
    setWindowTitle(QString::fromUtf8(kApplicationTitle));
    // The view is the user's preference, not the run directory's: it follows them everywhere.
    session_.setFittedView(
        QSettings(kApplicationTitle, kApplicationTitle).value(kViewSetting, false).toBool());
    // Minimise and close, no maximise; the size is fixed below.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(kClientWidth, kClientHeight);
    setWindowIcon(applicationIcon());  // the icon the menu entry shows
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    createComponents();
    bindEvents();
    bindKeys();
    render();
    centreOnScreen();
    folderEdit_->setFocus();  // the first thing to do is name a folder, or press Enter
}

MainWindow::~MainWindow() {
    session_.stopLoad();  // no walk may hand anything to a window that is gone
}

QPushButton* MainWindow::addButton(const char* name, int left, int top, int width, int height,
                                   const char* caption, const char* tag) {
    auto* button = new QPushButton(this);
    button->setObjectName(QString::fromUtf8(name));
    button->setProperty(kKindProperty, QStringLiteral("按钮"));
    button->setProperty(kTagProperty, QString::fromUtf8(tag));
    button->setGeometry(left, top, width, height);
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setText(QString::fromUtf8(caption));
    buttons_.push_back(button);
    return button;
}

void MainWindow::createComponents() {
    // Created in component order: the character buttons are found by it.
    clearButton_ = addButton("按钮_清除断点", 368, 15, 64, 33, "清除断点", "0");
    previousButton_ = addButton("按钮1", 104, 305, 104, 40, "上一张", "0");

    statusBar_ = new QStatusBar(this);
    statusBar_->setObjectName(QStringLiteral("状态条1"));
    statusBar_->setProperty(kKindProperty, QStringLiteral("状态条"));
    statusBar_->setProperty(kTagProperty, QString());
    statusBar_->setSizeGripEnabled(false);
    statusBar_->setGeometry(0, kClientHeight - 20, kClientWidth, 20);  // docked at the bottom
    statusBar_->setFocusPolicy(Qt::NoFocus);
    // The panes sit edge to edge from the left, each as wide as the form says; the status bar's
    // own layout would add spacing between them.
    auto* paneRow = new QWidget(statusBar_);
    paneRow->setGeometry(0, 0, kClientWidth, 20);
    auto* layout = new QHBoxLayout(paneRow);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (std::size_t i = 0; i < kPanes.size(); ++i) {
        auto* label = new QLabel(QString::fromUtf8(kPanes[i].text), paneRow);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        if (kPanes[i].width > 0) {
            label->setFixedWidth(kPanes[i].width);
            layout->addWidget(label);
        } else {
            layout->addWidget(label, 1);
        }
        panes_[i] = label;
    }

    folderEdit_ = new QLineEdit(this);
    folderEdit_->setObjectName(QStringLiteral("编辑框_样本路径"));
    folderEdit_->setProperty(kKindProperty, QStringLiteral("编辑框"));
    folderEdit_->setProperty(kTagProperty, QString());
    folderEdit_->setGeometry(68, 16, 212, 32);
    folderEdit_->setFocusPolicy(Qt::StrongFocus);

    auto* label = new QLabel(QStringLiteral("样本路径："), this);
    label->setObjectName(QStringLiteral("标签1"));
    label->setProperty(kKindProperty, QStringLiteral("标签"));
    label->setProperty(kTagProperty, QString());
    label->setGeometry(8, 24, 72, 16);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setFocusPolicy(Qt::NoFocus);

    nextButton_ = addButton("按钮8", 251, 306, 104, 40, "下一张", "0");

    QFont characterFont = font();
    characterFont.setPixelSize(16);
    characterFont.setWeight(QFont::Normal);
    characterFont.setItalic(false);
    characterFont.setUnderline(false);
    characterFont.setStrikeOut(false);
    struct CharacterSpec {
        const char* name;
        int left;
        const char* tag;
    };
    constexpr std::array<CharacterSpec, 6> kCharacterButtons{{
        {"按钮7", 24, "7"},
        {"按钮6", 92, "6"},
        {"按钮5", 159, "5"},
        {"按钮4", 229, "3"},
        {"按钮3", 296, "4"},
        {"按钮2", 363, "2"},
    }};
    for (std::size_t i = 0; i < kCharacterButtons.size(); ++i) {
        const auto& spec = kCharacterButtons[i];
        characterButtons_[i] = addButton(spec.name, spec.left, 215, 40, 40, "", spec.tag);
        characterButtons_[i]->setFont(characterFont);
    }

    loadButton_ = addButton("按钮_载入", 288, 15, 72, 33, "载入", "0");

    pictureBox_ = new PictureBox(this);
    pictureBox_->setObjectName(QStringLiteral("图片框1"));
    pictureBox_->setProperty(kKindProperty, QStringLiteral("图片框"));
    pictureBox_->setProperty(kTagProperty, QString());
    pictureBox_->setGeometry(22, 66, 386, 112);
    pictureBox_->setFocusPolicy(Qt::NoFocus);

    // The label editor lies over the character row while it is open; not a form component.
    labelEditor_ = new QLineEdit(this);
    labelEditor_->setObjectName(QStringLiteral("labelEditor"));
    labelEditor_->setGeometry(24, 215, 379, 40);
    labelEditor_->setFont(characterFont);
    labelEditor_->hide();
    labelReason_ = new QLabel(this);
    labelReason_->setObjectName(QStringLiteral("labelEditorReason"));
    labelReason_->setGeometry(24, 258, 379, 20);
    QPalette reasonPalette = labelReason_->palette();
    reasonPalette.setColor(QPalette::WindowText, kWarningTextColour);
    labelReason_->setPalette(reasonPalette);
    labelReason_->hide();
}

void MainWindow::bindEvents() {
    connect(loadButton_, &QPushButton::clicked, this, [this] { load(); });
    connect(folderEdit_, &QLineEdit::returnPressed, this, [this] { load(); });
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
}

void MainWindow::bindKeys() {
    // Esc alone cancels an open label edit, and otherwise closes the window from any component,
    // as the close button does.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (labelEditor_->isVisible()) {
            closeLabelEditor();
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

    previousButton_->setToolTip(QStringLiteral("上一张（← / Page Up / A）"));
    nextButton_->setToolTip(QStringLiteral("下一张：保存本张并显示下一张（→ / Page Down / D）"));
    loadButton_->setToolTip(QStringLiteral("载入（在样本路径框中按 Enter）"));
    clearButton_->setToolTip(QStringLiteral("清除断点：从第一张重新计数（无快捷键，以免误按）"));
}

template <typename Action>
void MainWindow::act(Action action) {
    action();
    render();
}

bool MainWindow::typing() const {
    return folderEdit_->hasFocus() || labelEditor_->isVisible();
}

void MainWindow::toggleView() {
    session_.setFittedView(!session_.fittedView());
    QSettings(kApplicationTitle, kApplicationTitle).setValue(kViewSetting, session_.fittedView());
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
        labelReason_->setText(QString::fromUtf8(describe(problem)));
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
            askNumber(this, "转到", "样本序号（1 – " + std::to_string(maximum) + "）：", current, 1,
                      maximum)) {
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

void MainWindow::load() {
    session_.loadSamples(folderBytes(), *this);
    if (const int error = session_.resumeReadError(); error != 0) {
        std::cerr << "sorvane: " << resumePointPath(session_.state().runDirectory)
                  << " could not be read (" << std::strerror(error)
                  << "); it is left as it is until you clear it\n";
    }
    render();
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
    for (std::size_t i = 0; i < characterButtons_.size(); ++i) {
        characterButtons_[i]->setEnabled(idle && (session_.toggleable(i) || !session_.display() ||
                                                  session_.buttonCaptions()[i].empty()));
    }
    loadButton_->setText(session_.loadedOnce() ? QStringLiteral("重新加载")
                                               : QStringLiteral("载入"));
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
    const QString viewTip = QStringLiteral("Z：在原始大小与放大适配之间切换");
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
        QString tip = QStringLiteral("切换大小写（%1）；F2 或双击：编辑整个标签").arg(i + 1);
        QPalette palette;
        if (cut) {
            // The buttons show the first six; the whole label is kept and saved.
            palette.setColor(QPalette::Button, kWarningColour);
            tip = QStringLiteral("标签超过六个字符，按钮只显示前六个：%1\n%2")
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
    const QString sureness = QStringLiteral("把握 %1%").arg(proposal.probability * 100, 0, 'f', 1);
    switch (proposal.proposal) {
        case Proposal::SureChange:
            palette.setColor(QPalette::ButtonText, kProposalColour);
            tip = QStringLiteral("建议已改动文件名中的大小写（%1）\n").arg(sureness) + tip;
            break;
        case Proposal::DoubtfulChange:
            palette.setColor(QPalette::ButtonText, kDoubtColour);
            tip = QStringLiteral("建议已改动文件名中的大小写，但没有把握（%1）\n").arg(sureness) +
                  tip;
            break;
        case Proposal::Doubtful:
            palette.setColor(QPalette::ButtonText, kDoubtColour);
            tip = QStringLiteral("保留文件名中的大小写，但没有把握（%1）\n").arg(sureness) + tip;
            break;
        case Proposal::None:
            break;
    }
}

namespace {

QString systemWords(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// One warning for the last pane: a short text and the full words for its tooltip.
struct Notice {
    QString text;
    QString tip;
};

}  // namespace

void MainWindow::renderLoadPane() {
    QLabel* state = pane(kLoadStatePane);
    QPalette palette;
    QString tip;
    QString text = session_.loading()      ? QStringLiteral("正在载入")
                   : session_.loadedOnce() ? QStringLiteral("载入成功")
                                           : QStringLiteral("未载入");
    const LoadReport& report = session_.loadReport();
    if (!session_.loading() && report.problem != LoadReport::Problem::None) {
        text = QStringLiteral("✗ ") + QString::fromUtf8(describe(report.problem));
        tip = QStringLiteral("未载入 %1：%2")
                  .arg(QFile::decodeName(QByteArray::fromStdString(report.folder)),
                       systemWords(report.error));
        palette.setColor(QPalette::WindowText, kWarningTextColour);
    } else if (!session_.loading() && report.walk.unreadableFolders > 0) {
        tip = unreadableFoldersText() + QStringLiteral("：") +
              QFile::decodeName(QByteArray::fromStdString(report.walk.firstUnreadable)) +
              QStringLiteral("（%1）").arg(systemWords(report.walk.firstError));
        palette.setColor(QPalette::WindowText, kWarningTextColour);
    } else if (const Suggestions& suggestions = session_.suggestions();
               !session_.loading() && session_.loadedOnce()) {
        // What the engine is doing takes the place of "loaded" once the list is in.
        if (const auto percent = suggestions.learningPercent()) {
            text = QStringLiteral("学习中 %1%").arg(*percent);
            tip = QStringLiteral("建议引擎正在从已保存的样本中学习大小写");
        } else if (suggestions.ready()) {
            text = QStringLiteral("待查 %1").arg(suggestions.doubtfulRemaining());
            tip = QStringLiteral(
                      "载入成功；建议引擎对 %1 张未保存的样本没有把握（S 或 Shift+→ "
                      "跳到下一张），对 %2 张有把握（Ctrl+Shift+Enter 全部接受）")
                      .arg(suggestions.doubtfulRemaining())
                      .arg(suggestions.sureRemaining());
        }
    }
    state->setText(text);
    state->setToolTip(tip);
    state->setPalette(palette);
}

bool MainWindow::engineOrHelp() {
    if (session_.suggestions().available()) {
        return true;
    }
    showMessage(
        "建议引擎未安装。安装 sorvane-assist 软件包后，Sorvane 会从你的更正中学习每个字母的大小写，"
        "在你查看之前填好按钮，并标出它没有把握的字母：S 或 Shift+→ 跳到下一张有疑问的样本，"
        "Ctrl+Shift+Enter 保存全部有把握的建议。",
        kEndOfListTitle);
    return false;
}

void MainWindow::nextDoubtful() {
    if (engineOrHelp() && !session_.loading() && !session_.nextDoubtful(*this)) {
        if (session_.suggestions().ready() && !session_.suggestions().busy()) {
            showMessage("后面没有待查的样本了", kEndOfListTitle);
        }
    }
}

void MainWindow::acceptAllSure() {
    if (!engineOrHelp() || session_.loading()) {
        return;
    }
    const std::vector<std::int64_t> sure = session_.suggestions().sureUnsaved();
    if (sure.empty()) {
        showMessage("没有有把握而未保存的样本", kEndOfListTitle);
        return;
    }
    QProgressDialog progress(QStringLiteral("正在保存有把握的建议…"), QStringLiteral("取消"), 0,
                             static_cast<int>(sure.size()), this);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    std::size_t failed = 0;
    SaveOutcome firstFailure;
    for (std::size_t i = 0; i < sure.size() && !progress.wasCanceled(); ++i) {
        progress.setValue(static_cast<int>(i));
        if (const SaveOutcome outcome = session_.acceptSure(sure[i]); !outcome.saved()) {
            if (failed++ == 0) {
                firstFailure = outcome;
            }
        }
    }
    progress.setValue(static_cast<int>(sure.size()));
    if (failed > 0) {
        std::string text =
            std::to_string(failed) + " 张未能保存：" + describe(firstFailure.problem);
        if (firstFailure.error != 0) {
            text += std::string("（") + std::strerror(firstFailure.error) + "）";
        }
        showMessage(text, kEndOfListTitle);
    }
    render();
}

QString MainWindow::unreadableFoldersText() const {
    return QStringLiteral("%1 个子文件夹无法读取")
        .arg(session_.loadReport().walk.unreadableFolders);
}

void MainWindow::renderPanes() {
    renderLoadPane();
    pane(kSampleCountPane)->setText(QString::number(session_.sampleCount()));

    QLabel* processed = pane(kProcessedPane);
    QString text = QString::number(session_.processed());
    QString tip;
    std::optional<Notice> notice;
    const SampleOnDisplay* sample = session_.display();
    const SaveOutcome& save = session_.lastSave();
    if (!save.saved()) {
        // The pane is narrow: a cross and the reason; the tooltip says it in full.
        Notice n{QString::fromUtf8(describe(save.problem)),
                 QStringLiteral("未保存：") + QString::fromUtf8(describe(save.problem))};
        if (save.error != 0) {
            n.tip += QStringLiteral("（%1）").arg(systemWords(save.error));
        }
        notice = n;
    } else if (const SampleProblem problem = session_.sampleProblem();
               problem != SampleProblem::None) {
        switch (problem) {
            case SampleProblem::Unreadable:
                notice = Notice{QStringLiteral("无法读取"),
                                QStringLiteral("无法读取此样本（%1）；排除原因后按“下一张”重试，"
                                               "或用 Ctrl+G 跳过")
                                    .arg(systemWords(sample->readError))};
                break;
            case SampleProblem::NoLabel:
                notice = Notice{QStringLiteral("无标签 — F2 输入"),
                                QStringLiteral("文件名没有给出标签：按 F2 输入标签后再按“下一张”")};
                break;
            case SampleProblem::LabelTooLong:
                notice = Notice{QStringLiteral("标签过长"),
                                QStringLiteral("标签过长，输出文件名会超过 255 字节：按 F2 缩短")};
                break;
            case SampleProblem::None:
                break;
        }
    } else if (sample && pictureBox_->failure()) {
        const QString reason = describe(*pictureBox_->failure());
        notice = Notice{reason, QStringLiteral("无法显示此样本：") + reason};
    } else if (const auto reading = session_.pictureReading()) {
        notice = Notice{QStringLiteral("图片像是 ") + fromBytes(*reading),
                        QStringLiteral("建议引擎读出的文字与标签不只是大小写不同：%1（标签未改动）")
                            .arg(fromBytes(*reading))};
    } else if (const auto other = session_.samePictureOtherLabel()) {
        notice = Notice{QStringLiteral("同一图片另有标签 ") + fromBytes(other->label),
                        QStringLiteral("同一图片已按另一标签保存：") +
                            QFile::decodeName(QByteArray::fromStdString(other->output))};
    } else if (session_.resumeWriteError() != 0) {
        notice = Notice{
            QStringLiteral("断点未存"),
            QStringLiteral("断点未能保存（%1）").arg(systemWords(session_.resumeWriteError()))};
    } else if (session_.resumeReadError() != 0) {
        notice = Notice{QStringLiteral("断点无法读取"),
                        QStringLiteral("断点文件无法读取（%1），不会被覆盖：修复该文件后重新载入，"
                                       "或按“清除断点”从 0 开始")
                            .arg(systemWords(session_.resumeReadError()))};
    } else if (!sample && !session_.loading() && session_.loadReport().walk.unreadableFolders > 0) {
        notice = Notice{unreadableFoldersText(), pane(kLoadStatePane)->toolTip()};
    } else if (session_.savedAsShown()) {
        text += QStringLiteral(" ✓");
        tip = QStringLiteral("此样本已按当前标签保存");
    }
    QPalette palette;
    if (notice) {
        text = QStringLiteral("✗ ") + notice->text;
        tip = notice->tip;
        palette.setColor(QPalette::WindowText, kWarningTextColour);
    }
    processed->setText(text);
    processed->setToolTip(tip);
    processed->setPalette(palette);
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
        } else if (!askYesNo(this, kEndOfListTitle,
                             "本张的标签修改未能保存（见状态栏）。仍要退出并放弃修改吗？")) {
            event->ignore();
            return;
        }
    }
    if (const int error = session_.close(); error != 0) {
        const std::string reason = std::strerror(error);
        std::cerr << "sorvane: the resume point could not be written: " << reason << '\n';
        showMessage("断点保存失败：" + reason, kEndOfListTitle);
    }
    event->accept();
}

void MainWindow::showMessage(const std::string& text, const std::string& title) {
    showMessageBox(text, title);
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
