// Renderer Parts not built yet.
#include "render/static_models.h"
#include "render/video.h"

void UpdateStaticModelsVisibility() {}
bool IsVideoPlaying() { return false; }

// Start-up pieces of the renderer not built yet.
#include "render/start_up.h"

bool CreateMainObjects() { return false; }
void InvalidateObjects() {}
void CreateBumpFire() {}
gfx::Texture* FrameTarget = nullptr;
int App_OneTimeSceneInit() { return 0; }
void StartPlayVideo(const char*) {}
void StopVideo() {}
void CopyScreenToScrShootSurface() {}
int CreateGameFonts(float, int32_t* largeFontSize)
{
    if (largeFontSize)
        *largeFontSize = 0;
    return 0;
}
void ReleaseGameFonts() {}

#include "render/debug_draw.h"
#include "render/debug_lines.h"

void drawVector2Point(const vector3&, const vector3&, uint32_t) { }
void AddDebugArc(const vector3&, const vector3&, const vector3&, int, const vector3&) { }

// Device objects: the scene targets are not made yet, so they have no size.
#include "render/device_objects.h"
int32_t RenderTargetWidth = 0;
int32_t RenderTargetHeight = 0;

void AddDebugLine(const gfx::Vector3&, const gfx::Vector3&, uint32_t) { }

// The shared quad streams are not made yet.
gfx::VertexBuffer* ScratchVertexBuffer = nullptr;
gfx::VertexBuffer* QuadCornerStream = nullptr;

// The effect textures are not loaded yet.
#include "render/effect_textures.h"
gfx::Texture* LaserTexture = nullptr;
gfx::Texture* LaserNoiseTexture = nullptr;

// Mesh animation and drawing are not built yet: nothing is posed or drawn.
#include "render/mesh.h"

void Mesh::ResetToRestPose() {}
void DrawMesh(Mesh*, bool, bool, bool) {}

// No static model instances yet.
int32_t StaticModelInstanceCount() { return 0; }
