#pragma once
// Private to platform/gfx: the parts both back ends share. Resources keep their contents in CPU
// memory; DeviceCore keeps every state, the bound objects (with a reference each), the live
// resource registry (for Reset and loss), and the CPU forms of clears and copies that the
// recording back end uses. Back ends override the hooks at the end of DeviceCore.

#include "platform/gfx/device.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace gfx {

class DeviceCore;
class CoreSurface;

// Back-end data attached to a resource (GL names). Destroyed through the device so that GL
// objects are deleted on the render thread.
struct BackendData {
    virtual ~BackendData() = default;
};

// Reference counting shared by every object; Release at 0 deletes.
template <class Interface> class Counted : public Interface {
public:
    uint32_t AddRef() override { return ++m_refs; }
    uint32_t Release() override
    {
        const uint32_t left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    uint32_t RefCount() const { return m_refs.load(); }

protected:
    std::atomic<uint32_t> m_refs { 1 };
};

// One level (or one face of one level, or a whole volume level) of pixels in CPU memory.
struct Level {
    Format format = FMT_UNKNOWN;
    uint32_t width = 0, height = 0, depth = 1;
    uint32_t pitch = 0; // bytes per row (row of blocks)
    uint32_t slicePitch = 0; // bytes per depth slice
    std::vector<uint8_t> bytes; // allocated on first need
    void Allocate(); // sizes `bytes` when empty
    uint32_t RowCount() const { return IsBlockCompressed(format) ? (height + 3) / 4 : height; }
};

// Shared by all resources: pool, usage, device link, CPU lock bookkeeping.
class ResourceCore {
public:
    ResourceCore(DeviceCore* device, Pool pool, uint32_t usage);
    virtual ~ResourceCore();
    DeviceCore* device() const { return m_device; }
    void Orphan() { m_device = nullptr; } // the device is gone
    Pool pool() const { return m_pool; }
    uint32_t usage() const { return m_usage; }
    virtual std::string Describe() const = 0;
    virtual uint32_t ExternalRefs() const = 0;

    // Writes happen under locks (openLocks > 0) or under dataMutex; the back end uploads only
    // under dataMutex and when no lock is open.
    std::recursive_mutex& dataMutex() { return m_dataMutex; }
    uint32_t openLocks() const { return m_openLocks; }
    uint64_t version() const { return m_version; }
    // The contents changed outside a lock (copies, clears): the back end uploads them again.
    void MarkChanged();

    std::unique_ptr<BackendData> backend; // owned; freed via DeviceCore::ReleaseBackendData
    bool implicit = false; // back buffer / automatic depth surface of the device

protected:
    DeviceCore* m_device;
    Pool m_pool;
    uint32_t m_usage;
    std::recursive_mutex m_dataMutex;
    uint32_t m_openLocks = 0;
    uint64_t m_version = 1;
};

// Textures of every kind: levels x faces of Level storage, and a cached surface per level/face.
class TextureCore : public ResourceCore {
public:
    TextureCore(DeviceCore* device, ResourceType type, uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
        uint32_t usage, Format format, Pool pool);
    ~TextureCore() override;
    ResourceType type() const { return m_type; }
    Format format() const { return m_format; }
    uint32_t levelCount() const { return m_levelCount; }
    uint32_t faceCount() const { return m_type == RTYPE_CUBETEXTURE ? 6 : 1; }
    Level& level(uint32_t face, uint32_t level) { return m_levels[face * m_levelCount + level]; }
    CoreSurface* surface(uint32_t face, uint32_t level); // no reference added
    std::string Describe() const override;
    virtual Unknown* self() = 0;
    uint32_t ExternalRefs() const override;

    Result LockLevel(uint32_t face, uint32_t lvl, LockedRect* locked, const Rect* rect, uint32_t flags);
    Result UnlockLevel(uint32_t face, uint32_t lvl);
    Result LockVolume(uint32_t lvl, LockedBox* locked, const Box* box, uint32_t flags);
    void FillLevelDesc(uint32_t lvl, SurfaceDesc* desc) const;
    void BoxFilterMips(); // levels 1.. from level 0, all faces (plain formats only)

private:
    ResourceType m_type;
    Format m_format;
    uint32_t m_levelCount;
    std::vector<Level> m_levels;
    std::vector<std::unique_ptr<CoreSurface>> m_surfaces;
    std::vector<uint32_t> m_lockedLevels; // open lock count per level/face
};

// A surface: either a level of a texture (reference count forwarded to the texture) or a
// stand-alone render target, depth-stencil or offscreen surface with its own storage.
class CoreSurface : public Counted<Surface>, public ResourceCore {
public:
    // Stand-alone.
    CoreSurface(DeviceCore* device, uint32_t width, uint32_t height, Format format, uint32_t usage, Pool pool,
        MultiSampleType ms);
    // One face and level of a texture.
    CoreSurface(TextureCore* container, uint32_t face, uint32_t level);
    ~CoreSurface() override;

    uint32_t AddRef() override;
    uint32_t Release() override;
    ResourceType GetType() const override { return RTYPE_SURFACE; }
    Pool GetPool() const override { return m_pool; }
    Result GetDevice(Device** device) override;
    Result GetDesc(SurfaceDesc* desc) override;
    Result LockRect(LockedRect* locked, const Rect* rect, uint32_t flags) override;
    Result UnlockRect() override;

    std::string Describe() const override;
    uint32_t ExternalRefs() const override { return RefCount(); }
    Level& storage(); // own level or the container's
    TextureCore* container() const { return m_container; }
    uint32_t face() const { return m_face; }
    uint32_t levelIndex() const { return m_level; }
    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }
    Format format() const { return m_format; }
    bool isRenderTarget() const { return (m_usage & USAGE_RENDERTARGET) != 0; }
    bool isDepth() const { return (m_usage & USAGE_DEPTHSTENCIL) != 0; }
    ResourceCore* owner() { return m_container ? static_cast<ResourceCore*>(m_container) : this; }

private:
    TextureCore* m_container = nullptr;
    uint32_t m_face = 0, m_level = 0;
    uint32_t m_width, m_height;
    Format m_format;
    MultiSampleType m_multiSample = MULTISAMPLE_NONE;
    Level m_own;
};

