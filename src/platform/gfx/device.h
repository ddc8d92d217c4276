#pragma once
// The graphics device: resources, states and draws, shaped after the operations the renderer
// was written against. Two back ends sit behind it (OpenGL and a recording one for tests).
//
// Ownership: every object is reference counted. Create*/Get* calls hand out one reference that
// the caller gives back with Release(); Set* calls do not take references the caller must
// manage (the device keeps its own while an object is bound).
//
// Threads: the device may be called from any thread (calls are serialised by a device lock).
// Resources live in CPU memory: Lock/Unlock may run on any thread. Drawing, clearing, Present,
// StretchRect, GetRenderTargetData and query results belong to the render thread (the thread
// that created the device); elsewhere the OpenGL back end logs an error and answers
// GFXERR_INVALIDCALL (the recording back end accepts any thread).

#include "platform/gfx/gfx_types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace gfx {

class Device;

class Unknown {
public:
    virtual uint32_t AddRef() = 0;
    // Drops one reference; the object is destroyed when the count reaches 0. Answers the new count.
    virtual uint32_t Release() = 0;

protected:
    virtual ~Unknown() = default;
};

class Resource : public Unknown {
public:
    virtual ResourceType GetType() const = 0;
    virtual Pool GetPool() const = 0;
    // The device that made it (a new reference).
    virtual Result GetDevice(Device** device) = 0;
};

class Surface : public Resource {
public:
    virtual Result GetDesc(SurfaceDesc* desc) = 0;
    // Write access to the pixels (CPU copy). Render targets and depth surfaces cannot be locked
    // (GFXERR_INVALIDCALL); read them with Device::GetRenderTargetData.
    virtual Result LockRect(LockedRect* locked, const Rect* rect, uint32_t flags) = 0;
    virtual Result UnlockRect() = 0;
};

class BaseTexture : public Resource {
public:
    virtual uint32_t GetLevelCount() const = 0;
    // Rebuilds the lower levels from level 0 (box filter) for USAGE_AUTOGENMIPMAP textures.
    virtual void GenerateMipSubLevels() = 0;
};

class Texture : public BaseTexture {
public:
    virtual Result GetLevelDesc(uint32_t level, SurfaceDesc* desc) = 0;
    // One level as a surface (a new reference; the surface keeps the texture alive).
    virtual Result GetSurfaceLevel(uint32_t level, Surface** surface) = 0;
    virtual Result LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) = 0;
    virtual Result UnlockRect(uint32_t level) = 0;
};

class CubeTexture : public BaseTexture {
public:
    virtual Result GetLevelDesc(uint32_t level, SurfaceDesc* desc) = 0;
    virtual Result GetCubeMapSurface(CubeFace face, uint32_t level, Surface** surface) = 0;
    virtual Result LockRect(CubeFace face, uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) = 0;
    virtual Result UnlockRect(CubeFace face, uint32_t level) = 0;
};

class VolumeTexture : public BaseTexture {
public:
    virtual Result GetLevelDesc(uint32_t level, VolumeDesc* desc) = 0;
    virtual Result LockBox(uint32_t level, LockedBox* locked, const Box* box, uint32_t flags) = 0;
    virtual Result UnlockBox(uint32_t level) = 0;
};

class VertexBuffer : public Resource {
public:
    // offset and size in bytes; size 0 with offset 0 locks the whole buffer.
    virtual Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
    virtual Result Unlock() = 0;
    virtual Result GetDesc(VertexBufferDesc* desc) = 0;
};

class IndexBuffer : public Resource {
public:
    virtual Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
    virtual Result Unlock() = 0;
    virtual Result GetDesc(IndexBufferDesc* desc) = 0;
};

class VertexDeclaration : public Unknown {
public:
    // Copies the elements including the end marker; *count in: room, out: elements written.
    virtual Result GetDeclaration(VertexElement* elements, uint32_t* count) = 0;
};

