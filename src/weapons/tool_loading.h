// Tool descriptions as the person code loads and reads them.
#pragma once

// Loads the tool description of the id into its slot when needed: the id, or -1 on failure.
int LoadTool(int id, bool persistent);
// The animation file number and the weapon sound folder value of a tool's description; false (values
// untouched) for an unknown tool.
bool GetToolAnimationValues(int toolId, int* animNumber, int* soundFolder);
