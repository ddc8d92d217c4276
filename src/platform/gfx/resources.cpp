// CPU-side resources shared by both back ends.

#include "platform/gfx/device_core.h"
#include "platform/os/log_sink.h"

#include <algorithm>
#include <cstring>

namespace gfx {

// Storage is created zeroed on first need; later calls keep the contents, so callers can call this
// before each access.
void Level::Allocate()
{
    if (bytes.empty())
        bytes.assign(size_t(slicePitch) * depth, 0);
}

ResourceCore::ResourceCore(DeviceCore* device, Pool pool, uint32_t usage)
    : m_device(device)
    , m_pool(pool)
    , m_usage(usage)
{ }

ResourceCore::~ResourceCore() = default;

// Uses the same mutex and counter as the unlock paths, so a change made without a lock and unlock
// is counted like any other.
void ResourceCore::MarkChanged()
{
    std::lock_guard<std::recursive_mutex> lock(m_dataMutex);
    ++m_version;
}

// ---- textures -----------------------------------------------------------------------------

static uint32_t FullChain(uint32_t w, uint32_t h, uint32_t d)
{
    // Counts levels down to 1x1x1, with a side that reaches 1 staying there: 256x64 gives 9
    // levels, the last three being 4x1, 2x1 and 1x1.
    uint32_t n = 1;
    while (w > 1 || h > 1 || d > 1) {
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
        d = std::max(1u, d / 2);
        ++n;
    }
    return n;
}

TextureCore::TextureCore(DeviceCore* device, ResourceType type, uint32_t width, uint32_t height, uint32_t depth,
    uint32_t levels, uint32_t usage, Format format, Pool pool)
    : ResourceCore(device, pool, usage)
    , m_type(type)
    , m_format(format)
{
    const uint32_t full = FullChain(width, height, depth);
    // Zero asks for the full chain, and a request for more levels than exist is cut to it.
    // Automatic mipmaps override the request below.
    m_levelCount = (levels == 0 || levels > full) ? full : levels;
    if (usage & USAGE_AUTOGENMIPMAP)
        m_levelCount = full;
    const uint32_t faces = faceCount();
    // The three arrays run face by face, indexed by face * m_levelCount + level: with 9 levels,
    // face 2 level 3 is entry 21.
    m_levels.resize(size_t(faces) * m_levelCount);
    m_surfaces.resize(m_levels.size());
    // One word per level: the low 31 bits are non-zero while it is locked, and the top bit marks a
    // read-only lock.
    m_lockedLevels.assign(m_levels.size(), 0);
    for (uint32_t f = 0; f < faces; ++f) {
        uint32_t w = width, h = height, d = depth;
        for (uint32_t l = 0; l < m_levelCount; ++l) {
            // Only sizes and pitches are set here; the bytes wait for Allocate.
            Level& lv = level(f, l);
            lv.format = format;
            lv.width = w;
            lv.height = h;
            lv.depth = d;
            lv.pitch = FormatPitch(format, w);
            lv.slicePitch = FormatLevelBytes(format, w, h);
            w = std::max(1u, w / 2);
            h = std::max(1u, h / 2);
            d = std::max(1u, d / 2);
        }
    }
}

TextureCore::~TextureCore()
{
    // With no device there is nothing to unregister from. Otherwise the back end's data is handed
    // to the device to release instead of being destroyed with the texture.
    if (m_device) {
        m_device->Unregister(this);
        if (backend)
            m_device->ReleaseBackendData(std::move(backend));
    }
}

uint32_t TextureCore::ExternalRefs() const
{
    return 0;
}

// Surfaces are made on first request and owned by the texture, so repeated calls return the same
// object and no reference is added here. Volume textures have none and give null.
CoreSurface* TextureCore::surface(uint32_t face, uint32_t lvl)
{
    if (face >= faceCount() || lvl >= m_levelCount || m_type == RTYPE_VOLUMETEXTURE)
        return nullptr;
    auto& slot = m_surfaces[face * m_levelCount + lvl];
    if (!slot)
        slot = std::make_unique<CoreSurface>(this, face, lvl);
    return slot.get();
}

std::string TextureCore::Describe() const
{
    const char* kind = m_type == RTYPE_CUBETEXTURE ? "cube texture"
        : m_type == RTYPE_VOLUMETEXTURE            ? "volume texture"
                                                   : "texture";
    return std::string(kind) + " " + std::to_string(m_levels[0].width) + "x" + std::to_string(m_levels[0].height)
        + " format " + std::to_string(m_format) + " usage " + std::to_string(m_usage);
}

// Opens one level for CPU access. The returned pointer leads into the level's own bytes, so
// nothing is copied back on unlock; UnlockLevel just records that the data changed.
Result TextureCore::LockLevel(uint32_t face, uint32_t lvl, LockedRect* locked, const Rect* rect, uint32_t flags)
{
    if (!locked || face >= faceCount() || lvl >= m_levelCount)
        return GFXERR_INVALIDCALL;
    if ((m_usage & (USAGE_RENDERTARGET | USAGE_DEPTHSTENCIL)) || IsDepthFormat(m_format) || m_format == FMT_NULL) {
        OS_LOG_ERROR("LockRect on a render target or depth texture is not possible");
        return GFXERR_INVALIDCALL;
    }
    // Draws held back by the device read the texture as it is now.
    if (m_device)
        m_device->SettleForResource();
    // Taken after the device has settled, so that call runs without this mutex held.
    std::lock_guard<std::recursive_mutex> lock(m_dataMutex);
    Level& lv = level(face, lvl);
    // A level can be open once at a time, but other levels of the same texture may be open too.
    if (m_lockedLevels[face * m_levelCount + lvl] > 0)
        return GFXERR_INVALIDCALL;
    lv.Allocate();
    size_t offset = 0;
    if (rect) {
        // Empty and inverted rectangles are refused as well as those outside the level. The lock
        // count has not been touched yet, so a refusal leaves the level unlocked.
        if (rect->left < 0 || rect->top < 0 || rect->right > int32_t(lv.width) || rect->bottom > int32_t(lv.height)
            || rect->left >= rect->right || rect->top >= rect->bottom)
            return GFXERR_INVALIDCALL;
        // Compressed rows are rows of 4x4 blocks: left 4, top 8 means block row 2, block 1, so
        // with 8-byte blocks the offset is 2 * pitch + 8.
        if (IsBlockCompressed(m_format))
            offset = size_t(rect->top / 4) * lv.pitch + size_t(rect->left / 4) * FormatBlockBytes(m_format);
        else
            offset = size_t(rect->top) * lv.pitch + size_t(rect->left) * FormatBytesPerPixel(m_format);
    }
    locked->pitch = int32_t(lv.pitch);
    locked->bits = lv.bytes.data() + offset;
    ++m_lockedLevels[face * m_levelCount + lvl];
    ++m_openLocks;
    // Tells UnlockLevel that nothing was written, so that it leaves the version and the mipmaps
    // alone.
    if (flags & LOCK_READONLY)
        m_lockedLevels[face * m_levelCount + lvl] |= 0x80000000u;
    return GFX_OK;
}

Result TextureCore::LockVolume(uint32_t lvl, LockedBox* locked, const Box* box, uint32_t flags)
{
    if (!locked || lvl >= m_levelCount || m_type != RTYPE_VOLUMETEXTURE)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(m_dataMutex);
    Level& lv = level(0, lvl);
    if (m_lockedLevels[lvl] > 0)
        return GFXERR_INVALIDCALL;
    lv.Allocate();
    size_t offset = 0;
    if (box) {
        if (box->right > lv.width || box->bottom > lv.height || box->back > lv.depth || box->left >= box->right
            || box->top >= box->bottom || box->front >= box->back)
            return GFXERR_INVALIDCALL;
        // With pitch 64, slice pitch 1024 and 4 bytes per pixel, front 1, top 2, left 3 gives 1024
        // + 128 + 12 = 1164.
        offset = size_t(box->front) * lv.slicePitch + size_t(box->top) * lv.pitch
            + size_t(box->left) * FormatBytesPerPixel(m_format);
    }
    locked->rowPitch = int32_t(lv.pitch);
    locked->slicePitch = int32_t(lv.slicePitch);
    locked->bits = lv.bytes.data() + offset;
    ++m_lockedLevels[lvl];
    ++m_openLocks;
    if (flags & LOCK_READONLY)
        m_lockedLevels[lvl] |= 0x80000000u;
    return GFX_OK;
}

// Closes locks from both LockLevel and LockVolume, the latter as face 0, since they share
// m_lockedLevels.
Result TextureCore::UnlockLevel(uint32_t face, uint32_t lvl)
{
    if (face >= faceCount() || lvl >= m_levelCount)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(m_dataMutex);
    uint32_t& state = m_lockedLevels[face * m_levelCount + lvl];
    if ((state & 0x7FFFFFFFu) == 0)
        return GFXERR_INVALIDCALL;
    // Has to be read before the state is cleared, as the mark sits in the same word as the count.
    const bool readOnly = (state & 0x80000000u) != 0;
    state = 0;
    if (m_openLocks > 0)
        --m_openLocks;
    if (!readOnly) {
        ++m_version;
        // Only a write to the top level rebuilds the chain. BoxFilterMips locks m_dataMutex again,
        // which works because the mutex is recursive, and raises the version a second time when it
        // filters.
        if ((m_usage & USAGE_AUTOGENMIPMAP) && lvl == 0)
            BoxFilterMips();
    }
    return GFX_OK;
}

void TextureCore::FillLevelDesc(uint32_t lvl, SurfaceDesc* desc) const
{
    // Reads the entry of face 0, which serves for each face because they all have the same sizes.
    // The caller must have checked lvl.
    const Level& lv = m_levels[lvl];
    desc->format = m_format;
    desc->type = RTYPE_SURFACE;
    desc->usage = m_usage;
    desc->pool = m_pool;
    desc->multiSampleType = MULTISAMPLE_NONE;
    desc->multiSampleQuality = 0;
    desc->width = lv.width;
    desc->height = lv.height;
}

// Averages 2x2 (or fewer at odd edges) texels per channel for 8-bit-per-channel formats.
void TextureCore::BoxFilterMips()
{
    const uint32_t bpp = FormatBytesPerPixel(m_format);
    const bool byteChannels = m_format == FMT_A8R8G8B8 || m_format == FMT_X8R8G8B8 || m_format == FMT_A8B8G8R8
        || m_format == FMT_X8B8G8R8 || m_format == FMT_L8 || m_format == FMT_A8 || m_format == FMT_A8L8
        || m_format == FMT_R8G8B8;
    // For other formats the lower levels keep what they held.
    if (!byteChannels || bpp == 0 || m_type == RTYPE_VOLUMETEXTURE)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_dataMutex);
    for (uint32_t f = 0; f < faceCount(); ++f) {
        for (uint32_t l = 1; l < m_levelCount; ++l) {
            // Each level is made from the one just above it, so the levels must be handled from
            // large to small.
            Level& src = level(f, l - 1);
            Level& dst = level(f, l);
            src.Allocate();
            dst.Allocate();
            for (uint32_t y = 0; y < dst.height; ++y) {
                for (uint32_t x = 0; x < dst.width; ++x) {
                    // The clamp matters once a side is down to 1: both columns are then column 0,
                    // and counting the same texel twice leaves the average right.
                    const uint32_t x0 = std::min(x * 2, src.width - 1), x1 = std::min(x * 2 + 1, src.width - 1);
                    const uint32_t y0 = std::min(y * 2, src.height - 1), y1 = std::min(y * 2 + 1, src.height - 1);
                    for (uint32_t c = 0; c < bpp; ++c) {
                        const uint32_t sum = src.bytes[y0 * src.pitch + x0 * bpp + c]
                            + src.bytes[y0 * src.pitch + x1 * bpp + c] + src.bytes[y1 * src.pitch + x0 * bpp + c]
                            + src.bytes[y1 * src.pitch + x1 * bpp + c];
                        // Adding 2 rounds to nearest instead of down: a sum of 11 gives 3, a sum
                        // of 9 gives 2.
                        dst.bytes[y * dst.pitch + x * bpp + c] = uint8_t((sum + 2) / 4);
                    }
                }
            }
        }
    }
    ++m_version;
}

