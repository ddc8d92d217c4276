/*
 * Draws a sprite, a rectangle of texels in a texture, as an interface element, and creates such
 * elements by name. addStaticImage resolves the sprite and the optional parent, then passes the
 * new image to the manager or links it to the parent. draw advances flashing and scrolling,
 * refreshes the layout, then steps colour and fade, and finally combines the screen rectangle with
 * the sprite's texels in one drawSprite call. Timers, scroll offset and colour stay in the element
 * between frames, so their pace depends on the dt passed in.
 */
#include "core/LogMgr.h"
#include "core/config.h"
#include "gui/SIClasses.h"
#include "gui/ScripInterfaceManager.h"
#include "render/texture_tables.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace {
constexpr const char* kSource = "LUA/SIStaticImage";

// The pixel of a scrolled edge. A scroll offset beyond the int range (a script's speed, a damaged save) saturates
// and a NaN one is ignored, instead of an undefined conversion.
int32_t ScrolledPixel(int32_t edge, float offset)
{
    const double v = double(edge) + double(offset);
    if (std::isnan(v))
        return edge;
    return int32_t(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
}
} // namespace

SIStaticImage::SIStaticImage(const std::string& name, SISprite* sprite, SIInterfaceElement* parent)
    : SIInterfaceElement(kSIStaticImage, name, parent)
    , m_pSprite(sprite)
{ }

void SIStaticImage::draw(float dt)
{
    if (!m_visible || !m_pSprite)
        return;
    const bool shown = advanceFlash(dt);
    const SISprite& s = *m_pSprite;
    int32_t x = s.left, y = s.top;
    int32_t w = s.right - s.left, h = s.bottom - s.top;
    MdlTexture* slot = GetMdlTexture(s.slot);
    gfx::Texture* texture = slot ? slot->texture : nullptr;
    gfx::SurfaceDesc desc;
    const bool sized = texture && texture->GetLevelDesc(0, &desc) == gfx::GFX_OK;
    if (shown && (m_scrollSpeed[0] != 0 || m_scrollSpeed[1] != 0)) {
        // The offset moves in steps, when the timer runs below zero, and that step is speed times
        // the current dt, not times the period. With period 0.1, speed 50 and dt 0.02, a step adds
        // 1 texel.
        m_scrollTimer -= dt;
        if (m_scrollTimer < 0) {
            m_scrollTimer = m_scrollPeriod;
            m_scrollOffset[0] += m_scrollSpeed[0] * dt;
            m_scrollOffset[1] += m_scrollSpeed[1] * dt;
            // Reaching the texture's size restarts the scroll at 0; without a readable texture
            // description the offset just keeps growing.
            if (sized && m_scrollOffset[0] >= float(desc.width))
                m_scrollOffset[0] = 0;
            if (sized && m_scrollOffset[1] >= float(desc.height))
                m_scrollOffset[1] = 0;
        }
        x = ScrolledPixel(s.left, m_scrollOffset[0]);
        y = ScrolledPixel(s.top, m_scrollOffset[1]);
    }
    // The layout is refreshed even in the hidden half of a flash, while the colour lerp and the
    // fade below stand still until the image shows again.
    updateLayout();
    if (!shown)
        return;
    advanceColorLerp(dt);
    updateFade(dt);
    const uint32_t color = PackColor(m_color);
    if (m_sizeMode != 0 && m_sizeMode != 3 && m_sizeMode != 4)
        return;
    float left = m_screenRect.left, top = m_screenRect.top, right = m_screenRect.right, bottom = m_screenRect.bottom;
    if (m_metricsMode != Absolute) {
        left *= ScreenWidth;
        right *= ScreenWidth;
        top *= ScreenHeight;
        bottom *= ScreenHeight;
    }
    if (m_metricsMode == Absolute && (m_sizeMode == 3 || m_sizeMode == 4)) {
        const float refW = m_sizeRect.right - m_sizeRect.left, refH = m_sizeRect.bottom - m_sizeRect.top;
        if (refW == 0 || refH == 0) {
            // No reference size was taken (setSizeMode before a rectangle): nothing to crop against.
            LogWrite(kLogError, "image [" + m_name + "] has no reference size for cropping", kSource, __LINE__, true);
            return;
        }
        // Cropping keeps the texel scale and shows less of the sprite. With a reference width of
        // 200, a current width of 100 and a sprite 64 texels wide, nw is 100 / 200 * 64 = 32.
        const int32_t nw = int32_t((m_screenRect.right - m_screenRect.left) / refW * float(w));
        const int32_t nh = int32_t((m_screenRect.bottom - m_screenRect.top) / refH * float(h));
        // Mode 3 keeps the sprite's left and top edges; mode 4 keeps the right and bottom ones, so
        // in the example x starts 32 texels further right.
        if (m_sizeMode == 4) {
            x = int32_t(s.left + w - nw);
            y = int32_t(s.top + h - nh);
        }
        w = nw;
        h = nh;
    }
    if (!texture)
        return;
    const int32_t texel[4] = { x, y, w, h };
    drawSprite(texture, left, top, right, bottom, texel, m_blendType, m_alphaTest, color, m_scrollOffset[0],
        m_scrollOffset[1]);
}

int32_t ScripInterfaceManager::addStaticImage(
    const std::string& name, const std::string& spriteName, const std::string& parentName)
{
    if (name.empty() || spriteName.empty()) {
        LogWrite(kLogError, "wrong static image name or sprite name", kSource, __LINE__, true);
        return 0;
    }
    if (m_elements.count(name))
        return 0;
    SISprite* sprite = findSprite(spriteName);
    if (!sprite) {
        LogWrite(kLogError, "sprite with name [" + spriteName + "] not found", kSource, __LINE__, true);
        return 0;
    }
    if (parentName.empty()) {
        registerElement(new SIStaticImage(name, sprite, nullptr));
        return 1;
    }
    auto parent = m_elements.find(parentName);
    if (parent == m_elements.end() || !parent->second) {
        LogWrite(
            kLogError, "parent interface element with name [" + parentName + "] not found", kSource, __LINE__, true);
        return 0;
    }
    auto* image = new SIStaticImage(name, sprite, parent->second);
    // The constructor has already stored the parent, so the pointer is cleared to let setParent
    // make the link from an unparented state.
    image->m_pParent = nullptr;
    image->setParent(parent->second);
    return 1;
}