class Query : public Unknown {
public:
    virtual QueryType GetType() const = 0;
    virtual uint32_t GetDataSize() const = 0;
    virtual Result Issue(uint32_t flags) = 0;
    // GFX_OK with the data, GFX_S_FALSE while not ready, GFXERR_DEVICELOST after a loss.
    virtual Result GetData(void* data, uint32_t size, uint32_t flags) = 0;
};

// Shader stages written in GLSL (#version 330 core; the device adds the version line).
// Contract with the device:
//  - constants: `uniform vec4 vs_c[256];` in vertex stages and `uniform vec4 ps_c[224];` in pixel
//    stages hold the values of Set{Vertex,Pixel}ShaderConstantF (declare only what is used);
//    `uniform bool vs_b[16];` in vertex stages holds those of SetVertexShaderConstantB;
//  - samplers: `s0`..`s7` take the textures of stages 0..7, `vs0`..`vs3` the vertex samplers;
//  - `uniform vec4 u_bumpEnvMat[8];` holds each stage's bump-environment matrix (00, 01, 10, 11);
//  - vertex inputs are named after their declaration usage and index: `in_position0`,
//    `in_normal0`, `in_texcoord0`..`in_texcoord7`, `in_color0`, `in_color1`, `in_tangent0`,
//    `in_binormal0`, `in_blendweight0`, `in_blendindices0`, `in_psize0`, `in_positiont0`;
//  - between the stages: `v_color0`, `v_color1` (vec4), `v_texcoord0`..`v_texcoord7` (vec4) and
//    `v_fog` (float, eye distance), which the fixed-function stages also read and write, so that
//    a pixel shader runs with the fixed-function vertex stage and the other way round;
//  - vertex stages write gl_Position in the renderer's clip space (z from 0 to 1); the device
//    applies the pixel-centre and orientation conventions itself.
class VertexShader : public Unknown { };
class PixelShader : public Unknown { };

// A linked program with named uniforms: the seam for the effect layer. Set values are kept by the
// program and applied at each draw while it is bound (Device::SetProgram); it may be set from any
// thread. A program replaces the vertex and pixel shaders and the fixed-function emulation.
class Program : public Unknown {
public:
    // Floats of a float, vecN, matN or array uniform (matrices as the shader declares them).
    virtual void SetFloats(const char* name, const float* values, uint32_t count) = 0;
    virtual void SetInts(const char* name, const int32_t* values, uint32_t count) = 0;
    // Binds a sampler uniform to a texture stage of Device::SetTexture.
    virtual void SetSamplerStage(const char* name, uint32_t stage) = 0;
    // The values last set (false when the name was never set).
    virtual bool GetFloats(const char* name, float* values, uint32_t count) const = 0;
    // False when the program failed to compile or link (known once it was first used for drawing,
    // or at once on the recording back end); the log carries the compiler's message.
    virtual bool IsValid() const = 0;
};

struct ProgramSource {
    std::string name; // for log lines
    std::string vertex; // GLSL, no #version line
    std::string fragment; // GLSL, no #version line
};

class Adapter;

class Device : public Unknown {
public:
    // ---- adapter and device ----
    virtual Result GetDirect3D(Adapter** adapter) = 0;
    virtual Result GetDeviceCaps(Caps* caps) = 0;
    virtual Result GetDisplayMode(uint32_t swapChain, DisplayMode* mode) = 0;
    // GFX_OK, GFXERR_DEVICELOST (cannot reset yet) or GFXERR_DEVICENOTRESET (reset now).
    virtual Result TestCooperativeLevel() = 0;
    // Fails with GFXERR_INVALIDCALL while any default-pool resource is alive (all of them must be
    // released first, as the renderer's invalidate step does). Resets every state to its default.
    virtual Result Reset(PresentParameters* params) = 0;
    virtual Result Present(const Rect* source, const Rect* dest, WindowHandle window, const void* dirtyRegion) = 0;
    virtual uint32_t GetAvailableTextureMem() = 0;
    virtual Result EvictManagedResources() = 0;
    virtual void SetGammaRamp(uint32_t swapChain, uint32_t flags, const GammaRamp* ramp) = 0;
    virtual void GetGammaRamp(uint32_t swapChain, GammaRamp* ramp) = 0;
    // Test switch: the device behaves as after losing the display (Present and
    // TestCooperativeLevel answer GFXERR_DEVICELOST `lostPolls` times, then GFXERR_DEVICENOTRESET
    // until Reset succeeds). Default-pool contents count as lost.
    virtual void SimulateDeviceLoss(uint32_t lostPolls = 0) = 0;

