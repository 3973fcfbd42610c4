/*
 * Sorts the names in a run's output folder into outputs and others, and from that either writes a
 * label file or reports on the folder's contents. An export goes from the listing through the path
 * prefix and the record of accepted digests to the rendered text, which is complete in memory
 * before it replaces the label file. A check uses the same listing and record but writes nothing.
 * Both return early on a listing problem, while an unreadable record is only noted beside the
 * result.
 */
#include "output/label_export.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <system_error>

#include "output/accepted_outputs.h"
#include "output/output_index.h"
#include "platform/characters.h"
#include "platform/files.h"
#include "platform/locations.h"

namespace sorvane {
namespace {

namespace fs = std::filesystem;

struct FormatName {
    ExportFormat format;
    std::string_view name;
};
// Both lookups between format and name use this table, and defaultLabelFile takes its file
// extension from it. A new format needs an entry here, a larger array size and a case in
// appendLine.
constexpr std::array<FormatName, 3> kFormatNames{{
    {ExportFormat::Tsv, "tsv"},
    {ExportFormat::Jsonl, "jsonl"},
    {ExportFormat::Csv, "csv"},
}};

void appendHexByte(std::string& out, const char* prefix, unsigned char byte) {
    constexpr const char* kDigits = "0123456789abcdef";
    out += prefix;
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
}

void appendTsvField(std::string& out, std::string_view field) {
    for (const char c : field) {
        switch (c) {
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            // Without this case a label holding a backslash followed by the letter t would read
            // the same as one holding a tab.
            case '\\':
                out += "\\\\";
                break;
            default:
                out += c;
        }
    }
}

void appendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // The cast matters where char is signed: bytes of 0x80 and above would be negative
                // there, pass as below 0x20, and break UTF-8 letters into escapes.
                if (static_cast<unsigned char>(c) < 0x20) {
                    appendHexByte(out, "\\u00", static_cast<unsigned char>(c));
                } else {
                    out += c;  // UTF-8 stays as it is
                }
        }
    }
    out += '"';
}

// RFC 4180: a field with a comma, a quote or a line break is quoted, its quotes doubled.
void appendCsvField(std::string& out, std::string_view field) {
    // A field without these characters goes out unchanged. Otherwise a,"b" becomes "a,""b""": each
    // inner quote is doubled and one more is put at either end.
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += field;
        return;
    }
    out += '"';
    for (const char c : field) {
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    out += '"';
}

// TSV keeps its two columns: its readers split a line into exactly those.
void appendLine(std::string& out, std::string_view path, std::string_view label, bool accepted,
                ExportFormat format) {
    const char* acceptedText = accepted ? "true" : "false";
    switch (format) {
        case ExportFormat::Tsv:
            appendTsvField(out, path);
            out += '\t';
            appendTsvField(out, label);
            break;
        case ExportFormat::Jsonl:
            out += "{\"file_name\": ";
            appendJsonString(out, path);
            out += ", \"text\": ";
            appendJsonString(out, label);
            out += ", \"accepted\": ";
            out += acceptedText;
            out += '}';
            break;
        case ExportFormat::Csv:
            appendCsvField(out, path);
            out += ',';
            appendCsvField(out, label);
            out += ',';
            out += acceptedText;
            break;
    }
    out += '\n';
}

// The folder of an absolute path in normal form, without a trailing "/" (but "/" itself).
fs::path normalFolder(const fs::path& folder) {
    // Normalising "/run/samples_new/" keeps the final slash, which leaves an empty file name;
    // parent_path then removes it. Without that step the same folder written with and without the
    // slash would compare as different. The root has no relative path, so it stays "/".
    fs::path path = folder.lexically_normal();
    if (!path.has_filename() && path.has_relative_path()) {
        path = path.parent_path();
    }
    return path;
}

// Names the atomic writer gives its temporaries: ".sorvane-<...>.tmp". A writer may be at work,
// or a killed one left it; neither is a finding.
bool isWriterTemporary(std::string_view name) {
    return name.starts_with(".sorvane-") && name.ends_with(".tmp");
}

// Why `runDirectory` has no samples_new to read; Kind::None when it has one.
ExportProblem missingOutputFolder(const std::string& runDirectory) {
    if (files::isDirectory(outputFolder(runDirectory))) {
        return {};
    }
    return {ExportProblem::Kind::NoOutputFolder, runDirectory};
}