Result CoreTexture::GetDevice(Device** device)
{
    if (!device || !m_device)
        return GFXERR_INVALIDCALL;
    // The caller receives its own reference and has to release it.
    m_device->AddRef();
    *device = m_device;
    return GFX_OK;
}

Result CoreTexture::GetLevelDesc(uint32_t lvl, SurfaceDesc* desc)
{
    if (!desc || lvl >= levelCount())
        return GFXERR_INVALIDCALL;
    FillLevelDesc(lvl, desc);
    return GFX_OK;
}

Result CoreTexture::GetSurfaceLevel(uint32_t lvl, Surface** out)
{
    if (!out)
        return GFXERR_INVALIDCALL;
    // An invalid level makes this null, so *out is cleared before the error returns.
    CoreSurface* s = surface(0, lvl);
    *out = s;
    if (!s)
        return GFXERR_INVALIDCALL;
    // The reference lands on the texture, as CoreSurface forwards its counting, so holding a level
    // surface keeps the whole texture alive.
    s->AddRef();
    return GFX_OK;
}

Result CoreCubeTexture::GetDevice(Device** device)
{
    if (!device || !m_device)
        return GFXERR_INVALIDCALL;
    m_device->AddRef();
    *device = m_device;
    return GFX_OK;
}

Result CoreCubeTexture::GetLevelDesc(uint32_t lvl, SurfaceDesc* desc)
{
    if (!desc || lvl >= levelCount())
        return GFXERR_INVALIDCALL;
    FillLevelDesc(lvl, desc);
    return GFX_OK;
}

