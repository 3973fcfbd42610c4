// The engine behind the Advisor interface, made by the library's one exported factory. Its
// tests make it directly; the tool goes through loadAdvisor().
#pragma once

#include <memory>
#include <string>

#include "assist/advisor.h"
#include "assist/schedule.h"

namespace sorvane::assist {

// `basePath`: the base network's model file every set starts from; empty for none, when every set
// starts from random weights and proposes only once corrections have taught it.
std::unique_ptr<Advisor> makeEngine(const TrainingBudget& budget = {},
                                    const std::string& basePath = {});

}  // namespace sorvane::assist
