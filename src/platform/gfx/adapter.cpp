// The adapter object: display modes, format checks, caps and device creation.

#include "platform/gfx/device_core.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace gfx {

// The match is exact and case-sensitive; an unset variable or another value selects OpenGL.
Backend BackendFromEnvironment()
{
    const char* v = std::getenv("GFX_BACKEND");
    if (v && std::strcmp(v, "recording") == 0)
        return Backend::Recording;
    return Backend::OpenGL;
}

// Returns null only when the OpenGL adapter cannot be filled in. The recording backend needs no
// such query and gets a fixed description and mode list.
Adapter* CreateAdapter(Backend backend)
{
    auto* adapter = new CoreAdapter(backend);
    if (backend == Backend::OpenGL) {
        if (!FillGlAdapter(adapter)) {
            adapter->Release();
            return nullptr;
        }
    } else {
        adapter->description = "Recording device";
        // Order matters: GetAdapterDisplayMode reports the last entry, so 1920 x 1080 is the
        // recording backend's current mode.
        for (const auto& m : { DisplayMode { 1024, 768, 60, FMT_X8R8G8B8 },
                 DisplayMode { 1280, 1024, 60, FMT_X8R8G8B8 }, DisplayMode { 1920, 1080, 60, FMT_X8R8G8B8 } })
            adapter->modes.push_back(m);
    }
    return adapter;
}

Result CoreAdapter::GetAdapterIdentifier(uint32_t adapter, uint32_t, AdapterIdentifier* id)
{
    if (adapter != 0 || !id)
        return GFXERR_INVALIDCALL;
    *id = AdapterIdentifier {};
    // Copying at most size - 1 bytes into the cleared structure leaves the final zero in place, so
    // a long description is cut short but still terminated.
    std::strncpy(id->description, description.c_str(), sizeof id->description - 1);
    std::strncpy(id->driver, m_backend == Backend::OpenGL ? "OpenGL" : "recording", sizeof id->driver - 1);
    std::strncpy(id->deviceName, "display0", sizeof id->deviceName - 1);
    return GFX_OK;
}

// One mode list serves both 32-bit formats. For another adapter or format the count is 0, which
// EnumAdapterModes relies on for its own checks.
uint32_t CoreAdapter::GetAdapterModeCount(uint32_t adapter, Format format)
{
    if (adapter != 0 || (format != FMT_X8R8G8B8 && format != FMT_A8R8G8B8))
        return 0;
    return uint32_t(modes.size());
}

Result CoreAdapter::EnumAdapterModes(uint32_t adapter, Format format, uint32_t mode, DisplayMode* out)
{
    // This one comparison also rejects a wrong adapter or format, because the count is then 0 and
    // no index is below it.
    if (!out || mode >= GetAdapterModeCount(adapter, format))
        return GFXERR_INVALIDCALL;
    *out = modes[mode];
    // The stored format is replaced by the requested one, as the list is shared between both.
    out->format = format;
    return GFX_OK;
}

// Takes the last listed mode as the current one, or 1024 x 768 at 60 when the list is empty. The
// format is X8R8G8B8 in either case.
Result CoreAdapter::GetAdapterDisplayMode(uint32_t adapter, DisplayMode* mode)
{
    if (adapter != 0 || !mode)
        return GFXERR_INVALIDCALL;
    *mode = modes.empty() ? DisplayMode { 1024, 768, 60, FMT_X8R8G8B8 } : modes.back();
    mode->format = FMT_X8R8G8B8;
    return GFX_OK;
}