class CoreTexture : public Counted<Texture>, public TextureCore {
public:
    CoreTexture(DeviceCore* d, uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, Format f, Pool p)
        : TextureCore(d, RTYPE_TEXTURE, w, h, 1, levels, usage, f, p)
    { }
    ResourceType GetType() const override { return RTYPE_TEXTURE; }
    Pool GetPool() const override { return m_pool; }
    Result GetDevice(Device** device) override;
    uint32_t GetLevelCount() const override { return levelCount(); }
    void GenerateMipSubLevels() override { BoxFilterMips(); }
    Result GetLevelDesc(uint32_t level, SurfaceDesc* desc) override;
    Result GetSurfaceLevel(uint32_t level, Surface** surface) override;
    Result LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) override
    {
        return LockLevel(0, level, locked, rect, flags);
    }
    Result UnlockRect(uint32_t level) override { return UnlockLevel(0, level); }
    Unknown* self() override { return this; }
    uint32_t ExternalRefs() const override { return RefCount(); }
};

class CoreCubeTexture : public Counted<CubeTexture>, public TextureCore {
public:
    CoreCubeTexture(DeviceCore* d, uint32_t edge, uint32_t levels, uint32_t usage, Format f, Pool p)
        : TextureCore(d, RTYPE_CUBETEXTURE, edge, edge, 1, levels, usage, f, p)
    { }
    ResourceType GetType() const override { return RTYPE_CUBETEXTURE; }
    Pool GetPool() const override { return m_pool; }
    Result GetDevice(Device** device) override;
    uint32_t GetLevelCount() const override { return levelCount(); }
    void GenerateMipSubLevels() override { BoxFilterMips(); }
    Result GetLevelDesc(uint32_t level, SurfaceDesc* desc) override;
    Result GetCubeMapSurface(CubeFace face, uint32_t level, Surface** surface) override;
    Result LockRect(CubeFace face, uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) override
    {
        return face > 5 ? GFXERR_INVALIDCALL : LockLevel(face, level, locked, rect, flags);
    }
    Result UnlockRect(CubeFace face, uint32_t level) override
    {
        return face > 5 ? GFXERR_INVALIDCALL : UnlockLevel(face, level);
    }
    Unknown* self() override { return this; }
    uint32_t ExternalRefs() const override { return RefCount(); }
};