    // ---- resources ----
    // levels 0 = the full chain down to 1x1.
    virtual Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
        Pool pool, Texture** texture, void* sharedHandle)
        = 0;
    virtual Result CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
        Format format, Pool pool, VolumeTexture** texture, void* sharedHandle)
        = 0;
    virtual Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
        CubeTexture** texture, void* sharedHandle)
        = 0;
    virtual Result CreateVertexBuffer(
        uint32_t length, uint32_t usage, uint32_t fvf, Pool pool, VertexBuffer** buffer, void* sharedHandle)
        = 0;
    virtual Result CreateIndexBuffer(
        uint32_t length, uint32_t usage, Format format, Pool pool, IndexBuffer** buffer, void* sharedHandle)
        = 0;
    virtual Result CreateRenderTarget(uint32_t width, uint32_t height, Format format, MultiSampleType multiSample,
        uint32_t multiSampleQuality, bool lockable, Surface** surface, void* sharedHandle)
        = 0;
    virtual Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format,
        MultiSampleType multiSample, uint32_t multiSampleQuality, bool discard, Surface** surface, void* sharedHandle)
        = 0;
    virtual Result CreateOffscreenPlainSurface(
        uint32_t width, uint32_t height, Format format, Pool pool, Surface** surface, void* sharedHandle)
        = 0;
    virtual Result CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** decl) = 0;
    // With query == null: answers whether the type is supported (GFX_OK or GFXERR_NOTAVAILABLE).
    virtual Result CreateQuery(QueryType type, Query** query) = 0;
    // GLSL stage sources (see VertexShader above); fails with GFXERR_INVALIDCALL on empty source.
    virtual Result CreateVertexShader(const char* glsl, VertexShader** shader) = 0;
    virtual Result CreatePixelShader(const char* glsl, PixelShader** shader) = 0;
    virtual Result CreateProgram(const ProgramSource& source, Program** program) = 0;

    // ---- copies between resources ----
    // Copies (and scales with TEXF_POINT/TEXF_LINEAR) between render targets, textures' levels
    // and offscreen surfaces in the default pool.
    virtual Result StretchRect(
        Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect, TextureFilter filter)
        = 0;
    // Reads a render target into a system-memory surface of the same size and format.
    virtual Result GetRenderTargetData(Surface* renderTarget, Surface* destSurface) = 0;
    // Copies system-memory textures into default-pool ones (all levels, same sizes and format).
    virtual Result UpdateTexture(BaseTexture* source, BaseTexture* dest) = 0;
    virtual Result UpdateSurface(Surface* source, const Rect* sourceRect, Surface* dest, const int32_t* destPoint) = 0;
    virtual Result ColorFill(Surface* surface, const Rect* rect, Color color) = 0;

    // ---- targets ----
    virtual Result SetRenderTarget(uint32_t index, Surface* surface) = 0; // index 0..3, 0 never null
    virtual Result GetRenderTarget(uint32_t index, Surface** surface) = 0;
    virtual Result SetDepthStencilSurface(Surface* surface) = 0; // null: none
    virtual Result GetDepthStencilSurface(Surface** surface) = 0; // GFXERR_NOTFOUND when none
    virtual Result GetBackBuffer(uint32_t swapChain, uint32_t index, BackBufferType type, Surface** surface) = 0;

    // ---- frame ----
    virtual Result BeginScene() = 0;
    virtual Result EndScene() = 0;
    // Clears the viewport (and scissor rectangle when enabled) of all bound targets, or the rects.
    virtual Result Clear(uint32_t rectCount, const Rect* rects, uint32_t flags, Color color, float z, uint32_t stencil)
        = 0;

    // ---- states ----
    virtual Result SetRenderState(RenderStateType state, uint32_t value) = 0;
    virtual Result GetRenderState(RenderStateType state, uint32_t* value) = 0;
    virtual Result SetSamplerState(uint32_t sampler, SamplerStateType type, uint32_t value) = 0;
    virtual Result GetSamplerState(uint32_t sampler, SamplerStateType type, uint32_t* value) = 0;
    virtual Result SetTextureStageState(uint32_t stage, TextureStageStateType type, uint32_t value) = 0;
    virtual Result GetTextureStageState(uint32_t stage, TextureStageStateType type, uint32_t* value) = 0;
    virtual Result SetTexture(uint32_t sampler, BaseTexture* texture) = 0; // 0..7, kVertexSampler0..+3
    virtual Result GetTexture(uint32_t sampler, BaseTexture** texture) = 0;
    // 16 floats, row-major, row vectors (v' = v * M), as the renderer's math writes them.
    virtual Result SetTransform(TransformStateType state, const float* matrix) = 0;
    virtual Result GetTransform(TransformStateType state, float* matrix) = 0;
    virtual Result SetMaterial(const Material* material) = 0;
    virtual Result GetMaterial(Material* material) = 0;
    virtual Result SetLight(uint32_t index, const Light* light) = 0;
    virtual Result GetLight(uint32_t index, Light* light) = 0;
    virtual Result LightEnable(uint32_t index, bool enable) = 0;
    virtual Result SetViewport(const Viewport* viewport) = 0;
    virtual Result GetViewport(Viewport* viewport) = 0;
    virtual Result SetScissorRect(const Rect* rect) = 0;
    virtual Result GetScissorRect(Rect* rect) = 0;
    // Plane (a, b, c, d) in world space for fixed function, clip space for shaders.
    virtual Result SetClipPlane(uint32_t index, const float* plane) = 0;
    virtual Result GetClipPlane(uint32_t index, float* plane) = 0;

    // ---- shaders ----
    virtual Result SetVertexShader(VertexShader* shader) = 0; // null: fixed function
    virtual Result GetVertexShader(VertexShader** shader) = 0;
    virtual Result SetPixelShader(PixelShader* shader) = 0;
    virtual Result GetPixelShader(PixelShader** shader) = 0;
    virtual Result SetVertexShaderConstantF(uint32_t startRegister, const float* data, uint32_t vector4Count) = 0;
    virtual Result GetVertexShaderConstantF(uint32_t startRegister, float* data, uint32_t vector4Count) = 0;
    // Boolean registers of the vertex stage: each int is false when 0, true otherwise.
    virtual Result SetVertexShaderConstantB(uint32_t startRegister, const int32_t* data, uint32_t boolCount) = 0;
    virtual Result GetVertexShaderConstantB(uint32_t startRegister, int32_t* data, uint32_t boolCount) = 0;
    virtual Result SetPixelShaderConstantF(uint32_t startRegister, const float* data, uint32_t vector4Count) = 0;
    virtual Result GetPixelShaderConstantF(uint32_t startRegister, float* data, uint32_t vector4Count) = 0;
    virtual Result SetProgram(Program* program) = 0; // null: back to shaders / fixed function
    virtual Result GetProgram(Program** program) = 0;

    // ---- vertex input ----
    // Setting an FVF replaces the declaration and the other way round.
    virtual Result SetFVF(uint32_t fvf) = 0;
    virtual Result GetFVF(uint32_t* fvf) = 0;
    virtual Result SetVertexDeclaration(VertexDeclaration* decl) = 0;
    virtual Result GetVertexDeclaration(VertexDeclaration** decl) = 0;
    virtual Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offsetBytes, uint32_t stride) = 0;
    virtual Result GetStreamSource(uint32_t stream, VertexBuffer** buffer, uint32_t* offsetBytes, uint32_t* stride) = 0;
    virtual Result SetStreamSourceFreq(uint32_t stream, uint32_t setting) = 0;
    virtual Result SetIndices(IndexBuffer* indices) = 0;
    virtual Result GetIndices(IndexBuffer** indices) = 0;

    // ---- draws ----
    virtual Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) = 0;
    virtual Result DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertexIndex, uint32_t minVertexIndex,
        uint32_t numVertices, uint32_t startIndex, uint32_t primitiveCount)
        = 0;
    // From user memory; unbinds stream 0 and the indices afterwards.
    virtual Result DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertexData, uint32_t stride)
        = 0;
    virtual Result DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minVertexIndex, uint32_t numVertices,
        uint32_t primitiveCount, const void* indexData, Format indexFormat, const void* vertexData, uint32_t stride)
        = 0;
};

