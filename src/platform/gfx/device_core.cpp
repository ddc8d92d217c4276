// The device core, shared by both back ends: construction, the device-level calls and the creation of
// resources, with their validation.

#include "platform/gfx/device_core.h"

#include "platform/gfx/device_core_private.h"
#include "platform/os/log_sink.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gfx {

using core_detail::AsSurface;
using core_detail::Hex;
using core_detail::Rebind;

namespace {

// ResetStates copies this into the view, projection, world and texture transforms.
const float kIdentity[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };

} // namespace

// Folds the two separate sampler number ranges into one dense index: the ordinary samplers come
// first and the vertex samplers directly after them. Sampler kVertexSampler0 + 1 gives slot
// kMaxSamplers + 1, and a number in neither range gives -1, which callers must test before
// indexing.
int SamplerSlot(uint32_t sampler)
{
    if (sampler < kMaxSamplers)
        return int(sampler);
    if (sampler >= kVertexSampler0 && sampler < kVertexSampler0 + kMaxVertexSamplers)
        return int(kMaxSamplers + sampler - kVertexSampler0);
    return -1;
}

// Translates a packed vertex format code into an explicit element list on stream 0. The order of
// the add calls is the memory order of the vertex, so moving one would shift the offsets of
// everything after it.
VertexLayout LayoutFromFvf(uint32_t fvf)
{
    VertexLayout layout;
    uint16_t offset = 0;
    // Appends an element at the running offset and moves the offset past it. Position, normal and
    // one two-float texture set therefore land at 0, 12 and 24.
    auto add = [&](uint8_t type, uint8_t usage, uint8_t index) {
        layout.elements.push_back({ 0, offset, type, DECLMETHOD_DEFAULT, usage, index });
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
        // The blended position codes go up in steps of two from FVF_XYZB1, so the distance gives
        // the number of betas: a code four above it means three.
        const uint32_t betas = pos >= FVF_XYZB1 ? (pos - FVF_XYZB1) / 2 + 1 : 0;
        if (betas > 0) {
            // When a last-beta flag is set, the final beta holds packed bone indices and not a
            // weight. Three betas with FVF_LASTBETA_UBYTE4 become a FLOAT2 of weights followed by
            // a UBYTE4 of indices.
            const bool lastIsIndices = (fvf & (FVF_LASTBETA_UBYTE4 | FVF_LASTBETA_D3DCOLOR)) != 0;
            const uint32_t weights = lastIsIndices ? betas - 1 : betas;
            // A single beta that holds indices leaves no weights, and then no weight element may
            // be added.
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
    // The count is capped at eight because each set has a two-bit size code starting at bit 16,
    // and eight of them use up the 32-bit word.
    const uint32_t sets = std::min(8u, (fvf & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT);
    for (uint32_t s = 0; s < sets; ++s) {
        // The size codes are not in numeric order: 0 means two floats, 1 three, 2 four and 3 one.
        // The table index is the code itself.
        static const uint8_t kTypes[4] = { DECLTYPE_FLOAT2, DECLTYPE_FLOAT3, DECLTYPE_FLOAT4, DECLTYPE_FLOAT1 };
        add(kTypes[(fvf >> (s * 2 + 16)) & 3], DECLUSAGE_TEXCOORD, uint8_t(s));
    }
    return layout;
}

// ---- construction -------------------------------------------------------------------------

DeviceCore::DeviceCore(CoreAdapter* adapter, const PresentParameters& params)
    : m_adapter(adapter)
    , m_params(params)
    , m_renderThread(std::this_thread::get_id())
{
    // The device keeps its adapter alive with this reference; the destructor gives it back as its
    // last act.
    m_adapter->AddRef();
    for (int i = 0; i < 256; ++i) {
        // Multiplying by 257 spreads a byte evenly over 16 bits, so 0 stays 0, 128 becomes 32896
        // and 255 becomes 65535. The starting ramp is thus linear.
        const uint16_t v = uint16_t(i * 257);
        m_gamma.red[i] = m_gamma.green[i] = m_gamma.blue[i] = v;
    }
}

// Gives up the device's own references first, then detaches whatever is still registered, and lets
// go of the adapter last.
DeviceCore::~DeviceCore()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ReleaseBindings();
    if (m_backBuffer)
        m_backBuffer->Release();
    if (m_autoDepth)
        m_autoDepth->Release();
    m_backBuffer = m_autoDepth = nullptr;
    // Objects the program still holds outlive the device: cut their link.
    for (ResourceCore* r : m_resources) {
        // The back end data goes before the link to the device is cut, for queries and programs as
        // well, while the device still exists.
        r->backend.reset();
        r->Orphan();
    }
    for (CoreQuery* q : m_queries) {
        q->backend.reset();
        q->Orphan();
    }
    for (CoreProgram* p : m_programs) {
        p->backend.reset();
        p->device = nullptr;
    }
    m_adapter->Release();
}

// Builds the surfaces the device owns from m_params, so the parameters must be set first. It
// overwrites m_backBuffer without releasing it; Reset therefore drops the old pair before calling.
void DeviceCore::CreateImplicitSurfaces()
{
    m_backBuffer = new CoreSurface(this, m_params.backBufferWidth, m_params.backBufferHeight, m_params.backBufferFormat,
        USAGE_RENDERTARGET, POOL_DEFAULT, m_params.multiSampleType);
    // The implicit mark tells Reset that the device itself holds a reference, so this surface is
    // not counted as held by the program just for existing.
    m_backBuffer->implicit = true;
    Register(m_backBuffer);
    // Without the option m_autoDepth is not touched, so it stays null if the caller had cleared
    // it.
    if (m_params.enableAutoDepthStencil) {
        m_autoDepth = new CoreSurface(this, m_params.backBufferWidth, m_params.backBufferHeight,
            m_params.autoDepthStencilFormat, USAGE_DEPTHSTENCIL, POOL_DEFAULT, m_params.multiSampleType);
        m_autoDepth->implicit = true;
        Register(m_autoDepth);
    }
}

// Empties the binding slots of the state through Rebind, which is given null for each. Other
// state, such as render states and constants, keeps its values.
void DeviceCore::ReleaseBindings()
{
    Settle();
    for (auto& t : m_state.textures)
        Rebind<BaseTexture>(t, nullptr);
    for (auto& s : m_state.streams) {
        // The buffer is unbound before the whole binding is overwritten; the plain assignment
        // alone would drop the pointer without going through Rebind.
        Rebind<CoreVertexBuffer>(s.buffer, nullptr);
        s = StreamBinding {};
    }
    Rebind<CoreIndexBuffer>(m_state.indices, nullptr);
    Rebind<CoreVertexDeclaration>(m_state.declaration, nullptr);
    Rebind<CoreVertexShader>(m_state.vertexShader, nullptr);
    Rebind<CorePixelShader>(m_state.pixelShader, nullptr);
    Rebind<CoreProgram>(m_state.program, nullptr);
    for (auto& rt : m_state.renderTargets)
        Rebind<CoreSurface>(rt, nullptr);
    Rebind<CoreSurface>(m_state.depthStencil, nullptr);
}

// Puts the whole state block back to its defaults. It reads the back buffer size from m_params and
// binds the implicit surfaces at the end, so both must be in place before the call.
void DeviceCore::ResetStates()
{
    Settle();
    ReleaseBindings();
    uint32_t* rs = m_state.renderStates;
    // Everything starts at zero, and the lines below name only the states whose default is
    // something else.
    std::fill(rs, rs + kRenderStateCount, 0u);
    // Depth testing starts enabled only when the device has a depth surface of its own to test
    // against.
    rs[RS_ZENABLE] = m_params.enableAutoDepthStencil ? ZB_TRUE : ZB_FALSE;
    rs[RS_FILLMODE] = FILL_SOLID;
    rs[RS_SHADEMODE] = SHADE_GOURAUD;
    rs[RS_ZWRITEENABLE] = 1;
    rs[RS_LASTPIXEL] = 1;
    rs[RS_SRCBLEND] = BLEND_ONE;
    rs[RS_DESTBLEND] = BLEND_ZERO;
    rs[RS_CULLMODE] = CULL_CCW;
    rs[RS_ZFUNC] = CMP_LESSEQUAL;
    rs[RS_ALPHAFUNC] = CMP_ALWAYS;
    // Render states are 32-bit integers, so float values are stored as their bit pattern: 1.0f is
    // kept as 0x3F800000 and not as 1.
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
        uint32_t* t = m_state.stageStates[s];
        std::fill(t, t + kTextureStageStateCount, 0u);
        // Only stage 0 is active at first, multiplying the texture with the current colour; the
        // later stages are disabled until the program sets them up.
        t[TSS_COLOROP] = s == 0 ? TOP_MODULATE : TOP_DISABLE;
        t[TSS_COLORARG1] = TA_TEXTURE;
        t[TSS_COLORARG2] = TA_CURRENT;
        t[TSS_ALPHAOP] = s == 0 ? TOP_SELECTARG1 : TOP_DISABLE;
        t[TSS_ALPHAARG1] = TA_TEXTURE;
        t[TSS_ALPHAARG2] = TA_CURRENT;
        // Each stage reads the texture coordinate set of its own number, so this default differs
        // from stage to stage.
        t[TSS_TEXCOORDINDEX] = s;
        t[TSS_COLORARG0] = t[TSS_ALPHAARG0] = t[TSS_RESULTARG] = TA_CURRENT;
    }
    for (auto& samp : m_state.samplerStates) {
        std::fill(samp, samp + kSamplerStateCount, 0u);
        samp[SAMP_ADDRESSU] = samp[SAMP_ADDRESSV] = samp[SAMP_ADDRESSW] = TADDRESS_WRAP;
        samp[SAMP_MAGFILTER] = samp[SAMP_MINFILTER] = TEXF_POINT;
        samp[SAMP_MIPFILTER] = TEXF_NONE;
        samp[SAMP_MAXANISOTROPY] = 1;
    }
    std::memcpy(m_state.view, kIdentity, sizeof kIdentity);
    std::memcpy(m_state.projection, kIdentity, sizeof kIdentity);
    for (auto& w : m_state.world)
        std::memcpy(w, kIdentity, sizeof kIdentity);
    for (auto& t : m_state.textureTransform)
        std::memcpy(t, kIdentity, sizeof kIdentity);
    m_state.material = Material {};
    for (auto& l : m_state.lights)
        l = Light {};
    std::fill(std::begin(m_state.lightEnabled), std::end(m_state.lightEnabled), false);
    // The viewport and scissor follow the back buffer, so after a Reset to a new size drawing
    // covers all of it again.
    m_state.viewport = Viewport { 0, 0, m_params.backBufferWidth, m_params.backBufferHeight, 0.0f, 1.0f };
    m_state.scissor = Rect { 0, 0, int32_t(m_params.backBufferWidth), int32_t(m_params.backBufferHeight) };
    std::memset(m_state.clipPlanes, 0, sizeof m_state.clipPlanes);
    std::memset(m_state.vsConstants, 0, sizeof m_state.vsConstants);
    std::memset(m_state.psConstants, 0, sizeof m_state.psConstants);
    std::memset(m_state.vsBoolConstants, 0, sizeof m_state.vsBoolConstants);
    // The constants were overwritten directly, so the serial moves on to show that they are no
    // longer the earlier set.
    ++m_state.constantsSerial;
    m_state.fvf = 0;
    // Only target 0 gets a surface; the other slots stay empty from ReleaseBindings. A null
    // m_autoDepth leaves the depth slot empty too.
    Rebind<CoreSurface>(m_state.renderTargets[0], m_backBuffer);
    Rebind<CoreSurface>(m_state.depthStencil, m_autoDepth);
}

// The sets hold bare pointers and take no reference, so an object must be unregistered before its
// memory goes. The create methods call this with the lock already held, which works because the
// mutex is recursive.
void DeviceCore::Register(ResourceCore* r)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_resources.insert(r);
}
void DeviceCore::Unregister(ResourceCore* r)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_resources.erase(r);
}
// Registered queries are the ones whose flags Reset clears and whose link the destructor cuts.
void DeviceCore::Register(CoreQuery* q)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_queries.insert(q);
}
void DeviceCore::Unregister(CoreQuery* q)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_queries.erase(q);
}
// Registration lets the destructor null the device pointer of programs that live on after it.
void DeviceCore::Register(CoreProgram* p)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_programs.insert(p);
}
void DeviceCore::Unregister(CoreProgram* p)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_programs.erase(p);
}

