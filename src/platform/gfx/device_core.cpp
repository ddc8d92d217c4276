// The state keeping, creation and validation that both back ends share.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/os/log_sink.h"
#include "platform/gfx/device_core.h"

namespace gfx {

namespace {

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

template <class T>
void Rebind(T*& slot, T* value)
{
    if (slot == value)
        return;
    if (value)
        value->AddRef();
    if (slot)
        slot->Release();
    slot = value;
}

std::string Hex(uint32_t v)
{
    char buf[16];
    snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

}  // namespace

int SamplerSlot(uint32_t sampler)
{
    if (sampler < kMaxSamplers)
        return int(sampler);
    if (sampler >= kVertexSampler0 && sampler < kVertexSampler0 + kMaxVertexSamplers)
        return int(kMaxSamplers + sampler - kVertexSampler0);
    return -1;
}

VertexLayout LayoutFromFvf(uint32_t fvf)
{
    VertexLayout layout;
    uint16_t offset = 0;
    auto add = [&](uint8_t type, uint8_t usage, uint8_t index) {
        layout.elements.push_back({0, offset, type, DECLMETHOD_DEFAULT, usage, index});
        offset = uint16_t(offset + DeclTypeSize(type));
    };
    const uint32_t pos = fvf & FVF_POSITION_MASK;
    if (pos == FVF_XYZRHW) {
        add(DECLTYPE_FLOAT4, DECLUSAGE_POSITIONT, 0);
        layout.pretransformed = true;
    } else if (pos == FVF_XYZW) {
        add(DECLTYPE_FLOAT4, DECLUSAGE_POSITION, 0);
    } else if (pos != 0) {
        add(DECLTYPE_FLOAT3, DECLUSAGE_POSITION, 0);
        const uint32_t betas = pos >= FVF_XYZB1 ? (pos - FVF_XYZB1) / 2 + 1 : 0;
        if (betas > 0) {
            const bool lastIsIndices = (fvf & (FVF_LASTBETA_UBYTE4 | FVF_LASTBETA_D3DCOLOR)) != 0;
            const uint32_t weights = lastIsIndices ? betas - 1 : betas;
            if (weights > 0)
                add(uint8_t(DECLTYPE_FLOAT1 + weights - 1), DECLUSAGE_BLENDWEIGHT, 0);
            if (lastIsIndices)
                add((fvf & FVF_LASTBETA_D3DCOLOR) ? DECLTYPE_D3DCOLOR : DECLTYPE_UBYTE4, DECLUSAGE_BLENDINDICES, 0);
        }
    }
    if (fvf & FVF_NORMAL)
        add(DECLTYPE_FLOAT3, DECLUSAGE_NORMAL, 0);
    if (fvf & FVF_PSIZE)
        add(DECLTYPE_FLOAT1, DECLUSAGE_PSIZE, 0);
    if (fvf & FVF_DIFFUSE)
        add(DECLTYPE_D3DCOLOR, DECLUSAGE_COLOR, 0);
    if (fvf & FVF_SPECULAR)
        add(DECLTYPE_D3DCOLOR, DECLUSAGE_COLOR, 1);
    const uint32_t sets = std::min(8u, (fvf & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT);
    for (uint32_t s = 0; s < sets; ++s) {
        static const uint8_t kTypes[4] = {DECLTYPE_FLOAT2, DECLTYPE_FLOAT3, DECLTYPE_FLOAT4, DECLTYPE_FLOAT1};
        add(kTypes[(fvf >> (s * 2 + 16)) & 3], DECLUSAGE_TEXCOORD, uint8_t(s));
    }
    return layout;
}

// ---- construction -------------------------------------------------------------------------

DeviceCore::DeviceCore(CoreAdapter* adapter, const PresentParameters& params)
    : adapter_(adapter), params_(params), renderThread_(std::this_thread::get_id())
{
    adapter_->AddRef();
    for (int i = 0; i < 256; ++i) {
        const uint16_t v = uint16_t(i * 257);
        gamma_.red[i] = gamma_.green[i] = gamma_.blue[i] = v;
    }
}

DeviceCore::~DeviceCore()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ReleaseBindings();
    if (backBuffer_)
        backBuffer_->Release();
    if (autoDepth_)
        autoDepth_->Release();
    backBuffer_ = autoDepth_ = nullptr;
    // Objects the program still holds outlive the device: cut their link.
    for (ResourceCore* r : resources_) {
        r->backend.reset();
        r->Orphan();
    }
    for (CoreQuery* q : queries_) {
        q->backend.reset();
        q->Orphan();
    }
    for (CoreProgram* p : programs_) {
        p->backend.reset();
        p->device = nullptr;
    }
    adapter_->Release();
}

void DeviceCore::CreateImplicitSurfaces()
{
    backBuffer_ = new CoreSurface(this, params_.backBufferWidth, params_.backBufferHeight, params_.backBufferFormat,
                                  USAGE_RENDERTARGET, POOL_DEFAULT, params_.multiSampleType);
    backBuffer_->implicit = true;
    Register(backBuffer_);
    if (params_.enableAutoDepthStencil) {
        autoDepth_ = new CoreSurface(this, params_.backBufferWidth, params_.backBufferHeight,
                                     params_.autoDepthStencilFormat, USAGE_DEPTHSTENCIL, POOL_DEFAULT,
                                     params_.multiSampleType);
        autoDepth_->implicit = true;
        Register(autoDepth_);
    }
}

void DeviceCore::ReleaseBindings()
{
    for (auto& t : state_.textures)
        Rebind<BaseTexture>(t, nullptr);
    for (auto& s : state_.streams) {
        Rebind<CoreVertexBuffer>(s.buffer, nullptr);
        s = StreamBinding{};
    }
    Rebind<CoreIndexBuffer>(state_.indices, nullptr);
    Rebind<CoreVertexDeclaration>(state_.declaration, nullptr);
    Rebind<CoreVertexShader>(state_.vertexShader, nullptr);
    Rebind<CorePixelShader>(state_.pixelShader, nullptr);
    Rebind<CoreProgram>(state_.program, nullptr);
    for (auto& rt : state_.renderTargets)
        Rebind<CoreSurface>(rt, nullptr);
    Rebind<CoreSurface>(state_.depthStencil, nullptr);
}

void DeviceCore::ResetStates()
{
    ReleaseBindings();
    uint32_t* rs = state_.renderStates;
    std::fill(rs, rs + kRenderStateCount, 0u);
    rs[RS_ZENABLE] = params_.enableAutoDepthStencil ? ZB_TRUE : ZB_FALSE;
    rs[RS_FILLMODE] = FILL_SOLID;
    rs[RS_SHADEMODE] = SHADE_GOURAUD;
    rs[RS_ZWRITEENABLE] = 1;
    rs[RS_LASTPIXEL] = 1;
    rs[RS_SRCBLEND] = BLEND_ONE;
    rs[RS_DESTBLEND] = BLEND_ZERO;
    rs[RS_CULLMODE] = CULL_CCW;
    rs[RS_ZFUNC] = CMP_LESSEQUAL;
    rs[RS_ALPHAFUNC] = CMP_ALWAYS;
    rs[RS_FOGSTART] = FloatBits(0.0f);
    rs[RS_FOGEND] = FloatBits(1.0f);
    rs[RS_FOGDENSITY] = FloatBits(1.0f);
    rs[RS_STENCILFAIL] = rs[RS_STENCILZFAIL] = rs[RS_STENCILPASS] = STENCILOP_KEEP;
    rs[RS_STENCILFUNC] = CMP_ALWAYS;
    rs[RS_STENCILMASK] = rs[RS_STENCILWRITEMASK] = 0xFFFFFFFFu;
    rs[RS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    rs[RS_CLIPPING] = 1;
    rs[RS_LIGHTING] = 1;
    rs[RS_COLORVERTEX] = 1;
    rs[RS_LOCALVIEWER] = 1;
    rs[RS_DIFFUSEMATERIALSOURCE] = MCS_COLOR1;
    rs[RS_SPECULARMATERIALSOURCE] = MCS_COLOR2;
    rs[RS_POINTSIZE] = FloatBits(1.0f);
    rs[RS_POINTSIZE_MIN] = FloatBits(1.0f);
    rs[RS_POINTSCALE_A] = FloatBits(1.0f);
    rs[RS_MULTISAMPLEANTIALIAS] = 1;
    rs[RS_MULTISAMPLEMASK] = 0xFFFFFFFFu;
    rs[RS_POINTSIZE_MAX] = FloatBits(64.0f);
    rs[RS_COLORWRITEENABLE] = rs[RS_COLORWRITEENABLE1] = rs[RS_COLORWRITEENABLE2] = rs[RS_COLORWRITEENABLE3] = 0xF;
    rs[RS_BLENDOP] = rs[RS_BLENDOPALPHA] = BLENDOP_ADD;
    rs[RS_CCW_STENCILFAIL] = rs[RS_CCW_STENCILZFAIL] = rs[RS_CCW_STENCILPASS] = STENCILOP_KEEP;
    rs[RS_CCW_STENCILFUNC] = CMP_ALWAYS;
    rs[RS_BLENDFACTOR] = 0xFFFFFFFFu;
    rs[RS_SRCBLENDALPHA] = BLEND_ONE;
    rs[RS_DESTBLENDALPHA] = BLEND_ZERO;

    for (uint32_t s = 0; s < kMaxTextureStages; ++s) {
        uint32_t* t = state_.stageStates[s];
        std::fill(t, t + kTextureStageStateCount, 0u);
        t[TSS_COLOROP] = s == 0 ? TOP_MODULATE : TOP_DISABLE;
        t[TSS_COLORARG1] = TA_TEXTURE;
        t[TSS_COLORARG2] = TA_CURRENT;
        t[TSS_ALPHAOP] = s == 0 ? TOP_SELECTARG1 : TOP_DISABLE;
        t[TSS_ALPHAARG1] = TA_TEXTURE;
        t[TSS_ALPHAARG2] = TA_CURRENT;
        t[TSS_TEXCOORDINDEX] = s;
        t[TSS_COLORARG0] = t[TSS_ALPHAARG0] = t[TSS_RESULTARG] = TA_CURRENT;
    }
    for (auto& samp : state_.samplerStates) {
        std::fill(samp, samp + kSamplerStateCount, 0u);
        samp[SAMP_ADDRESSU] = samp[SAMP_ADDRESSV] = samp[SAMP_ADDRESSW] = TADDRESS_WRAP;
        samp[SAMP_MAGFILTER] = samp[SAMP_MINFILTER] = TEXF_POINT;
        samp[SAMP_MIPFILTER] = TEXF_NONE;
        samp[SAMP_MAXANISOTROPY] = 1;
    }
    std::memcpy(state_.view, kIdentity, sizeof kIdentity);
    std::memcpy(state_.projection, kIdentity, sizeof kIdentity);
    for (auto& w : state_.world)
        std::memcpy(w, kIdentity, sizeof kIdentity);
    for (auto& t : state_.textureTransform)
        std::memcpy(t, kIdentity, sizeof kIdentity);
    state_.material = Material{};
    for (auto& l : state_.lights)
        l = Light{};
    std::fill(std::begin(state_.lightEnabled), std::end(state_.lightEnabled), false);
    state_.viewport = Viewport{0, 0, params_.backBufferWidth, params_.backBufferHeight, 0.0f, 1.0f};
    state_.scissor = Rect{0, 0, int32_t(params_.backBufferWidth), int32_t(params_.backBufferHeight)};
    std::memset(state_.clipPlanes, 0, sizeof state_.clipPlanes);
    std::memset(state_.vsConstants, 0, sizeof state_.vsConstants);
    std::memset(state_.psConstants, 0, sizeof state_.psConstants);
    ++state_.constantsSerial;
    state_.fvf = 0;
    Rebind<CoreSurface>(state_.renderTargets[0], backBuffer_);
    Rebind<CoreSurface>(state_.depthStencil, autoDepth_);
}

void DeviceCore::Register(ResourceCore* r)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    resources_.insert(r);
}
void DeviceCore::Unregister(ResourceCore* r)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    resources_.erase(r);
}
void DeviceCore::Register(CoreQuery* q)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    queries_.insert(q);
}
void DeviceCore::Unregister(CoreQuery* q)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    queries_.erase(q);
}
void DeviceCore::Register(CoreProgram* p)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    programs_.insert(p);
}
void DeviceCore::Unregister(CoreProgram* p)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    programs_.erase(p);
}