// The display adapter: modes, format checks, device creation.
class Adapter : public Unknown {
public:
    virtual uint32_t GetAdapterCount() = 0;
    virtual Result GetAdapterIdentifier(uint32_t adapter, uint32_t flags, AdapterIdentifier* id) = 0;
    virtual uint32_t GetAdapterModeCount(uint32_t adapter, Format format) = 0;
    virtual Result EnumAdapterModes(uint32_t adapter, Format format, uint32_t mode, DisplayMode* out) = 0;
    virtual Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode* mode) = 0;
    // GFX_OK when `checkFormat` can be a resource of that type with that usage, else GFXERR_NOTAVAILABLE.
    virtual Result CheckDeviceFormat(uint32_t adapter, DeviceType type, Format adapterFormat, uint32_t usage,
        ResourceType resourceType, Format checkFormat)
        = 0;
    virtual Result CheckDeviceMultiSampleType(uint32_t adapter, DeviceType type, Format surfaceFormat, bool windowed,
        MultiSampleType multiSample, uint32_t* qualityLevels)
        = 0;
    virtual Result CheckDepthStencilMatch(
        uint32_t adapter, DeviceType type, Format adapterFormat, Format renderTargetFormat, Format depthStencilFormat)
        = 0;
    virtual Result GetDeviceCaps(uint32_t adapter, DeviceType type, Caps* caps) = 0;
    // On success *device holds a new device; params may be adjusted (sizes of a windowed device).
    virtual Result CreateDevice(uint32_t adapter, DeviceType type, WindowHandle focusWindow, uint32_t behaviorFlags,
        PresentParameters* params, Device** device)
        = 0;
};

