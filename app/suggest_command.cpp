#include "app/suggest_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <variant>

#include "labelling/suggestions.h"
#include "output/corrected_sample.h"
#include "output/label_export.h"
#include "platform/characters.h"
#include "platform/files.h"
#include "platform/locations.h"
#include "platform/run_directory.h"
#include "samples/loading.h"

namespace sorvane {
namespace {

int fail(std::ostream& err, const std::string& reason) {
    err << "sorvane: " << reason << '\n';
    return 1;
}

// The probability with four decimals, whatever the locale.
std::string probabilityText(double probability) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", probability);
    return text;
}

}  // namespace

std::string runDirectoryInUse(const std::string& runDirectory, const RunLockRefused& refused) {
    if (!refused.heldByAnother()) {
        return runDirectory + " cannot be locked: " + std::strerror(refused.error);
    }
    std::string holder =
        refused.holderPid > 0 ? "process " + std::to_string(refused.holderPid) : "another process";
    switch (refused.holder) {
        case RunLockHolder::Window:
            holder += " (a window of this tool)";
            break;
        case RunLockHolder::Suggest:
            holder += " (sorvane suggest)";
            break;
        case RunLockHolder::Unknown:
            break;
    }
    return runDirectory + " is in use by " + holder;
}

int runSuggest(const SuggestRequest& request, assist::Advisor* advisor, std::ostream& out,
               std::ostream& err) {
    if (!advisor) {
        return fail(err, "the suggestion engine is not installed (the sorvane-assist package)");
    }
    if (const int error = files::folderProblem(request.folder); error != 0) {
        return fail(err, request.folder + ": " + std::strerror(error));
    }
    // Saving writes into samples_new: not while a window works on the same run directory.
    auto lock = RunLock::acquire(request.runDirectory, RunLockHolder::Suggest);
    if (const auto* refused = std::get_if<RunLockRefused>(&lock)) {
        return fail(err, runDirectoryInUse(request.runDirectory, *refused));
    }
    const std::string outputs = outputFolder(request.runDirectory);
    if (const int error = files::makeDirectories(outputs); error != 0) {
        return fail(err, outputs + ": " + std::strerror(error));
    }
    // What a killed window or command left half-written where this one writes.
    removeDeadWritersTemporaries(request.runDirectory);
    err << "sorvane: listing " << request.folder << '\n';
    const auto samples = walkSamples(
        request.folder, [](std::int64_t) { return true; }, {}, nullptr,
        runDirectoryOwnPaths(request.runDirectory));
    OutputIndex index = OutputIndex::read(outputs);
    const std::string identity = setIdentity(request.folder);
    const std::string models = request.runDirectory + "/" + kModelFolderName;
    const std::string modelFolder = setModelFolder(models, identity);
    loadSetModel(*advisor, models, identity);

    const auto training = trainingSamples(*samples, index, kMaxAdvisedSamples, [] { return true; });
    // Progress on one line: "learning 37%", then "relearning 12%" when the proposals teach a
    // fresh network.
    const auto progress = [&err](const char* what) {
        return [&err, what, shown = -1](double fraction) mutable {
            const int percent = static_cast<int>(fraction * 100);
            if (percent != shown) {
                shown = percent;
                err << "\rsorvane: " << what << ' ' << percent << '%' << std::flush;
            }
            return true;
        };
    };
    const assist::TrainingReport report =
        advisor->train(training, modelFolder, identity, progress("learning"));
    err << '\n';
    if (report.ready && !report.error.empty()) {
        err << "sorvane: " << report.error << '\n';  // the model advises, but was not kept
    }
    if (report.relearnWorthwhile) {
        const assist::TrainingReport relearnt =
            advisor->relearn(training, modelFolder, identity, progress("relearning"));
        err << '\n';
        if (!relearnt.error.empty()) {
            err << "sorvane: " << relearnt.error << '\n';  // the proposals still come
        }
    }
    if (!report.ready) {
        if (!report.error.empty()) {
            return fail(err, report.error);
        }
        return fail(err, report.settled < assist::kMinimumSettled
                             ? "no proposals yet: the engine needs " +
                                   std::to_string(assist::kMinimumSettled) +
                                   " samples whose case was settled (it has " +
                                   std::to_string(report.settled) + ")"
                             : std::string("no proposals yet: the model reads the settled samples "
                                           "it kept aside no better than chance; settle more"));
    }

    std::size_t saved = 0;
    std::size_t failed = 0;
    const auto count = std::min(static_cast<std::size_t>(samples->size()), kMaxAdvisedSamples);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string path = samples->path(i);
        const std::string nameLabel = labelFromName(samples->name(i));
        const SampleAdvice advice = adviseSample(*advisor, path, nameLabel, index);
        if (advice.verdict != Verdict::Sure && advice.verdict != Verdict::Doubtful) {
            continue;  // saved already, or nothing to propose
        }
        if (!request.acceptSure) {
            // Escaped as the TSV export escapes its fields, so a TAB or LF in a path keeps the
            // line whole.
            out << tsvField(path) << '\t' << tsvField(nameLabel) << '\t'
                << tsvField(advice.proposedLabel) << '\t' << probabilityText(advice.probability)
                << '\n';
            continue;
        }
        if (advice.verdict != Verdict::Sure) {
            continue;
        }
        const SaveOutcome outcome = acceptProposal(path, advice.proposedLabel, outputs, index);
        if (outcome.saved()) {
            ++saved;
        } else {
            ++failed;
            err << "sorvane: " << path << ": not saved ("
                << (outcome.error != 0 ? std::strerror(outcome.error) : describe(outcome.problem))
                << ")\n";
        }
    }
    if (request.acceptSure) {
        err << "sorvane: " << saved << " sure samples saved" << (failed ? ", " : "")
            << (failed ? std::to_string(failed) + " not" : std::string()) << '\n';
        if (failed > 0) {
            return 1;
        }
    }
    return 0;
}

}  // namespace sorvane
