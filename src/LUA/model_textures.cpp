// Model textures addressed by model file and subset.
#include "LUA/model_textures.h"

#include "persons/mesh_table.h"
#include "render/mesh.h"
#include "render/texture_tables.h"

RenderTargetTexture* getModelSubsetTexture(const char* modelFile, int32_t subset)
{
    if (!modelFile || !*modelFile)
        return nullptr;
    const int32_t index = LoadMesh(modelFile, 0);
    if (index < 0 || index >= kMeshSlots || !Meshes[index])
        return nullptr;
    const Mesh& mesh = *Meshes[index];
    // A negative subset is refused like one past the end.
    if (subset < 0 || uint32_t(subset) >= mesh.subsetCount || !mesh.subsets)
        return nullptr;
    const MeshSubset& s = mesh.subsets[subset];
    if (s.aviSelector != 0 || s.texture < 0)
        return nullptr; // a video texture is not a model texture
    MdlTexture* texture = GetMdlTexture(s.texture);
    return texture ? texture->renderTargetRecord : nullptr;
}
