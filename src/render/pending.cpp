// Renderer Parts not built yet.
#include "core/LogMgr.h"
#include "render/effect_textures.h"
#include "render/map_scene.h"
#include "render/mesh.h"
#include "render/mesh_stream.h"
#include "render/start_up.h"
#include "render/static_models.h"
#include "render/video.h"


// Video playback is not built yet: nothing plays.
bool IsVideoPlaying() { return false; }
void StartPlayVideo(const char* fileName)
{
    LogWritef(kLogWarning, __FILE__, __LINE__, true, "StartPlayVideo(%s): video playback is not available",
              fileName ? fileName : "");
}
void StopVideo() {}
void DecodeUsedAviTextures() {}

void CreateBumpFire() {}
void CopyScreenToScrShootSurface() {}

// The mesh file Part is not built yet: no shared skinning buffer.
gfx::VertexBuffer* MeshStreamBuffer = nullptr;
uint32_t MeshStreamBufferBytes = 0;

// The effect textures are not loaded yet.
gfx::Texture* LaserTexture = nullptr;
gfx::Texture* LaserNoiseTexture = nullptr;

// Mesh animation and drawing are not built yet: nothing is posed or drawn.
void Mesh::ResetToRestPose() {}
void DrawMesh(Mesh*, bool, bool, bool) {}

// The mesh loader is not built yet: no mesh loads, so map static models stay hidden.
#include "render/map_waits.h"

int32_t LoadMeshEx(const char*, uint8_t, uint8_t, uint8_t) { return -1; }
// Packed normal maps are not built yet: materials fall back to plain drawing.
int32_t CreateNormalMapTexture(const char*) { return -1; }

#include "render/mesh_values.h"

int32_t MeshKindCode(int32_t) { return -1; }
float MeshLodStep(int32_t) { return 0.0f; }