bool DeviceCore::CheckRenderThread(const char* what)
{
    if (!RequiresRenderThread() || OnRenderThread())
        return true;
    OS_LOG_ERROR("%s called outside the render thread; refused", what);
    return false;
}

// ---- device -------------------------------------------------------------------------------

Result DeviceCore::GetDirect3D(Adapter** adapter)
{
    if (!adapter)
        return GFXERR_INVALIDCALL;
    adapter_->AddRef();
    *adapter = adapter_;
    return GFX_OK;
}

Result DeviceCore::GetDeviceCaps(Caps* caps) { return adapter_->GetDeviceCaps(0, DEVTYPE_HAL, caps); }

Result DeviceCore::GetDisplayMode(uint32_t, DisplayMode* mode)
{
    if (!mode)
        return GFXERR_INVALIDCALL;
    mode->width = params_.backBufferWidth;
    mode->height = params_.backBufferHeight;
    mode->refreshRate = 60;
    mode->format = FMT_X8R8G8B8;
    return GFX_OK;
}

Result DeviceCore::TestCooperativeLevel()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!lost_)
        return GFX_OK;
    if (lostPolls_ > 0) {
        --lostPolls_;
        return GFXERR_DEVICELOST;
    }
    return GFXERR_DEVICENOTRESET;
}

void DeviceCore::SimulateDeviceLoss(uint32_t lostPolls)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    lost_ = true;
    lostPolls_ = lostPolls;
    Note("SimulateDeviceLoss " + std::to_string(lostPolls));
}

Result DeviceCore::Reset(PresentParameters* params)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!params)
        return GFXERR_INVALIDCALL;
    ReleaseBindings();
    uint32_t outstanding = 0;
    for (ResourceCore* r : resources_) {
        if (r->pool() != POOL_DEFAULT)
            continue;
        if (r->implicit ? r->ExternalRefs() > 1 : true) {
            if (outstanding < 16)
                OS_LOG_ERROR("Reset: %s is still held", r->Describe().c_str());
            ++outstanding;
        }
    }
    if (outstanding > 0) {
        OS_LOG_ERROR("Reset refused: %u default-pool object(s) must be released first", outstanding);
        Note("Reset failed");
        lost_ = true;
        return GFXERR_INVALIDCALL;
    }
    if (params->windowed && (params->backBufferWidth == 0 || params->backBufferHeight == 0)) {
        params->backBufferWidth = params_.backBufferWidth;
        params->backBufferHeight = params_.backBufferHeight;
    }
    if (backBuffer_)
        backBuffer_->Release();
    if (autoDepth_)
        autoDepth_->Release();
    backBuffer_ = autoDepth_ = nullptr;
    params_ = *params;
    CreateImplicitSurfaces();
    ResetStates();
    lost_ = false;
    lostPolls_ = 0;
    inScene_ = false;
    for (CoreQuery* q : queries_)
        q->begun = q->ended = false;
    DoReset();
    Note("Reset " + std::to_string(params_.backBufferWidth) + "x" + std::to_string(params_.backBufferHeight));
    return GFX_OK;
}

