// The label file that training code reads: one line per corrected sample in samples_new, and a
// check of that folder before it is handed over.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace sorvane {

// tsv: "<path>\t<label>" lines; jsonl: {"file_name": …, "text": …, "accepted": …} lines; csv: a
// "file_name,text,accepted" header, then one record a line. jsonl and csv name the picture alike,
// as the metadata file of an image folder does, so either loads beside samples_new as training
// code reads such a folder. "accepted" is true for an output saved under a sure proposal unseen.
enum class ExportFormat { Tsv, Jsonl, Csv };

// "tsv", "jsonl", "csv" (lower case only); nothing for any other name.
std::optional<ExportFormat> exportFormatFromName(std::string_view name);
std::string_view exportFormatName(ExportFormat format);

// `field` fit for one field of a TSV line, which has no quoting: tab, CR, LF and backslash are
// written as \t, \r, \n and \\, as most readers of such files undo them. Every other byte stays.
std::string tsvField(std::string_view field);

// Why an export or a check could not be done, with what a message about it needs.
struct ExportProblem {
    enum class Kind {
        None,
        NoOutputFolder,   // `path`: the run directory, which has no samples_new folder
        Unlistable,       // `path`: samples_new, which could not be listed (`error`)
        PrefixNotUtf8,    // `path`: samples_new, whose path from the label file is not UTF-8
        NotARegularFile,  // `path`: the label file, which is a folder, a device or a FIFO
        Unwritable,       // `path`: the label file, which could not be written (`error`)
    };
    Kind kind = Kind::None;
    std::string path;
    int error = 0;  // the errno behind Unlistable and Unwritable, else 0
    bool operator==(const ExportProblem&) const = default;
};

// What samples_new holds, each list in byte order of the names.
struct OutputListing {
    std::vector<std::string> outputs;  // regular files named "<label>_<digest>.bmp"
    std::vector<std::string> others;   // every other name, folders and temporaries included
    ExportProblem problem;             // why the folder could not be listed
};
OutputListing listOutputs(const std::string& outputFolder);

// The path from the folder of `labelFile` to `outputFolder`, ending in "/" (empty when they are
// one folder): "samples_new/", "../run/samples_new/". Both paths absolute; computed on the
// normalised text, so symbolic links are not followed.
std::string relativeFolderPrefix(const std::string& outputFolder, const std::string& labelFile);

// The label file's text for `outputs` (file names in samples_new, in the order given), each
// path being `folderPrefix` + the file name; `accepted`: the digests accepted unseen.
struct LabelText {
    std::string text;
    std::size_t lines = 0;             // samples written, the CSV header not counted
    std::vector<std::string> leftOut;  // outputs whose label is not UTF-8
};
LabelText renderLabels(const std::vector<std::string>& outputs, const std::string& folderPrefix,
                       ExportFormat format, const std::unordered_set<std::string>& accepted = {});

// "<run directory>/labels.<format name>"
std::string defaultLabelFile(const std::string& runDirectory, ExportFormat format);

struct ExportOutcome {
    std::string labelFile;  // the file written, or the one that could not be
    std::size_t written = 0;
    std::vector<std::string> leftOut;  // outputs whose label is not UTF-8
    ExportProblem problem;
    // The record of accepted outputs exists but could not be read (errno): none is marked.
    int acceptedRecordError = 0;
    bool ok() const { return problem.kind == ExportProblem::Kind::None; }
};
// Writes the label file for the outputs in `runDirectory`'s samples_new, replacing `labelFile`
// (absolute; empty: defaultLabelFile) atomically. A run directory without samples_new, a folder
// that cannot be listed and a file that cannot be written are errors; an old label file is then
// left as it was.
ExportOutcome exportLabels(const std::string& runDirectory, ExportFormat format,
                           const std::string& labelFile = {});

// What is wrong with samples_new as a training set. Names are file names in samples_new.
struct OutputCheck {
    std::size_t outputs = 0;
    std::vector<std::string> notOutputs;  // names that do not parse as an output
    // Outputs of one source picture (one digest) under two or more names, each group in byte
    // order, the groups in the order of their first names.
    std::vector<std::vector<std::string>> sharedPictures;
    std::vector<std::string> notUtf8;         // outputs whose label is not UTF-8
    std::unordered_set<std::string> digests;  // every digest that has an output
    std::size_t accepted = 0;     // outputs saved under a sure proposal unseen, not a problem
    int acceptedRecordError = 0;  // the record of them exists but could not be read (errno)
    ExportProblem problem;        // why there is nothing to check

    bool ok() const { return problem.kind == ExportProblem::Kind::None; }

    std::size_t problems() const {
        return notOutputs.size() + sharedPictures.size() + notUtf8.size();
    }
};
// Looks at `runDirectory`'s samples_new, leaving out the atomic writer's temporaries and
// `labelFile` (absolute; may be empty) when it lives there.
OutputCheck checkOutputs(const std::string& runDirectory, const std::string& labelFile = {});

}  // namespace sorvane
