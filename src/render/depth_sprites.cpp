// Depth sprites: emitter quads that fade out where they come close to the scene behind them, so that smoke and
// fire do not show a hard edge where they cut into a wall or the floor.
#include "core/LogMgr.h"
#include "core/app_window.h"
#include "render/device_objects.h"
#include "render/resource_loaders.h"
#include "render/start_up.h"

#include <string>

using namespace gfx;

VertexShader* DepthSpriteVertexShader = nullptr;
PixelShader* DepthSpritePixelShader = nullptr;

Texture* SceneDepthTexture()
{
    // The shader renderer's G-buffer depth (view depth over the far plane); it is remade with the other
    // device objects, so it is looked up at each use.
    return SceneTextures[kSceneTargetB];
}

namespace {

template <class Program> void Release(Program*& program)
{
    if (program)
        program->Release();
    program = nullptr;
}

std::string ProgramText(const char* file)
{
    std::string code;
    if (CreateShader(file, nullptr, nullptr, 0, &code, nullptr) != GFX_OK)
        return {};
    return code;
}

} // namespace

void CreateDepthSpritePrograms()
{
    Release(DepthSpriteVertexShader);
    Release(DepthSpritePixelShader);
    if (!D3DDevice)
        return;
    const std::string vs = ProgramText("vshader/depthsprite.vsh");
    const std::string ps = ProgramText("pshaders/depthsprite.psh");
    if (vs.empty() || ps.empty() || D3DDevice->CreateVertexShader(vs.c_str(), &DepthSpriteVertexShader) != GFX_OK
        || D3DDevice->CreatePixelShader(ps.c_str(), &DepthSpritePixelShader) != GFX_OK) {
        LOG_ERROR("CreateDepthSpritePrograms: the depth-sprite programs could not be made; depth sprites draw "
                  "without their fade");
        Release(DepthSpriteVertexShader);
        Release(DepthSpritePixelShader);
    }
}

void ReleaseDepthSpritePrograms()
{
    Release(DepthSpriteVertexShader);
    Release(DepthSpritePixelShader);
}
