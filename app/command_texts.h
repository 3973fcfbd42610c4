// The command line's words for the reasons the Qt-free modules give as enumerations. The command
// line speaks English whatever the locale, so these are plain text, not translations; they are the
// English window's words, in lower case to sit inside a sentence.
#pragma once

#include <string>

#include "assist/advisor.h"
#include "output/corrected_sample.h"
#include "output/label_export.h"

namespace sorvane {

// Why a sample was not saved; empty for SaveProblem::None.
const char* englishText(SaveProblem problem);
// Why a label file could not be written or samples_new not checked, with the path and the
// system's words; empty for Kind::None.
std::string englishText(const ExportProblem& problem);
// Why the engine's training made or saved no model, with the path and the system's words; empty
// for TrainingProblem::none.
std::string englishText(const assist::TrainingFailure& failure);

}  // namespace sorvane