// A back end that does not need a particular thread passes at once. Otherwise only the thread that
// constructed the device may go on, unless other code changes m_renderThread; a refusal is logged
// and the caller turns it into an error.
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
    // The reference is taken on behalf of the caller, who has to release the adapter when done.
    m_adapter->AddRef();
    *adapter = m_adapter;
    return GFX_OK;
}

Result DeviceCore::GetDeviceCaps(Caps* caps)
{
    return m_adapter->GetDeviceCaps(0, DEVTYPE_HAL, caps);
}

Result DeviceCore::GetDisplayMode(uint32_t, DisplayMode* mode)
{
    if (!mode)
        return GFXERR_INVALIDCALL;
    // The size is that of the back buffer and not of a real screen mode; the rate and format are
    // fixed, and the adapter index is ignored.
    mode->width = m_params.backBufferWidth;
    mode->height = m_params.backBufferHeight;
    mode->refreshRate = 60;
    mode->format = FMT_X8R8G8B8;
    return GFX_OK;
}

// Each poll uses up one step of the simulated loss. After SimulateDeviceLoss(2), two calls return
// GFXERR_DEVICELOST and later ones GFXERR_DEVICENOTRESET, until a Reset succeeds.
Result DeviceCore::TestCooperativeLevel()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_lost)
        return GFX_OK;
    if (m_lostPolls > 0) {
        --m_lostPolls;
        return GFXERR_DEVICELOST;
    }
    return GFXERR_DEVICENOTRESET;
}

