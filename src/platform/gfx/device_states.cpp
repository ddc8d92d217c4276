// The device core: render targets, the frame, render and sampler states, transforms, shaders and vertex input.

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

// Hands out the object bound in `bound`, read under the device lock, with a reference of its own; null when none
// is bound.
template <class Interface, class Held>
Result HandOutBound(std::recursive_mutex& mutex, Held* const& bound, Interface** out)
{
    // Checked before locking, as it concerns only the caller's argument.
    if (!out)
        return GFXERR_INVALIDCALL;
    // The slot comes in by reference so that it is read only after this lock is held. Reading it
    // and taking the reference under one lock keeps a setter on another thread from releasing the
    // object in between.
    std::lock_guard<std::recursive_mutex> lock(mutex);
    *out = bound;
    // An empty slot still counts as success, with null handed out. The caller owns the new
    // reference and has to release it.
    if (*out)
        (*out)->AddRef();
    return GFX_OK;
}

} // namespace

// ---- targets ------------------------------------------------------------------------------

Result DeviceCore::SetRenderTarget(uint32_t index, Surface* surface)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Settle();
    // Target 0 can be replaced but not removed, while the other targets accept null to unbind
    // them. The viewport reset below relies on this, as it reads the size of s without a test.
    if (index >= kMaxRenderTargets || (index == 0 && !surface))
        return GFXERR_INVALIDCALL;
    CoreSurface* s = AsSurface(surface);
    // A null surface skips the test, since unbinding needs no usage check.
    if (s && !s->isRenderTarget()) {
        OS_LOG_ERROR("SetRenderTarget: the surface is not a render target");
        return GFXERR_INVALIDCALL;
    }
    Rebind<CoreSurface>(m_state.renderTargets[index], s);
    if (index == 0) {
        // Setting target 0 resets the viewport and scissor rectangle to the whole target.
        m_state.viewport = Viewport { 0, 0, s->width(), s->height(), 0.0f, 1.0f };
        // For a 1280 by 720 target both end up covering 0, 0 to 1280, 720. A caller that wants a
        // smaller viewport or scissor rectangle must therefore set it after target 0, not before.
        m_state.scissor = Rect { 0, 0, int32_t(s->width()), int32_t(s->height()) };
    }
    Note("SetRenderTarget " + std::to_string(index) + (s ? " " + s->Describe() : " none"));
    return GFX_OK;
}

// An empty slot returns GFXERR_NOTFOUND with the output set to null, unlike the getters built on
// HandOutBound, which report success. A surface that is found carries a reference for the caller.
Result DeviceCore::GetRenderTarget(uint32_t index, Surface** surface)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (index >= kMaxRenderTargets || !surface)
        return GFXERR_INVALIDCALL;
    *surface = m_state.renderTargets[index];
    if (!*surface)
        return GFXERR_NOTFOUND;
    (*surface)->AddRef();
    return GFX_OK;
}

// Null unbinds the depth surface, after which Clear refuses the depth and stencil flags. The
// viewport and scissor rectangle are left alone, in contrast to SetRenderTarget with index 0.
Result DeviceCore::SetDepthStencilSurface(Surface* surface)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Settle();
    CoreSurface* s = AsSurface(surface);
    if (s && !s->isDepth())
        return GFXERR_INVALIDCALL;
    Rebind<CoreSurface>(m_state.depthStencil, s);
    Note(std::string("SetDepthStencilSurface ") + (s ? s->Describe() : "none"));
    return GFX_OK;
}

// Follows GetRenderTarget: null and GFXERR_NOTFOUND when nothing is bound, otherwise the surface
// with a reference the caller must release.
Result DeviceCore::GetDepthStencilSurface(Surface** surface)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!surface)
        return GFXERR_INVALIDCALL;
    *surface = m_state.depthStencil;
    if (!*surface)
        return GFXERR_NOTFOUND;
    (*surface)->AddRef();
    return GFX_OK;
}

