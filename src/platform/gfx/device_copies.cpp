// The device core: copies between surfaces, CPU fills and clears, and queries.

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

// ---- copies -------------------------------------------------------------------------------

static Rect FullRect(const CoreSurface* s)
{
    // Stands in for a null rect argument: the result covers the whole surface, and its right and
    // bottom edges are exclusive.
    return Rect { 0, 0, int32_t(s->width()), int32_t(s->height()) };
}

// Accepts a rect only if it lies wholly within the surface and holds at least one pixel, so empty
// and inverted rects fail. The copy loops below do no bounds checks of their own and rely on this
// test having passed.
static bool InsideSurface(const Rect& r, const CoreSurface* s)
{
    return r.left >= 0 && r.top >= 0 && r.right <= int32_t(s->width()) && r.bottom <= int32_t(s->height())
        && r.left < r.right && r.top < r.bottom;
}

// Checks the arguments and the calling thread, then leaves the pixel work to DoStretchRect. The
// formats are not compared here; the CPU form of DoStretchRect refuses a mismatch itself.
Result DeviceCore::StretchRect(
    Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect, TextureFilter filter)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Settle();
    if (!source || !dest || source == dest)
        return GFXERR_INVALIDCALL;
    CoreSurface* s = AsSurface(source);
    CoreSurface* d = AsSurface(dest);
    const Rect sr = sourceRect ? *sourceRect : FullRect(s);
    const Rect dr = destRect ? *destRect : FullRect(d);
    // Both ends must be in the default pool, and a depth surface can only be paired with another
    // depth surface.
    if (!InsideSurface(sr, s) || !InsideSurface(dr, d) || s->pool() != POOL_DEFAULT || d->pool() != POOL_DEFAULT
        || s->isDepth() != d->isDepth())
        return GFXERR_INVALIDCALL;
    // The note comes before the thread test, so a call refused for its thread has still been
    // noted.
    Note("StretchRect filter " + std::to_string(filter));
    if (!CheckRenderThread("StretchRect"))
        return GFXERR_INVALIDCALL;
    return DoStretchRect(s, sr, d, dr, filter);
}

Result DeviceCore::GetRenderTargetData(Surface* renderTarget, Surface* destSurface)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Settle();
    if (!renderTarget || !destSurface)
        return GFXERR_INVALIDCALL;
    CoreSurface* s = AsSurface(renderTarget);
    CoreSurface* d = AsSurface(destSurface);
    // Size and format must match exactly because DoGetRenderTargetData copies the whole storage in
    // one assignment, with no scaling, conversion or rect.
    if (!s->isRenderTarget() || d->pool() != POOL_SYSTEMMEM || s->width() != d->width() || s->height() != d->height()
        || s->format() != d->format())
        return GFXERR_INVALIDCALL;
    Note("GetRenderTargetData");
    if (!CheckRenderThread("GetRenderTargetData"))
        return GFXERR_INVALIDCALL;
    return DoGetRenderTargetData(s, d);
}

