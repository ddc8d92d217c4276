// Graphics-quality presets.
#pragma once

// Applies the preset 0..4 to the effect switches.
void ApplyGraphicsQuality(int quality);
