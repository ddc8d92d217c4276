// The level loader.
#pragma once

// Loads the level described by path; flag is 1 for a level chosen in the file dialog. False on failure.
bool LoadLevel(const char* path, int flag);