Result CoreCubeTexture::GetCubeMapSurface(CubeFace face, uint32_t lvl, Surface** out)
{
    if (!out)
        return GFXERR_INVALIDCALL;
    // The face is range-checked in surface(), which returns null for a bad face or level.
    CoreSurface* s = surface(face, lvl);
    *out = s;
    if (!s)
        return GFXERR_INVALIDCALL;
    s->AddRef();
    return GFX_OK;
}

Result CoreVolumeTexture::GetDevice(Device** device)
{
    if (!device || !m_device)
        return GFXERR_INVALIDCALL;
    m_device->AddRef();
    *device = m_device;
    return GFX_OK;
}

Result CoreVolumeTexture::GetLevelDesc(uint32_t lvl, VolumeDesc* desc)
{
    if (!desc || lvl >= levelCount())
        return GFXERR_INVALIDCALL;
    // Filled here and not through FillLevelDesc because a volume description also carries the
    // depth.
    const Level& lv = level(0, lvl);
    desc->format = format();
    desc->type = RTYPE_VOLUME;
    desc->usage = m_usage;
    desc->pool = m_pool;
    desc->width = lv.width;
    desc->height = lv.height;
    desc->depth = lv.depth;
    return GFX_OK;
}

// ---- surfaces -----------------------------------------------------------------------------

