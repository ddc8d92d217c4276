// The level's projectors: textured light cones placed by the scene file. Kinds 1 and 2 are light shafts (crossed
// translucent slices the texture is projected onto), kind 3 a volumetric beam marched through slices, kind 0 has
// no geometry of its own. Records live in SceneProjectors (680 bytes each, little-endian). Main thread.
#pragma once

#include "platform/gfx/device.h"
#include "platform/gfx/math/vector_math.h"

#include <cstdint>

// Record offsets of the fields the projector passes read or write.
namespace projector_field {
constexpr size_t kPosition = 4, kPitch = 16, kYaw = 20, kRoll = 24, kFieldOfView = 28, kFarDistance = 32;
constexpr size_t kAngles1 = 36, kSpinSpeed = 48, kAngles2 = 60, kTextureName = 72, kTextureSlot = 200;
constexpr size_t kMode = 244, kTextureWidth = 248, kTextureHeight = 252, kKind = 257;
constexpr size_t kStartOffset = 260, kLength = 264, kStartWidth = 268, kEndWidth = 272, kSlices = 276;
constexpr size_t kStartColour = 280, kEndColour = 284, kShaftVertexCount = 292, kShaftTriangleCount = 296;
constexpr size_t kIllumination = 300, kPlanes = 324, kPlaneSize = 48, kShaftMatrix = 572, kBoxMin = 656;
constexpr size_t kBoxMax = 668;
} // namespace projector_field

// Most slices a shaft or a beam is built and drawn with; larger counts are lowered to it.
constexpr uint32_t kMaxProjectorSlices = 512;

// Switched by the video-quality preset: the beams are drawn only while it is set.
extern uint8_t LightBeamsAllowed;

// The projector's axis: (0, -1, 0) turned by roll about z, pitch about x, then yaw about y (degrees).
gfx::Vector3 ProjectorAxis(int32_t index);
// Writes the five clip planes of the projector's cone (far end, two sides, top and bottom) into its record.
void SetupProjectorPlanes(int32_t index);
// Builds the shaft's vertex buffer and world box (kinds 1 and 2) or the beam's world box (kind 3).
void BuildProjectorShaft(int32_t index);
// The shaft's vertex buffer, or null.
gfx::VertexBuffer* ProjectorShaftBuffer(int32_t index);
// Releases every shaft vertex buffer (level change, shut-down).
void ReleaseProjectorShafts();
// The shader renderer's scene draw: the shafts, then the beams.
void DrawProjectorShafts();
void DrawLightBeams();
// The volumetric light of the map's spot lights; drawn first by DrawLightBeams.
void DrawLightVolumes();
