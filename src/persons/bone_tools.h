// Tools held or worn on nine bones of a person, named by tool files in its person file.
#pragma once

// The bones in processing order; the person file's nine tool file names follow this order.
extern const char* const kBoneToolBones[9];

// Loads every named tool, hangs its model on its bone and records the held tools and hand. Load thread.
void SetupPersonBoneTools(int person, bool persistent);
// The tool id of the file (the four digits before the extension of its name), or -1 for a short name, a
// file the file system lacks or a name without extension. Loads the tool and, when the bone exists,
// hangs the tool's model on it.
int AttachBoneTool(const char* boneName, const char* toolFile, int person, bool persistent);
