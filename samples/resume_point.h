// The resume point: how many samples the user has moved past, kept in "breakpoint.txt" in the
// run directory across runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sorvane {

// The number at the start of a resume text: leading white space, one optional sign, decimal
// digits; full-width forms count as their ASCII twins and U+3000 as a space. A UTF-8 byte-order
// mark at the very start is skipped, as editors write one. A zero byte ends the text; no digits
// give 0; a value past the 32-bit range saturates at its limit.
std::int32_t parseResumeText(std::string_view text);

// Only this much of the resume file is read: more than any number it can hold, with room for
// blanks before it, and a huge or sparse file costs nothing.
inline constexpr std::size_t kResumeReadBytes = 64;

// What reading the resume file gave.
struct ResumeRead {
    std::int32_t value = 0;  // the stored value; 0 when missing or unreadable
    int error = 0;           // errno when something is there but cannot be read (EACCES, EISDIR,
                             // EIO, ...); 0 when it was read or is simply missing
    bool exists = false;     // something is stored under the file's name
};
// Reads the first kResumeReadBytes of the resume file. A missing file (or run directory) reads
// as {0, 0, false}.
ResumeRead readResumePoint(const std::string& runDirectory);
// Stores `value` atomically; 0 on success, else the errno of the failed step (the old file
// stays as it was).
int writeResumePoint(const std::string& runDirectory, std::int32_t value);

}  // namespace sorvane
