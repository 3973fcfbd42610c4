// The engine behind the Advisor interface, made by the library's one exported factory. Its
// tests make it directly; the tool goes through loadAdvisor().
#pragma once

#include <memory>

#include "assist/advisor.h"
#include "assist/schedule.h"

namespace sorvane::assist {

std::unique_ptr<Advisor> makeEngine(const TrainingBudget& budget = {});

}  // namespace sorvane::assist
