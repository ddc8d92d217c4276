// Lights, particle emitters and sounds kept at the bones of a person and moved with them every frame. The
// person is a person slot index, the bone an index into the bones of the person's mesh.
#pragma once

#include "core/math_helpers.h"

#include <cstdint>
#include <string>

// An enabled light: cone is the half angle in radians; direction and offset in the bone's frame; colour
// 0x00RRGGBB; jitter the random amplitude per axis.
void AttachBoneLight(int person, int bone, int type, float range, float cone, const vector3& direction,
    const vector3& offset, uint32_t colour, const vector3& jitter, int flicker);
void EnableBoneLights(int person, int bone);
void DisableBoneLights(int person, int bone);
// False (nothing kept) when the emitter file does not load.
bool AttachBoneEmitter(int person, int bone, const std::string& file, const vector3& offset);
void EnableBoneEmitters(int person, int bone);
void DisableBoneEmitters(int person, int bone);
// False (nothing kept) when the sample does not load.
bool AttachBoneSound(int person, int bone, const std::string& file, uint8_t flagA, uint8_t flagB,
    const vector3& offset, float nearDistance, float farDistance);
void PlayBoneSounds(int person, int bone);
void StopBoneSounds(int person, int bone);
// Whether the meshes attached to the person's bones (tools, weapons) are drawn.
void SetPersonBoneMeshesHidden(int person, bool hidden);
