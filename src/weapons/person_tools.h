// Tools (items) that persons carry.
#pragma once

// Adds count of the tool to the person's tool list; false when the person or tool is unknown or the list is full.
bool AddPersonTool(int personIndex, int toolId, int count);
