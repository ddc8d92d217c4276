// Texture costs: a 2048 x 2048 texture written through Lock/Unlock and uploaded by the OpenGL back end
// at its next use, a DDS file of that size loaded into a texture, and DXT5 compression of that size.
#include "platform/gfx/d3dx_tex.h"
#include "platform/gfx/device.h"
#include "platform/gfx/image.h"
#include "platform/gfx/image_file.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

using namespace gfx;

namespace {

constexpr uint32_t kSize = 2048;

// The field order and the 24-byte size must match FVF_XYZRHW | FVF_TEX1 and the stride given to
// DrawPrimitiveUP: four floats of position, then one texture coordinate pair.
struct ScreenVertex {
    float x, y, z, rhw;
    float u, v;
};

// The adapter goes back through the reference so that the caller holds it as long as the device.
// Without an adapter the returned device is empty, which the upload benchmark tests for.
Ref<Device> MakeDevice(Ref<Adapter>& adapter, Backend backend)
{
    adapter = Ref<Adapter>(CreateAdapter(backend));
    Ref<Device> device;
    if (!adapter)
        return device;
    PresentParameters pp;
    // The same 64 x 64 as the readback surface, since GetRenderTargetData copies between surfaces
    // of equal size.
    pp.backBufferWidth = 64;
    pp.backBufferHeight = 64;
    adapter->CreateDevice(0, DEVTYPE_HAL, nullptr, CREATE_MULTITHREADED, &pp, device.put());
    return device;
}

// Lock, write every texel, unlock, then draw one small quad with the texture and read a pixel back,
// so that the upload is inside the measured time.
void BM_UploadAfterLock(benchmark::State& state)
{
    Ref<Adapter> adapter;
    Ref<Device> device = MakeDevice(adapter, Backend::OpenGL);
    Ref<Texture> texture;
    Ref<Surface> target, readback;
    if (!device || Failed(device->CreateTexture(kSize, kSize, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, texture.put(), nullptr))
        || Failed(device->GetRenderTarget(0, target.put()))
        || Failed(device->CreateOffscreenPlainSurface(64, 64, FMT_A8R8G8B8, POOL_SYSTEMMEM, readback.put(), nullptr))) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    const ScreenVertex quad[4]
        = { { 0, 0, 0.5f, 1, 0, 0 }, { 8, 0, 0.5f, 1, 1, 0 }, { 8, 8, 0.5f, 1, 1, 1 }, { 0, 8, 0.5f, 1, 0, 1 } };
    uint8_t value = 0;
    for (auto _ : state) {
        LockedRect locked;
        texture->LockRect(0, &locked, nullptr, 0);
        // Row by row, because the pitch may be larger than the 8,192 bytes of texels in a row.
        for (uint32_t y = 0; y < kSize; ++y)
            std::memset(static_cast<uint8_t*>(locked.bits) + size_t(y) * size_t(locked.pitch), value, kSize * 4);
        texture->UnlockRect(0);
        // Each pass writes different content; the byte wraps from 255 to 0.
        ++value;
        device->BeginScene();
        device->SetTexture(0, texture.get());
        device->SetFVF(FVF_XYZRHW | FVF_TEX1);
        device->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad, sizeof(ScreenVertex));
        device->EndScene();
        // Reading the target back makes the processor wait for the draw, and so for the upload the
        // draw depends on.
        device->GetRenderTargetData(target.get(), readback.get());
    }
    device->SetTexture(0, nullptr);
    // 2048 x 2048 texels of 4 bytes: 16,777,216 bytes a pass.
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize * kSize * 4);
}
BENCHMARK(BM_UploadAfterLock)->Unit(benchmark::kMillisecond);

void BM_LoadDds2048(benchmark::State& state)
{
    Ref<Adapter> adapter;
    Ref<Device> device = MakeDevice(adapter, Backend::Recording);
    Image image;
    image.Create(ImageType::Texture, ImageFormat(state.range(0)), kSize, kSize, 1, 0);
    std::vector<uint8_t> bytes;
    // Encoded once, before the timed loop, so that only the loading is measured.
    EncodeImageFile(image, ImageFileFormat::Dds, bytes);
    TextureLoad load;
    load.width = load.height = kTexDefaultNonPow2;
    load.mipLevels = kTexFromFile;
    for (auto _ : state) {
        // Declared inside the loop, so releasing the previous texture is part of the measured
        // time.
        Ref<Texture> texture;
        if (Failed(CreateTextureFromMemory(device.get(), bytes.data(), bytes.size(), load, nullptr, texture.put()))) {
            state.SkipWithError("load failed");
            return;
        }
        benchmark::DoNotOptimize(texture.get());
    }
    // Counts the bytes of the file, not of the texels, so DXT1 at half a byte a texel and A8R8G8B8
    // at four have very different totals for the same picture.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_LoadDds2048)
    ->Arg(int64_t(ImageFormat::DXT1))
    ->Arg(int64_t(ImageFormat::A8R8G8B8))
    ->Unit(benchmark::kMillisecond);

void BM_CompressDxt5_2048(benchmark::State& state)
{
    std::vector<Color4> pixels(size_t(kSize) * kSize);
    // Red and green are smooth ramps, while x ^ y makes alpha change from texel to texel, so the
    // blocks differ in content. All values stay below 1, at most 2047 / 2048.
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
            pixels[size_t(y) * kSize + x] = { float(x) / kSize, float(y) / kSize, 0.5f, float(x ^ y) / kSize };
    // DXT5 stores 16 bytes for each 4 x 4 block: 512 x 512 blocks, 4,194,304 bytes.
    std::vector<uint8_t> blocks(SlicePitch(ImageFormat::DXT5, kSize, kSize));
    for (auto _ : state) {
        WritePixels(ImageFormat::DXT5, pixels, kSize, kSize, blocks.data(), RowPitch(ImageFormat::DXT5, kSize));
        benchmark::DoNotOptimize(blocks.data());
    }
}
BENCHMARK(BM_CompressDxt5_2048)->Unit(benchmark::kMillisecond);

} // namespace
