// What the level load asks of the scripting: the level scripts and the start-up script.
#pragma once

// Creates the level's scripts and loads the rigid debris emitters. Load thread.
void SetupLevelScripts();
// Runs the start-up script file; false when it was not run.
bool RunStartupScript(const char* path);
