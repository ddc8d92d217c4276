// The per-user data folder: logs, configuration, profiles, saved games, screenshots.
#pragma once

#include <string>

// "<user data root>/Zandar/Quorvel/", created on the first call (with its "Profile" subfolder) and
// cached for the run. Always ends with a slash, so callers append file names directly.
const std::string& GetUserDataDir();

// Tests only: forget the cached folder so that the next call reads XDG_DATA_HOME again.
void ResetUserDataDirForTests();
