/*
 * Takes the game from its saved settings to a ready window, graphics device and sound. InitApp
 * drives the whole start-up, and the helpers pass their results through globals such as Direct3D,
 * DeviceCaps, PresentParams and AdapterFormat, so each step relies on the earlier ones having
 * filled them. It gives up with kExitFail when the window, the adapter, the current display mode
 * or the device cannot be had, or when the settings dialog is cancelled. Once the device exists it
 * runs through to the end and returns 0.
 */
#include "core/app_window.h"

#include "core/ClipThread.h"
#include "core/LogMgr.h"
#include "core/config.h"
#include "core/console.h"
#include "core/console_vars.h"
#include "core/game_main.h"
#include "core/settings_dialog.h"
#include "effects/quality.h"
#include "platform/os/os.h"
#include "render/console_vars.h"
#include "render/start_up.h"
#include "sound/music.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kWriteOnly = 8;
// The write-only bit 8 plus the dynamic bit 0x200. InitApp switches to it together with
// kLockDiscard, since a discarding lock needs a dynamic buffer.
constexpr uint32_t kDynamicWriteOnly = 0x208;
constexpr uint32_t kLockDiscard = 0x2000;
constexpr int kQuadCount = 2778;
// Must cover kQuadCount * 6 indices * 4 bytes = 66672 bytes, the range FillQuadIndexBuffer locks.
constexpr uint32_t kQuadIndexBufferBytes = 400000;

// The back-buffer / depth-stencil combinations tried in turn.
struct DeviceTry {
    gfx::Format backBuffer;
    gfx::Format depthStencil;
    int32_t colorBits;
    int32_t stencilBits;
};
// The order is the preference: stencil ranks above colour depth, so 15-bit colour with D24S8 is
// tried before 16-bit colour with D16 and no stencil.
constexpr DeviceTry kDeviceTries[] = {
    { gfx::FMT_A8R8G8B8, gfx::FMT_D24S8, 32, 8 },
    { gfx::FMT_R5G6B5, gfx::FMT_D24S8, 16, 8 },
    { gfx::FMT_X1R5G5B5, gfx::FMT_D24S8, 15, 8 },
    { gfx::FMT_R5G6B5, gfx::FMT_D16, 16, 0 },
    { gfx::FMT_X1R5G5B5, gfx::FMT_D16, 15, 0 },
};

// Choice 3 gives 85 Hz. Choice 0 and anything out of range give 0, which asks for the default
// rate.
uint32_t RefreshRateFor(int choice)
{
    static const uint32_t rates[] = { 0, 60, 75, 85, 100, 120, 140 };
    return choice >= 0 && choice < 7 ? rates[choice] : 0;
}

// Asks about textures used together with the current AdapterFormat, so that global has to be
// settled first.
bool FormatSupported(gfx::Format format, uint32_t usage = 0)
{
    return Direct3D->CheckDeviceFormat(0, gfx::DEVTYPE_HAL, AdapterFormat, usage, gfx::RTYPE_TEXTURE, format)
        == gfx::GFX_OK;
}

void CheckTextureFormats()
{
    DepthTexD24X8 = FormatSupported(gfx::FMT_D24X8, gfx::USAGE_DEPTHSTENCIL) ? 1 : 0;
    // DF24 is preferred: when it is available the D24X8 flag is cleared, so the two are never both
    // 1.
    if (FormatSupported(gfx::FMT_DF24, gfx::USAGE_DEPTHSTENCIL)) {
        DepthTexDF24 = 1;
        DepthTexD24X8 = 0;
    } else {
        DepthTexDF24 = 0;
    }
    TextureFormatSupport& f = FormatSupport;
    // With TextureCompression off the three DXT flags are false without a query.
    f.dxt1 = TextureCompression && FormatSupported(gfx::FMT_DXT1);
    f.dxt3 = TextureCompression && FormatSupported(gfx::FMT_DXT3);
    f.dxt5 = TextureCompression && FormatSupported(gfx::FMT_DXT5);
    f.a8r8g8b8 = FormatSupported(gfx::FMT_A8R8G8B8);
    f.x8r8g8b8 = FormatSupported(gfx::FMT_X8R8G8B8);
    f.r8g8b8 = FormatSupported(gfx::FMT_R8G8B8);
    f.r5g6b5 = FormatSupported(gfx::FMT_R5G6B5);
    f.x1r5g5b5 = FormatSupported(gfx::FMT_X1R5G5B5);
    f.a16b16g16r16 = FormatSupported(gfx::FMT_A16B16G16R16);
    f.a16b16g16r16f = FormatSupported(gfx::FMT_A16B16G16R16F);
    f.p8 = FormatSupported(gfx::FMT_P8);
}