// There is one back buffer, so any index but 0 is refused. The first argument and the buffer type
// are ignored.
Result DeviceCore::GetBackBuffer(uint32_t, uint32_t index, BackBufferType, Surface** surface)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!surface || index != 0 || !m_backBuffer)
        return GFXERR_INVALIDCALL;
    m_backBuffer->AddRef();
    *surface = m_backBuffer;
    return GFX_OK;
}

// ---- frame --------------------------------------------------------------------------------

Result DeviceCore::BeginScene()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Settle();
    // Scenes do not nest: m_inScene must have been cleared by EndScene before a new one can open,
    // and a refused call leaves the open scene as it is.
    if (m_inScene) {
        OS_LOG_ERROR("BeginScene inside a scene");
        return GFXERR_INVALIDCALL;
    }
    m_inScene = true;
    Note("BeginScene");
    return GFX_OK;
}

Result DeviceCore::EndScene()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Settle();
    // Needs a scene opened by BeginScene, so a second EndScene in a row fails.
    if (!m_inScene)
        return GFXERR_INVALIDCALL;
    m_inScene = false;
    Note("EndScene");
    return GFX_OK;
}

Result DeviceCore::Clear(uint32_t rectCount, const Rect* rects, uint32_t flags, Color color, float z, uint32_t stencil)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Settle();
    // The text is put together only when notes are wanted, which spares the string work on
    // ordinary calls. It comes before the checks, so a clear that is then refused is noted as
    // well.
    if (Noting())
        Note("Clear flags " + std::to_string(flags) + " colour " + Hex(color) + " z " + std::to_string(z) + " stencil "
            + std::to_string(stencil));
    // Depth and stencil need a bound surface to clear. A call with neither flag passes without
    // one.
    if ((flags & (CLEAR_ZBUFFER | CLEAR_STENCIL)) && !m_state.depthStencil)
        return GFXERR_INVALIDCALL;
    // As with the draws, a call that passed the check above succeeds without doing anything while
    // m_lost is set.
    if (m_lost)
        return GFX_OK;
    if (!CheckRenderThread("Clear"))
        return GFXERR_INVALIDCALL;
    return DoClear(rectCount, rects, flags, color, z, stencil);
}

// ---- states -------------------------------------------------------------------------------

Result DeviceCore::SetRenderState(RenderStateType s, uint32_t value)
{
    // The cast to unsigned turns a negative value into a very large one, so a single comparison
    // guards both ends of the array.
    if (uint32_t(s) >= kRenderStateCount)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_state.renderStates[s] = value;
    if (Noting())
        Note("SetRenderState " + std::to_string(s) + " " + std::to_string(value));
    return GFX_OK;
}

Result DeviceCore::GetRenderState(RenderStateType s, uint32_t* value)
{
    if (uint32_t(s) >= kRenderStateCount || !value)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    *value = m_state.renderStates[s];
    return GFX_OK;
}

// The caller's sampler number is not used as an index itself: SamplerSlot maps it to a position in
// the state arrays, and a negative result means there is none. The note keeps the caller's number.
Result DeviceCore::SetSamplerState(uint32_t sampler, SamplerStateType type, uint32_t value)
{
    const int slot = SamplerSlot(sampler);
    if (slot < 0 || uint32_t(type) >= kSamplerStateCount)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_state.samplerStates[slot][type] = value;
    if (Noting())
        Note("SetSamplerState " + std::to_string(sampler) + " " + std::to_string(type) + " " + std::to_string(value));
    return GFX_OK;
}

Result DeviceCore::GetSamplerState(uint32_t sampler, SamplerStateType type, uint32_t* value)
{
    const int slot = SamplerSlot(sampler);
    if (slot < 0 || uint32_t(type) >= kSamplerStateCount || !value)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    *value = m_state.samplerStates[slot][type];
    return GFX_OK;
}

// The stage number indexes stageStates directly, without the SamplerSlot mapping that textures and
// sampler states go through.
Result DeviceCore::SetTextureStageState(uint32_t stage, TextureStageStateType type, uint32_t value)
{
    if (stage >= kMaxTextureStages || uint32_t(type) >= kTextureStageStateCount)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_state.stageStates[stage][type] = value;
    if (Noting())
        Note(
            "SetTextureStageState " + std::to_string(stage) + " " + std::to_string(type) + " " + std::to_string(value));
    return GFX_OK;
}