Result DeviceCore::Present(const Rect*, const Rect*, WindowHandle, const void*)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Note("Present");
    if (lost_)
        return GFXERR_DEVICELOST;
    if (inScene_)
        OS_LOG_WARNING("Present inside BeginScene/EndScene");
    if (!CheckRenderThread("Present"))
        return GFXERR_INVALIDCALL;
    return DoPresent();
}

uint32_t DeviceCore::GetAvailableTextureMem()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    uint64_t used = 0;
    for (ResourceCore* r : resources_) {
        if (r->pool() != POOL_DEFAULT)
            continue;
        if (auto* t = dynamic_cast<TextureCore*>(r)) {
            for (uint32_t f = 0; f < t->faceCount(); ++f)
                for (uint32_t l = 0; l < t->levelCount(); ++l)
                    used += uint64_t(t->level(f, l).slicePitch) * t->level(f, l).depth;
        } else if (auto* b = dynamic_cast<BufferCore*>(r)) {
            used += b->bytes.size();
        }
    }
    const uint64_t total = 1024ull << 20;
    return uint32_t(used >= total ? 0 : total - used);
}

void DeviceCore::SetGammaRamp(uint32_t, uint32_t, const GammaRamp* ramp)
{
    if (!ramp)
        return;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    gamma_ = *ramp;
    Note("SetGammaRamp");
    DoGammaRamp(gamma_);
}

void DeviceCore::GetGammaRamp(uint32_t, GammaRamp* ramp)
{
    if (!ramp)
        return;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    *ramp = gamma_;
}

// ---- creation -----------------------------------------------------------------------------

static bool SupportedTextureFormat(Format f)
{
    return FormatBytesPerPixel(f) > 0 || IsBlockCompressed(f) || f == FMT_NULL;
}

Result DeviceCore::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                                 Pool pool, Texture** texture, void*)
{
    if (!texture)
        return GFXERR_INVALIDCALL;
    *texture = nullptr;
    if (width == 0 || height == 0 || width > 16384 || height > 16384 || !SupportedTextureFormat(format)) {
        OS_LOG_ERROR("CreateTexture: bad size %ux%u or format %u", width, height, uint32_t(format));
        return GFXERR_INVALIDCALL;
    }
    if ((usage & (USAGE_RENDERTARGET | USAGE_DEPTHSTENCIL)) && pool != POOL_DEFAULT)
        return GFXERR_INVALIDCALL;
    if ((usage & USAGE_DEPTHSTENCIL) && !IsDepthFormat(format))
        return GFXERR_INVALIDCALL;
    if (format == FMT_NULL && !(usage & USAGE_RENDERTARGET))
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (format == FMT_NULL || IsDepthFormat(format)) {
        if (adapter_->CheckDeviceFormat(0, DEVTYPE_HAL, FMT_X8R8G8B8, usage, RTYPE_TEXTURE, format) != GFX_OK)
            return GFXERR_NOTAVAILABLE;
    }
    if (usage & (USAGE_RENDERTARGET | USAGE_DEPTHSTENCIL))
        levels = levels == 0 ? 1 : levels;  // render targets keep the levels asked for (1 by default)
    auto* t = new CoreTexture(this, width, height, levels, usage, format, pool);
    Register(t);
    *texture = t;
    Note("CreateTexture " + std::to_string(width) + "x" + std::to_string(height) + " levels " +
         std::to_string(t->levelCount()) + " usage " + Hex(usage) + " format " + std::to_string(format) + " pool " +
         std::to_string(pool));
    return GFX_OK;
}

Result DeviceCore::CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                                       uint32_t usage, Format format, Pool pool, VolumeTexture** texture, void*)
{
    if (!texture)
        return GFXERR_INVALIDCALL;
    *texture = nullptr;
    if (width == 0 || height == 0 || depth == 0 || width > 2048 || height > 2048 || depth > 2048 ||
        FormatBytesPerPixel(format) == 0 || IsDepthFormat(format) || (usage & (USAGE_RENDERTARGET | USAGE_DEPTHSTENCIL))) {
        OS_LOG_ERROR("CreateVolumeTexture: bad size or format");
        return GFXERR_INVALIDCALL;
    }
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto* t = new CoreVolumeTexture(this, width, height, depth, levels, usage, format, pool);
    Register(t);
    *texture = t;
    Note("CreateVolumeTexture " + std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth));
    return GFX_OK;
}

Result DeviceCore::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                                     CubeTexture** texture, void*)
{
    if (!texture)
        return GFXERR_INVALIDCALL;
    *texture = nullptr;
    if (edge == 0 || edge > 16384 || !SupportedTextureFormat(format) || format == FMT_NULL ||
        IsDepthFormat(format) || ((usage & USAGE_RENDERTARGET) && pool != POOL_DEFAULT)) {
        OS_LOG_ERROR("CreateCubeTexture: bad edge %u or format %u", edge, uint32_t(format));
        return GFXERR_INVALIDCALL;
    }
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto* t = new CoreCubeTexture(this, edge, levels, usage, format, pool);
    Register(t);
    *texture = t;
    Note("CreateCubeTexture " + std::to_string(edge) + " levels " + std::to_string(t->levelCount()) + " usage " +
         Hex(usage) + " format " + std::to_string(format));
    return GFX_OK;
}

Result DeviceCore::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool, VertexBuffer** buffer,
                                      void*)
{
    if (!buffer)
        return GFXERR_INVALIDCALL;
    *buffer = nullptr;
    if (length == 0 || length > (512u << 20)) {
        OS_LOG_ERROR("CreateVertexBuffer: bad length %u", length);
        return GFXERR_INVALIDCALL;
    }
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto* b = new CoreVertexBuffer(this, length, usage, fvf, pool);
    Register(b);
    *buffer = b;
    Note("CreateVertexBuffer " + std::to_string(length) + " usage " + Hex(usage) + " fvf " + Hex(fvf) + " pool " +
         std::to_string(pool));
    return GFX_OK;
}

Result DeviceCore::CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool, IndexBuffer** buffer,
                                     void*)
{
    if (!buffer)
        return GFXERR_INVALIDCALL;
    *buffer = nullptr;
    if (length == 0 || length > (512u << 20) || (format != FMT_INDEX16 && format != FMT_INDEX32)) {
        OS_LOG_ERROR("CreateIndexBuffer: bad length %u or format %u", length, uint32_t(format));
        return GFXERR_INVALIDCALL;
    }
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto* b = new CoreIndexBuffer(this, length, usage, format, pool);
    Register(b);
    *buffer = b;
    Note("CreateIndexBuffer " + std::to_string(length) + " usage " + Hex(usage) + " format " +
         std::to_string(format) + " pool " + std::to_string(pool));
    return GFX_OK;
}

Result DeviceCore::CreateRenderTarget(uint32_t width, uint32_t height, Format format, MultiSampleType ms, uint32_t,
                                      bool, Surface** surface, void*)
{
    if (!surface)
        return GFXERR_INVALIDCALL;
    *surface = nullptr;
    if (width == 0 || height == 0 || width > 16384 || height > 16384 || FormatBytesPerPixel(format) == 0 ||
        IsDepthFormat(format))
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto* s = new CoreSurface(this, width, height, format, USAGE_RENDERTARGET, POOL_DEFAULT, ms);
    Register(s);
    *surface = s;
    Note("CreateRenderTarget " + std::to_string(width) + "x" + std::to_string(height) + " format " +
         std::to_string(format));
    return GFX_OK;
}