int32_t PsLevelFor(int version)
{
    static const int32_t levels[] = { 11, 14, 20, 30 };
    return version >= 0 && version < 4 ? levels[version] : 11;
}

// Writes two triangles per quad. For quad 1 the first vertex is 4: the plain order gives 4,5,6 and
// 5,6,7, which suits corners laid out like a strip, while the decal order gives 4,5,6 and 6,7,4,
// for corners that run around the edge. Vertex data has to match the buffer it is drawn with. A
// null buffer or a failed lock writes nothing.
void FillQuadIndexBuffer(gfx::IndexBuffer* buffer, bool decalOrder)
{
    void* data = nullptr;
    if (!buffer || buffer->Lock(0, kQuadCount * 6 * 4, &data, 0) != gfx::GFX_OK || !data)
        return;
    auto* idx = static_cast<uint32_t*>(data);
    for (uint32_t k = 0; k < kQuadCount; ++k) {
        const uint32_t v = 4 * k;
        uint32_t* q = idx + 6 * k;
        q[0] = v, q[1] = v + 1, q[2] = v + 2;
        if (decalOrder)
            q[3] = v + 2, q[4] = v + 3, q[5] = v;
        else
            q[3] = v + 1, q[4] = v + 2, q[5] = v + 3;
    }
    buffer->Unlock();
}

void SetDefaultStates()
{
    gfx::Device* d = D3DDevice;
    for (uint32_t s = 0; s < 8; ++s) {
        d->SetSamplerState(s, gfx::SAMP_MAGFILTER, gfx::TEXF_LINEAR);
        d->SetSamplerState(s, gfx::SAMP_MINFILTER, gfx::TEXF_LINEAR);
        // Samplers 0 to 2 use no mipmaps, 3 to 7 pick the nearest level.
        d->SetSamplerState(s, gfx::SAMP_MIPFILTER, s <= 2 ? gfx::TEXF_NONE : gfx::TEXF_POINT);
        if (s >= 1 && s <= 4) {
            d->SetSamplerState(s, gfx::SAMP_ADDRESSU, gfx::TADDRESS_CLAMP);
            d->SetSamplerState(s, gfx::SAMP_ADDRESSV, gfx::TADDRESS_CLAMP);
        }
    }
    // Uses the limit read from the device caps. It takes effect just with an anisotropic filter,
    // and the loop above selects linear ones.
    d->SetSamplerState(0, gfx::SAMP_MAXANISOTROPY, MaxAnisotropy);
    d->SetRenderState(gfx::RS_DITHERENABLE, 1);
    d->SetRenderState(gfx::RS_LIGHTING, 0);
    d->SetRenderState(gfx::RS_ZENABLE, 1);
    d->SetRenderState(gfx::RS_LOCALVIEWER, 0);
    d->SetTextureStageState(2, gfx::TSS_COLORARG1, gfx::TA_TEXTURE);
    d->SetTextureStageState(2, gfx::TSS_COLORARG2, gfx::TA_CURRENT);
    // Disabling the colour operation of stage 2 also ends the fixed-function texture chain there,
    // so higher stages do not contribute.
    d->SetTextureStageState(2, gfx::TSS_COLOROP, gfx::TOP_DISABLE);
    d->SetTextureStageState(2, gfx::TSS_ALPHAOP, gfx::TOP_DISABLE);
    // Runs after the loop, so any sampler state it sets replaces the one above.
    SetDefaultSamplerStates();
    d->SetRenderState(gfx::RS_NORMALIZENORMALS, 0);
    d->SetRenderState(gfx::RS_SPECULARENABLE, 0);
}