Result DeviceCore::GetTextureStageState(uint32_t stage, TextureStageStateType type, uint32_t* value)
{
    if (stage >= kMaxTextureStages || uint32_t(type) >= kTextureStageStateCount || !value)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    *value = m_state.stageStates[stage][type];
    return GFX_OK;
}

Result DeviceCore::SetTexture(uint32_t sampler, BaseTexture* texture)
{
    const int slot = SamplerSlot(sampler);
    if (slot < 0)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Settle is needed only when the binding really changes, and it has to run while the old
    // texture is still in the slot. Setting the same texture again skips it, and Rebind then
    // leaves the reference counts alone.
    if (m_state.textures[slot] != texture)
        Settle();
    Rebind<BaseTexture>(m_state.textures[slot], texture);
    // Describe belongs to TextureCore, which is reached from the interface by a dynamic_cast. A
    // texture bound here must therefore also be a TextureCore.
    if (Noting())
        Note("SetTexture " + std::to_string(sampler)
            + (texture ? " " + dynamic_cast<TextureCore*>(texture)->Describe() : std::string(" none")));
    return GFX_OK;
}

// A valid sampler with no texture gives GFX_OK and null. Only a bad sampler number or a null
// output pointer is an error.
Result DeviceCore::GetTexture(uint32_t sampler, BaseTexture** texture)
{
    const int slot = SamplerSlot(sampler);
    if (slot < 0)
        return GFXERR_INVALIDCALL;
    return HandOutBound(m_mutex, m_state.textures[slot], texture);
}

// Maps a transform type to its 16 floats inside the state, or null when that type is not stored.
// TS_TEXTURE0 + 2 gives textureTransform[2], TS_WORLD + 3 gives world[3], and TS_WORLD + 4 gives
// null. The pointer leads straight into the shared state, so callers hold the device lock while
// they use it.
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

// The matrix is copied, so the caller's array may go away after the call. A type without a slot is
// accepted and dropped without a note.
Result DeviceCore::SetTransform(TransformStateType t, const float* matrix)
{
    if (!matrix)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Settle();
    float* slot = TransformSlot(m_state, t);
    if (!slot)
        return GFX_OK; // further world matrices of vertex blending are not kept
    std::memcpy(slot, matrix, 16 * sizeof(float));
    if (Noting())
        Note("SetTransform " + std::to_string(t));
    return GFX_OK;
}

Result DeviceCore::GetTransform(TransformStateType t, float* matrix)
{
    if (!matrix)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    float* slot = TransformSlot(m_state, t);
    // Here a type without a slot is an error, although SetTransform accepts it: there is no stored
    // matrix to give back.
    if (!slot)
        return GFXERR_INVALIDCALL;
    std::memcpy(matrix, slot, 16 * sizeof(float));
    return GFX_OK;
}

Result DeviceCore::SetMaterial(const Material* material)
{
    if (!material)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Settle();
    // Kept by value, so later changes to the caller's struct have no effect until it is set again.
    m_state.material = *material;
    Note("SetMaterial");
    return GFX_OK;
}

Result DeviceCore::GetMaterial(Material* material)
{
    if (!material)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    *material = m_state.material;
    return GFX_OK;
}

Result DeviceCore::SetLight(uint32_t index, const Light* light)
{
    // Light indices are positions in a fixed array, so the bound protects both this copy and the
    // enable flag of the same index.
    if (!light || index >= kMaxLights)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Settle();
    m_state.lights[index] = *light;
    Note("SetLight " + std::to_string(index));
    return GFX_OK;
}

Result DeviceCore::GetLight(uint32_t index, Light* light)
{
    if (!light || index >= kMaxLights)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    *light = m_state.lights[index];
    return GFX_OK;
}

// The flag is stored apart from the light's parameters: switching a light off keeps what SetLight
// stored, and SetLight does not switch a light on.
Result DeviceCore::LightEnable(uint32_t index, bool enable)
{
    if (index >= kMaxLights)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Settle();
    m_state.lightEnabled[index] = enable;
    Note("LightEnable " + std::to_string(index) + " " + std::to_string(enable));
    return GFX_OK;
}

