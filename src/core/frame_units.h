// Per-frame step factors: 30 x the frame time in seconds, clamped to 0.0001 .. 2.0. Rates given per frame
// unit are multiplied by them; animation frames advance by clip speed x AnimFrameUnits.
#pragma once

extern float FrameUnits;
extern float AnimFrameUnits;
