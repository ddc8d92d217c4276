// Per-frame step factors: 30 x the frame time in seconds, clamped to 0.0001 .. 2.0. Rates given per frame
// unit are multiplied by them; animation frames advance by clip speed x AnimFrameUnits.
#pragma once

// They are the frame timing's speed factors (core/frame_timing.h), written after every presented frame:
// FrameUnits is speedFactor (30 / the last measured frame rate), AnimFrameUnits smoothSpeedFactor (30 / the
// smoothed rate, with the slow-motion factor). Code that scales them for a call restores them afterwards.
extern float& FrameUnits;
extern float& AnimFrameUnits;
