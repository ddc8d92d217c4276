// What the fighting behaviours read of a cover point.
#pragma once

class SpecAIObject;

// The yaw of the cover point (its second rotation angle): the direction a person faces in the cover.
[[nodiscard]] float GetCoverPointYaw(const SpecAIObject* cover);
