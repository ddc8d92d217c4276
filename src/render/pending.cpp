// Renderer Parts not built yet.
#include "render/static_models.h"
#include "render/video.h"

void UpdateStaticModelsVisibility() {}
bool IsVideoPlaying() { return false; }


// The mesh file Part is not built yet: no shared skinning buffer.
#include "render/mesh_stream.h"
gfx::VertexBuffer* MeshStreamBuffer = nullptr;
uint32_t MeshStreamBufferBytes = 0;

// The map scene Part is not built yet.
#include "render/map_scene.h"
float ScopeFov = 45.0f;