class CoreVolumeTexture : public Counted<VolumeTexture>, public TextureCore {
public:
    CoreVolumeTexture(
        DeviceCore* d, uint32_t w, uint32_t h, uint32_t depth, uint32_t levels, uint32_t usage, Format f, Pool p)
        : TextureCore(d, RTYPE_VOLUMETEXTURE, w, h, depth, levels, usage, f, p)
    { }
    ResourceType GetType() const override { return RTYPE_VOLUMETEXTURE; }
    Pool GetPool() const override { return m_pool; }
    Result GetDevice(Device** device) override;
    uint32_t GetLevelCount() const override { return levelCount(); }
    void GenerateMipSubLevels() override { }
    Result GetLevelDesc(uint32_t level, VolumeDesc* desc) override;
    Result LockBox(uint32_t level, LockedBox* locked, const Box* box, uint32_t flags) override
    {
        return LockVolume(level, locked, box, flags);
    }
    Result UnlockBox(uint32_t level) override { return UnlockLevel(0, level); }
    Unknown* self() override { return this; }
    uint32_t ExternalRefs() const override { return RefCount(); }
};

// Vertex and index buffers share their storage and lock logic.
class BufferCore : public ResourceCore {
public:
    BufferCore(DeviceCore* device, uint32_t length, uint32_t usage, Pool pool)
        : ResourceCore(device, pool, usage)
        , bytes(length)
    { }
    Result LockBytes(uint32_t offset, uint32_t size, void** data, uint32_t flags);
    Result UnlockBytes();
    std::vector<uint8_t> bytes;
    uint32_t dirtyBegin = 0, dirtyEnd = 0; // range written since the back end last took it
    // A dynamic buffer locked with discard since the back end last took it: its earlier contents may be dropped, so
    // the back end gives it fresh storage instead of waiting for draws still reading the old.
    bool discarded = false;
    void TakeDirty(uint32_t* begin, uint32_t* end)
    {
        *begin = dirtyBegin;
        *end = dirtyEnd;
        dirtyBegin = dirtyEnd = 0;
        discarded = false;
    }

private:
    uint32_t m_lockBegin = 0, m_lockEnd = 0;
    bool m_readOnly = false;
};

class CoreVertexBuffer : public Counted<VertexBuffer>, public BufferCore {
public:
    CoreVertexBuffer(DeviceCore* d, uint32_t length, uint32_t usage, uint32_t fvf, Pool p)
        : BufferCore(d, length, usage, p)
        , m_fvf(fvf)
    { }
    ~CoreVertexBuffer() override;
    ResourceType GetType() const override { return RTYPE_VERTEXBUFFER; }
    Pool GetPool() const override { return m_pool; }
    Result GetDevice(Device** device) override;
    Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override
    {
        return LockBytes(offset, size, data, flags);
    }
    Result Unlock() override { return UnlockBytes(); }
    Result GetDesc(VertexBufferDesc* desc) override;
    std::string Describe() const override;
    uint32_t ExternalRefs() const override { return RefCount(); }

private:
    uint32_t m_fvf;
};

