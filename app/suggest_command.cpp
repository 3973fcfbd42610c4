#include "app/suggest_command.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <variant>

#include "app/command_texts.h"
#include "imaging/image.h"
#include "labelling/learning_plan.h"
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

// Whether the names of the set teach any case: only names that mix upper and lower case letters
// can, so names of one case leave the engine nothing but the corrections to learn from.
bool namesMixCases(const std::vector<assist::TrainingSample>& samples) {
    bool upper = false;
    bool lower = false;
    for (const assist::TrainingSample& sample : samples) {
        for (const char c : sample.nameLabel) {
            upper = upper || (c >= 'A' && c <= 'Z');
            lower = lower || (c >= 'a' && c <= 'z');
        }
        if (upper && lower) {
            return true;
        }
    }
    return false;
}

std::string settledNeeded(std::size_t settled) {
    return "no proposals yet: the engine needs " + std::to_string(assist::kMinimumSettled) +
           " samples whose case was settled (it has " + std::to_string(settled) + ")";
}

// The samples the engine gave nothing for, by why.
struct NotAdvised {
    std::size_t unreadable = 0;
    std::size_t notPictures = 0;
    std::size_t labels = 0;
    std::size_t beyondLimit = 0;  // past the first kMaxAdvisedSamples, never looked at

    std::size_t total() const { return unreadable + notPictures + labels; }
};

// Says why the sample at `path` has no proposal, and counts it.
void noteNotAdvised(const std::string& path, Verdict verdict, NotAdvised& notAdvised,
                    std::ostream& err) {
    const files::ReadResult read = files::readFile(path);
    std::string reason;
    if (!read.ok() || verdict == Verdict::Unknown) {
        ++notAdvised.unreadable;
        reason = std::string("cannot be read: ") + std::strerror(read.ok() ? EIO : read.error);
    } else if (!imaging::decode(read.bytes)) {
        ++notAdvised.notPictures;
        reason = "not a picture the tool can read";
    } else {
        ++notAdvised.labels;
        reason =
            "the engine does not advise this label (it takes short labels of ASCII letters "
            "and digits)";
    }
    err << "sorvane: " << printableName(path) << ": no proposal: " << reason << '\n';
}