// Copies whole mip levels from a system memory texture to a default pool one. It works on the CPU
// storage and marks the target changed, so unlike StretchRect it has no render thread test.
Result DeviceCore::UpdateTexture(BaseTexture* source, BaseTexture* dest)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Settle();
    // A dynamic_cast of a null pointer gives null, so null arguments and objects that are not
    // textures fail in the same test below.
    auto* s = dynamic_cast<TextureCore*>(source);
    auto* d = dynamic_cast<TextureCore*>(dest);
    if (!s || !d || s->type() != d->type() || s->format() != d->format() || s->pool() != POOL_SYSTEMMEM
        || d->pool() != POOL_DEFAULT)
        return GFXERR_INVALIDCALL;
    // Source levels are matched from the top level of the same size.
    uint32_t first = 0;
    // Only the width is matched here. With a source 256 wide at the top and a target 64 wide,
    // first stops at 2, so target level 0 takes source level 2, level 1 takes level 3, and so on.
    while (first < s->levelCount() && s->level(0, first).width != d->level(0, 0).width)
        ++first;
    // The count is tested first, so level is not called with an index past the end when no width
    // matched. The height then confirms the level the width picked.
    if (first == s->levelCount() || s->level(0, first).height != d->level(0, 0).height)
        return GFXERR_INVALIDCALL;
    {
        // The pool test has already shown that source and target are different objects. Both stay
        // locked for the whole copy, so no level is read or replaced halfway.
        std::lock_guard<std::recursive_mutex> sl(s->dataMutex());
        std::lock_guard<std::recursive_mutex> dl(d->dataMutex());
        for (uint32_t f = 0; f < s->faceCount(); ++f)
            for (uint32_t l = 0; l < d->levelCount() && first + l < s->levelCount(); ++l) {
                Level& from = s->level(f, first + l);
                Level& to = d->level(f, l);
                // The source storage may not exist yet, so it is allocated before being read. The
                // target needs no such call, as the assignment replaces its bytes entirely.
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
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Settle();
    if (!source || !dest)
        return GFXERR_INVALIDCALL;
    CoreSurface* s = AsSurface(source);
    CoreSurface* d = AsSurface(dest);
    // Block compressed formats are refused because the copy below finds its place by bytes per
    // pixel, which has no meaning inside a block.
    if (s->format() != d->format() || IsBlockCompressed(s->format()) || s->pool() != POOL_SYSTEMMEM
        || d->pool() != POOL_DEFAULT)
        return GFXERR_INVALIDCALL;
    const Rect sr = sourceRect ? *sourceRect : FullRect(s);
    const int32_t dx = destPoint ? destPoint[0] : 0, dy = destPoint ? destPoint[1] : 0;
    // The target rect takes its size from the source rect, so nothing is scaled. A source of 16,16
    // to 48,32 placed at point 8,4 gives 8,4 to 40,20.
    const Rect dr { dx, dy, dx + sr.right - sr.left, dy + sr.bottom - sr.top };
    if (!InsideSurface(sr, s) || !InsideSurface(dr, d))
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> sl(s->owner()->dataMutex());
    std::lock_guard<std::recursive_mutex> dl(d->owner()->dataMutex());
    Level& from = s->storage();
    Level& to = d->storage();
    // Both sides are allocated: the source is read, and the target is written only in part, so the
    // rest of its storage must exist too.
    from.Allocate();
    to.Allocate();
    const uint32_t bpp = FormatBytesPerPixel(s->format());
    // Rows are copied one at a time since the two levels can have different pitches and the rect
    // may be narrower than either.
    for (int32_t y = 0; y < sr.bottom - sr.top; ++y)
        std::memcpy(&to.bytes[size_t(dy + y) * to.pitch + size_t(dx) * bpp],
            &from.bytes[size_t(sr.top + y) * from.pitch + size_t(sr.left) * bpp], size_t(sr.right - sr.left) * bpp);
    d->owner()->MarkChanged();
    Note("UpdateSurface");
    return GFX_OK;
}

// Fills one rect of a default pool colour surface. Depth surfaces are turned away, as their pixels
// are not packed from a Color; CpuClearDepth writes those.
Result DeviceCore::ColorFill(Surface* surface, const Rect* rect, Color color)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Settle();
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
    // Callers must hold the owner's data mutex and pass a rect already cut to the level, because
    // the loops write without bounds checks.
    level.Allocate();
    const uint32_t bpp = FormatBytesPerPixel(level.format);
    // One pixel is packed here and then stamped over the rect, so the format is examined once and
    // not per pixel. Bytes that no case writes stay zero.
    uint8_t px[16] = {};
    switch (level.format) {
    case FMT_A8R8G8B8:
    case FMT_X8R8G8B8:
        std::memcpy(px, &color, 4);
        break;
    case FMT_R5G6B5: {
        // Each channel keeps its top bits: five of red, six of green, five of blue. The colour
        // 0xFFFF8040 gives 0xF800, 0x0400 and 0x0008, which combine to 0xFC08; alpha is dropped.
        const uint16_t v = uint16_t(((color >> 8) & 0xF800) | ((color >> 5) & 0x07E0) | ((color >> 3) & 0x001F));
        std::memcpy(px, &v, 2);
        break;
    }
    case FMT_R32F: {
        // The single channel takes red scaled to the range 0 to 1, so a red byte of 128 becomes
        // about 0.502.
        const float f = float((color >> 16) & 0xFF) / 255.0f;
        std::memcpy(px, &f, 4);
        break;
    }
    default:
        // At most four bytes come from the colour. Narrower pixels take its low bytes, and wider
        // ones have zeros after the first four.
        std::memcpy(px, &color, std::min(bpp, 4u));
        break;
    }
    // A format with no per-pixel size has nothing to stamp, so the level is left as allocated.
    if (bpp == 0)
        return;
    for (int32_t y = rect.top; y < rect.bottom; ++y)
        for (int32_t x = rect.left; x < rect.right; ++x)
            std::memcpy(&level.bytes[size_t(y) * level.pitch + size_t(x) * bpp], px, bpp);
}