class CoreIndexBuffer : public Counted<IndexBuffer>, public BufferCore {
public:
    CoreIndexBuffer(DeviceCore* d, uint32_t length, uint32_t usage, Format f, Pool p)
        : BufferCore(d, length, usage, p)
        , m_format(f)
    { }
    ~CoreIndexBuffer() override;
    ResourceType GetType() const override { return RTYPE_INDEXBUFFER; }
    Pool GetPool() const override { return m_pool; }
    Result GetDevice(Device** device) override;
    Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override
    {
        return LockBytes(offset, size, data, flags);
    }
    Result Unlock() override { return UnlockBytes(); }
    Result GetDesc(IndexBufferDesc* desc) override;
    std::string Describe() const override;
    uint32_t ExternalRefs() const override { return RefCount(); }
    Format format() const { return m_format; }

private:
    Format m_format;
};

class CoreVertexDeclaration : public Counted<VertexDeclaration> {
public:
    explicit CoreVertexDeclaration(std::vector<VertexElement> elements)
        : elements(std::move(elements))
    { }
    Result GetDeclaration(VertexElement* out, uint32_t* count) override;
    std::vector<VertexElement> elements; // without the end marker
};

class CoreQuery : public Counted<Query> {
public:
    CoreQuery(DeviceCore* device, QueryType type);
    ~CoreQuery() override;
    QueryType GetType() const override { return m_type; }
    uint32_t GetDataSize() const override { return m_type == QUERYTYPE_OCCLUSION ? 4 : 4; }
    Result Issue(uint32_t flags) override;
    Result GetData(void* data, uint32_t size, uint32_t flags) override;
    void Orphan() { m_device = nullptr; }
    std::unique_ptr<BackendData> backend;
    bool begun = false, ended = false;
    uint32_t result = 0;

private:
    DeviceCore* m_device;
    QueryType m_type;
};

// Serial numbers tell shader objects apart even when an address is reused.
uint64_t NextShaderSerial();

class CoreVertexShader : public Counted<VertexShader> {
public:
    explicit CoreVertexShader(std::string s)
        : source(std::move(s))
        , serial(NextShaderSerial())
    { }
    std::string source;
    uint64_t serial = 0;
};

class CorePixelShader : public Counted<PixelShader> {
public:
    explicit CorePixelShader(std::string s)
        : source(std::move(s))
        , serial(NextShaderSerial())
    { }
    std::string source;
    uint64_t serial = 0;
};

class CoreProgram : public Counted<Program> {
public:
    explicit CoreProgram(ProgramSource s)
        : source(std::move(s))
        , id(NextShaderSerial())
    { }
    ~CoreProgram() override;
    void SetFloats(const char* name, const float* values, uint32_t count) override;
    void SetInts(const char* name, const int32_t* values, uint32_t count) override;
    void SetSamplerStage(const char* name, uint32_t stage) override;
    bool GetFloats(const char* name, float* values, uint32_t count) const override;
    bool IsValid() const override { return valid.load(); }

    struct Value {
        std::vector<float> floats;
        std::vector<int32_t> ints;
        bool isInt = false;
        uint64_t serial = 0;
    };
    ProgramSource source;
    mutable std::mutex mutex;
    std::map<std::string, Value> values;
    std::map<std::string, uint32_t> samplers;
    uint64_t serial = 0; // grows with every change
    uint64_t id; // serial of the object (not of its values)
    std::atomic<bool> valid { true };
    std::unique_ptr<BackendData> backend;
    DeviceCore* device = nullptr;
};

struct StreamBinding {
    CoreVertexBuffer* buffer = nullptr;
    uint32_t offset = 0, stride = 0, frequency = 1;
};