Result DeviceCore::CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, MultiSampleType ms,
                                             uint32_t, bool, Surface** surface, void*)
{
    if (!surface)
        return GFXERR_INVALIDCALL;
    *surface = nullptr;
    if (width == 0 || height == 0 || width > 16384 || height > 16384 || !IsDepthFormat(format))
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto* s = new CoreSurface(this, width, height, format, USAGE_DEPTHSTENCIL, POOL_DEFAULT, ms);
    Register(s);
    *surface = s;
    Note("CreateDepthStencilSurface " + std::to_string(width) + "x" + std::to_string(height) + " format " +
         std::to_string(format));
    return GFX_OK;
}

Result DeviceCore::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool,
                                               Surface** surface, void*)
{
    if (!surface)
        return GFXERR_INVALIDCALL;
    *surface = nullptr;
    if (width == 0 || height == 0 || width > 16384 || height > 16384 || FormatBytesPerPixel(format) == 0 ||
        IsDepthFormat(format) || pool == POOL_MANAGED)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto* s = new CoreSurface(this, width, height, format, 0, pool, MULTISAMPLE_NONE);
    Register(s);
    *surface = s;
    Note("CreateOffscreenPlainSurface " + std::to_string(width) + "x" + std::to_string(height) + " format " +
         std::to_string(format) + " pool " + std::to_string(pool));
    return GFX_OK;
}

Result DeviceCore::CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** decl)
{
    if (!elements || !decl)
        return GFXERR_INVALIDCALL;
    *decl = nullptr;
    std::vector<VertexElement> list;
    for (uint32_t i = 0; i < kMaxVertexElements; ++i) {
        const VertexElement& e = elements[i];
        if (e.stream == 0xFF)
            break;
        if (e.stream >= kMaxStreams || DeclTypeSize(e.type) == 0) {
            OS_LOG_ERROR("CreateVertexDeclaration: bad element %u (stream %u, type %u)", i, e.stream, e.type);
            return GFXERR_INVALIDCALL;
        }
        list.push_back(e);
        if (i + 1 == kMaxVertexElements) {
            OS_LOG_ERROR("CreateVertexDeclaration: no end marker");
            return GFXERR_INVALIDCALL;
        }
    }
    *decl = new CoreVertexDeclaration(std::move(list));
    Note("CreateVertexDeclaration");
    return GFX_OK;
}

Result DeviceCore::CreateQuery(QueryType type, Query** query)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!SupportsQuery(type))
        return GFXERR_NOTAVAILABLE;
    if (!query)
        return GFX_OK;
    auto* q = new CoreQuery(this, type);
    Register(q);
    *query = q;
    Note("CreateQuery " + std::to_string(type));
    return GFX_OK;
}

Result DeviceCore::CreateVertexShader(const char* glsl, VertexShader** shader)
{
    if (!shader || !glsl || !*glsl)
        return GFXERR_INVALIDCALL;
    *shader = new CoreVertexShader(glsl);
    Note("CreateVertexShader");
    return GFX_OK;
}

Result DeviceCore::CreatePixelShader(const char* glsl, PixelShader** shader)
{
    if (!shader || !glsl || !*glsl)
        return GFXERR_INVALIDCALL;
    *shader = new CorePixelShader(glsl);
    Note("CreatePixelShader");
    return GFX_OK;
}

Result DeviceCore::CreateProgram(const ProgramSource& source, Program** program)
{
    if (!program || source.vertex.empty() || source.fragment.empty())
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto* p = new CoreProgram(source);
    p->device = this;
    Register(p);
    *program = p;
    Note("CreateProgram " + source.name);
    return GFX_OK;
}

// ---- copies -------------------------------------------------------------------------------

static CoreSurface* AsSurface(Surface* s) { return static_cast<CoreSurface*>(s); }

static Rect FullRect(const CoreSurface* s) { return Rect{0, 0, int32_t(s->width()), int32_t(s->height())}; }

static bool InsideSurface(const Rect& r, const CoreSurface* s)
{
    return r.left >= 0 && r.top >= 0 && r.right <= int32_t(s->width()) && r.bottom <= int32_t(s->height()) &&
           r.left < r.right && r.top < r.bottom;
}

Result DeviceCore::StretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect,
                               TextureFilter filter)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!source || !dest || source == dest)
        return GFXERR_INVALIDCALL;
    CoreSurface* s = AsSurface(source);
    CoreSurface* d = AsSurface(dest);
    const Rect sr = sourceRect ? *sourceRect : FullRect(s);
    const Rect dr = destRect ? *destRect : FullRect(d);
    if (!InsideSurface(sr, s) || !InsideSurface(dr, d) || s->pool() != POOL_DEFAULT || d->pool() != POOL_DEFAULT ||
        s->isDepth() != d->isDepth())
        return GFXERR_INVALIDCALL;
    Note("StretchRect filter " + std::to_string(filter));
    if (!CheckRenderThread("StretchRect"))
        return GFXERR_INVALIDCALL;
    return DoStretchRect(s, sr, d, dr, filter);
}

Result DeviceCore::GetRenderTargetData(Surface* renderTarget, Surface* destSurface)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!renderTarget || !destSurface)
        return GFXERR_INVALIDCALL;
    CoreSurface* s = AsSurface(renderTarget);
    CoreSurface* d = AsSurface(destSurface);
    if (!s->isRenderTarget() || d->pool() != POOL_SYSTEMMEM || s->width() != d->width() ||
        s->height() != d->height() || s->format() != d->format())
        return GFXERR_INVALIDCALL;
    Note("GetRenderTargetData");
    if (!CheckRenderThread("GetRenderTargetData"))
        return GFXERR_INVALIDCALL;
    return DoGetRenderTargetData(s, d);
}

Result DeviceCore::UpdateTexture(BaseTexture* source, BaseTexture* dest)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto* s = dynamic_cast<TextureCore*>(source);
    auto* d = dynamic_cast<TextureCore*>(dest);
    if (!s || !d || s->type() != d->type() || s->format() != d->format() || s->pool() != POOL_SYSTEMMEM ||
        d->pool() != POOL_DEFAULT)
        return GFXERR_INVALIDCALL;
    // Source levels are matched from the top level of the same size.
    uint32_t first = 0;
    while (first < s->levelCount() && s->level(0, first).width != d->level(0, 0).width)
        ++first;
    if (first == s->levelCount() || s->level(0, first).height != d->level(0, 0).height)
        return GFXERR_INVALIDCALL;
    {
        std::lock_guard<std::recursive_mutex> sl(s->dataMutex());
        std::lock_guard<std::recursive_mutex> dl(d->dataMutex());
        for (uint32_t f = 0; f < s->faceCount(); ++f)
            for (uint32_t l = 0; l < d->levelCount() && first + l < s->levelCount(); ++l) {
                Level& from = s->level(f, first + l);
                Level& to = d->level(f, l);
                from.Allocate();
                to.bytes = from.bytes;
            }
    }
    d->MarkChanged();
    Note("UpdateTexture");
    return GFX_OK;
}

Result DeviceCore::UpdateSurface(Surface* source, const Rect* sourceRect, Surface* dest, const int32_t* destPoint)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!source || !dest)
        return GFXERR_INVALIDCALL;
    CoreSurface* s = AsSurface(source);
    CoreSurface* d = AsSurface(dest);
    if (s->format() != d->format() || IsBlockCompressed(s->format()) || s->pool() != POOL_SYSTEMMEM ||
        d->pool() != POOL_DEFAULT)
        return GFXERR_INVALIDCALL;
    const Rect sr = sourceRect ? *sourceRect : FullRect(s);
    const int32_t dx = destPoint ? destPoint[0] : 0, dy = destPoint ? destPoint[1] : 0;
    const Rect dr{dx, dy, dx + sr.right - sr.left, dy + sr.bottom - sr.top};
    if (!InsideSurface(sr, s) || !InsideSurface(dr, d))
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> sl(s->owner()->dataMutex());
    std::lock_guard<std::recursive_mutex> dl(d->owner()->dataMutex());
    Level& from = s->storage();
    Level& to = d->storage();
    from.Allocate();
    to.Allocate();
    const uint32_t bpp = FormatBytesPerPixel(s->format());
    for (int32_t y = 0; y < sr.bottom - sr.top; ++y)
        std::memcpy(&to.bytes[size_t(dy + y) * to.pitch + size_t(dx) * bpp],
                    &from.bytes[size_t(sr.top + y) * from.pitch + size_t(sr.left) * bpp],
                    size_t(sr.right - sr.left) * bpp);
    d->owner()->MarkChanged();
    Note("UpdateSurface");
    return GFX_OK;
}