void printNotAdvised(const NotAdvised& notAdvised, std::ostream& err) {
    if (notAdvised.total() > 0) {
        err << "sorvane: " << notAdvised.total()
            << " samples without a proposal: " << notAdvised.unreadable << " unreadable, "
            << notAdvised.notPictures << " not pictures, " << notAdvised.labels
            << " with labels it does not advise\n";
    }
    if (notAdvised.beyondLimit > 0) {
        err << "sorvane: " << notAdvised.beyondLimit << " samples past the first "
            << kMaxAdvisedSamples << " were not looked at\n";
    }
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
    // One reason, and nothing made, when there is no engine or no folder.
    if (!advisor) {
        return fail(err, request.engineProblem.empty()
                             ? std::string("the suggestion engine is not installed (the "
                                           "sorvane-assist package)")
                             : request.engineProblem);
    }
    if (const int error = files::folderProblem(request.folder); error != 0) {
        return fail(err, request.folder + ": " + std::strerror(error));
    }
    if (const int error = files::makeDirectories(request.runDirectory); error != 0) {
        return fail(err, "cannot create " + request.runDirectory + ": " + std::strerror(error));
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
    err << "sorvane: listing " << printableName(request.folder) << '\n';
    const auto samples = walkSamples(
        request.folder, [](std::int64_t) { return true; }, {}, nullptr,
        runDirectoryOwnPaths(request.runDirectory));
    OutputIndex index = OutputIndex::read(outputs, acceptedRecordPath(request.runDirectory));
    const auto training = trainingSamples(*samples, index, kMaxAdvisedSamples, [] { return true; });

    // Training takes minutes: refuse at once where it cannot end in a model that advises.
    if (samples->size() == 0) {
        return fail(err, "no proposals: " + printableName(request.folder) + " holds no samples");
    }
    const auto settled = static_cast<std::size_t>(std::count_if(
        training.begin(), training.end(),
        [](const assist::TrainingSample& s) { return s.settledLabel && !s.accepted; }));
    if (settled < assist::kMinimumSettled && !namesMixCases(training)) {
        return fail(err, settledNeeded(settled) + ", and names of one case teach it none");
    }

    const std::string identity = setIdentity(request.folder);
    const std::string models = modelFolder(request.runDirectory);
    const std::string setModels = setModelFolder(models, identity);
    loadSetModel(*advisor, models, identity);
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
    // The round the window's engine runs at a load; the proposals are listed below, once, with
    // the model it leaves in use.
    LearningCallbacks callbacks;
    callbacks.progress = [learning = progress("learning"), relearning = progress("relearning")](
                             LearningStep step, double fraction) mutable {
        return step == LearningStep::Relearn ? relearning(fraction) : learning(fraction);
    };
    callbacks.ended = [&err](LearningStep step, const assist::TrainingReport* ended) {
        if (step == LearningStep::Judge) {
            return;
        }
        err << '\n';
        // A training whose model advises but was not kept, or a relearning that failed: the
        // proposals still come.
        if ((step == LearningStep::Relearn || ended->ready) && ended->failure) {
            err << "sorvane: " << englishText(ended->failure) << '\n';
        }
    };
    LearningPlan plan;
    plan.loaded();
    const assist::TrainingReport report =
        runLearningRound(*advisor, plan, training, setModels, identity, callbacks)
            .trained.value_or(assist::TrainingReport{});
    if (!report.ready) {
        if (report.failure) {
            return fail(err, englishText(report.failure));
        }
        return fail(err, report.settled < assist::kMinimumSettled
                             ? settledNeeded(report.settled)
                             : std::string("no proposals yet: the model reads the settled samples "
                                           "it kept aside no better than chance; settle more"));
    }

    std::size_t saved = 0;
    std::size_t failed = 0;
    NotAdvised notAdvised;
    std::vector<ProposalToAccept> sure;
    const auto all = static_cast<std::size_t>(samples->size());
    const auto count = std::min(all, kMaxAdvisedSamples);
    notAdvised.beyondLimit = all - count;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string path = samples->path(i);
        const std::string nameLabel = labelFromName(samples->name(i));
        const SampleAdvice advice = adviseSample(*advisor, path, nameLabel, index);
        if (advice.verdict == Verdict::Saved) {
            continue;  // the case is settled already
        }
        if (advice.verdict != Verdict::Sure && advice.verdict != Verdict::Doubtful) {
            noteNotAdvised(path, advice.verdict, notAdvised, err);
            continue;
        }
        if (!request.acceptSure) {
            // Escaped as the TSV export escapes its fields, so a TAB or LF in a path keeps the
            // line whole.
            out << tsvField(path) << '\t' << tsvField(nameLabel) << '\t'
                << tsvField(advice.proposedLabel) << '\t' << probabilityText(advice.probability)
                << '\n';
            continue;
        }
        if (advice.verdict == Verdict::Sure) {
            sure.push_back({path, advice.proposedLabel});
        }
    }
    // Saved once all are judged, so the record of accepted outputs is written a run at a time.
    const std::vector<SaveOutcome> outcomes =
        acceptProposals(sure, outputs, index, [](std::size_t) { return true; });
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        if (outcomes[i].saved()) {
            ++saved;
        } else {
            ++failed;
            err << "sorvane: " << printableName(sure[i].path) << ": not saved ("
                << (outcomes[i].error != 0 ? std::strerror(outcomes[i].error)
                                           : englishText(outcomes[i].problem))
                << ")\n";
        }
    }
    printNotAdvised(notAdvised, err);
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