// Every state of the device. Bound objects are held with one reference each.
struct DeviceState {
    uint32_t renderStates[kRenderStateCount] = {};
    uint32_t stageStates[kMaxTextureStages][kTextureStageStateCount] = {};
    uint32_t samplerStates[kMaxSamplers + kMaxVertexSamplers][kSamplerStateCount] = {};
    BaseTexture* textures[kMaxSamplers + kMaxVertexSamplers] = {};
    float view[16], projection[16], world[4][16], textureTransform[kMaxTextureStages][16];
    Material material;
    Light lights[kMaxLights];
    bool lightEnabled[kMaxLights] = {};
    Viewport viewport;
    Rect scissor;
    float clipPlanes[kMaxClipPlanes][4] = {};
    CoreVertexShader* vertexShader = nullptr;
    CorePixelShader* pixelShader = nullptr;
    CoreProgram* program = nullptr;
    float vsConstants[kMaxVertexShaderConstants][4] = {};
    float psConstants[kMaxPixelShaderConstants][4] = {};
    int32_t vsBoolConstants[kMaxVertexShaderBoolConstants] = {}; // 0 or 1
    uint64_t constantsSerial = 1; // grows with every change of the constant banks
    uint32_t fvf = 0;
    CoreVertexDeclaration* declaration = nullptr;
    StreamBinding streams[kMaxStreams];
    CoreIndexBuffer* indices = nullptr;
    CoreSurface* renderTargets[kMaxRenderTargets] = {};
    CoreSurface* depthStencil = nullptr;
};

// Sampler slot -> index into DeviceState::textures/samplerStates, or -1.
int SamplerSlot(uint32_t sampler);

// The vertex layout of a draw (from the declaration or the FVF).
struct VertexLayout {
    std::vector<VertexElement> elements;
    bool pretransformed = false;
};
VertexLayout LayoutFromFvf(uint32_t fvf);

class CoreAdapter;

class DeviceCore : public Counted<Device> {
public:
    DeviceCore(CoreAdapter* adapter, const PresentParameters& params);
    ~DeviceCore() override;

    // Registry of live resources (called by ResourceCore).
    void Register(ResourceCore* r);
    void Unregister(ResourceCore* r);
    void Register(CoreQuery* q);
    void Unregister(CoreQuery* q);
    void Register(CoreProgram* p);
    void Unregister(CoreProgram* p);
    // Back-end data of a destroyed object: GL back end queues GL names for the render thread.
    virtual void ReleaseBackendData(std::unique_ptr<BackendData> data) { data.reset(); }
    bool lost() const { return m_lost; }
    std::recursive_mutex& mutex() { return m_mutex; }
    const DeviceState& state() const { return m_state; }
    const PresentParameters& params() const { return m_params; }
    CoreSurface* backBuffer() const { return m_backBuffer; }