void DeviceCore::SimulateDeviceLoss(uint32_t lostPolls)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Settle();
    m_lost = true;
    m_lostPolls = lostPolls;
    Note("SimulateDeviceLoss " + std::to_string(lostPolls));
}

// Replaces the implicit surfaces and returns the state to its defaults, provided the program holds
// no default pool object. Managed and system memory resources do not stand in the way.
Result DeviceCore::Reset(PresentParameters* params)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Settle();
    if (!params)
        return GFXERR_INVALIDCALL;
    // Bindings go first so that an object kept alive only by being bound does not count as held.
    // This happens before the checks, so a refused Reset has also emptied the bindings.
    ReleaseBindings();
    uint32_t outstanding = 0;
    for (ResourceCore* r : m_resources) {
        if (r->pool() != POOL_DEFAULT)
            continue;
        // The device's own reference accounts for one on an implicit surface, so only a second one
        // blocks. Any other default pool object blocks simply by still being registered.
        if (r->implicit ? r->ExternalRefs() > 1 : true) {
            // The log stops after 16 objects, but the count goes on, so the summary gives the full
            // number.
            if (outstanding < 16)
                OS_LOG_ERROR("Reset: %s is still held", r->Describe().c_str());
            ++outstanding;
        }
    }
    if (outstanding > 0) {
        OS_LOG_ERROR("Reset refused: %u default-pool object(s) must be released first", outstanding);
        Note("Reset failed");
        // A refused Reset leaves the device lost even if it was working before, and Present fails
        // until a later Reset succeeds.
        m_lost = true;
        return GFXERR_INVALIDCALL;
    }
    // A windowed caller may leave the size at zero to keep the current one. If either side is zero
    // both are replaced, and the values are written back to the caller's structure.
    if (params->windowed && (params->backBufferWidth == 0 || params->backBufferHeight == 0)) {
        params->backBufferWidth = m_params.backBufferWidth;
        params->backBufferHeight = m_params.backBufferHeight;
    }
    if (m_backBuffer)
        m_backBuffer->Release();
    if (m_autoDepth)
        m_autoDepth->Release();
    m_backBuffer = m_autoDepth = nullptr;
    // The order matters from here: the new parameters size the surfaces, and ResetStates binds
    // those surfaces.
    m_params = *params;
    CreateImplicitSurfaces();
    ResetStates();
    m_lost = false;
    m_lostPolls = 0;
    m_inScene = false;
    // Results from before the reset are dropped, so GetData refuses each query until it is issued
    // again.
    for (CoreQuery* q : m_queries)
        q->begun = q->ended = false;
    DoReset();
    Note("Reset " + std::to_string(m_params.backBufferWidth) + "x" + std::to_string(m_params.backBufferHeight));
    return GFX_OK;
}