Result DeviceCore::ColorFill(Surface* surface, const Rect* rect, Color color)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!surface)
        return GFXERR_INVALIDCALL;
    CoreSurface* s = AsSurface(surface);
    const Rect r = rect ? *rect : FullRect(s);
    if (!InsideSurface(r, s) || s->pool() != POOL_DEFAULT || s->isDepth())
        return GFXERR_INVALIDCALL;
    Note("ColorFill " + Hex(color));
    if (!CheckRenderThread("ColorFill"))
        return GFXERR_INVALIDCALL;
    return DoColorFill(s, r, color);
}

// CPU forms (recording back end; also the fallback of plain surfaces).
void DeviceCore::CpuFill(Level& level, const Rect& rect, Color color)
{
    level.Allocate();
    const uint32_t bpp = FormatBytesPerPixel(level.format);
    uint8_t px[16] = {};
    switch (level.format) {
    case FMT_A8R8G8B8:
    case FMT_X8R8G8B8:
        std::memcpy(px, &color, 4);
        break;
    case FMT_R5G6B5: {
        const uint16_t v = uint16_t(((color >> 8) & 0xF800) | ((color >> 5) & 0x07E0) | ((color >> 3) & 0x001F));
        std::memcpy(px, &v, 2);
        break;
    }
    case FMT_R32F: {
        const float f = float((color >> 16) & 0xFF) / 255.0f;
        std::memcpy(px, &f, 4);
        break;
    }
    default:
        std::memcpy(px, &color, std::min(bpp, 4u));
        break;
    }
    if (bpp == 0)
        return;
    for (int32_t y = rect.top; y < rect.bottom; ++y)
        for (int32_t x = rect.left; x < rect.right; ++x)
            std::memcpy(&level.bytes[size_t(y) * level.pitch + size_t(x) * bpp], px, bpp);
}

void DeviceCore::CpuClearDepth(Level& level, const Rect& rect, float z, uint32_t stencil, uint32_t flags)
{
    level.Allocate();
    if (FormatBytesPerPixel(level.format) != 4)
        return;
    for (int32_t y = rect.top; y < rect.bottom; ++y)
        for (int32_t x = rect.left; x < rect.right; ++x) {
            uint32_t v;
            std::memcpy(&v, &level.bytes[size_t(y) * level.pitch + size_t(x) * 4], 4);
            if (flags & CLEAR_ZBUFFER)
                v = (v & 0xFFu) | (uint32_t(std::clamp(z, 0.0f, 1.0f) * 16777215.0f) << 8);
            if (flags & CLEAR_STENCIL)
                v = (v & ~0xFFu) | (stencil & 0xFF);
            std::memcpy(&level.bytes[size_t(y) * level.pitch + size_t(x) * 4], &v, 4);
        }
}

std::vector<Rect> DeviceCore::ClearRects(uint32_t rectCount, const Rect* rects) const
{
    Rect area{int32_t(state_.viewport.x), int32_t(state_.viewport.y),
              int32_t(state_.viewport.x + state_.viewport.width), int32_t(state_.viewport.y + state_.viewport.height)};
    if (state_.renderStates[RS_SCISSORTESTENABLE]) {
        area.left = std::max(area.left, state_.scissor.left);
        area.top = std::max(area.top, state_.scissor.top);
        area.right = std::min(area.right, state_.scissor.right);
        area.bottom = std::min(area.bottom, state_.scissor.bottom);
    }
    std::vector<Rect> list;
    if (rectCount == 0 || !rects)
        list.push_back(area);
    for (uint32_t i = 0; rects && i < rectCount; ++i)
        list.push_back(Rect{std::max(area.left, rects[i].left), std::max(area.top, rects[i].top),
                            std::min(area.right, rects[i].right), std::min(area.bottom, rects[i].bottom)});
    return list;
}

Result DeviceCore::DoClear(uint32_t rectCount, const Rect* rects, uint32_t flags, Color color, float z,
                           uint32_t stencil)
{
    for (const Rect& r0 : ClearRects(rectCount, rects)) {
        for (CoreSurface* rt : state_.renderTargets) {
            if (!rt || !(flags & CLEAR_TARGET))
                continue;
            Rect r = r0;
            r.right = std::min(r.right, int32_t(rt->width()));
            r.bottom = std::min(r.bottom, int32_t(rt->height()));
            if (r.left < r.right && r.top < r.bottom) {
                std::lock_guard<std::recursive_mutex> dl(rt->owner()->dataMutex());
                CpuFill(rt->storage(), r, color);
                rt->owner()->MarkChanged();
            }
        }
        if (state_.depthStencil && (flags & (CLEAR_ZBUFFER | CLEAR_STENCIL))) {
            CoreSurface* ds = state_.depthStencil;
            Rect r = r0;
            r.right = std::min(r.right, int32_t(ds->width()));
            r.bottom = std::min(r.bottom, int32_t(ds->height()));
            if (r.left < r.right && r.top < r.bottom) {
                std::lock_guard<std::recursive_mutex> dl(ds->owner()->dataMutex());
                CpuClearDepth(ds->storage(), r, z, stencil, flags);
            }
        }
    }
    return GFX_OK;
}

Result DeviceCore::DoStretchRect(CoreSurface* src, const Rect& sr, CoreSurface* dst, const Rect& dr, TextureFilter)
{
    if (src->format() != dst->format() || IsBlockCompressed(src->format()))
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> sl(src->owner()->dataMutex());
    std::lock_guard<std::recursive_mutex> dl(dst->owner()->dataMutex());
    Level& from = src->storage();
    Level& to = dst->storage();
    from.Allocate();
    to.Allocate();
    const uint32_t bpp = FormatBytesPerPixel(src->format());
    const int32_t sw = sr.right - sr.left, sh = sr.bottom - sr.top, dw = dr.right - dr.left, dh = dr.bottom - dr.top;
    for (int32_t y = 0; y < dh; ++y)
        for (int32_t x = 0; x < dw; ++x) {
            const int32_t sx = sr.left + x * sw / dw, sy = sr.top + y * sh / dh;
            std::memcpy(&to.bytes[size_t(dr.top + y) * to.pitch + size_t(dr.left + x) * bpp],
                        &from.bytes[size_t(sy) * from.pitch + size_t(sx) * bpp], bpp);
        }
    dst->owner()->MarkChanged();
    return GFX_OK;
}

Result DeviceCore::DoGetRenderTargetData(CoreSurface* rt, CoreSurface* dst)
{
    std::lock_guard<std::recursive_mutex> sl(rt->owner()->dataMutex());
    std::lock_guard<std::recursive_mutex> dl(dst->owner()->dataMutex());
    Level& from = rt->storage();
    Level& to = dst->storage();
    from.Allocate();
    to.Allocate();
    to.bytes = from.bytes;
    dst->owner()->MarkChanged();
    return GFX_OK;
}

Result DeviceCore::DoColorFill(CoreSurface* surface, const Rect& rect, Color color)
{
    std::lock_guard<std::recursive_mutex> dl(surface->owner()->dataMutex());
    CpuFill(surface->storage(), rect, color);
    surface->owner()->MarkChanged();
    return GFX_OK;
}