    // ---- Device ----
    Result GetDirect3D(Adapter** adapter) override;
    Result GetDeviceCaps(Caps* caps) override;
    Result GetDisplayMode(uint32_t swapChain, DisplayMode* mode) override;
    Result TestCooperativeLevel() override;
    Result Reset(PresentParameters* params) override;
    Result Present(const Rect* source, const Rect* dest, WindowHandle window, const void* dirtyRegion) override;
    uint32_t GetAvailableTextureMem() override;
    Result EvictManagedResources() override { return GFX_OK; }
    void SetGammaRamp(uint32_t swapChain, uint32_t flags, const GammaRamp* ramp) override;
    void GetGammaRamp(uint32_t swapChain, GammaRamp* ramp) override;
    void SimulateDeviceLoss(uint32_t lostPolls) override;

    Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format, Pool pool,
        Texture** texture, void* sharedHandle) override;
    Result CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
        Format format, Pool pool, VolumeTexture** texture, void* sharedHandle) override;
    Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
        CubeTexture** texture, void* sharedHandle) override;
    Result CreateVertexBuffer(
        uint32_t length, uint32_t usage, uint32_t fvf, Pool pool, VertexBuffer** buffer, void* sharedHandle) override;
    Result CreateIndexBuffer(
        uint32_t length, uint32_t usage, Format format, Pool pool, IndexBuffer** buffer, void* sharedHandle) override;
    Result CreateRenderTarget(uint32_t width, uint32_t height, Format format, MultiSampleType multiSample,
        uint32_t multiSampleQuality, bool lockable, Surface** surface, void* sharedHandle) override;
    Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, MultiSampleType multiSample,
        uint32_t multiSampleQuality, bool discard, Surface** surface, void* sharedHandle) override;
    Result CreateOffscreenPlainSurface(
        uint32_t width, uint32_t height, Format format, Pool pool, Surface** surface, void* sharedHandle) override;
    Result CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** decl) override;
    Result CreateQuery(QueryType type, Query** query) override;
    Result CreateVertexShader(const char* glsl, VertexShader** shader) override;
    Result CreatePixelShader(const char* glsl, PixelShader** shader) override;
    Result CreateProgram(const ProgramSource& source, Program** program) override;

    Result StretchRect(
        Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect, TextureFilter filter) override;
    Result GetRenderTargetData(Surface* renderTarget, Surface* destSurface) override;
    Result UpdateTexture(BaseTexture* source, BaseTexture* dest) override;
    Result UpdateSurface(Surface* source, const Rect* sourceRect, Surface* dest, const int32_t* destPoint) override;
    Result ColorFill(Surface* surface, const Rect* rect, Color color) override;

    Result SetRenderTarget(uint32_t index, Surface* surface) override;
    Result GetRenderTarget(uint32_t index, Surface** surface) override;
    Result SetDepthStencilSurface(Surface* surface) override;
    Result GetDepthStencilSurface(Surface** surface) override;
    Result GetBackBuffer(uint32_t swapChain, uint32_t index, BackBufferType type, Surface** surface) override;

    Result BeginScene() override;
    Result EndScene() override;
    Result Clear(
        uint32_t rectCount, const Rect* rects, uint32_t flags, Color color, float z, uint32_t stencil) override;

    Result SetRenderState(RenderStateType state, uint32_t value) override;
    Result GetRenderState(RenderStateType state, uint32_t* value) override;
    Result SetSamplerState(uint32_t sampler, SamplerStateType type, uint32_t value) override;
    Result GetSamplerState(uint32_t sampler, SamplerStateType type, uint32_t* value) override;
    Result SetTextureStageState(uint32_t stage, TextureStageStateType type, uint32_t value) override;
    Result GetTextureStageState(uint32_t stage, TextureStageStateType type, uint32_t* value) override;
    Result SetTexture(uint32_t sampler, BaseTexture* texture) override;
    Result GetTexture(uint32_t sampler, BaseTexture** texture) override;
    Result SetTransform(TransformStateType state, const float* matrix) override;
    Result GetTransform(TransformStateType state, float* matrix) override;
    Result SetMaterial(const Material* material) override;
    Result GetMaterial(Material* material) override;
    Result SetLight(uint32_t index, const Light* light) override;
    Result GetLight(uint32_t index, Light* light) override;
    Result LightEnable(uint32_t index, bool enable) override;
    Result SetViewport(const Viewport* viewport) override;
    Result GetViewport(Viewport* viewport) override;
    Result SetScissorRect(const Rect* rect) override;
    Result GetScissorRect(Rect* rect) override;
    Result SetClipPlane(uint32_t index, const float* plane) override;
    Result GetClipPlane(uint32_t index, float* plane) override;

    Result SetVertexShader(VertexShader* shader) override;
    Result GetVertexShader(VertexShader** shader) override;
    Result SetPixelShader(PixelShader* shader) override;
    Result GetPixelShader(PixelShader** shader) override;
    Result SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) override;
    Result GetVertexShaderConstantF(uint32_t start, float* data, uint32_t count) override;
    Result SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) override;
    Result GetVertexShaderConstantB(uint32_t start, int32_t* data, uint32_t count) override;
    Result SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) override;
    Result GetPixelShaderConstantF(uint32_t start, float* data, uint32_t count) override;
    Result SetProgram(Program* program) override;
    Result GetProgram(Program** program) override;

    Result SetFVF(uint32_t fvf) override;
    Result GetFVF(uint32_t* fvf) override;
    Result SetVertexDeclaration(VertexDeclaration* decl) override;
    Result GetVertexDeclaration(VertexDeclaration** decl) override;
    Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offsetBytes, uint32_t stride) override;
    Result GetStreamSource(uint32_t stream, VertexBuffer** buffer, uint32_t* offsetBytes, uint32_t* stride) override;
    Result SetStreamSourceFreq(uint32_t stream, uint32_t setting) override;
    Result SetIndices(IndexBuffer* indices) override;
    Result GetIndices(IndexBuffer** indices) override;

    Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) override;
    Result DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertexIndex, uint32_t minVertexIndex,
        uint32_t numVertices, uint32_t startIndex, uint32_t primitiveCount) override;
    Result DrawPrimitiveUP(
        PrimitiveType type, uint32_t primitiveCount, const void* vertexData, uint32_t stride) override;
    Result DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minVertexIndex, uint32_t numVertices,
        uint32_t primitiveCount, const void* indexData, Format indexFormat, const void* vertexData,
        uint32_t stride) override;

    // ---- what a draw needs, resolved by the core ----
    struct DrawCall {
        const char* name;
        PrimitiveType type;
        uint32_t primitiveCount;
        uint32_t vertexCount; // vertices the primitives use
        // non-indexed: first vertex; indexed: base vertex index
        int32_t baseVertex = 0;
        uint32_t startVertex = 0;
        uint32_t minVertex = 0, numVertices = 0;
        uint32_t startIndex = 0;
        bool indexed = false;
        // user-memory draws
        const void* userVertices = nullptr;
        uint32_t userStride = 0;
        const void* userIndices = nullptr;
        Format userIndexFormat = FMT_INDEX16;
    };

    CoreAdapter* adapter() const { return m_adapter; }
    // Query hand-off (CoreQuery calls these with the device lock held).
    void IssueQuery(CoreQuery* query, uint32_t flags)
    {
        Settle();
        DoIssueQuery(query, flags);
    }
    Result QueryData(CoreQuery* query, bool flush)
    {
        Settle();
        return CheckRenderThread("Query::GetData") ? DoGetQueryData(query, flush) : GFXERR_INVALIDCALL;
    }
    bool OnRenderThread() const { return std::this_thread::get_id() == m_renderThread; }
    // Draws a held-back batch of draws (see m_batchPending) before anything changes what it reads: the bound
    // objects, targets, transforms and shaders (the core's own calls), or a texture's contents (its lock, on the
    // render thread). Render, sampler and texture stage states are compared by the back end when the next draw
    // comes, and the batch is drawn with the values it was made with.
    void Settle()
    {
        if (m_batchPending && OnRenderThread())
            FlushBatch();
    }
    // The same for a resource about to change its contents (the device lock is taken here, before the
    // resource's own).
    void SettleForResource()
    {
        if (m_batchPending && OnRenderThread()) {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            FlushBatch();
        }
    }