CoreSurface::CoreSurface(
    DeviceCore* device, uint32_t width, uint32_t height, Format format, uint32_t usage, Pool pool, MultiSampleType ms)
    : ResourceCore(device, pool, usage)
    , m_width(width)
    , m_height(height)
    , m_format(format)
    , m_multiSample(ms)
{
    // A surface without a texture describes its storage in m_own; the bytes are not allocated
    // until the first LockRect.
    m_own.format = format;
    m_own.width = width;
    m_own.height = height;
    m_own.pitch = FormatPitch(format, width);
    m_own.slicePitch = FormatLevelBytes(format, width, height);
}

// A view of one texture level: size and format are copied, but the bytes stay in the texture and
// are reached through storage().
CoreSurface::CoreSurface(TextureCore* container, uint32_t face, uint32_t level)
    : ResourceCore(container->device(), container->pool(), container->usage())
    , m_container(container)
    , m_face(face)
    , m_level(level)
{
    const Level& lv = container->level(face, level);
    m_width = lv.width;
    m_height = lv.height;
    m_format = lv.format;
}

CoreSurface::~CoreSurface()
{
    // Level surfaces are owned by their texture and skip this; only a surface standing alone
    // unregisters and gives up its back-end data.
    if (!m_container && m_device) {
        m_device->Unregister(this);
        if (backend)
            m_device->ReleaseBackendData(std::move(backend));
    }
}