// Refuses to put a file in place of a device, a FIFO or a folder (such as --out /dev/stdout),
// which the rename of the atomic write would otherwise replace.
ExportProblem unfitTarget(const std::string& path) {
    struct stat status {};
    // A path that stat cannot look at passes, which covers a label file that does not exist yet;
    // any other trouble with it is left for the write to report. stat follows symbolic links, so a
    // link to a device is refused as the device would be.
    if (::stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode)) {
        return {};
    }
    return {ExportProblem::Kind::NotARegularFile, path};
}

}  // namespace

std::optional<ExportFormat> exportFormatFromName(std::string_view name) {
    for (const FormatName& entry : kFormatNames) {
        if (entry.name == name) {
            return entry.format;
        }
    }
    return std::nullopt;
}

std::string_view exportFormatName(ExportFormat format) {
    for (const FormatName& entry : kFormatNames) {
        if (entry.format == format) {
            return entry.name;
        }
    }
    return {};
}

std::string tsvField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    appendTsvField(out, field);
    return out;
}

OutputListing listOutputs(const std::string& outputFolder) {
    // Not files::listNames: an export must tell an unreadable folder from an empty one, and
    // needs each entry's type.
    OutputListing listing;
    std::error_code error;
    fs::directory_iterator it(outputFolder, error);
    // The error_code forms of the iterator do not throw on a failed read. A failure ends the loop
    // just as the last entry does, so `error` has to be looked at afterwards to tell the two
    // apart.
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::string name = it->path().filename().string();
        std::error_code ignored;  // a name that vanished or cannot be looked at is no output
        // Both conditions are needed: a folder named like an output goes to `others`, as does a
        // regular file whose name does not parse. A symbolic link to a regular file counts as
        // regular.
        if (it->is_regular_file(ignored) && parseOutputName(name)) {
            listing.outputs.push_back(std::move(name));
        } else {
            listing.others.push_back(std::move(name));
        }
    }
    if (error) {
        // Names gathered before the failure are discarded, so a caller does not mistake part of a
        // folder for the whole.
        return {{}, {}, {ExportProblem::Kind::Unlistable, outputFolder, error.value()}};
    }
    // Byte order: the same on every machine and in every locale.
    std::sort(listing.outputs.begin(), listing.outputs.end());
    std::sort(listing.others.begin(), listing.others.end());
    return listing;
}

std::string relativeFolderPrefix(const std::string& outputFolder, const std::string& labelFile) {
    // With the outputs in /data/run/samples_new, a label file /data/run/labels.tsv has the base
    // /data/run and gives "samples_new/", while /data/out/labels.tsv gives "../run/samples_new/".
    // A label file inside the output folder gives ".", which becomes an empty prefix so that lines
    // hold bare file names.
    const fs::path folder = normalFolder(outputFolder);
    const fs::path base = normalFolder(fs::path(labelFile).lexically_normal().parent_path());
    const fs::path relative = folder.lexically_relative(base);
    if (relative.empty()) {  // no relative way between them: keep the absolute one
        return folder.generic_string() + "/";
    }
    if (relative == ".") {
        return {};
    }
    return relative.generic_string() + "/";
}

LabelText renderLabels(const std::vector<std::string>& outputs, const std::string& folderPrefix,
                       ExportFormat format, const std::unordered_set<std::string>& accepted) {
    LabelText labels;
    if (format == ExportFormat::Csv) {
        labels.text += "file_name,text,accepted\n";
    }
    for (const std::string& name : outputs) {
        const std::optional<OutputName> parsed = parseOutputName(name);
        // Names from listOutputs have already parsed. In a list from elsewhere, a name that does
        // not parse is dropped without entering `leftOut`.
        if (!parsed) {
            continue;
        }
        // Only the label is tested here; exportLabels tests the prefix before it calls this. The
        // name goes to `leftOut` so that the caller can report the missing sample.
        if (!isValidUtf8(parsed->label)) {
            labels.leftOut.push_back(name);
            continue;
        }
        appendLine(labels.text, folderPrefix + name, parsed->label,
                   accepted.contains(parsed->digest), format);
        ++labels.lines;
    }
    return labels;
}

std::string defaultLabelFile(const std::string& runDirectory, ExportFormat format) {
    return runDirectory + "/labels." + std::string(exportFormatName(format));
}