protected:
    // The rectangles a Clear touches: the viewport (cut by the scissor rectangle while that test is on),
    // or each given rectangle cut to it. Empty rectangles may be among them.
    std::vector<Rect> ClearRects(uint32_t rectCount, const Rect* rects) const;

    // A back end may hold back consecutive draws of unchanged state and draw them as one (FlushBatch, with the
    // device lock held, draws them and clears this flag).
    bool m_batchPending = false;
    virtual void FlushBatch() { m_batchPending = false; }

    // Hooks of the back ends. Called with the device lock held.
    virtual Result DoClear(
        uint32_t rectCount, const Rect* rects, uint32_t flags, Color color, float z, uint32_t stencil);
    virtual Result DoDraw(const DrawCall& call) = 0;
    virtual Result DoPresent() { return GFX_OK; }
    virtual Result DoStretchRect(
        CoreSurface* src, const Rect& srcRect, CoreSurface* dst, const Rect& dstRect, TextureFilter filter);
    virtual Result DoGetRenderTargetData(CoreSurface* rt, CoreSurface* dst);
    virtual Result DoColorFill(CoreSurface* surface, const Rect& rect, Color color);
    virtual void DoIssueQuery(CoreQuery* query, uint32_t flags);
    virtual Result DoGetQueryData(CoreQuery* query, bool flush);
    virtual void DoGammaRamp(const GammaRamp&) { }
    virtual void DoReset() { } // after a successful Reset, with new back buffer
    virtual bool SupportsQuery(QueryType type) const { return type == QUERYTYPE_OCCLUSION || type == QUERYTYPE_EVENT; }
    // Logged calls (recording back end); the core passes one line per call.
    virtual void Note(const std::string&) { }
    virtual bool Noting() const { return false; }
    // Draws and other GPU work: recording accepts any thread, GL only its render thread.
    virtual bool RequiresRenderThread() const { return false; }
    bool CheckRenderThread(const char* what);

    void ResetStates();
    void CreateImplicitSurfaces();
    void ReleaseBindings();
    Result ValidateDraw(const DrawCall& call);
    static void CpuFill(Level& level, const Rect& rect, Color color);
    static void CpuClearDepth(Level& level, const Rect& rect, float z, uint32_t stencil, uint32_t flags);

    mutable std::recursive_mutex m_mutex;
    CoreAdapter* m_adapter;
    PresentParameters m_params;
    DeviceState m_state;
    CoreSurface* m_backBuffer = nullptr;
    CoreSurface* m_autoDepth = nullptr;
    std::set<ResourceCore*> m_resources;
    std::set<CoreQuery*> m_queries;
    std::set<CoreProgram*> m_programs;
    bool m_inScene = false;
    bool m_lost = false;
    uint32_t m_lostPolls = 0;
    GammaRamp m_gamma {};
    std::thread::id m_renderThread;
};