// A level surface keeps no count of its own. Counting on the texture ties both lifetimes together,
// since the texture owns the surface object.
uint32_t CoreSurface::AddRef()
{
    if (m_container)
        return m_container->self()->AddRef();
    return Counted<Surface>::AddRef();
}

// This may drop the last reference to the texture and destroy this surface with it, so no member
// may be touched after the forwarded call.
uint32_t CoreSurface::Release()
{
    if (m_container)
        return m_container->self()->Release();
    return Counted<Surface>::Release();
}

Result CoreSurface::GetDevice(Device** device)
{
    DeviceCore* d = m_container ? m_container->device() : m_device;
    if (!device || !d)
        return GFXERR_INVALIDCALL;
    d->AddRef();
    *device = d;
    return GFX_OK;
}

Level& CoreSurface::storage()
{
    // Callers get the bytes to work on without having to know whether a texture stands behind the
    // surface.
    return m_container ? m_container->level(m_face, m_level) : m_own;
}

Result CoreSurface::GetDesc(SurfaceDesc* desc)
{
    if (!desc)
        return GFXERR_INVALIDCALL;
    desc->format = m_format;
    desc->type = RTYPE_SURFACE;
    desc->usage = m_container ? m_container->usage() : m_usage;
    desc->pool = m_pool;
    desc->multiSampleType = m_multiSample;
    desc->multiSampleQuality = 0;
    desc->width = m_width;
    desc->height = m_height;
    return GFX_OK;
}

Result CoreSurface::LockRect(LockedRect* locked, const Rect* rect, uint32_t flags)
{
    if (m_container)
        return m_container->LockLevel(m_face, m_level, locked, rect, flags);
    if (!locked)
        return GFXERR_INVALIDCALL;
    // Only the default pool is refused for these usages; in other pools such a surface can be
    // locked.
    if ((m_usage & (USAGE_RENDERTARGET | USAGE_DEPTHSTENCIL)) && m_pool == POOL_DEFAULT) {
        OS_LOG_ERROR("LockRect on a render target or depth surface is not possible");
        return GFXERR_INVALIDCALL;
    }
    std::lock_guard<std::recursive_mutex> lock(m_dataMutex);
    // One lock at a time for the whole surface, unlike buffers, which allow nesting.
    if (m_openLocks > 0)
        return GFXERR_INVALIDCALL;
    m_own.Allocate();
    size_t offset = 0;
    if (rect) {
        if (rect->left < 0 || rect->top < 0 || rect->right > int32_t(m_width) || rect->bottom > int32_t(m_height)
            || rect->left >= rect->right || rect->top >= rect->bottom)
            return GFXERR_INVALIDCALL;
        offset = size_t(rect->top) * m_own.pitch + size_t(rect->left) * FormatBytesPerPixel(m_format);
    }
    (void)flags;
    locked->pitch = int32_t(m_own.pitch);
    locked->bits = m_own.bytes.data() + offset;
    ++m_openLocks;
    return GFX_OK;
}

Result CoreSurface::UnlockRect()
{
    if (m_container)
        return m_container->UnlockLevel(m_face, m_level);
    std::lock_guard<std::recursive_mutex> lock(m_dataMutex);
    if (m_openLocks == 0)
        return GFXERR_INVALIDCALL;
    --m_openLocks;
    // The lock flags are not kept for a standalone surface, so each unlock counts as a change.
    ++m_version;
    return GFX_OK;
}

std::string CoreSurface::Describe() const
{
    const char* kind = (m_usage & USAGE_DEPTHSTENCIL) ? "depth-stencil surface"
        : (m_usage & USAGE_RENDERTARGET)              ? "render target"
                                                      : "surface";
    return std::string(kind) + " " + std::to_string(m_width) + "x" + std::to_string(m_height) + " format "
        + std::to_string(m_format);
}

// ---- buffers ------------------------------------------------------------------------------

