// Renderer Parts not built yet.
#include "render/static_models.h"
#include "render/video.h"

void UpdateStaticModelsVisibility() {}
bool IsVideoPlaying() { return false; }

// Start-up pieces of the renderer not built yet.
#include "render/start_up.h"

void CreateBumpFire() {}
void StartPlayVideo(const char*) {}
void StopVideo() {}
void CopyScreenToScrShootSurface() {}

// The mesh file Part is not built yet: no shared skinning buffer.
#include "render/mesh_stream.h"
gfx::VertexBuffer* MeshStreamBuffer = nullptr;
uint32_t MeshStreamBufferBytes = 0;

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

// The map scene Part is not built yet.
#include "render/map_scene.h"
float ScopeFov = 45.0f;
