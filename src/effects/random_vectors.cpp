// The small texture of random two-component vectors that the scattering passes sample.
#include "core/LogMgr.h"
#include "core/app_window.h"
#include "core/game_rand.h"
#include "effects/scene_effects.h"

using namespace gfx;

Texture* RandomVectorTexture = nullptr;

namespace {

// The difference of two generator values scaled to -0.5..0.5, then to -128..128; with 15-bit values
// the result stays within -127..127 and fits a signed byte.
int8_t RandomComponent()
{
    const int32_t a = GameRand();
    const int32_t b = GameRand();
    return static_cast<int8_t>(static_cast<int32_t>(static_cast<float>(a - b) * 0.000015259255f * 256.0f));
}

} // namespace

bool CreateRandomVectorTexture(uint32_t width, uint32_t height, Texture** out)
{
    Device* device = D3DDevice;
    if (!device || !out)
        return false;
    Texture* texture = nullptr;
    if (Failed(device->CreateTexture(width, height, 1, 0, FMT_V8U8, POOL_MANAGED, &texture, nullptr)) || !texture) {
        LOG_ERROR("CreateRandomVectorTexture: the %ux%u texture could not be made", width, height);
        return false;
    }
    LockedRect locked;
    if (Failed(texture->LockRect(0, &locked, nullptr, 0))) {
        LOG_ERROR("CreateRandomVectorTexture: the texture could not be locked");
        texture->Release();
        return false;
    }
    for (uint32_t y = 0; y < height; ++y) {
        int8_t* row = reinterpret_cast<int8_t*>(static_cast<uint8_t*>(locked.bits) + y * locked.pitch);
        for (uint32_t x = 0; x < width; ++x) {
            row[2 * x] = RandomComponent();
            row[2 * x + 1] = RandomComponent();
        }
    }
    texture->UnlockRect(0);
    if (*out)
        (*out)->Release();
    *out = texture;
    return true;
}

bool CreateRandomOffsetTexture()
{
    return CreateRandomVectorTexture(64, 64, &RandomVectorTexture);
}