Result BufferCore::LockBytes(uint32_t offset, uint32_t size, void** data, uint32_t flags)
{
    if (!data)
        return GFXERR_INVALIDCALL;
    *data = nullptr;
    // Held in 64 bits so that offset + size cannot wrap round and slip under the length in the
    // check below.
    const uint64_t length = bytes.size();
    if (offset == 0 && size == 0)
        size = uint32_t(length);
    // A zero size is valid only with an offset inside the buffer, so locking an empty buffer fails
    // as well.
    if (uint64_t(offset) + size > length || (size == 0 && offset >= length)) {
        OS_LOG_ERROR("buffer lock outside the buffer (offset %u, size %u, length %u)", offset, size, uint32_t(length));
        return GFXERR_INVALIDCALL;
    }
    // Zero size with an offset means the rest of the buffer: offset 100 of 256 bytes locks 156.
    if (size == 0)
        size = uint32_t(length - offset);
    std::lock_guard<std::recursive_mutex> lock(m_dataMutex);
    if (m_openLocks > 0) {
        // Nested locks of one buffer are allowed; the written range grows.
        m_lockBegin = std::min(m_lockBegin, offset);
        // A lock of bytes 0 to 16 followed by one of 32 to 48 gives the single range 0 to 48, gap
        // included.
        m_lockEnd = std::max(m_lockEnd, offset + size);
    } else {
        m_lockBegin = offset;
        m_lockEnd = offset + size;
        m_readOnly = (flags & LOCK_READONLY) != 0;
    }
    // Only sets a flag, and only for dynamic buffers; the old bytes stay in place and readable.
    if ((flags & LOCK_DISCARD) && (usage() & USAGE_DYNAMIC))
        discarded = true;
    ++m_openLocks;
    *data = bytes.data() + offset;
    return GFX_OK;
}

Result BufferCore::UnlockBytes()
{
    std::lock_guard<std::recursive_mutex> lock(m_dataMutex);
    if (m_openLocks == 0)
        return GFXERR_INVALIDCALL;
    // Only the last unlock of a nested set publishes the range, and a read-only lock publishes
    // nothing.
    if (--m_openLocks == 0 && !m_readOnly && m_lockEnd > m_lockBegin) {
        // Equal ends mean nothing is pending, so the range is replaced, not merged: joining an
        // empty 0 to 0 with 64 to 96 would mark 0 to 96 as dirty. Otherwise the range grows to
        // cover both writes.
        if (dirtyEnd == dirtyBegin) {
            dirtyBegin = m_lockBegin;
            dirtyEnd = m_lockEnd;
        } else {
            dirtyBegin = std::min(dirtyBegin, m_lockBegin);
            dirtyEnd = std::max(dirtyEnd, m_lockEnd);
        }
        ++m_version;
    }
    return GFX_OK;
}

CoreVertexBuffer::~CoreVertexBuffer()
{
    // Same order as for textures: leave the device's list first, then hand over the back-end data.
    if (m_device) {
        m_device->Unregister(this);
        if (backend)
            m_device->ReleaseBackendData(std::move(backend));
    }
}

Result CoreVertexBuffer::GetDevice(Device** device)
{
    if (!device || !m_device)
        return GFXERR_INVALIDCALL;
    m_device->AddRef();
    *device = m_device;
    return GFX_OK;
}

Result CoreVertexBuffer::GetDesc(VertexBufferDesc* desc)
{
    if (!desc)
        return GFXERR_INVALIDCALL;
    desc->format = FMT_VERTEXDATA;
    desc->type = RTYPE_VERTEXBUFFER;
    desc->usage = m_usage;
    desc->pool = m_pool;
    desc->size = uint32_t(bytes.size());
    desc->fvf = m_fvf;
    return GFX_OK;
}

std::string CoreVertexBuffer::Describe() const
{
    return "vertex buffer of " + std::to_string(bytes.size()) + " bytes";
}

CoreIndexBuffer::~CoreIndexBuffer()
{
    if (m_device) {
        m_device->Unregister(this);
        if (backend)
            m_device->ReleaseBackendData(std::move(backend));
    }
}

Result CoreIndexBuffer::GetDevice(Device** device)
{
    if (!device || !m_device)
        return GFXERR_INVALIDCALL;
    m_device->AddRef();
    *device = m_device;
    return GFX_OK;
}