class CoreAdapter : public Counted<Adapter> {
public:
    explicit CoreAdapter(Backend backend)
        : m_backend(backend)
    { }
    Backend backend() const { return m_backend; }
    uint32_t GetAdapterCount() override { return 1; }
    Result GetAdapterIdentifier(uint32_t adapter, uint32_t flags, AdapterIdentifier* id) override;
    uint32_t GetAdapterModeCount(uint32_t adapter, Format format) override;
    Result EnumAdapterModes(uint32_t adapter, Format format, uint32_t mode, DisplayMode* out) override;
    Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode* mode) override;
    Result CheckDeviceFormat(uint32_t adapter, DeviceType type, Format adapterFormat, uint32_t usage,
        ResourceType resourceType, Format checkFormat) override;
    Result CheckDeviceMultiSampleType(uint32_t adapter, DeviceType type, Format surfaceFormat, bool windowed,
        MultiSampleType multiSample, uint32_t* qualityLevels) override;
    Result CheckDepthStencilMatch(uint32_t adapter, DeviceType type, Format adapterFormat, Format renderTargetFormat,
        Format depthStencilFormat) override;
    Result GetDeviceCaps(uint32_t adapter, DeviceType type, Caps* caps) override;
    Result CreateDevice(uint32_t adapter, DeviceType type, WindowHandle focusWindow, uint32_t behaviorFlags,
        PresentParameters* params, Device** device) override;

    std::vector<DisplayMode> modes; // filled by the back end
    std::string description;

private:
    Backend m_backend;
};

// Back-end factories (one file each).
DeviceCore* CreateRecordingDevice(CoreAdapter* adapter, const PresentParameters& params);
DeviceCore* CreateGlDevice(CoreAdapter* adapter, PresentParameters& params);
bool FillGlAdapter(CoreAdapter* adapter); // display modes; false when SDL video cannot start

} // namespace gfx