enum class Backend {
    OpenGL, // the product's back end (SDL window with an OpenGL 3.3 core context)
    Recording, // resources in CPU memory and a call log; no window, no GPU
};

// The adapter object of a back end (one reference), or null when that back end cannot start
// (logged). Any thread; the device it creates belongs to the thread that calls CreateDevice.
Adapter* CreateAdapter(Backend backend);

// The back end named by the environment variable GFX_BACKEND ("gl" or "recording"), else OpenGL.
Backend BackendFromEnvironment();

// Holds one reference and gives it back; for code that owns devices objects locally.
template <class T> class Ref {
public:
    Ref() = default;
    explicit Ref(T* adopted)
        : m_p(adopted)
    { }
    Ref(const Ref& o)
        : m_p(o.m_p)
    {
        if (m_p)
            m_p->AddRef();
    }
    Ref(Ref&& o) noexcept
        : m_p(o.m_p)
    {
        o.m_p = nullptr;
    }
    Ref& operator=(Ref o) noexcept
    {
        std::swap(m_p, o.m_p);
        return *this;
    }
    ~Ref() { reset(); }
    void reset()
    {
        if (m_p) {
            m_p->Release();
            m_p = nullptr;
        }
    }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // Out-parameter for Create*/Get* calls: releases the held object first.
    T** put()
    {
        reset();
        return &m_p;
    }
    T* detach()
    {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }

private:
    T* m_p = nullptr;
};

} // namespace gfx
