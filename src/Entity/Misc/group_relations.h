// Relations between the groups of persons (friend, neutral, enemy).
#pragma once

// Reads the group relations; false when they cannot be read.
bool LoadGroupRelations();