void DeviceCore::CpuClearDepth(Level& level, const Rect& rect, float z, uint32_t stencil, uint32_t flags)
{
    level.Allocate();
    // The packing below assumes a 32-bit pixel with depth in the upper 24 bits and stencil in the
    // low 8. Levels of another pixel size are left untouched.
    if (FormatBytesPerPixel(level.format) != 4)
        return;
    for (int32_t y = rect.top; y < rect.bottom; ++y)
        for (int32_t x = rect.left; x < rect.right; ++x) {
            uint32_t v;
            // The old value is read first so that clearing only depth keeps the stencil, and
            // clearing only stencil keeps the depth.
            std::memcpy(&v, &level.bytes[size_t(y) * level.pitch + size_t(x) * 4], 4);
            // The depth is clamped so that it cannot spill out of its 24 bits. A z of 0.5 gives
            // 8388607, or 0x7FFFFF, and with a stencil of 3 the pixel becomes 0x7FFFFF03.
            if (flags & CLEAR_ZBUFFER)
                v = (v & 0xFFu) | (uint32_t(std::clamp(z, 0.0f, 1.0f) * 16777215.0f) << 8);
            if (flags & CLEAR_STENCIL)
                v = (v & ~0xFFu) | (stencil & 0xFF);
            std::memcpy(&level.bytes[size_t(y) * level.pitch + size_t(x) * 4], &v, 4);
        }
}

// Turns the caller's rects into the areas to clear by cutting each to the viewport and, when the
// scissor test is on, to the scissor rect. With no rects the whole cut area is the one entry.
std::vector<Rect> DeviceCore::ClearRects(uint32_t rectCount, const Rect* rects) const
{
    Rect area { int32_t(m_state.viewport.x), int32_t(m_state.viewport.y),
        int32_t(m_state.viewport.x + m_state.viewport.width), int32_t(m_state.viewport.y + m_state.viewport.height) };
    // The result may be empty or inverted when the rects do not overlap. Such entries stay in the
    // list, and the caller has to skip them, as DoClear does.
    if (m_state.renderStates[RS_SCISSORTESTENABLE]) {
        area.left = std::max(area.left, m_state.scissor.left);
        area.top = std::max(area.top, m_state.scissor.top);
        area.right = std::min(area.right, m_state.scissor.right);
        area.bottom = std::min(area.bottom, m_state.scissor.bottom);
    }
    std::vector<Rect> list;
    if (rectCount == 0 || !rects)
        list.push_back(area);
    for (uint32_t i = 0; rects && i < rectCount; ++i)
        list.push_back(Rect { std::max(area.left, rects[i].left), std::max(area.top, rects[i].top),
            std::min(area.right, rects[i].right), std::min(area.bottom, rects[i].bottom) });
    return list;
}

