/*
 * Turns problem codes into the words shown to the user, nearly all by a translate() lookup at the
 * time of the call, so a text follows the translators installed then and falls back to the Chinese
 * source when none has it. Most functions are a switch whose last code breaks out to the return
 * below it, which also answers for a value outside the enum. A code for no problem gives an empty
 * text. Where the system gave a reason, systemWords supplies it for the sentence.
 */
#include "app/problem_texts.h"

#include <QCoreApplication>
#include <QFile>
#include <cstring>

#include "app/command_texts.h"

// Every text here is written out in a translate() call, so that lupdate finds it: the reasons in
// the context "Problems", the session's message and the boxes' title in "LabellingSession".
namespace sorvane {

// The switch has no default label, so a compiler that warns about unhandled enum values can point
// to a newly added one. Until it has a case, such a value reads as the final text, here the one
// for Unreadable.
QString loadProblemText(LoadReport::Problem problem) {
    switch (problem) {
        case LoadReport::Problem::None:
            return {};
        case LoadReport::Problem::Missing:
            return QCoreApplication::translate("Problems", "文件夹不存在");
        case LoadReport::Problem::NotAFolder:
            return QCoreApplication::translate("Problems", "不是文件夹");
        case LoadReport::Problem::NoPermission:
            return QCoreApplication::translate("Problems", "无权读取");
        case LoadReport::Problem::Unreadable:
            break;
    }
    return QCoreApplication::translate("Problems", "无法读取");
}

// The texts name the forbidden character itself, so a change to the characters a label may hold
// has to be made in these words as well.
QString labelProblemText(LabelProblem problem) {
    switch (problem) {
        case LabelProblem::None:
            return {};
        case LabelProblem::Empty:
            return QCoreApplication::translate("Problems", "标签不能为空");
        case LabelProblem::Underscore:
            return QCoreApplication::translate("Problems", "标签不能含“_”");
        case LabelProblem::Slash:
            return QCoreApplication::translate("Problems", "标签不能含“/”");
        case LabelProblem::ControlCharacter:
            return QCoreApplication::translate("Problems", "标签不能含控制字符");
        case LabelProblem::TooLong:
            break;
    }
    return QCoreApplication::translate("Problems", "标签过长");
}

// Codes that resemble those of other enums keep their own words: NotAPicture says here that
// decoding failed, while decodeErrorText says that the file is no picture.
QString saveProblemText(SaveProblem problem) {
    switch (problem) {
        case SaveProblem::None:
            return {};
        case SaveProblem::NoDigest:
            return QCoreApplication::translate("Problems", "MD5不可用");
        case SaveProblem::NotAPicture:
            return QCoreApplication::translate("Problems", "无法解码");
        case SaveProblem::DiskFull:
            return QCoreApplication::translate("Problems", "磁盘已满");
        case SaveProblem::QuotaExceeded:
            return QCoreApplication::translate("Problems", "超出配额");
        case SaveProblem::FileTooLarge:
            return QCoreApplication::translate("Problems", "文件过大");
        case SaveProblem::AccessDenied:
            return QCoreApplication::translate("Problems", "无权写入");
        case SaveProblem::ReadOnly:
            return QCoreApplication::translate("Problems", "只读磁盘");
        case SaveProblem::NameTaken:
            return QCoreApplication::translate("Problems", "名称被占用");
        case SaveProblem::InputOutput:
            return QCoreApplication::translate("Problems", "读写错误");
        // The label is part of the output file's name, so a name that is too long is reported as a
        // label that is too long, which is what the user can change.
        case SaveProblem::NameTooLong:
            return QCoreApplication::translate("Problems", "标签过长");
        case SaveProblem::Other:
            break;
    }
    return QCoreApplication::translate("Problems", "写入失败");
}

// No translate() here, so the text stays the same whatever translation is installed. The bytes
// from englishText are read as UTF-8.
QString exportProblemText(const ExportProblem& problem) {
    // In the command line's words, paths and system messages, as the window has always shown
    // them after its own "导出失败：".
    return QString::fromStdString(englishText(problem));
}

// This enum has no case for success, so the result is never empty; call it only when there is an
// error to report.
QString decodeErrorText(imaging::DecodeError error) {
    switch (error) {
        case imaging::DecodeError::NotAPicture:
            return QCoreApplication::translate("Problems", "不是图片");
        case imaging::DecodeError::Truncated:
            return QCoreApplication::translate("Problems", "文件不完整");
        case imaging::DecodeError::TooLarge:
            return QCoreApplication::translate("Problems", "图片过大");
        case imaging::DecodeError::Unsupported:
            return QCoreApplication::translate("Problems", "格式不支持");
        case imaging::DecodeError::Corrupt:
            break;
    }
    return QCoreApplication::translate("Problems", "文件损坏");
}

// Some of these words also serve saving and decoding. Equal source texts in one context share a
// single catalogue entry, so a translation of "文件损坏" has to suit a model file and a picture alike.
QString modelFileProblemText(assist::ModelFileProblem problem) {
    switch (problem) {
        case assist::ModelFileProblem::none:
            return {};
        case assist::ModelFileProblem::tooLarge:
            return QCoreApplication::translate("Problems", "文件过大");
        case assist::ModelFileProblem::damaged:
            return QCoreApplication::translate("Problems", "文件损坏");
        case assist::ModelFileProblem::notAModel:
            return QCoreApplication::translate("Problems", "不是模型文件");
        case assist::ModelFileProblem::notFinite:
            return QCoreApplication::translate("Problems", "权重不是有限数");
        case assist::ModelFileProblem::otherShape:
            return QCoreApplication::translate("Problems", "为其他图片或字符而训练");
        case assist::ModelFileProblem::otherBase:
            return QCoreApplication::translate("Problems", "从另一个基础网络训练而来");
        case assist::ModelFileProblem::newerFormat:
            break;
    }
    return QCoreApplication::translate("Problems", "由更新版本写入");
}

QString trainingFailureText(const assist::TrainingFailure& failure) {
    // The path arrives as file-system bytes and is decoded the way QFile does it, not as UTF-8. It
    // is used only by the cases whose text holds %1.
    const QString path = QFile::decodeName(QByteArray::fromStdString(failure.path));
    switch (failure.problem) {
        case assist::TrainingProblem::none:
            return {};
        case assist::TrainingProblem::noPictures:
            return QCoreApplication::translate("Problems",
                                               "没有能读取的、标签只含字母和数字的图片");
        case assist::TrainingProblem::cannotCreateFolder:
            // The two-argument arg() fills both marks in one pass. With a folder named "a%2",
            // chained calls would first give "无法创建 a%2（%2）" and then put the reason in both
            // places; this way the folder's name stays intact. Translations must keep both marks.
            return QCoreApplication::translate("Problems", "无法创建 %1（%2）")
                .arg(path, systemWords(failure.errorNumber));
        case assist::TrainingProblem::cannotSave:
            return QCoreApplication::translate("Problems", "无法保存模型 %1（%2）")
                .arg(path, systemWords(failure.errorNumber));
        case assist::TrainingProblem::newerModelFile:
            return QCoreApplication::translate("Problems",
                                               "模型文件 %1 由更新版本写入，保留原处；新模型未保存")
                .arg(path);
        case assist::TrainingProblem::cannotSetAside:
            return QCoreApplication::translate("Problems",
                                               "模型文件 %1 未通过检查，且无法改名；新模型未保存")
                .arg(path);
        case assist::TrainingProblem::nothingToRelearn:
            break;
    }
    return QCoreApplication::translate("Problems", "没有可供重新学习的模型");
}

// The context differs from the other texts' "Problems" and is part of the lookup key: under
// another context the existing translation would no longer be found, and the Chinese source would
// show.
QString sessionMessageText(SessionMessage message) {
    switch (message) {
        case SessionMessage::EndOfList:
            break;
    }
    return QCoreApplication::translate("LabellingSession", "没有图片了");
}

QString messageTitle() {
    return QCoreApplication::translate("LabellingSession", "系统提示");
}

// Each notice pairs a few words with a full sentence that says what the user can do next.
// `readError` matters only for Unreadable, where the sentence quotes the system's reason; the
// other cases ignore it.
PaneNotice sampleProblemNotice(SampleProblem problem, int readError) {
    switch (problem) {
        case SampleProblem::None:
            return {};
        case SampleProblem::Unreadable:
            return {QCoreApplication::translate("Problems", "无法读取"),
                    QCoreApplication::translate("Problems",
                                                "无法读取此样本（%1）；排除原因后按“下一张”重试，"
                                                "或用 Ctrl+G 跳过")
                        .arg(systemWords(readError))};
        case SampleProblem::NoLabel:
            return {QCoreApplication::translate("Problems", "无标签 — F2 输入"),
                    QCoreApplication::translate(
                        "Problems", "文件名没有给出标签：按 F2 输入标签后再按“下一张”")};
        case SampleProblem::LabelTooLong:
            break;
    }
    // The limit of 255 is in bytes, not characters: a Chinese character takes three in UTF-8, so
    // 85 of them fill a name before anything else is added.
    return {
        QCoreApplication::translate("Problems", "标签过长"),
        QCoreApplication::translate("Problems", "标签过长，输出文件名会超过 255 字节：按 F2 缩短")};
}

// Takes the error number as an argument because errno may change with any call made in between.
// strerror may reuse its buffer at the next call, so the text is copied into a QString at once; it
// comes in the locale's encoding, hence fromLocal8Bit.
QString systemWords(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace sorvane