Result CoreIndexBuffer::GetDesc(IndexBufferDesc* desc)
{
    if (!desc)
        return GFXERR_INVALIDCALL;
    desc->format = m_format;
    desc->type = RTYPE_INDEXBUFFER;
    desc->usage = m_usage;
    desc->pool = m_pool;
    desc->size = uint32_t(bytes.size());
    return GFX_OK;
}

std::string CoreIndexBuffer::Describe() const
{
    return std::string(m_format == FMT_INDEX32 ? "32" : "16") + "-bit index buffer of " + std::to_string(bytes.size())
        + " bytes";
}

uint64_t NextShaderSerial()
{
    static std::atomic<uint64_t> counter { 0 };
    // Incremented atomically, so threads creating shaders at once get different numbers. The first
    // is 1, which leaves 0 free.
    return ++counter;
}

// ---- small objects ------------------------------------------------------------------------

Result CoreVertexDeclaration::GetDeclaration(VertexElement* out, uint32_t* count)
{
    if (!count)
        return GFXERR_INVALIDCALL;
    // Includes the end marker: 3 elements need room for 4.
    const uint32_t needed = uint32_t(elements.size()) + 1;
    // A null output asks only for the size, so a caller can query, allocate and call again.
    if (!out) {
        *count = needed;
        return GFX_OK;
    }
    // When the array is too small nothing is written, and *count keeps the caller's value.
    if (*count < needed)
        return GFXERR_INVALIDCALL;
    std::copy(elements.begin(), elements.end(), out);
    out[elements.size()] = kDeclEnd;
    *count = needed;
    return GFX_OK;
}

CoreQuery::CoreQuery(DeviceCore* device, QueryType type)
    : m_device(device)
    , m_type(type)
{ }

CoreQuery::~CoreQuery()
{
    // A query with no device has nobody to hand its back-end data to, so the member's own
    // destructor deals with it.
    if (m_device) {
        m_device->Unregister(this);
        if (backend)
            m_device->ReleaseBackendData(std::move(backend));
    }
}

CoreProgram::~CoreProgram()
{
    if (device) {
        device->Unregister(this);
        if (backend)
            device->ReleaseBackendData(std::move(backend));
    }
}

void CoreProgram::SetFloats(const char* name, const float* values, uint32_t count)
{
    // Null values are accepted only with a count of 0, which stores an empty array.
    if (!name || (!values && count))
        return;
    std::lock_guard<std::mutex> lock(mutex);
    // The parameter hides the member of the same name, hence this->. A name seen for the first
    // time gets a new entry.
    Value& v = this->values[name];
    v.isInt = false;
    v.floats.assign(values, values + count);
    // The value is stamped with the program's new serial, so comparing stamps with an earlier
    // serial shows which values were set since.
    v.serial = ++serial;
}

void CoreProgram::SetInts(const char* name, const int32_t* values, uint32_t count)
{
    if (!name || (!values && count))
        return;
    std::lock_guard<std::mutex> lock(mutex);
    Value& v = this->values[name];
    // The flag decides which array counts: floats stored earlier under this name stay in the entry
    // but GetFloats no longer returns them.
    v.isInt = true;
    v.ints.assign(values, values + count);
    v.serial = ++serial;
}

void CoreProgram::SetSamplerStage(const char* name, uint32_t stage)
{
    // Calls with a stage outside the sampler range are ignored without an error.
    if (!name || stage >= kMaxSamplers)
        return;
    std::lock_guard<std::mutex> lock(mutex);
    samplers[name] = stage;
    // Sampler entries have no stamp of their own; only the program's serial shows that one was
    // set.
    ++serial;
}

bool CoreProgram::GetFloats(const char* name, float* out, uint32_t count) const
{
    if (!name || !out)
        return false;
    std::lock_guard<std::mutex> lock(mutex);
    // Looked up with find so that asking for an unknown name does not create an entry. An unknown
    // or integer value returns false and leaves `out` untouched.
    auto it = values.find(name);
    if (it == values.end() || it->second.isInt)
        return false;
    const auto& f = it->second.floats;
    // Fills the whole output even if fewer floats are stored: asking for 4 when 3 were set gives 0
    // for the fourth.
    for (uint32_t i = 0; i < count; ++i)
        out[i] = i < f.size() ? f[i] : 0.0f;
    return true;
}

} // namespace gfx
