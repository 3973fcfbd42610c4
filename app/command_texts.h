// The command line's words for the reasons the Qt-free modules give as enumerations. The command
// line speaks English whatever the locale, so these are plain text, not translations; they are the
// English window's words, in lower case to sit inside a sentence.
#pragma once

#include "output/corrected_sample.h"

namespace sorvane {

// Why a sample was not saved; empty for SaveProblem::None.
const char* englishText(SaveProblem problem);

}  // namespace sorvane
