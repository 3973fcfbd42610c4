// What the engine's tests train on: the fixture in tests/assist/fixture, 80 clean captchas of
// three letters from o, s, x, w, c, z in either case, whose names are lower-cased (truth.tsv gives
// the drawn labels), and runs of a set number of steps.
#pragma once

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "assist/advisor.h"
#include "assist/schedule.h"
#include "platform/files.h"

namespace sorvane::assist {

// A short name of a training problem, for the tests' failure messages.
inline const char* trainingProblemName(TrainingProblem problem) {
    switch (problem) {
        case TrainingProblem::none:
            return "none";
        case TrainingProblem::noPictures:
            return "no-pictures";
        case TrainingProblem::cannotCreateFolder:
            return "cannot-create-folder";
        case TrainingProblem::cannotSave:
            return "cannot-save";
        case TrainingProblem::newerModelFile:
            return "newer-model-file";
        case TrainingProblem::cannotSetAside:
            return "cannot-set-aside";
        case TrainingProblem::nothingToRelearn:
            return "nothing-to-relearn";
    }
    return "unknown";
}

struct FixtureSample {
    std::string path;
    std::string name;   // the label its file name gives, lower-cased
    std::string truth;  // the label drawn
};

inline std::vector<FixtureSample> fixture() {
    const std::string folder = SORVANE_ASSIST_FIXTURE;
    const files::Bytes bytes = files::readWholeFile(folder + "/truth.tsv");
    std::istringstream lines(std::string(bytes.begin(), bytes.end()));
    std::vector<FixtureSample> samples;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t tab = line.find('\t');
        const std::string file = line.substr(0, tab);
        samples.push_back(
            {folder + "/samples/" + file, file.substr(0, file.find('_')), line.substr(tab + 1)});
    }
    return samples;
}

// `steps` optimiser steps, from scratch or refreshing, whatever the size of the set.
inline TrainingBudget stepsOnly(std::size_t steps) {
    TrainingBudget budget;
    budget.epochsFromScratch = 0;
    budget.epochsRefresh = 0;
    budget.epochsWhenNamesTeach = 0;
    budget.minimumSteps = steps;
    budget.minimumRefreshSteps = steps;
    return budget;
}

}  // namespace sorvane::assist