// The multisample type for the antialiasing index: the n-th supported of 0, 2, 3, ..., 16.
gfx::MultiSampleType ChooseMultiSample(int index)
{
    if (index <= 0)
        return gfx::MULTISAMPLE_NONE;
    // Counting starts with type 0 as number 0. If 0, 2 and 4 are supported, index 1 gives 2, index
    // 2 gives 4, and index 3 runs off the end and gives none.
    int found = 0;
    for (uint32_t type = 0; type <= 16; ++type) {
        // In Direct3D numbering type 1 is the nonmaskable mode, not a sample count.
        if (type == 1)
            continue;
        if (Direct3D->CheckDeviceMultiSampleType(
                0, gfx::DEVTYPE_HAL, gfx::FMT_X8R8G8B8, false, static_cast<gfx::MultiSampleType>(type), nullptr)
            != gfx::GFX_OK)
            continue;
        if (found == index)
            return static_cast<gfx::MultiSampleType>(type);
        ++found;
    }
    return gfx::MULTISAMPLE_NONE;
}

// Walks kDeviceTries until a device is created. The winning formats stay in PresentParams, where
// InitApp reads them back. D3DDevice and the bit counts are written on success alone, so a failed
// pass can be repeated with other parameters.
bool TryCreateDevice(uint32_t behavior)
{
    for (const DeviceTry& t : kDeviceTries) {
        PresentParams.backBufferFormat = t.backBuffer;
        PresentParams.autoDepthStencilFormat = t.depthStencil;
        gfx::Device* device = nullptr;
        if (Direct3D->CreateDevice(
                0, gfx::DEVTYPE_HAL, os::MainWindowObject().NativeHandle(), behavior, &PresentParams, &device)
                == gfx::GFX_OK
            && device) {
            D3DDevice = device;
            ColorBits = t.colorBits;
            StencilBits = t.stencilBits;
            return true;
        }
    }
    return false;
}

} // namespace

void BuildDisplayModeList()
{
    // Cleared first, so the list can be rebuilt without doubling.
    DisplayModes.clear();
    const uint32_t count = Direct3D->GetAdapterModeCount(0, gfx::FMT_X8R8G8B8);
    for (uint32_t i = 0; i < count; ++i) {
        gfx::DisplayMode mode;
        if (Direct3D->EnumAdapterModes(0, gfx::FMT_X8R8G8B8, i, &mode) != gfx::GFX_OK)
            continue;
        if (mode.height < 768 || mode.width < 1024)
            continue;
        // Height comes first in the pair, so readers take the width from second. The adapter lists
        // a size once per refresh rate; the search keeps one entry and the order of first
        // appearance, which matters because DisplayModeIndex is a position in this list.
        const std::pair<uint32_t, uint32_t> entry { mode.height, mode.width };
        if (std::find(DisplayModes.begin(), DisplayModes.end(), entry) == DisplayModes.end())
            DisplayModes.push_back(entry);
    }
}

// Gamma 0 gives exponent 1, a straight ramp up to 65280. Higher values lower the exponent and
// brighten the dark tones; from 60 upwards it stays at 0.4.
void BuildGammaRamp(int gamma, uint16_t ramp[256])
{
    // A gamma option near 100 makes the exponent 0 and every entry white; keep the picture readable.
    const double e = std::max(1.0 - gamma * 0.01, 0.4);
    for (int i = 0; i < 256; ++i) {
        const double v = std::pow(i / 255.0, e) * 255.0 * 256.0;
        ramp[i] = static_cast<uint16_t>(std::clamp(static_cast<int64_t>(v), int64_t(0), int64_t(65535)));
    }
}

// Both buffers describe the same quads in different corner orders. Managed buffers survive a
// device reset, so the indices need writing just once per device.
void CreateQuadIndexBuffers()
{
    if (!D3DDevice)
        return;
    D3DDevice->CreateIndexBuffer(
        kQuadIndexBufferBytes, kWriteOnly, gfx::FMT_INDEX32, gfx::POOL_MANAGED, &QuadIndexBuffer, nullptr);
    D3DDevice->CreateIndexBuffer(
        kQuadIndexBufferBytes, kWriteOnly, gfx::FMT_INDEX32, gfx::POOL_MANAGED, &DecalQuadIndexBuffer, nullptr);
    FillQuadIndexBuffer(QuadIndexBuffer, false);
    FillQuadIndexBuffer(DecalQuadIndexBuffer, true);
}