Result DeviceCore::Present(const Rect*, const Rect*, WindowHandle, const void*)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Settle();
    Note("Present");
    // The call is noted before this test, so a Present on a lost device is noted as well.
    if (m_lost)
        return GFXERR_DEVICELOST;
    // An open scene only earns a warning; the frame is still presented.
    if (m_inScene)
        OS_LOG_WARNING("Present inside BeginScene/EndScene");
    if (!CheckRenderThread("Present"))
        return GFXERR_INVALIDCALL;
    return DoPresent();
}

// Estimates free memory as a fixed budget minus the default pool textures and buffers. Registered
// objects of other kinds add nothing.
uint32_t DeviceCore::GetAvailableTextureMem()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    uint64_t used = 0;
    for (ResourceCore* r : m_resources) {
        if (r->pool() != POOL_DEFAULT)
            continue;
        if (auto* t = dynamic_cast<TextureCore*>(r)) {
            // All faces and levels are summed from their pitches, so storage that has not been
            // allocated yet counts too. The cast to 64 bits keeps the product from overflowing.
            for (uint32_t f = 0; f < t->faceCount(); ++f)
                for (uint32_t l = 0; l < t->levelCount(); ++l)
                    used += uint64_t(t->level(f, l).slicePitch) * t->level(f, l).depth;
        } else if (auto* b = dynamic_cast<BufferCore*>(r)) {
            used += b->bytes.size();
        }
    }
    // The budget is 1 GiB, or 1073741824 bytes, which fits the 32-bit return value. Use beyond it
    // gives 0, as the unsigned subtraction would otherwise wrap to a huge number.
    const uint64_t total = 1024ull << 20;
    return uint32_t(used >= total ? 0 : total - used);
}