// Clears on the CPU: each area is applied to the bound render targets if CLEAR_TARGET is set, then
// to the depth surface if a depth or stencil flag is set.
Result DeviceCore::DoClear(
    uint32_t rectCount, const Rect* rects, uint32_t flags, Color color, float z, uint32_t stencil)
{
    for (const Rect& r0 : ClearRects(rectCount, rects)) {
        for (CoreSurface* rt : m_state.renderTargets) {
            if (!rt || !(flags & CLEAR_TARGET))
                continue;
            // A fresh copy is cut for each target, since bound targets can differ in size and the
            // viewport can reach past a smaller one.
            Rect r = r0;
            r.right = std::min(r.right, int32_t(rt->width()));
            r.bottom = std::min(r.bottom, int32_t(rt->height()));
            if (r.left < r.right && r.top < r.bottom) {
                std::lock_guard<std::recursive_mutex> dl(rt->owner()->dataMutex());
                CpuFill(rt->storage(), r, color);
                rt->owner()->MarkChanged();
            }
        }
        if (m_state.depthStencil && (flags & (CLEAR_ZBUFFER | CLEAR_STENCIL))) {
            CoreSurface* ds = m_state.depthStencil;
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

// Resizes by picking one source pixel for each target pixel, with no blending. The filter
// parameter is unnamed and has no influence here.
Result DeviceCore::DoStretchRect(CoreSurface* src, const Rect& sr, CoreSurface* dst, const Rect& dr, TextureFilter)
{
    if (src->format() != dst->format() || IsBlockCompressed(src->format()))
        return GFXERR_INVALIDCALL;
    // The surfaces can be two levels of one texture and share an owner. The mutex is recursive, so
    // taking it twice on this thread does not deadlock.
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
            // Since x stays below dw, the division stays below sw and the read stays in the source
            // rect. Stretching 4 pixels to 8 reads columns 0,0,1,1,2,2,3,3.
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
    // This is only correct for levels of equal size and format, which GetRenderTargetData has
    // checked.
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
    // This form counts nothing: the result is zero from the moment of issue, and DoGetQueryData
    // below reports it ready without waiting.
    query->result = 0;
}

Result DeviceCore::DoGetQueryData(CoreQuery*, bool)
{
    return GFX_OK;
}

// Moves the begun and ended flags that GetData relies on, then passes the request to the device. A
// query whose device is gone has a null m_device and is refused.
Result CoreQuery::Issue(uint32_t flags)
{
    if (!m_device)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(m_device->mutex());
    // Only occlusion queries span a range, so the others reject a begin. Clearing ended makes
    // GetData refuse until the new range is closed.
    if (flags & ISSUE_BEGIN) {
        if (m_type != QUERYTYPE_OCCLUSION)
            return GFXERR_INVALIDCALL;
        begun = true;
        ended = false;
    }
    if (flags & ISSUE_END) {
        ended = true;
        // The other types have no begin call, so the end marks them as begun as well.
        if (m_type != QUERYTYPE_OCCLUSION)
            begun = true;
    }
    m_device->IssueQuery(this, flags);
    return GFX_OK;
}

Result CoreQuery::GetData(void* data, uint32_t size, uint32_t flags)
{
    if (!m_device)
        return GFXERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(m_device->mutex());
    // Loss is reported before the state of the query is looked at, so the caller learns of it even
    // for a query that was not ended.
    if (m_device->lost())
        return GFXERR_DEVICELOST;
    if (!ended)
        return GFXERR_INVALIDCALL;
    const Result r = m_device->QueryData(this, (flags & GETDATA_FLUSH) != 0);
    if (r != GFX_OK)
        return r;
    // Null data or a size of zero makes the call a plain poll for readiness. A buffer of one to
    // three bytes is refused, as the result is copied as four.
    if (data && size >= 4)
        std::memcpy(data, &result, 4);
    else if (data && size > 0)
        return GFXERR_INVALIDCALL;
    return GFX_OK;
}

} // namespace gfx