void DeviceCore::DoIssueQuery(CoreQuery* query, uint32_t)
{
    query->result = 0;
}

Result DeviceCore::DoGetQueryData(CoreQuery*, bool) { return GFX_OK; }

Result CoreQuery::Issue(uint32_t flags)
{
    if (!device_)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(device_->mutex());
    if (flags & ISSUE_BEGIN) {
        if (type_ != QUERYTYPE_OCCLUSION)
            return GFXERR_INVALIDCALL;
        begun = true;
        ended = false;
    }
    if (flags & ISSUE_END) {
        ended = true;
        if (type_ != QUERYTYPE_OCCLUSION)
            begun = true;
    }
    device_->IssueQuery(this, flags);
    return GFX_OK;
}

Result CoreQuery::GetData(void* data, uint32_t size, uint32_t flags)
{
    if (!device_)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(device_->mutex());
    if (device_->lost())
        return GFXERR_DEVICELOST;
    if (!ended)
        return GFXERR_INVALIDCALL;
    const Result r = device_->QueryData(this, (flags & GETDATA_FLUSH) != 0);
    if (r != GFX_OK)
        return r;
    if (data && size >= 4)
        std::memcpy(data, &result, 4);
    else if (data && size > 0)
        return GFXERR_INVALIDCALL;
    return GFX_OK;
}

// ---- targets ------------------------------------------------------------------------------

Result DeviceCore::SetRenderTarget(uint32_t index, Surface* surface)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (index >= kMaxRenderTargets || (index == 0 && !surface))
        return GFXERR_INVALIDCALL;
    CoreSurface* s = AsSurface(surface);
    if (s && !s->isRenderTarget()) {
        OS_LOG_ERROR("SetRenderTarget: the surface is not a render target");
        return GFXERR_INVALIDCALL;
    }
    Rebind<CoreSurface>(state_.renderTargets[index], s);
    if (index == 0) {
        // Setting target 0 resets the viewport and scissor rectangle to the whole target.
        state_.viewport = Viewport{0, 0, s->width(), s->height(), 0.0f, 1.0f};
        state_.scissor = Rect{0, 0, int32_t(s->width()), int32_t(s->height())};
    }
    Note("SetRenderTarget " + std::to_string(index) + (s ? " " + s->Describe() : " none"));
    return GFX_OK;
}

Result DeviceCore::GetRenderTarget(uint32_t index, Surface** surface)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (index >= kMaxRenderTargets || !surface)
        return GFXERR_INVALIDCALL;
    *surface = state_.renderTargets[index];
    if (!*surface)
        return GFXERR_NOTFOUND;
    (*surface)->AddRef();
    return GFX_OK;
}

Result DeviceCore::SetDepthStencilSurface(Surface* surface)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    CoreSurface* s = AsSurface(surface);
    if (s && !s->isDepth())
        return GFXERR_INVALIDCALL;
    Rebind<CoreSurface>(state_.depthStencil, s);
    Note(std::string("SetDepthStencilSurface ") + (s ? s->Describe() : "none"));
    return GFX_OK;
}

Result DeviceCore::GetDepthStencilSurface(Surface** surface)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!surface)
        return GFXERR_INVALIDCALL;
    *surface = state_.depthStencil;
    if (!*surface)
        return GFXERR_NOTFOUND;
    (*surface)->AddRef();
    return GFX_OK;
}

Result DeviceCore::GetBackBuffer(uint32_t, uint32_t index, BackBufferType, Surface** surface)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!surface || index != 0 || !backBuffer_)
        return GFXERR_INVALIDCALL;
    backBuffer_->AddRef();
    *surface = backBuffer_;
    return GFX_OK;
}

// ---- frame --------------------------------------------------------------------------------

Result DeviceCore::BeginScene()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (inScene_) {
        OS_LOG_ERROR("BeginScene inside a scene");
        return GFXERR_INVALIDCALL;
    }
    inScene_ = true;
    Note("BeginScene");
    return GFX_OK;
}

Result DeviceCore::EndScene()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!inScene_)
        return GFXERR_INVALIDCALL;
    inScene_ = false;
    Note("EndScene");
    return GFX_OK;
}

Result DeviceCore::Clear(uint32_t rectCount, const Rect* rects, uint32_t flags, Color color, float z,
                         uint32_t stencil)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (Noting())
        Note("Clear flags " + std::to_string(flags) + " colour " + Hex(color) + " z " + std::to_string(z) +
             " stencil " + std::to_string(stencil));
    if ((flags & (CLEAR_ZBUFFER | CLEAR_STENCIL)) && !state_.depthStencil)
        return GFXERR_INVALIDCALL;
    if (lost_)
        return GFX_OK;
    if (!CheckRenderThread("Clear"))
        return GFXERR_INVALIDCALL;
    return DoClear(rectCount, rects, flags, color, z, stencil);
}

// ---- states -------------------------------------------------------------------------------

Result DeviceCore::SetRenderState(RenderStateType s, uint32_t value)
{
    if (uint32_t(s) >= kRenderStateCount)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    state_.renderStates[s] = value;
    if (Noting())
        Note("SetRenderState " + std::to_string(s) + " " + std::to_string(value));
    return GFX_OK;
}

Result DeviceCore::GetRenderState(RenderStateType s, uint32_t* value)
{
    if (uint32_t(s) >= kRenderStateCount || !value)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    *value = state_.renderStates[s];
    return GFX_OK;
}

Result DeviceCore::SetSamplerState(uint32_t sampler, SamplerStateType type, uint32_t value)
{
    const int slot = SamplerSlot(sampler);
    if (slot < 0 || uint32_t(type) >= kSamplerStateCount)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    state_.samplerStates[slot][type] = value;
    if (Noting())
        Note("SetSamplerState " + std::to_string(sampler) + " " + std::to_string(type) + " " + std::to_string(value));
    return GFX_OK;
}

Result DeviceCore::GetSamplerState(uint32_t sampler, SamplerStateType type, uint32_t* value)
{
    const int slot = SamplerSlot(sampler);
    if (slot < 0 || uint32_t(type) >= kSamplerStateCount || !value)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    *value = state_.samplerStates[slot][type];
    return GFX_OK;
}

Result DeviceCore::SetTextureStageState(uint32_t stage, TextureStageStateType type, uint32_t value)
{
    if (stage >= kMaxTextureStages || uint32_t(type) >= kTextureStageStateCount)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    state_.stageStates[stage][type] = value;
    if (Noting())
        Note("SetTextureStageState " + std::to_string(stage) + " " + std::to_string(type) + " " +
             std::to_string(value));
    return GFX_OK;
}

Result DeviceCore::GetTextureStageState(uint32_t stage, TextureStageStateType type, uint32_t* value)
{
    if (stage >= kMaxTextureStages || uint32_t(type) >= kTextureStageStateCount || !value)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    *value = state_.stageStates[stage][type];
    return GFX_OK;
}

Result DeviceCore::SetTexture(uint32_t sampler, BaseTexture* texture)
{
    const int slot = SamplerSlot(sampler);
    if (slot < 0)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Rebind<BaseTexture>(state_.textures[slot], texture);
    if (Noting())
        Note("SetTexture " + std::to_string(sampler) + (texture ? " " + dynamic_cast<TextureCore*>(texture)->Describe()
                                                                : std::string(" none")));
    return GFX_OK;
}

Result DeviceCore::GetTexture(uint32_t sampler, BaseTexture** texture)
{
    const int slot = SamplerSlot(sampler);
    if (slot < 0 || !texture)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    *texture = state_.textures[slot];
    if (*texture)
        (*texture)->AddRef();
    return GFX_OK;
}

