// The folders loaded last, kept in the user's settings as the exact bytes of their names: a name
// that is not valid in the file system's encoding is kept as bytes, every other as text, so the
// settings file stays readable and names like "\xff" still load the folder they name.
#pragma once

#include <string>
#include <vector>

namespace sorvane {

// Absolute paths, most recent first.
std::vector<std::string> readRecentFolders();
void writeRecentFolders(const std::vector<std::string>& folders);

}  // namespace sorvane
