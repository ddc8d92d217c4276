// Tool ids by the names of the tools mapping.
#pragma once

#include <string>

// The tool id of a name of the tools mapping; -1 when the name is not there.
int ToolIdFromName(const std::string& name);
// The name of a tool id in the tools mapping; empty when the id has no name.
std::string ToolNameFromId(int id);