Result DeviceCore::SetViewport(const Viewport* vp)
{
    if (!vp)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Settle();
    CoreSurface* rt = m_state.renderTargets[0];
    // The whole viewport must lie inside target 0. On a target 1280 wide, x 640 with width 640
    // fits and width 641 does not. The sums are widened to 64 bits, as x 0xFFFFFFFF plus width 2
    // would otherwise wrap to 1 and pass. With no target bound there is nothing to compare with,
    // and the viewport is taken as given.
    if (rt && (uint64_t(vp->x) + vp->width > rt->width() || uint64_t(vp->y) + vp->height > rt->height())) {
        OS_LOG_ERROR("SetViewport outside the render target");
        return GFXERR_INVALIDCALL;
    }
    m_state.viewport = *vp;
    if (Noting())
        Note("SetViewport " + std::to_string(vp->x) + " " + std::to_string(vp->y) + " " + std::to_string(vp->width)
            + " " + std::to_string(vp->height));
    return GFX_OK;
}

Result DeviceCore::GetViewport(Viewport* vp)
{
    if (!vp)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    *vp = m_state.viewport;
    return GFX_OK;
}

// The rectangle is stored as given, without the comparison with target 0 that SetViewport makes.
// Setting target 0 later overwrites it.
Result DeviceCore::SetScissorRect(const Rect* rect)
{
    if (!rect)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Settle();
    m_state.scissor = *rect;
    if (Noting())
        Note("SetScissorRect " + std::to_string(rect->left) + " " + std::to_string(rect->top) + " "
            + std::to_string(rect->right) + " " + std::to_string(rect->bottom));
    return GFX_OK;
}

Result DeviceCore::GetScissorRect(Rect* rect)
{
    if (!rect)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    *rect = m_state.scissor;
    return GFX_OK;
}

// A plane is four floats, copied into the slot of its index. Storing one does not enable it here.
Result DeviceCore::SetClipPlane(uint32_t index, const float* plane)
{
    if (!plane || index >= kMaxClipPlanes)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Settle();
    std::memcpy(m_state.clipPlanes[index], plane, 4 * sizeof(float));
    Note("SetClipPlane " + std::to_string(index));
    return GFX_OK;
}

Result DeviceCore::GetClipPlane(uint32_t index, float* plane)
{
    if (!plane || index >= kMaxClipPlanes)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::memcpy(plane, m_state.clipPlanes[index], 4 * sizeof(float));
    return GFX_OK;
}

// ---- shaders ------------------------------------------------------------------------------

Result DeviceCore::SetVertexShader(VertexShader* shader)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // A bound program counts as a change even when the shader is the same, because it is dropped
    // below. Settle has to come before either slot is touched.
    if (m_state.vertexShader != shader || m_state.program)
        Settle();
    Rebind<CoreVertexShader>(m_state.vertexShader, static_cast<CoreVertexShader*>(shader));
    // A shader set on the device replaces the one an effect pass left bound, as the effect's program is its
    // vertex and pixel shader pair: setting none of them goes back to the fixed-function stages.
    Rebind<CoreProgram>(m_state.program, nullptr);
    if (Noting())
        Note(std::string("SetVertexShader ") + (shader ? "set" : "none"));
    return GFX_OK;
}

// Reports the shader set on the device only. While an effect's program is bound, its shaders do
// not show up here.
Result DeviceCore::GetVertexShader(VertexShader** shader)
{
    return HandOutBound(m_mutex, m_state.vertexShader, shader);
}

Result DeviceCore::SetPixelShader(PixelShader* shader)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Same rule as in SetVertexShader: either a new shader or a program about to be dropped calls
    // for Settle first. The vertex shader slot keeps its value.
    if (m_state.pixelShader != shader || m_state.program)
        Settle();
    Rebind<CorePixelShader>(m_state.pixelShader, static_cast<CorePixelShader*>(shader));
    // A shader set on the device replaces the one an effect pass left bound, as the effect's program is its
    // vertex and pixel shader pair: setting none of them goes back to the fixed-function stages.
    Rebind<CoreProgram>(m_state.program, nullptr);
    if (Noting())
        Note(std::string("SetPixelShader ") + (shader ? "set" : "none"));
    return GFX_OK;
}

