// Per-frame person work run by the game tick's visibility job.
#pragma once

// Clears the visible byte of every person motion.
void ClearPersonMotionsVisibility();
void UpdatePersonsVisibility();
void UpdatePersonsAnimation();
void ProcessPersonPendingFlags();