// The order of the tests decides the answer, since the first usage that matches settles it: with
// both USAGE_RENDERTARGET and USAGE_QUERY_VERTEXTEXTURE set, only the render-target list is
// consulted. Usage 0 falls through to the list of formats for plain sampling. Device type and
// display format play no part, and the resource type counts only for FMT_NULL.
Result CoreAdapter::CheckDeviceFormat(uint32_t adapter, DeviceType, Format, uint32_t usage, ResourceType type, Format f)
{
    if (adapter != 0)
        return GFXERR_INVALIDCALL;
    const bool depth = IsDepthFormat(f);
    if (usage & USAGE_DEPTHSTENCIL) {
        // Sampled depth textures: D24X8/D24S8/D16 work as shadow maps; the vendor formats are not offered.
        if (f == FMT_D24X8 || f == FMT_D24S8 || f == FMT_D16 || f == FMT_D32)
            return GFX_OK;
        return GFXERR_NOTAVAILABLE;
    }
    // Depth formats are offered only through USAGE_DEPTHSTENCIL, so a caller that wants a shadow
    // map has to ask with that flag.
    if (depth)
        return GFXERR_NOTAVAILABLE;
    // Accepted only as a render-target texture; it has to be settled here because the lists below
    // do not contain it.
    if (f == FMT_NULL)
        return (usage & USAGE_RENDERTARGET) && type == RTYPE_TEXTURE ? GFX_OK : GFXERR_NOTAVAILABLE;
    if (usage & USAGE_RENDERTARGET) {
        switch (f) {
        case FMT_A8R8G8B8:
        case FMT_X8R8G8B8:
        case FMT_R5G6B5:
        case FMT_G16R16:
        case FMT_G16R16F:
        case FMT_A16B16G16R16F:
        case FMT_A16B16G16R16:
        case FMT_R32F:
        case FMT_G32R32F:
        case FMT_A32B32G32R32F:
        case FMT_R16F:
            return GFX_OK;
        default:
            return GFXERR_NOTAVAILABLE;
        }
    }
    // Narrower than plain sampling: FMT_R16F passes the list below but is refused for vertex
    // textures.
    if (usage & USAGE_QUERY_VERTEXTEXTURE)
        return (f == FMT_R32F || f == FMT_A32B32G32R32F) ? GFX_OK : GFXERR_NOTAVAILABLE;
    switch (f) {
    case FMT_A8R8G8B8:
    case FMT_X8R8G8B8:
    case FMT_R8G8B8:
    case FMT_R5G6B5:
    case FMT_X1R5G5B5:
    case FMT_A1R5G5B5:
    case FMT_A4R4G4B4:
    case FMT_X4R4G4B4:
    case FMT_A8:
    case FMT_L8:
    case FMT_A8L8:
    case FMT_V8U8:
    case FMT_G16R16:
    case FMT_A16B16G16R16:
    case FMT_A16B16G16R16F:
    case FMT_G16R16F:
    case FMT_R16F:
    case FMT_R32F:
    case FMT_G32R32F:
    case FMT_A32B32G32R32F:
    case FMT_A8B8G8R8:
    case FMT_X8B8G8R8:
    case FMT_DXT1:
    case FMT_DXT2:
    case FMT_DXT3:
    case FMT_DXT4:
    case FMT_DXT5:
        return GFX_OK;
    default:
        return GFXERR_NOTAVAILABLE; // P8 and the rest: the loaders convert
    }
}

Result CoreAdapter::CheckDeviceMultiSampleType(
    uint32_t adapter, DeviceType, Format, bool, MultiSampleType ms, uint32_t* quality)
{
    if (adapter != 0)
        return GFXERR_INVALIDCALL;
    // Written even when the sample type is then refused, so the caller gets a defined value either
    // way.
    if (quality)
        *quality = 1;
    // Multisampled back buffers are not offered: the frame renders into textures that are sampled.
    return ms == MULTISAMPLE_NONE ? GFX_OK : GFXERR_NOTAVAILABLE;
}

// Only the depth format decides; the adapter and render-target formats are ignored, so each colour
// format pairs with each depth format.
Result CoreAdapter::CheckDepthStencilMatch(uint32_t adapter, DeviceType, Format, Format, Format depth)
{
    if (adapter != 0)
        return GFXERR_INVALIDCALL;
    return IsDepthFormat(depth) ? GFX_OK : GFXERR_NOTAVAILABLE;
}

