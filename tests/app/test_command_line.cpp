// The command line as parsed before any application object exists: no display, no QApplication.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "app/build_info.h"

namespace sorvane {
namespace {

constexpr const char* kWorkingDirectory = "/home/ann/work";
constexpr const char* kUsageLine = "Usage: sorvane [options] [FOLDER]";

ParsedCommandLine parse(const std::vector<const char*>& arguments) {
    QStringList list{QStringLiteral("/usr/bin/sorvane")};
    for (const char* argument : arguments) {
        list.append(QString::fromUtf8(argument));
    }
    return parseCommandLine(list, QString::fromUtf8(kWorkingDirectory));
}

template <typename Case>
std::string caseName(const testing::TestParamInfo<Case>& param) {
    std::string name = param.param.desc;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return name;
}

// Arguments the tool starts with: what it loads and where it keeps its files.
struct Start {
    const char* desc;
    std::vector<const char*> arguments;  // after the program name
    const char* folder;
    const char* runDirectory;
};

void PrintTo(const Start& c, std::ostream* os) {
    *os << c.desc;
}

class Starts : public testing::TestWithParam<Start> {};

TEST_P(Starts, WithAbsolutePaths) {
    const Start& c = GetParam();
    const ParsedCommandLine parsed = parse(c.arguments);
    ASSERT_TRUE(parsed.launch.has_value()) << parsed.standardError.toStdString();
    EXPECT_EQ(parsed.launch->folder.toStdString(), c.folder);
    EXPECT_EQ(parsed.launch->runDirectory.toStdString(), c.runDirectory);
    EXPECT_TRUE(parsed.standardOutput.isEmpty());
    EXPECT_TRUE(parsed.standardError.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, Starts,
    testing::Values(
        Start{"nothing", {}, "", ""}, Start{"absolute folder", {"/data/set/"}, "/data/set", ""},
        Start{"relative folder", {"batch/../set"}, "/home/ann/work/set", ""},
        Start{"non-ASCII folder", {"样本"}, "/home/ann/work/样本", ""},
        Start{"run directory", {"--run-dir", "../run"}, "", "/home/ann/run"},
        Start{"run directory with =", {"--run-dir=/r"}, "", "/r"},
        Start{"both, folder first", {"/f", "--run-dir", "/r"}, "/f", "/r"},
        Start{"last run directory counts", {"--run-dir", "/a", "--run-dir", "/b"}, "", "/b"},
        Start{"folder that looks like an option", {"--", "-x"}, "/home/ann/work/-x", ""},
        Start{"folder named export, not first", {"--", "export"}, "/home/ann/work/export", ""},
        Start{"folder named export, as a path", {"./export"}, "/home/ann/work/export", ""}),
    caseName<Start>);

// Arguments refused with exit status 2: one line of error, then the usage, all on stderr.
struct Refusal {
    const char* desc;
    std::vector<const char*> arguments;
    const char* error;
};

void PrintTo(const Refusal& c, std::ostream* os) {
    *os << c.desc;
}

class Refuses : public testing::TestWithParam<Refusal> {};

TEST_P(Refuses, WithAnErrorAndTheUsage) {
    const Refusal& c = GetParam();
    const ParsedCommandLine parsed = parse(c.arguments);
    ASSERT_FALSE(parsed.launch.has_value());
    EXPECT_EQ(parsed.exitCode, 2);
    const QStringList lines = parsed.standardError.split(u'\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0].toStdString(), c.error);
    EXPECT_EQ(lines[1].toStdString(), kUsageLine);
    EXPECT_TRUE(parsed.standardOutput.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, Refuses,
    testing::Values(
        Refusal{"unknown option", {"--bogus"}, "sorvane: Unknown option 'bogus'."},
        Refusal{"Qt's own option", {"-platform", "xcb"}, "sorvane: Unknown option 'platform'."},
        Refusal{"short options do not combine", {"-hv"}, "sorvane: Unknown option 'hv'."},
        Refusal{"two folders", {"a", "b"}, "sorvane: only one FOLDER may be given."},
        Refusal{"run directory without a value",
                {"--run-dir"},
                "sorvane: Missing value after '--run-dir'."},
        Refusal{"empty run directory", {"--run-dir", ""}, "sorvane: --run-dir needs a folder."},
        Refusal{"empty folder", {""}, "sorvane: FOLDER is empty."}),
    caseName<Refusal>);

// `sorvane export`: what it writes or checks, with absolute paths.
struct Export {
    const char* desc;
    std::vector<const char*> arguments;  // after "export"
    const char* runDirectory;
    ExportFormat format;
    const char* labelFile;
    bool check;
    const char* folder;
};

void PrintTo(const Export& c, std::ostream* os) {
    *os << c.desc;
}

ParsedCommandLine parseExport(const std::vector<const char*>& arguments) {
    std::vector<const char*> all{"export"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return parse(all);
}

class Exports : public testing::TestWithParam<Export> {};

TEST_P(Exports, WithAbsolutePaths) {
    const Export& c = GetParam();
    const ParsedCommandLine parsed = parseExport(c.arguments);
    ASSERT_TRUE(parsed.exportOptions.has_value()) << parsed.standardError.toStdString();
    EXPECT_FALSE(parsed.launch.has_value());
    EXPECT_EQ(parsed.exportOptions->runDirectory.toStdString(), c.runDirectory);
    EXPECT_EQ(parsed.exportOptions->format, c.format);
    EXPECT_EQ(parsed.exportOptions->labelFile.toStdString(), c.labelFile);
    EXPECT_EQ(parsed.exportOptions->check, c.check);
    EXPECT_EQ(parsed.exportOptions->folder.toStdString(), c.folder);
    EXPECT_TRUE(parsed.standardOutput.isEmpty());
    EXPECT_TRUE(parsed.standardError.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, Exports,
    testing::Values(Export{"defaults", {}, "", ExportFormat::Tsv, "", false, ""},
                    Export{"everything, relative",
                           {"--run-dir", "r", "--format", "jsonl", "--out", "../labels.jsonl"},
                           "/home/ann/work/r",
                           ExportFormat::Jsonl,
                           "/home/ann/labels.jsonl",
                           false,
                           ""},
                    Export{"last format counts",
                           {"--format=csv", "--format", "tsv"},
                           "",
                           ExportFormat::Tsv,
                           "",
                           false,
                           ""},
                    Export{"check with a folder",
                           {"--check", "src/"},
                           "",
                           ExportFormat::Tsv,
                           "",
                           true,
                           "/home/ann/work/src"},
                    // As the window's file dialog picks it.
                    Export{"format from the extension of out",
                           {"--out", "y.csv"},
                           "",
                           ExportFormat::Csv,
                           "/home/ann/work/y.csv",
                           false,
                           ""},
                    Export{"jsonl from the extension of out",
                           {"--out=/data/metadata.jsonl"},
                           "",
                           ExportFormat::Jsonl,
                           "/data/metadata.jsonl",
                           false,
                           ""},
                    Export{"format given wins over the extension",
                           {"--out", "y.csv", "--format", "tsv"},
                           "",
                           ExportFormat::Tsv,
                           "/home/ann/work/y.csv",
                           false,
                           ""},
                    Export{"another extension is tsv",
                           {"--out", "labels.txt"},
                           "",
                           ExportFormat::Tsv,
                           "/home/ann/work/labels.txt",
                           false,
                           ""},
                    Export{"check of the last loaded folder",
                           {"--check", "--format", "csv"},
                           "",
                           ExportFormat::Csv,
                           "",
                           true,
                           ""}),
    caseName<Export>);

// Refused with exit status 2: the error, then the export's usage, on stderr.
class ExportRefuses : public testing::TestWithParam<Refusal> {};

TEST_P(ExportRefuses, WithAnErrorAndTheUsage) {
    const Refusal& c = GetParam();
    const ParsedCommandLine parsed = parseExport(c.arguments);
    ASSERT_FALSE(parsed.exportOptions.has_value());
    ASSERT_FALSE(parsed.launch.has_value());
    EXPECT_EQ(parsed.exitCode, 2);
    const QStringList lines = parsed.standardError.split(u'\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0].toStdString(), c.error);
    EXPECT_EQ(lines[1].toStdString(), "Usage: sorvane export [options] [FOLDER]");
    EXPECT_TRUE(parsed.standardOutput.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, ExportRefuses,
    testing::Values(
        Refusal{"unknown format", {"--format", "xml"}, "sorvane: --format is tsv, jsonl or csv."},
        Refusal{"format without a value", {"--format"}, "sorvane: Missing value after '--format'."},
        Refusal{"empty out", {"--out", ""}, "sorvane: --out needs a file."},
        Refusal{"out names a folder",
                {"--out", "newdir/"},
                "sorvane: --out names a folder; give a file name."},
        Refusal{"empty run directory", {"--run-dir", ""}, "sorvane: --run-dir needs a folder."},
        Refusal{"folder without check", {"src"}, "sorvane: FOLDER is read by --check only."},
        Refusal{"two folders", {"--check", "a", "b"}, "sorvane: only one FOLDER may be given."},
        Refusal{"empty folder", {"--check", ""}, "sorvane: FOLDER is empty."},
        Refusal{"the window's option", {"--version"}, "sorvane: Unknown option 'version'."}),
    caseName<Refusal>);

TEST(CommandLineInformation, HelpNamesTheExport) {
    const std::string help = parse({"--help"}).standardOutput.toStdString();
    EXPECT_NE(help.find("sorvane export [--run-dir DIR] [--format tsv|jsonl|csv] [--out FILE]"),
              std::string::npos)
        << help;
    const ParsedCommandLine parsed = parseExport({"--help", "--format", "bogus"});
    EXPECT_FALSE(parsed.exportOptions.has_value());
    EXPECT_EQ(parsed.exitCode, 0);
    EXPECT_TRUE(parsed.standardError.isEmpty());
    const std::string exportHelp = parsed.standardOutput.toStdString();
    EXPECT_EQ(exportHelp.rfind("Usage: sorvane export [options] [FOLDER]", 0), 0u) << exportHelp;
    for (const char* item : {"--run-dir <DIR>", "--format <FORMAT>", "--out <FILE>", "--check",
                             "file_name,text", "not UTF-8"}) {
        EXPECT_NE(exportHelp.find(item), std::string::npos) << item;
    }
}

TEST(SuggestCommandLine, TakesOneFolderTheRunDirectoryAndAcceptSure) {
    const ParsedCommandLine parsed =
        parse({"suggest", "--run-dir", "run", "--accept-sure", "captchas"});
    ASSERT_TRUE(parsed.suggestOptions.has_value()) << parsed.standardError.toStdString();
    EXPECT_EQ(parsed.suggestOptions->folder.toStdString(),
              std::string(kWorkingDirectory) + "/captchas");
    EXPECT_EQ(parsed.suggestOptions->runDirectory.toStdString(),
              std::string(kWorkingDirectory) + "/run");
    EXPECT_TRUE(parsed.suggestOptions->acceptSure);
    EXPECT_FALSE(parsed.launch.has_value());

    for (const std::vector<const char*>& refused : {std::vector<const char*>{"suggest"},
                                                    {"suggest", "a", "b"},
                                                    {"suggest", ""},
                                                    {"suggest", "--bogus", "a"}}) {
        const ParsedCommandLine wrong = parse(refused);
        EXPECT_FALSE(wrong.suggestOptions.has_value());
        EXPECT_EQ(wrong.exitCode, 2);
        EXPECT_NE(wrong.standardError.toStdString().find("Usage: sorvane suggest"),
                  std::string::npos);
    }
    EXPECT_NE(parse({"--help"}).standardOutput.toStdString().find("sorvane suggest"),
              std::string::npos);
}

TEST(CommandLineInformation, HelpAndVersionGoToStdoutAndEnd) {
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        const ParsedCommandLine parsed = parse({option, "--run-dir", "/r"});
        EXPECT_FALSE(parsed.launch.has_value());
        EXPECT_EQ(parsed.exitCode, 0);
        EXPECT_TRUE(parsed.standardError.isEmpty());
        const std::string help = parsed.standardOutput.toStdString();
        EXPECT_EQ(help.rfind(kUsageLine, 0), 0u) << help;
        for (const char* item : {"--run-dir <DIR>", "--version", "FOLDER", "XDG_DATA_HOME"}) {
            EXPECT_NE(help.find(item), std::string::npos) << item;
        }
        EXPECT_EQ(help.find("help-all"), std::string::npos);  // Qt's options are not offered
    }
    for (const char* option : {"--version", "-v"}) {
        SCOPED_TRACE(option);
        const ParsedCommandLine parsed = parse({option});
        EXPECT_FALSE(parsed.launch.has_value());
        EXPECT_EQ(parsed.exitCode, 0);
        EXPECT_EQ(parsed.standardOutput.toStdString(),
                  std::string("sorvane ") + build::kVersion + "\n");
        EXPECT_TRUE(parsed.standardError.isEmpty());
    }
}

// Bytes that are not UTF-8 reach the file system as they were given, in every path of every
// command, the working directory included.
TEST(CommandLinePaths, KeepBytesThatAreNotUtf8) {
    const auto parseBytes = [](const std::vector<std::string>& arguments) {
        QStringList list{QStringLiteral("sorvane")};
        for (const std::string& argument : arguments) {
            list.append(argumentText(argument));
        }
        return parseCommandLine(list, argumentText("/home/\xff"));
    };
    const ParsedCommandLine window = parseBytes({"--run-dir", "r\xfe", "f\xe9"});
    ASSERT_TRUE(window.launch.has_value()) << window.standardError.toStdString();
    EXPECT_EQ(pathBytes(window.launch->runDirectory), "/home/\xff/r\xfe");
    EXPECT_EQ(pathBytes(window.launch->folder), "/home/\xff/f\xe9");

    const ParsedCommandLine exported =
        parseBytes({"export", "--run-dir=/r\x80", "--out", "\xc3.csv", "--check", "\xed\xa0\x80"});
    ASSERT_TRUE(exported.exportOptions.has_value()) << exported.standardError.toStdString();
    EXPECT_EQ(pathBytes(exported.exportOptions->runDirectory), "/r\x80");
    EXPECT_EQ(pathBytes(exported.exportOptions->labelFile), "/home/\xff/\xc3.csv");
    EXPECT_EQ(exported.exportOptions->format, ExportFormat::Csv);
    EXPECT_EQ(pathBytes(exported.exportOptions->folder), "/home/\xff/\xed\xa0\x80");

    const ParsedCommandLine suggested = parseBytes({"suggest", "--run-dir", "/\xc0\xaf", "\xf5"});
    ASSERT_TRUE(suggested.suggestOptions.has_value()) << suggested.standardError.toStdString();
    EXPECT_EQ(pathBytes(suggested.suggestOptions->runDirectory), "/\xc0\xaf");
    EXPECT_EQ(pathBytes(suggested.suggestOptions->folder), "/home/\xff/\xf5");
}

TEST(CommandLinePaths, TextOfAnArgumentGivesItsBytesBack) {
    for (const std::string& bytes : {
             std::string(""), std::string("plain"),
             std::string("\xe6\xa0\xb7\xe6\x9c\xac"),  // 样本
             std::string("\xf0\x9f\x98\x80"),          // beyond the 16-bit range
             std::string("\xff\xfe"),                  // never UTF-8
             std::string("\xe6\xa0"),                  // cut short
             std::string("\xe6\xa0/\xb7"),             // cut short by another character
             std::string("\xc0\xaf"),                  // an overlong "/"
             std::string("\xed\xa0\x80"),              // a surrogate written as UTF-8
             std::string("a\x80"
                         "b\xbf"),  // lone continuation bytes
         }) {
        EXPECT_EQ(pathBytes(argumentText(bytes)), bytes) << testing::PrintToString(bytes);
    }
    // Well-formed UTF-8 is read as the text it is.
    EXPECT_EQ(argumentText("\xe6\xa0\xb7\xe6\x9c\xac"), QString::fromUtf8("样本"));
}

TEST(CommandLineInformation, ArgumentsOfMainAreTakenAsUtf8) {
    char program[] = "sorvane";
    char folder[] = "\xe6\xa0\xb7\xe6\x9c\xac";  // 样本
    char* argv[] = {program, folder, nullptr};
    EXPECT_EQ(argumentList(2, argv),
              (QStringList{QStringLiteral("sorvane"), QString::fromUtf8("样本")}));
}

}  // namespace
}  // namespace sorvane
