// The resume point: how many samples the user has moved past, kept in "breakpoint.txt" in the
// run directory across runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sorvane {

// The number at the start of a resume text: leading white space, one optional sign, decimal
// digits; full-width forms count as their ASCII twins and U+3000 as a space. A zero byte ends the
// text; no digits give 0; a value past the 32-bit range saturates at its limit.
std::int32_t parseResumeText(std::string_view text);

// The stored value, or 0 when the file is missing or unreadable.
std::int32_t readResumePoint(const std::string& runDirectory);
// Stores `value` atomically; 0 on success, else the errno of the failed step (the old file
// stays as it was).
int writeResumePoint(const std::string& runDirectory, std::int32_t value);

}  // namespace sorvane