// Fills in one fixed table for both backends; nothing is asked of the driver. Callers may choose
// their code paths by these values, so a raised limit or an added flag has to be backed by the
// device.
Result CoreAdapter::GetDeviceCaps(uint32_t adapter, DeviceType, Caps* caps)
{
    if (adapter != 0 || !caps)
        return GFXERR_INVALIDCALL;
    *caps = Caps {};
    caps->deviceType = DEVTYPE_HAL;
    caps->caps2 = CAPS2_FULLSCREENGAMMA | CAPS2_CANAUTOGENMIPMAP;
    caps->devCaps = DEVCAPS_HWTRANSFORMANDLIGHT;
    caps->primitiveMiscCaps = PMISCCAPS_COLORWRITEENABLE | PMISCCAPS_SEPARATEALPHABLEND
        | PMISCCAPS_MRTINDEPENDENTBITDEPTHS | PMISCCAPS_INDEPENDENTWRITEMASKS | PMISCCAPS_CULLNONE | PMISCCAPS_CULLCW
        | PMISCCAPS_CULLCCW;
    caps->rasterCaps = RASTERCAPS_SCISSORTEST | RASTERCAPS_SLOPESCALEDEPTHBIAS | RASTERCAPS_DEPTHBIAS
        | RASTERCAPS_ANISOTROPY | RASTERCAPS_FOGTABLE | RASTERCAPS_FOGVERTEX;
    caps->textureCaps = PTEXTURECAPS_ALPHA | PTEXTURECAPS_PROJECTED | PTEXTURECAPS_CUBEMAP | PTEXTURECAPS_VOLUMEMAP
        | PTEXTURECAPS_MIPMAP | PTEXTURECAPS_MIPCUBEMAP;
    caps->stencilCaps = STENCILCAPS_TWOSIDED;
    caps->vertexProcessingCaps
        = VTXPCAPS_TEXGEN | VTXPCAPS_DIRECTIONALLIGHTS | VTXPCAPS_POSITIONALLIGHTS | VTXPCAPS_TWEENING;
    caps->maxTextureWidth = caps->maxTextureHeight = 8192;
    caps->maxVolumeExtent = 2048;
    caps->maxAnisotropy = 16;
    // The limits given as kMax constants follow those constants when they change; the plain
    // numbers around them have to be kept up by hand.
    caps->maxTextureBlendStages = kMaxTextureStages;
    caps->maxSimultaneousTextures = kMaxTextureStages;
    caps->maxActiveLights = kMaxLights;
    caps->maxUserClipPlanes = kMaxClipPlanes;
    caps->maxVertexBlendMatrices = 4;
    caps->maxPointSize = 64.0f;
    caps->maxPrimitiveCount = 0xFFFFFF;
    caps->maxVertexIndex = 0xFFFFFF;
    caps->maxStreams = kMaxStreams;
    caps->maxStreamStride = 255;
    caps->vertexShaderVersion = VertexShaderVersion(3, 0);
    caps->maxVertexShaderConst = kMaxVertexShaderConstants;
    caps->pixelShaderVersion = PixelShaderVersion(3, 0);
    caps->numSimultaneousRTs = kMaxRenderTargets;
    caps->vertexTextureFilterCaps = 0x02000000; // linear minification
    return GFX_OK;
}

// Checks the request, writes defaults into the caller's params, then builds the device for this
// adapter's backend. The checks come before params is touched, so a request they refuse leaves it
// unchanged; if building the device fails, the defaults stay in it.
Result CoreAdapter::CreateDevice(
    uint32_t adapter, DeviceType, WindowHandle focusWindow, uint32_t, PresentParameters* params, Device** device)
{
    if (adapter != 0 || !params || !device)
        return GFXERR_INVALIDCALL;
    *device = nullptr;
    // FMT_UNKNOWN passes because it is replaced by X8R8G8B8 further down.
    if (params->backBufferFormat != FMT_A8R8G8B8 && params->backBufferFormat != FMT_X8R8G8B8
        && params->backBufferFormat != FMT_R5G6B5 && params->backBufferFormat != FMT_X1R5G5B5
        && params->backBufferFormat != FMT_UNKNOWN)
        return GFXERR_NOTAVAILABLE;
    // Agrees with CheckDeviceMultiSampleType, which offers no other sample type.
    if (params->multiSampleType != MULTISAMPLE_NONE)
        return GFXERR_NOTAVAILABLE;
    // The depth format is looked at only when an automatic depth buffer is wanted; otherwise it
    // may hold anything.
    if (params->enableAutoDepthStencil && !IsDepthFormat(params->autoDepthStencilFormat))
        return GFXERR_INVALIDCALL;
    if (params->backBufferFormat == FMT_UNKNOWN)
        params->backBufferFormat = FMT_X8R8G8B8;
    // The focus window is only a fallback; a device window set by the caller is kept.
    if (!params->deviceWindow)
        params->deviceWindow = focusWindow;
    DeviceCore* d = nullptr;
    if (m_backend == Backend::Recording) {
        // Each dimension is filled in separately, so 1024 x 0 becomes 1024 x 480. This has to
        // happen before the call below, which receives the completed params. For OpenGL a zero
        // size is passed on as it is.
        if (params->backBufferWidth == 0)
            params->backBufferWidth = 640;
        if (params->backBufferHeight == 0)
            params->backBufferHeight = 480;
        d = CreateRecordingDevice(this, *params);
    } else {
        d = CreateGlDevice(this, *params);
    }
    // The caller's pointer was cleared above, so it is null on this path.
    if (!d)
        return GFXERR_NOTAVAILABLE;
    *device = d;
    return GFX_OK;
}

} // namespace gfx