Result DeviceCore::GetPixelShader(PixelShader** shader)
{
    return HandOutBound(m_mutex, m_state.pixelShader, shader);
}

Result DeviceCore::SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count)
{
    // start and count are in registers of four floats, not in floats. Start 10 with count 4 writes
    // registers 10 to 13, which is 64 bytes. The 64-bit sum keeps a huge start from wrapping round
    // to a small number and passing.
    if (!data || uint64_t(start) + count > kMaxVertexShaderConstants)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Settle();
    std::memcpy(m_state.vsConstants[start], data, size_t(count) * 4 * sizeof(float));
    // One serial covers the float and bool constants of the vertex shader and the constants of the
    // pixel shader. It goes up on each accepted write, even if the values are the same, so an
    // equal serial means no setter has written since, wrapping aside.
    ++m_state.constantsSerial;
    if (Noting())
        Note("SetVertexShaderConstantF " + std::to_string(start) + " " + std::to_string(count));
    return GFX_OK;
}

// Uses the same register units and range check as the setter, so data must have room for count * 4
// floats.
Result DeviceCore::GetVertexShaderConstantF(uint32_t start, float* data, uint32_t count)
{
    if (!data || uint64_t(start) + count > kMaxVertexShaderConstants)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::memcpy(data, m_state.vsConstants[start], size_t(count) * 4 * sizeof(float));
    return GFX_OK;
}

Result DeviceCore::SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count)
{
    if (!data || uint64_t(start) + count > kMaxVertexShaderBoolConstants)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Settle();
    std::string bits;
    for (uint32_t i = 0; i < count; ++i) {
        // Any nonzero value is stored as 1, so 5, 0, 1 becomes 1, 0, 1 and is noted as 101. The
        // getter returns these normalised values, not the ones passed in.
        m_state.vsBoolConstants[start + i] = data[i] != 0 ? 1 : 0;
        bits += data[i] != 0 ? '1' : '0';
    }
    ++m_state.constantsSerial;
    if (Noting())
        Note("SetVertexShaderConstantB " + std::to_string(start) + " " + std::to_string(count) + " " + bits);
    return GFX_OK;
}

Result DeviceCore::GetVertexShaderConstantB(uint32_t start, int32_t* data, uint32_t count)
{
    if (!data || uint64_t(start) + count > kMaxVertexShaderBoolConstants)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // A raw copy, which relies on the stored flags being the size of an int32_t each.
    std::memcpy(data, &m_state.vsBoolConstants[start], size_t(count) * sizeof(int32_t));
    return GFX_OK;
}

Result DeviceCore::SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count)
{
    // Checked against the pixel shader's own register limit, which is separate from the one for
    // vertex shaders.
    if (!data || uint64_t(start) + count > kMaxPixelShaderConstants)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Settle();
    std::memcpy(m_state.psConstants[start], data, size_t(count) * 4 * sizeof(float));
    // Shared with the vertex shader setters, so a change to either stage's constants shows in the
    // same counter.
    ++m_state.constantsSerial;
    if (Noting())
        Note("SetPixelShaderConstantF " + std::to_string(start) + " " + std::to_string(count));
    return GFX_OK;
}

Result DeviceCore::GetPixelShaderConstantF(uint32_t start, float* data, uint32_t count)
{
    if (!data || uint64_t(start) + count > kMaxPixelShaderConstants)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::memcpy(data, m_state.psConstants[start], size_t(count) * 4 * sizeof(float));
    return GFX_OK;
}

// Binding a program leaves the separate vertex and pixel shaders in their slots, so unbinding it
// with null uncovers them again. The reverse does not hold: setting either shader drops the
// program.
Result DeviceCore::SetProgram(Program* program)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Settle();
    Rebind<CoreProgram>(m_state.program, static_cast<CoreProgram*>(program));
    if (Noting())
        Note("SetProgram " + (program ? static_cast<CoreProgram*>(program)->source.name : std::string("none")));
    return GFX_OK;
}