static float* TransformSlot(DeviceState& s, TransformStateType t)
{
    if (t == TS_VIEW)
        return s.view;
    if (t == TS_PROJECTION)
        return s.projection;
    if (t >= TS_TEXTURE0 && t <= TS_TEXTURE7)
        return s.textureTransform[t - TS_TEXTURE0];
    if (t >= TS_WORLD && t < TS_WORLD + 4)
        return s.world[t - TS_WORLD];
    return nullptr;
}

Result DeviceCore::SetTransform(TransformStateType t, const float* matrix)
{
    if (!matrix)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    float* slot = TransformSlot(state_, t);
    if (!slot)
        return GFX_OK;  // further world matrices of vertex blending are not kept
    std::memcpy(slot, matrix, 16 * sizeof(float));
    if (Noting())
        Note("SetTransform " + std::to_string(t));
    return GFX_OK;
}

Result DeviceCore::GetTransform(TransformStateType t, float* matrix)
{
    if (!matrix)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    float* slot = TransformSlot(state_, t);
    if (!slot)
        return GFXERR_INVALIDCALL;
    std::memcpy(matrix, slot, 16 * sizeof(float));
    return GFX_OK;
}

Result DeviceCore::SetMaterial(const Material* material)
{
    if (!material)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    state_.material = *material;
    Note("SetMaterial");
    return GFX_OK;
}

Result DeviceCore::GetMaterial(Material* material)
{
    if (!material)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    *material = state_.material;
    return GFX_OK;
}

Result DeviceCore::SetLight(uint32_t index, const Light* light)
{
    if (!light || index >= kMaxLights)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    state_.lights[index] = *light;
    Note("SetLight " + std::to_string(index));
    return GFX_OK;
}

Result DeviceCore::GetLight(uint32_t index, Light* light)
{
    if (!light || index >= kMaxLights)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    *light = state_.lights[index];
    return GFX_OK;
}

Result DeviceCore::LightEnable(uint32_t index, bool enable)
{
    if (index >= kMaxLights)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    state_.lightEnabled[index] = enable;
    Note("LightEnable " + std::to_string(index) + " " + std::to_string(enable));
    return GFX_OK;
}

Result DeviceCore::SetViewport(const Viewport* vp)
{
    if (!vp)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    CoreSurface* rt = state_.renderTargets[0];
    if (rt && (uint64_t(vp->x) + vp->width > rt->width() || uint64_t(vp->y) + vp->height > rt->height())) {
        OS_LOG_ERROR("SetViewport outside the render target");
        return GFXERR_INVALIDCALL;
    }
    state_.viewport = *vp;
    if (Noting())
        Note("SetViewport " + std::to_string(vp->x) + " " + std::to_string(vp->y) + " " + std::to_string(vp->width) +
             " " + std::to_string(vp->height));
    return GFX_OK;
}

Result DeviceCore::GetViewport(Viewport* vp)
{
    if (!vp)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    *vp = state_.viewport;
    return GFX_OK;
}

Result DeviceCore::SetScissorRect(const Rect* rect)
{
    if (!rect)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    state_.scissor = *rect;
    if (Noting())
        Note("SetScissorRect " + std::to_string(rect->left) + " " + std::to_string(rect->top) + " " +
             std::to_string(rect->right) + " " + std::to_string(rect->bottom));
    return GFX_OK;
}

Result DeviceCore::GetScissorRect(Rect* rect)
{
    if (!rect)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    *rect = state_.scissor;
    return GFX_OK;
}

Result DeviceCore::SetClipPlane(uint32_t index, const float* plane)
{
    if (!plane || index >= kMaxClipPlanes)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::memcpy(state_.clipPlanes[index], plane, 4 * sizeof(float));
    Note("SetClipPlane " + std::to_string(index));
    return GFX_OK;
}

Result DeviceCore::GetClipPlane(uint32_t index, float* plane)
{
    if (!plane || index >= kMaxClipPlanes)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::memcpy(plane, state_.clipPlanes[index], 4 * sizeof(float));
    return GFX_OK;
}

// ---- shaders ------------------------------------------------------------------------------

Result DeviceCore::SetVertexShader(VertexShader* shader)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Rebind<CoreVertexShader>(state_.vertexShader, static_cast<CoreVertexShader*>(shader));
    if (Noting())
        Note(std::string("SetVertexShader ") + (shader ? "set" : "none"));
    return GFX_OK;
}

Result DeviceCore::GetVertexShader(VertexShader** shader)
{
    if (!shader)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    *shader = state_.vertexShader;
    if (*shader)
        (*shader)->AddRef();
    return GFX_OK;
}

Result DeviceCore::SetPixelShader(PixelShader* shader)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Rebind<CorePixelShader>(state_.pixelShader, static_cast<CorePixelShader*>(shader));
    if (Noting())
        Note(std::string("SetPixelShader ") + (shader ? "set" : "none"));
    return GFX_OK;
}

Result DeviceCore::GetPixelShader(PixelShader** shader)
{
    if (!shader)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    *shader = state_.pixelShader;
    if (*shader)
        (*shader)->AddRef();
    return GFX_OK;
}

Result DeviceCore::SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count)
{
    if (!data || uint64_t(start) + count > kMaxVertexShaderConstants)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::memcpy(state_.vsConstants[start], data, size_t(count) * 4 * sizeof(float));
    ++state_.constantsSerial;
    if (Noting())
        Note("SetVertexShaderConstantF " + std::to_string(start) + " " + std::to_string(count));
    return GFX_OK;
}

Result DeviceCore::GetVertexShaderConstantF(uint32_t start, float* data, uint32_t count)
{
    if (!data || uint64_t(start) + count > kMaxVertexShaderConstants)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::memcpy(data, state_.vsConstants[start], size_t(count) * 4 * sizeof(float));
    return GFX_OK;
}

Result DeviceCore::SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count)
{
    if (!data || uint64_t(start) + count > kMaxPixelShaderConstants)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::memcpy(state_.psConstants[start], data, size_t(count) * 4 * sizeof(float));
    ++state_.constantsSerial;
    if (Noting())
        Note("SetPixelShaderConstantF " + std::to_string(start) + " " + std::to_string(count));
    return GFX_OK;
}

Result DeviceCore::GetPixelShaderConstantF(uint32_t start, float* data, uint32_t count)
{
    if (!data || uint64_t(start) + count > kMaxPixelShaderConstants)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::memcpy(data, state_.psConstants[start], size_t(count) * 4 * sizeof(float));
    return GFX_OK;
}

Result DeviceCore::SetProgram(Program* program)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Rebind<CoreProgram>(state_.program, static_cast<CoreProgram*>(program));
    if (Noting())
        Note("SetProgram " + (program ? static_cast<CoreProgram*>(program)->source.name : std::string("none")));
    return GFX_OK;
}

Result DeviceCore::GetProgram(Program** program)
{
    if (!program)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    *program = state_.program;
    if (*program)
        (*program)->AddRef();
    return GFX_OK;
}

// ---- vertex input -------------------------------------------------------------------------

Result DeviceCore::SetFVF(uint32_t fvf)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    state_.fvf = fvf;
    Rebind<CoreVertexDeclaration>(state_.declaration, nullptr);
    if (Noting())
        Note("SetFVF " + Hex(fvf));
    return GFX_OK;
}

Result DeviceCore::GetFVF(uint32_t* fvf)
{
    if (!fvf)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    *fvf = state_.fvf;
    return GFX_OK;
}

Result DeviceCore::SetVertexDeclaration(VertexDeclaration* decl)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Rebind<CoreVertexDeclaration>(state_.declaration, static_cast<CoreVertexDeclaration*>(decl));
    if (decl)
        state_.fvf = 0;
    if (Noting())
        Note(std::string("SetVertexDeclaration ") + (decl ? "set" : "none"));
    return GFX_OK;
}