ExportOutcome exportLabels(const std::string& runDirectory, ExportFormat format,
                           const std::string& labelFile) {
    ExportOutcome outcome;
    outcome.labelFile = labelFile.empty() ? defaultLabelFile(runDirectory, format) : labelFile;
    outcome.problem = missingOutputFolder(runDirectory);
    if (!outcome.ok()) {
        return outcome;
    }
    const std::string folder = outputFolder(runDirectory);
    OutputListing listing = listOutputs(folder);
    if (listing.problem.kind != ExportProblem::Kind::None) {
        outcome.problem = listing.problem;
        return outcome;
    }
    const std::string prefix = relativeFolderPrefix(folder, outcome.labelFile);
    // The prefix starts the path on every line, so a bad one fails the whole export, whereas a bad
    // label costs only its own line.
    if (!isValidUtf8(prefix)) {
        outcome.problem = {ExportProblem::Kind::PrefixNotUtf8, folder};
        return outcome;
    }
    outcome.problem = unfitTarget(outcome.labelFile);
    if (!outcome.ok()) {
        return outcome;
    }
    const AcceptedOutputs accepted = AcceptedOutputs::read(acceptedRecordPath(runDirectory));
    // An unreadable record does not stop the export. The error is passed on so that the caller can
    // tell "none accepted" from "not known which were accepted".
    outcome.acceptedRecordError = accepted.readError();
    LabelText labels = renderLabels(listing.outputs, prefix, format, accepted.digests());
    // A folder without outputs still produces a file: zero bytes for TSV and JSONL, the header
    // line alone for CSV.
    const int error = files::replaceFile(outcome.labelFile,
                                         reinterpret_cast<const std::uint8_t*>(labels.text.data()),
                                         labels.text.size());
    if (error != 0) {
        outcome.problem = {ExportProblem::Kind::Unwritable, outcome.labelFile, error};
        return outcome;
    }
    // Filled in only after the write succeeded, so a failed export reports no lines written and no
    // names left out.
    outcome.written = labels.lines;
    outcome.leftOut = std::move(labels.leftOut);
    return outcome;
}

OutputCheck checkOutputs(const std::string& runDirectory, const std::string& labelFile) {
    OutputCheck check;
    check.problem = missingOutputFolder(runDirectory);
    if (!check.ok()) {
        return check;
    }
    const std::string folder = outputFolder(runDirectory);
    const OutputListing listing = listOutputs(folder);
    if (listing.problem.kind != ExportProblem::Kind::None) {
        check.problem = listing.problem;
        return check;
    }
    const fs::path label = fs::path(labelFile).lexically_normal();
    // Both sides go through normalFolder, so a trailing slash or a "." in either path does not
    // hide that the folders are the same. Only then may a matching file name be excused below.
    const bool labelFileHere =
        !labelFile.empty() && normalFolder(label.parent_path()) == normalFolder(folder);
    for (const std::string& name : listing.others) {
        if (!isWriterTemporary(name) && !(labelFileHere && label.filename() == name)) {
            check.notOutputs.push_back(name);
        }
    }
    const AcceptedOutputs accepted = AcceptedOutputs::read(acceptedRecordPath(runDirectory));
    check.acceptedRecordError = accepted.readError();
    std::map<std::string, std::vector<std::string>> byDigest;
    for (const std::string& name : listing.outputs) {
        // The optional is dereferenced unchecked because listOutputs puts a name in `outputs` only
        // when parseOutputName accepted it.
        OutputName parsed = *parseOutputName(name);
        // Adds 0 or 1 for each file, not each digest: two names sharing one accepted digest count
        // as two.
        check.accepted += accepted.contains(parsed.digest);
        if (!isValidUtf8(parsed.label)) {
            // The name is still grouped by digest below, so one file can appear both here and in a
            // shared group, and add to problems() through each.
            check.notUtf8.push_back(name);
        }
        byDigest[parsed.digest].push_back(name);
        // The digest is moved out here, so this has to stay after the lines that still read it.
        check.digests.insert(std::move(parsed.digest));
    }
    // Names were added in the listing's byte order, so each group is already sorted. The map
    // itself runs in digest order, which is why the groups are sorted again afterwards; a name
    // belongs to one group only, so the first names settle that order.
    for (auto& [digest, names] : byDigest) {
        if (names.size() > 1) {
            check.sharedPictures.push_back(std::move(names));
        }
    }
    std::sort(check.sharedPictures.begin(), check.sharedPictures.end());
    check.outputs = listing.outputs.size();
    return check;
}

}  // namespace sorvane