void DeviceCore::SetGammaRamp(uint32_t, uint32_t, const GammaRamp* ramp)
{
    if (!ramp)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The device keeps its own copy, which GetGammaRamp returns, so the caller's ramp need not
    // outlive the call.
    m_gamma = *ramp;
    Note("SetGammaRamp");
    DoGammaRamp(m_gamma);
}

void DeviceCore::GetGammaRamp(uint32_t, GammaRamp* ramp)
{
    if (!ramp)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    *ramp = m_gamma;
}

// ---- creation -----------------------------------------------------------------------------

static bool SupportedTextureFormat(Format f)
{
    // Block compressed formats need their own test because they have no size per pixel. FMT_NULL
    // passes here too, and CreateTexture then limits it to render targets.
    return FormatBytesPerPixel(f) > 0 || IsBlockCompressed(f) || f == FMT_NULL;
}

// Checks the arguments before taking the lock, as they need no device state. The output pointer is
// nulled first, so a refused call leaves the caller with null and not a stale pointer.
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
    // Surfaces the device draws into must be in the default pool.
    if ((usage & (USAGE_RENDERTARGET | USAGE_DEPTHSTENCIL)) && pool != POOL_DEFAULT)
        return GFXERR_INVALIDCALL;
    if ((usage & USAGE_DEPTHSTENCIL) && !IsDepthFormat(format))
        return GFXERR_INVALIDCALL;
    if (format == FMT_NULL && !(usage & USAGE_RENDERTARGET))
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // These formats depend on the adapter, so it is asked. A refusal gives GFXERR_NOTAVAILABLE,
    // which lets the caller tell an unsupported format from a wrong argument.
    if (format == FMT_NULL || IsDepthFormat(format)) {
        if (m_adapter->CheckDeviceFormat(0, DEVTYPE_HAL, FMT_X8R8G8B8, usage, RTYPE_TEXTURE, format) != GFX_OK)
            return GFXERR_NOTAVAILABLE;
    }
    if (usage & (USAGE_RENDERTARGET | USAGE_DEPTHSTENCIL))
        levels = levels == 0 ? 1 : levels; // render targets keep the levels asked for (1 by default)
    auto* t = new CoreTexture(this, width, height, levels, usage, format, pool);
    Register(t);
    *texture = t;
    // The level count is read back from the texture, since it can differ from the number asked
    // for.
    Note("CreateTexture " + std::to_string(width) + "x" + std::to_string(height) + " levels "
        + std::to_string(t->levelCount()) + " usage " + Hex(usage) + " format " + std::to_string(format) + " pool "
        + std::to_string(pool));
    return GFX_OK;
}