// The order of the steps matters: settings decide the window, the adapter's modes decide the
// resolution, and the caps and the dialog decide the device parameters.
int InitApp()
{
    // The defaults stand for every field that no file supplies (no file at all, or an older, shorter one).
    SetConfigDefaults();
    LoadConfig();

    os::Window& window = os::MainWindowObject();
    // The full-screen window starts at a provisional size. The windowed one waits until the
    // resolution is known, because its client area has to match it.
    if (!Windowed && !window.Create({ "Zandar engine", 0, 0, 400, 300, false })) {
        LOG_ERROR("The game window cannot be created: %s", os::Window::LastError().c_str());
        return kExitFail;
    }

    Direct3D = gfx::CreateAdapter(gfx::BackendFromEnvironment());
    if (!Direct3D)
        return kExitFail;

    BuildDisplayModeList();
    // An index that does not fit the list, for instance after a change of monitor, leaves the
    // screen size as it was.
    if (!DisplayModes.empty() && DisplayModeIndex >= 0 && static_cast<size_t>(DisplayModeIndex) < DisplayModes.size()) {
        ScreenWidth = static_cast<float>(DisplayModes[DisplayModeIndex].second);
        ScreenHeight = static_cast<float>(DisplayModes[DisplayModeIndex].first);
    }

    int clientWidth = static_cast<int>(ScreenWidth), clientHeight = static_cast<int>(ScreenHeight);
    if (Windowed) {
        // The client area is the screen size.
        if (!window.Create({ "Zandar engine", 0, 0, clientWidth, clientHeight, true })) {
            LOG_ERROR("The game window cannot be created: %s", os::Window::LastError().c_str());
            return kExitFail;
        }
        window.Show();
        // Reads back the size the window really got; it becomes the back-buffer size and replaces
        // ScreenWidth and ScreenHeight further down.
        window.ClientSize(clientWidth, clientHeight);
    } else {
        window.Show();
    }
    char line[128];
    std::snprintf(
        line, sizeof(line), "resolution %d x %d", static_cast<int>(ScreenWidth), static_cast<int>(ScreenHeight));
    StartupLog(line);

    // Values for software vertex processing; the hardware branch below replaces all three.
    VertexBufferUsage = kWriteOnly;
    VertexBufferLockFlags = 0;
    HardwareTnL = 0;
    Direct3D->GetDeviceCaps(0, gfx::DEVTYPE_HAL, &DeviceCaps);
    MaxAnisotropy = DeviceCaps.maxAnisotropy;
    MaxSimultaneousTextures = DeviceCaps.maxSimultaneousTextures;
    // Preset to 1; a 0 left by a later step turns CharacterShadows off below.
    SettingsHardwareTnL = 1;

    // The dialog is skipped when SavedOnExit is set. Cancelling it requests the quit and leaves
    // before a device is created.
    if (SavedOnExit == 0) {
        RunSettingsDialog();
        if (SettingsCancelled) {
            QuitRequested = 1;
            return kExitFail;
        }
    }
    // Runs after the dialog, so it works with the GraphicsQuality value in force once the dialog
    // has closed.
    ApplyGraphicsQuality(GraphicsQuality);

    gfx::AdapterIdentifier id;
    Direct3D->GetAdapterIdentifier(0, 0, &id);
    // The console line is shorter than the description: keep what fits.
    std::snprintf(ConsoleLines[1], kConsoleLineLength, "%.*s", kConsoleLineLength - 1, id.description);
    StartupLog(id.description);

    // The low word holds major and minor version as bytes, so 0x104 is 1.4. A card with 0x300 gets
    // choice 4, PixelShaderVersion 3 and level 30.
    const uint32_t ps = DeviceCaps.pixelShaderVersion & 0xFFFF;
    const int choice = ps >= 0x300 ? 4 : ps >= 0x200 ? 3 : ps >= 0x104 ? 2 : 1;
    PixelShaderVersion = choice - 1;
    PixelShaderLevel = PsLevelFor(PixelShaderVersion);
    // Follows the pixel shader level from 2.0 on. Below that it stays 11, even where the pixel
    // level is 14.
    VertexShaderLevel = PixelShaderVersion >= 2 ? PsLevelFor(PixelShaderVersion) : 11;
    LegacySecondTarget = 0;
    VertexShaderVersion = (DeviceCaps.vertexShaderVersion & 0xFFFF) >= 0x200 ? 1 : 0;
    SaveConfig(0);
    PixelShaderLevel = PsLevelFor(PixelShaderVersion);
    if (!SettingsHardwareTnL)
        CharacterShadows = 0;

    BumpMapQuality = TextureQuality;
    HardwareVertexProcessing = 1;
    uint32_t behavior = gfx::CREATE_SOFTWARE_VERTEXPROCESSING;
    if (DeviceCaps.devCaps & gfx::DEVCAPS_HWTRANSFORMANDLIGHT) {
        HardwareTnL = 1;
        VertexBufferUsage = kDynamicWriteOnly;
        VertexBufferLockFlags = kLockDiscard;
        behavior = gfx::CREATE_HARDWARE_VERTEXPROCESSING;
    }
    // Makes the device guard its calls with a lock of its own, which use from more than one thread
    // requires.
    behavior |= gfx::CREATE_MULTITHREADED;

    gfx::DisplayMode current;
    if (Direct3D->GetAdapterDisplayMode(0, &current) != gfx::GFX_OK) {
        StartupLog("GetAdapterDisplayMode failed");
        return kExitFail;
    }

    PresentParams = gfx::PresentParameters();
    PresentParams.windowed = Windowed != 0;
    PresentParams.backBufferWidth = static_cast<uint32_t>(Windowed ? clientWidth : ScreenWidth);
    PresentParams.backBufferHeight = static_cast<uint32_t>(Windowed ? clientHeight : ScreenHeight);
    if (Windowed) {
        ScreenWidth = static_cast<float>(clientWidth);
        ScreenHeight = static_cast<float>(clientHeight);
    }
    PresentParams.multiSampleType = ChooseMultiSample(AntialiasIndex);
    PresentParams.deviceWindow = window.NativeHandle();
    PresentParams.enableAutoDepthStencil = true;
    PresentParams.flags = gfx::PRESENTFLAG_DISCARD_DEPTHSTENCIL;
    // Direct3D demands a rate of 0 for a windowed device.
    PresentParams.fullScreenRefreshRateInHz = Windowed ? 0 : RefreshRateFor(RefreshRateIndex);

    bool created = false;
    // At most two passes, each trying every format pair: the first with the chosen refresh rate,
    // the second with 0. When the rate is already 0, as in a window, one failed pass ends the
    // loop.
    for (;;) {
        // Multisampling and LegacyHdrTarget are not used together.
        if (PresentParams.multiSampleType != gfx::MULTISAMPLE_NONE)
            LegacyHdrTarget = 0;
        // Triple buffering applies to full screen alone and brings immediate presentation; a
        // single back buffer keeps the default interval.
        PresentParams.backBufferCount = (TripleBuffering && !Windowed) ? 2 : 1;
        PresentParams.presentationInterval
            = PresentParams.backBufferCount == 2 ? gfx::PRESENT_INTERVAL_IMMEDIATE : gfx::PRESENT_INTERVAL_DEFAULT;
        // The number of processors beyond the first: 0 on a single-processor machine, 3 on one
        // with four.
        ClipThreadPending = static_cast<uint8_t>(os::ProcessorCount() - 1);
        MultiProcessor = ClipThreadPending;
        StartupLog("CreateDevice start");
        if (TryCreateDevice(behavior)) {
            created = true;
            break;
        }
        if (PresentParams.fullScreenRefreshRateInHz == 0)
            break;
        PresentParams.fullScreenRefreshRateInHz = 0;
    }
    if (!created) {
        StartupLog("CreateDevice failed");
        return kExitFail;
    }
    StartupLog("CreateDevice ok");
    // A display mode has no alpha channel, so the A8R8G8B8 back buffer maps to X8R8G8B8.
    // CheckTextureFormats reads this value and therefore has to follow.
    AdapterFormat
        = PresentParams.backBufferFormat == gfx::FMT_A8R8G8B8 ? gfx::FMT_X8R8G8B8 : PresentParams.backBufferFormat;
    CheckTextureFormats();

    SelfShadeEnabled = 0;
    if (RenderTargetsEnabled) {
        StartupLog("CreateBumpFire start");
        CreateBumpFire();
        StartupLog("CreateBumpFire ok");
    }
    // Without hardware transform and lighting both bump options are switched off.
    if (!HardwareTnL) {
        LevelBumpEnabled = 0;
        BumpEnabled = 0;
    }

    StartupLog("CreateIndexBuffer QueryIndex start");
    D3DDevice->CreateIndexBuffer(144, kWriteOnly, gfx::FMT_INDEX16, gfx::POOL_MANAGED, &QueryBoxIndexBuffer, nullptr);
    StartupLog("CreateIndexBuffer QueryIndex ok");
    StartupLog("CreateIndexBuffer QueryVBuv start");
    // 96 bytes hold eight positions of 12 bytes, the corners of a box. A default-pool buffer has
    // to be released before a device reset, unlike the managed index buffer above.
    D3DDevice->CreateVertexBuffer(
        96, VertexBufferUsage, gfx::FVF_XYZ, gfx::POOL_DEFAULT, &QueryBoxVertexBuffer, nullptr);
    StartupLog("CreateIndexBuffer QueryVBuv ok");

    StartupLog("CreateMainObjects Start");
    CreateMainObjects();
    StartupLog("CreateMainObjects End");

    StartupLog("VB IB  Init start");
    CreateQuadIndexBuffers();
    StartupLog("VB IB  Init end");

    SetDefaultStates();

    if (RenderTargetsEnabled) {
        // The frame target starts black; the back buffer and depth-stencil surface are held for the frames.
        RenderTargetWidth = ScreenWidth;
        RenderTargetHeight = ScreenHeight;
        // Each get call adds a reference, so a surface already held is not fetched again.
        if (!DepthStencilSurface)
            D3DDevice->GetDepthStencilSurface(&DepthStencilSurface);
        if (!BackBufferSurface)
            D3DDevice->GetRenderTarget(0, &BackBufferSurface);
        gfx::Surface* level0 = nullptr;
        if (FrameTarget && FrameTarget->GetSurfaceLevel(0, &level0) == gfx::GFX_OK && level0) {
            D3DDevice->SetRenderTarget(0, level0);
            D3DDevice->Clear(0, nullptr, gfx::CLEAR_TARGET, 0xFF000000, 1.0f, 0);
            // Gives back the reference taken by GetSurfaceLevel; while bound, the surface is kept
            // alive by the device.
            level0->Release();
            // Puts the real back buffer and depth surface back, so later drawing does not land in
            // the frame target.
            D3DDevice->SetRenderTarget(0, BackBufferSurface);
            D3DDevice->SetDepthStencilSurface(DepthStencilSurface);
        }
    }

    // Binding a render target resets the viewport to the size of that target, so the screen
    // viewport is set after the switches above.
    gfx::Viewport vp;
    vp.width = static_cast<uint32_t>(ScreenWidth);
    vp.height = static_cast<uint32_t>(ScreenHeight);
    D3DDevice->SetViewport(&vp);

    StartupLog("ScrShoot surface create start");
    // A failed first attempt is repeated once; start-up goes on whatever the second one yields.
    if (D3DDevice->CreateOffscreenPlainSurface(
            400, 300, gfx::FMT_R5G6B5, gfx::POOL_SYSTEMMEM, &ScrShootSurface, nullptr)
            != gfx::GFX_OK
        || !ScrShootSurface)
        D3DDevice->CreateOffscreenPlainSurface(
            400, 300, gfx::FMT_R5G6B5, gfx::POOL_SYSTEMMEM, &ScrShootSurface, nullptr);
    StartupLog("ScrShoot surface create end");

    // Maps projected x and y from -1..1 to texture coordinates 0..1 with y flipped: x = -1 gives
    // 0.5 * -1 + 0.5 = 0, and y = 1 gives -0.5 + 0.5 = 0, the top row.
    ShadowTexMatrix = gfx::Matrix();
    ShadowTexMatrix._11 = 0.5f;
    ShadowTexMatrix._22 = -0.5f;
    ShadowTexMatrix._41 = 0.5f;
    ShadowTexMatrix._42 = 0.5f;
    ShadowTexMatrix._43 = 1.0f;
    ShadowTexMatrix._44 = 1.0f;
    ShadowViewport = gfx::Viewport();
    ShadowViewport.width = ShadowViewport.height = static_cast<uint32_t>(DialogShadowMapSize);
    D3DDevice->SetRenderState(gfx::RS_LOCALVIEWER, 0);

    // One curve serves all three channels, so the gamma option changes brightness without tinting
    // the picture.
    BuildGammaRamp(Gamma, GammaRamp.red);
    std::memcpy(GammaRamp.green, GammaRamp.red, sizeof(GammaRamp.red));
    std::memcpy(GammaRamp.blue, GammaRamp.red, sizeof(GammaRamp.red));
    StartupLog("SetGammaRamp Start");
    D3DDevice->SetGammaRamp(0, gfx::SGR_NO_CALIBRATION, &GammaRamp);
    StartupLog("SetGammaRamp End");

    StartupLog("InitDSound Start");
    // Sound comes last, and its outcome does not change the return value.
    InitDSound();
    StartupLog("InitDSound End");
    return 0;
}