Result DeviceCore::GetVertexDeclaration(VertexDeclaration** decl)
{
    if (!decl)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    *decl = state_.declaration;
    if (*decl)
        (*decl)->AddRef();
    return GFX_OK;
}

Result DeviceCore::SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offsetBytes, uint32_t stride)
{
    if (stream >= kMaxStreams)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    StreamBinding& s = state_.streams[stream];
    Rebind<CoreVertexBuffer>(s.buffer, static_cast<CoreVertexBuffer*>(buffer));
    s.offset = offsetBytes;
    s.stride = stride;
    if (Noting())
        Note("SetStreamSource " + std::to_string(stream) + (buffer ? " set " : " none ") + std::to_string(offsetBytes) +
             " " + std::to_string(stride));
    return GFX_OK;
}

Result DeviceCore::GetStreamSource(uint32_t stream, VertexBuffer** buffer, uint32_t* offsetBytes, uint32_t* stride)
{
    if (stream >= kMaxStreams || !buffer)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const StreamBinding& s = state_.streams[stream];
    *buffer = s.buffer;
    if (s.buffer)
        s.buffer->AddRef();
    if (offsetBytes)
        *offsetBytes = s.offset;
    if (stride)
        *stride = s.stride;
    return GFX_OK;
}

Result DeviceCore::SetStreamSourceFreq(uint32_t stream, uint32_t setting)
{
    if (stream >= kMaxStreams)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    state_.streams[stream].frequency = setting;
    Note("SetStreamSourceFreq " + std::to_string(stream) + " " + Hex(setting));
    return GFX_OK;
}

Result DeviceCore::SetIndices(IndexBuffer* indices)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Rebind<CoreIndexBuffer>(state_.indices, static_cast<CoreIndexBuffer*>(indices));
    if (Noting())
        Note(std::string("SetIndices ") + (indices ? "set" : "none"));
    return GFX_OK;
}

Result DeviceCore::GetIndices(IndexBuffer** indices)
{
    if (!indices)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    *indices = state_.indices;
    if (*indices)
        (*indices)->AddRef();
    return GFX_OK;
}

// ---- draws --------------------------------------------------------------------------------

Result DeviceCore::ValidateDraw(const DrawCall& call)
{
    if (call.vertexCount == 0) {
        OS_LOG_ERROR("%s: unknown primitive type %u or no primitives", call.name, uint32_t(call.type));
        return GFXERR_INVALIDCALL;
    }
    if (!state_.declaration && state_.fvf == 0 && !state_.program && !state_.vertexShader) {
        OS_LOG_ERROR("%s: no vertex format set", call.name);
        return GFXERR_INVALIDCALL;
    }
    if (call.userVertices)
        return GFX_OK;
    const StreamBinding& s0 = state_.streams[0];
    if (!s0.buffer || s0.stride == 0) {
        OS_LOG_ERROR("%s: no vertex buffer on stream 0", call.name);
        return GFXERR_INVALIDCALL;
    }
    if (call.indexed) {
        if (!state_.indices) {
            OS_LOG_ERROR("%s: no index buffer", call.name);
            return GFXERR_INVALIDCALL;
        }
        const uint32_t isize = state_.indices->format() == FMT_INDEX32 ? 4 : 2;
        if ((uint64_t(call.startIndex) + call.vertexCount) * isize > state_.indices->bytes.size()) {
            OS_LOG_ERROR("%s: indices %u..%u outside the index buffer", call.name, call.startIndex,
                      call.startIndex + call.vertexCount);
            return GFXERR_INVALIDCALL;
        }
    } else {
        const uint64_t end = uint64_t(s0.offset) + (uint64_t(call.startVertex) + call.vertexCount) * s0.stride;
        if (end > s0.buffer->bytes.size()) {
            OS_LOG_ERROR("%s: vertices %u..%u outside the vertex buffer", call.name, call.startVertex,
                      call.startVertex + call.vertexCount);
            return GFXERR_INVALIDCALL;
        }
    }
    return GFX_OK;
}

Result DeviceCore::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    DrawCall call{"DrawPrimitive", type, primitiveCount, VertexCountOf(type, primitiveCount)};
    call.startVertex = startVertex;
    if (const Result r = ValidateDraw(call); r != GFX_OK)
        return r;
    if (lost_)
        return GFX_OK;
    if (!CheckRenderThread("DrawPrimitive"))
        return GFXERR_INVALIDCALL;
    return DoDraw(call);
}

Result DeviceCore::DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertexIndex, uint32_t minVertexIndex,
                                        uint32_t numVertices, uint32_t startIndex, uint32_t primitiveCount)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    DrawCall call{"DrawIndexedPrimitive", type, primitiveCount, VertexCountOf(type, primitiveCount)};
    call.indexed = true;
    call.baseVertex = baseVertexIndex;
    call.minVertex = minVertexIndex;
    call.numVertices = numVertices;
    call.startIndex = startIndex;
    if (const Result r = ValidateDraw(call); r != GFX_OK)
        return r;
    if (lost_)
        return GFX_OK;
    if (!CheckRenderThread("DrawIndexedPrimitive"))
        return GFXERR_INVALIDCALL;
    return DoDraw(call);
}

Result DeviceCore::DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertexData,
                                   uint32_t stride)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!vertexData || stride == 0)
        return GFXERR_INVALIDCALL;
    DrawCall call{"DrawPrimitiveUP", type, primitiveCount, VertexCountOf(type, primitiveCount)};
    call.userVertices = vertexData;
    call.userStride = stride;
    Result r = ValidateDraw(call);
    if (r == GFX_OK && !lost_)
        r = CheckRenderThread("DrawPrimitiveUP") ? DoDraw(call) : GFXERR_INVALIDCALL;
    // The user-memory draws leave stream 0 unbound.
    Rebind<CoreVertexBuffer>(state_.streams[0].buffer, nullptr);
    state_.streams[0].offset = state_.streams[0].stride = 0;
    return r;
}

Result DeviceCore::DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minVertexIndex, uint32_t numVertices,
                                          uint32_t primitiveCount, const void* indexData, Format indexFormat,
                                          const void* vertexData, uint32_t stride)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!vertexData || !indexData || stride == 0 || (indexFormat != FMT_INDEX16 && indexFormat != FMT_INDEX32))
        return GFXERR_INVALIDCALL;
    DrawCall call{"DrawIndexedPrimitiveUP", type, primitiveCount, VertexCountOf(type, primitiveCount)};
    call.indexed = true;
    call.minVertex = minVertexIndex;
    call.numVertices = numVertices;
    call.userVertices = vertexData;
    call.userStride = stride;
    call.userIndices = indexData;
    call.userIndexFormat = indexFormat;
    Result r = ValidateDraw(call);
    // Indices beyond the vertex range given would read outside the caller's memory.
    if (r == GFX_OK) {
        for (uint32_t i = 0; i < call.vertexCount; ++i) {
            const uint32_t idx = indexFormat == FMT_INDEX32 ? static_cast<const uint32_t*>(indexData)[i]
                                                            : static_cast<const uint16_t*>(indexData)[i];
            if (idx >= minVertexIndex + numVertices) {
                OS_LOG_ERROR("DrawIndexedPrimitiveUP: index %u outside the %u vertices given", idx,
                          minVertexIndex + numVertices);
                r = GFXERR_INVALIDCALL;
                break;
            }
        }
    }
    if (r == GFX_OK && !lost_)
        r = CheckRenderThread("DrawIndexedPrimitiveUP") ? DoDraw(call) : GFXERR_INVALIDCALL;
    Rebind<CoreVertexBuffer>(state_.streams[0].buffer, nullptr);
    state_.streams[0].offset = state_.streams[0].stride = 0;
    Rebind<CoreIndexBuffer>(state_.indices, nullptr);
    return r;
}

}  // namespace gfx
