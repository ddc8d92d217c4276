// Paths the tools act on: every file a tool reads, writes or deletes stays inside the folder it works on.
#pragma once

#include <string>

namespace devtools {

// True when the path (relative ones from the current folder; symbolic links followed as far as they exist)
// lies inside the folder or is the folder itself.
bool IsInsideFolder(const std::string& path, const std::string& folder);

} // namespace devtools