Result DeviceCore::GetProgram(Program** program)
{
    return HandOutBound(m_mutex, m_state.program, program);
}

// ---- vertex input -------------------------------------------------------------------------

Result DeviceCore::SetFVF(uint32_t fvf)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // A bound declaration also counts as a change, since it is removed below even if the FVF value
    // stays the same.
    if (m_state.fvf != fvf || m_state.declaration)
        Settle();
    m_state.fvf = fvf;
    // The FVF and the declaration are alternatives. Dropping the declaration here, and zeroing the
    // FVF in SetVertexDeclaration, keeps the two from being in force together.
    Rebind<CoreVertexDeclaration>(m_state.declaration, nullptr);
    if (Noting())
        Note("SetFVF " + Hex(fvf));
    return GFX_OK;
}

Result DeviceCore::GetFVF(uint32_t* fvf)
{
    if (!fvf)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    *fvf = m_state.fvf;
    return GFX_OK;
}

Result DeviceCore::SetVertexDeclaration(VertexDeclaration* decl)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Settle();
    Rebind<CoreVertexDeclaration>(m_state.declaration, static_cast<CoreVertexDeclaration*>(decl));
    // Only a real declaration replaces the FVF. Passing null removes the declaration and leaves
    // the FVF value untouched.
    if (decl)
        m_state.fvf = 0;
    if (Noting())
        Note(std::string("SetVertexDeclaration ") + (decl ? "set" : "none"));
    return GFX_OK;
}

Result DeviceCore::GetVertexDeclaration(VertexDeclaration** decl)
{
    return HandOutBound(m_mutex, m_state.declaration, decl);
}

Result DeviceCore::SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offsetBytes, uint32_t stride)
{
    if (stream >= kMaxStreams)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Settle();
    // Taken by reference, so the writes below go into the device state. The stream's frequency is
    // not part of this call and keeps its value.
    StreamBinding& s = m_state.streams[stream];
    Rebind<CoreVertexBuffer>(s.buffer, static_cast<CoreVertexBuffer*>(buffer));
    // Offset and stride are stored without checks, even with a null buffer. For stream 0,
    // ValidateDraw later refuses a missing buffer, a zero stride or a range that runs past the
    // end.
    s.offset = offsetBytes;
    s.stride = stride;
    if (Noting())
        Note("SetStreamSource " + std::to_string(stream) + (buffer ? " set " : " none ") + std::to_string(offsetBytes)
            + " " + std::to_string(stride));
    return GFX_OK;
}

Result DeviceCore::GetStreamSource(uint32_t stream, VertexBuffer** buffer, uint32_t* offsetBytes, uint32_t* stride)
{
    // The buffer output is required, while the offset and stride outputs may be null if the caller
    // does not want them.
    if (stream >= kMaxStreams || !buffer)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const StreamBinding& s = m_state.streams[stream];
    *buffer = s.buffer;
    // The reference is taken under the lock, before a setter on another thread could release the
    // buffer. An empty stream returns success with null.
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
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Settle();
    // The setting is stored raw and lasts until the next call for this stream, as changing the
    // buffer does not reset it.
    m_state.streams[stream].frequency = setting;
    Note("SetStreamSourceFreq " + std::to_string(stream) + " " + Hex(setting));
    return GFX_OK;
}

// The buffer's size and format are not looked at here. ValidateDraw reads them at each indexed
// draw from bound buffers, and DrawIndexedPrimitiveUP clears this binding.
Result DeviceCore::SetIndices(IndexBuffer* indices)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Settle();
    Rebind<CoreIndexBuffer>(m_state.indices, static_cast<CoreIndexBuffer*>(indices));
    if (Noting())
        Note(std::string("SetIndices ") + (indices ? "set" : "none"));
    return GFX_OK;
}

// Gives null with GFX_OK when no index buffer is bound, which is also the case after
// DrawIndexedPrimitiveUP has dropped it.
Result DeviceCore::GetIndices(IndexBuffer** indices)
{
    return HandOutBound(m_mutex, m_state.indices, indices);
}

} // namespace gfx