Result DeviceCore::CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
    Format format, Pool pool, VolumeTexture** texture, void*)
{
    if (!texture)
        return GFXERR_INVALIDCALL;
    *texture = nullptr;
    // Volumes have a smaller limit per side than flat textures and take only colour formats with a
    // size per pixel. Block compressed data and render target use are refused.
    if (width == 0 || height == 0 || depth == 0 || width > 2048 || height > 2048 || depth > 2048
        || FormatBytesPerPixel(format) == 0 || IsDepthFormat(format)
        || (usage & (USAGE_RENDERTARGET | USAGE_DEPTHSTENCIL))) {
        OS_LOG_ERROR("CreateVolumeTexture: bad size or format");
        return GFXERR_INVALIDCALL;
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto* t = new CoreVolumeTexture(this, width, height, depth, levels, usage, format, pool);
    Register(t);
    *texture = t;
    Note("CreateVolumeTexture " + std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth));
    return GFX_OK;
}

Result DeviceCore::CreateCubeTexture(
    uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool, CubeTexture** texture, void*)
{
    if (!texture)
        return GFXERR_INVALIDCALL;
    *texture = nullptr;
    // A cube may be a render target in the default pool, but FMT_NULL and depth formats are
    // excluded, so the adapter is not asked here.
    if (edge == 0 || edge > 16384 || !SupportedTextureFormat(format) || format == FMT_NULL || IsDepthFormat(format)
        || ((usage & USAGE_RENDERTARGET) && pool != POOL_DEFAULT)) {
        OS_LOG_ERROR("CreateCubeTexture: bad edge %u or format %u", edge, uint32_t(format));
        return GFXERR_INVALIDCALL;
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto* t = new CoreCubeTexture(this, edge, levels, usage, format, pool);
    Register(t);
    *texture = t;
    Note("CreateCubeTexture " + std::to_string(edge) + " levels " + std::to_string(t->levelCount()) + " usage "
        + Hex(usage) + " format " + std::to_string(format));
    return GFX_OK;
}

Result DeviceCore::CreateVertexBuffer(
    uint32_t length, uint32_t usage, uint32_t fvf, Pool pool, VertexBuffer** buffer, void*)
{
    if (!buffer)
        return GFXERR_INVALIDCALL;
    *buffer = nullptr;
    // The upper limit is 512 MiB, that is 536870912 bytes; a length of exactly that is still
    // accepted.
    if (length == 0 || length > (512u << 20)) {
        OS_LOG_ERROR("CreateVertexBuffer: bad length %u", length);
        return GFXERR_INVALIDCALL;
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto* b = new CoreVertexBuffer(this, length, usage, fvf, pool);
    Register(b);
    *buffer = b;
    Note("CreateVertexBuffer " + std::to_string(length) + " usage " + Hex(usage) + " fvf " + Hex(fvf) + " pool "
        + std::to_string(pool));
    return GFX_OK;
}

Result DeviceCore::CreateIndexBuffer(
    uint32_t length, uint32_t usage, Format format, Pool pool, IndexBuffer** buffer, void*)
{
    if (!buffer)
        return GFXERR_INVALIDCALL;
    *buffer = nullptr;
    // Only the 16-bit and 32-bit index formats are allowed, so code that reads the buffer has just
    // two element sizes to handle.
    if (length == 0 || length > (512u << 20) || (format != FMT_INDEX16 && format != FMT_INDEX32)) {
        OS_LOG_ERROR("CreateIndexBuffer: bad length %u or format %u", length, uint32_t(format));
        return GFXERR_INVALIDCALL;
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto* b = new CoreIndexBuffer(this, length, usage, format, pool);
    Register(b);
    *buffer = b;
    Note("CreateIndexBuffer " + std::to_string(length) + " usage " + Hex(usage) + " format " + std::to_string(format)
        + " pool " + std::to_string(pool));
    return GFX_OK;
}

Result DeviceCore::CreateRenderTarget(
    uint32_t width, uint32_t height, Format format, MultiSampleType ms, uint32_t, bool, Surface** surface, void*)
{
    if (!surface)
        return GFXERR_INVALIDCALL;
    *surface = nullptr;
    // A render target must have a size per pixel, which rules out block compressed formats; depth
    // formats go through CreateDepthStencilSurface.
    if (width == 0 || height == 0 || width > 16384 || height > 16384 || FormatBytesPerPixel(format) == 0
        || IsDepthFormat(format))
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto* s = new CoreSurface(this, width, height, format, USAGE_RENDERTARGET, POOL_DEFAULT, ms);
    Register(s);
    *surface = s;
    Note("CreateRenderTarget " + std::to_string(width) + "x" + std::to_string(height) + " format "
        + std::to_string(format));
    return GFX_OK;
}

Result DeviceCore::CreateDepthStencilSurface(
    uint32_t width, uint32_t height, Format format, MultiSampleType ms, uint32_t, bool, Surface** surface, void*)
{
    if (!surface)
        return GFXERR_INVALIDCALL;
    *surface = nullptr;
    if (width == 0 || height == 0 || width > 16384 || height > 16384 || !IsDepthFormat(format))
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto* s = new CoreSurface(this, width, height, format, USAGE_DEPTHSTENCIL, POOL_DEFAULT, ms);
    Register(s);
    *surface = s;
    Note("CreateDepthStencilSurface " + std::to_string(width) + "x" + std::to_string(height) + " format "
        + std::to_string(format));
    return GFX_OK;
}

Result DeviceCore::CreateOffscreenPlainSurface(
    uint32_t width, uint32_t height, Format format, Pool pool, Surface** surface, void*)
{
    if (!surface)
        return GFXERR_INVALIDCALL;
    *surface = nullptr;
    // The managed pool is refused, while the other pools are passed on. A surface made here in
    // POOL_SYSTEMMEM can be the source of UpdateSurface or the target of GetRenderTargetData.
    if (width == 0 || height == 0 || width > 16384 || height > 16384 || FormatBytesPerPixel(format) == 0
        || IsDepthFormat(format) || pool == POOL_MANAGED)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto* s = new CoreSurface(this, width, height, format, 0, pool, MULTISAMPLE_NONE);
    Register(s);
    *surface = s;
    Note("CreateOffscreenPlainSurface " + std::to_string(width) + "x" + std::to_string(height) + " format "
        + std::to_string(format) + " pool " + std::to_string(pool));
    return GFX_OK;
}

// Copies the caller's element array up to its end marker into a list the declaration owns. The new
// object is not registered, so the device's destructor does not visit it.
Result DeviceCore::CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** decl)
{
    if (!elements || !decl)
        return GFXERR_INVALIDCALL;
    *decl = nullptr;
    std::vector<VertexElement> list;
    for (uint32_t i = 0; i < kMaxVertexElements; ++i) {
        const VertexElement& e = elements[i];
        // The marker is tested before the range check, which could otherwise reject it as a bad
        // stream number.
        if (e.stream == 0xFF)
            break;
        if (e.stream >= kMaxStreams || DeclTypeSize(e.type) == 0) {
            OS_LOG_ERROR("CreateVertexDeclaration: bad element %u (stream %u, type %u)", i, e.stream, e.type);
            return GFXERR_INVALIDCALL;
        }
        list.push_back(e);
        // An element in the last permitted slot leaves no room for the marker. Stopping here keeps
        // the loop from ending as if the list were complete.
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
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Support is tested before the pointer, so a caller can pass null just to ask whether a type
    // is available and gets GFX_OK if it is.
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

// Takes shader text and rejects null or empty input. The new object is given no link to this
// device and is not registered, unlike a program.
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
    // Both stages must have source text; a program with only one of them is refused.
    if (!program || source.vertex.empty() || source.fragment.empty())
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto* p = new CoreProgram(source);
    // The link is set before the program is registered, so each entry in the set points back to
    // this device until the destructor clears it.
    p->device = this;
    Register(p);
    *program = p;
    Note("CreateProgram " + source.name);
    return GFX_OK;
}

} // namespace gfx
