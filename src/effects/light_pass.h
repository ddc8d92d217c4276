// The deferred light pass: the one point or spot light that the scene pass is lighting, its stencil volume
// (light volumes take stencil values 8 to 255), its scissor rectangle and shadow-map size class, and its
// additive full-screen draw. One global object, LightPass, for the whole run.
#pragma once

#include "platform/gfx/device.h"
#include "platform/gfx/math/vector_math.h"

#include <cstdint>

struct ScreenRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// The screen rectangle of the box centre +- radius under the camera's view x projection, clamped to the screen.
[[nodiscard]] ScreenRect LightSphereScreenRect(const gfx::Vector3& centre, float radius);
// Shadow-map size class 0..7: from the base quality, narrower spot cones and the distance steps.
[[nodiscard]] uint8_t LightSizeClass(bool spot, float fullConeRadians, uint8_t base, float distance);

constexpr uint32_t kFirstLightStencil = 8;
constexpr uint32_t kSliceVertexCount = 2048;

class DeferredLightPass {
public:
    uint8_t kind = 0; // 0 point, 1 spot, 2 directional
    gfx::Vector3 position;
    gfx::Vector3 direction;
    float innerRadius = 0.0f;
    float radius = 0.0f;
    float coneLength = 0.0f;
    float coneCosine = 0.0f;
    float coneAngle = 0.0f; // full angle, radians
    uint8_t castsShadows = 0;
    gfx::Vector3 colour;
    float distance = 0.0f;
    uint8_t ambientPending = 0;
    uint32_t stencilCounter = kFirstLightStencil;
    ScreenRect scissor;
    uint8_t sizeClass = 0;
    uint8_t culled = 0;
    uint8_t stencilVolumes = 1;
    uint8_t scissorOn = 1;
    uint8_t flashlight = 0;
    uint8_t specular = 0;
    uint8_t volumetric = 0;
    float volumeStrength = 0.0f;
    float volumeRange = 0.0f;
    float fade = 1.0f;
    uint32_t sliceVertexCount = kSliceVertexCount;
    float baseHalfWidth = 0.0f;
    uint8_t worldLight = 0;
    uint32_t lightIndex = 0;
    int32_t effectSlot = 0;
    gfx::Matrix shadowMatrix;
    float spotVertices[5][4] = {};
    uint16_t spotIndices[18] = {};
    gfx::Vector4 spotPlanes[6];
    gfx::VertexBuffer* sliceBuffer = nullptr;
    gfx::Matrix spotView;
    gfx::Matrix spotInverseView;
    gfx::Matrix spotProjection;
    gfx::Matrix spotViewProjection;
    gfx::Matrix flashlightProjection;

    // Loads WorldLights[index] / DynamicLights[index]; sets culled when the light is to be skipped.
    void SetupWorldLight(uint32_t index, float distance, uint8_t ambientPending, int32_t slot);
    void SetupFrameLight(uint32_t index, float distance, uint8_t ambientPending, int32_t slot);
    // Writes the light's stencil area (and a world light's occlusion query); 1 before the scattering pass.
    void StencilVolume(uint8_t volumetric);
    void BuildSpotVolume();
    void BeginStates();
    // Sets the technique and parameters and draws the quad; the effect and its pass stay open.
    void Draw();
    void DrawVolumetric();
    void CreateSliceBuffer();
    void RestoreDeviceObjects();
    void ReleaseDeviceObjects();

    // The technique of the light as Draw chooses it.
    [[nodiscard]] const char* TechniqueName() const;

private:
    [[nodiscard]] bool Near() const;
    void DrawVolume(gfx::Device* device);
    void Finish(float lightDisableDistance);
};

extern DeferredLightPass LightPass;
// Frame counters of the lights drawn (statistics line).
struct DeferredLightCounts;
