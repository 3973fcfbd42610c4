// The user's settings, in one place: where they are kept and the key of each. The window reads
// and writes them; `sorvane export --check` reads the folders loaded last.
#pragma once

namespace sorvane::settings {

// QSettings(kOrganisation, kApplication): ~/.config/Sorvane/Sorvane.conf.
inline constexpr const char* kOrganisation = "Sorvane";
inline constexpr const char* kApplication = "Sorvane";

// The picture area's view: true for fitted, false for natural size.
inline constexpr const char* kFittedView = "view/fitted";
// The window's place and size, as QWidget::saveGeometry gives them.
inline constexpr const char* kWindowGeometry = "window/geometry";
// The folders loaded last: absolute paths, most recent first (app/recent_folders.h).
inline constexpr const char* kRecentFolders = "recentFolders";

}  // namespace sorvane::settings
