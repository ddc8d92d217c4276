/*
 * Implements the behaviour GUI elements share: tree links, layout, fades, colour changes and the
 * textured quad. A parent's update first fixes its own screen rectangle, then walks its children
 * queue by queue, calling draw and then update on each, so layout and drawing descend the tree
 * together. Children are held by pointer while running and by name around a load:
 * collectChildNames writes the names, and relinkChildren turns them back into pointers through the
 * manager. Deletion follows the tree too, each element leaving its parent's list and the manager.
 */
#include "gui/SIElement.h"

#include "LUA/model_textures.h"
#include "core/LogMgr.h"
#include "core/app_window.h"
#include "core/config.h"
#include "effects/console_vars.h"
#include "effects/render_target_textures.h"
#include "gui/ScripInterfaceManager.h"
#include "platform/gfx/device.h"
#include "render/sprites.h"

#include <algorithm>
#include <cmath>

uint32_t PackColor(const ARGBColor& c)
{
    // The cast drops the fraction and the mask wraps instead of clamping: 255.9 gives 255, but 300
    // gives 44 and -1 gives 255, so callers should keep channels within 0 to 255.
    auto channel = [](float v) { return uint32_t(int32_t(v)) & 0xFFu; };
    return channel(c.a) << 24 | channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
}

SISprite::~SISprite()
{
    if (ScripInterfaceManager* m = GetScripInterfaceManager())
        m->unregisterSprite(this);
}

SIInterfaceElement::SIInterfaceElement(int32_t type, const std::string& name, SIInterfaceElement* parent)
    : m_name(name)
    , m_type(type)
    , m_pParent(parent)
{ }

SIInterfaceElement::SIInterfaceElement() = default;

SIInterfaceElement::~SIInterfaceElement()
{
    // The parent's own destructor depends on this step: its loop ends only because each deleted
    // child erases itself from m_children.
    if (m_pParent)
        m_pParent->removeChild(this);
    // Takes the front element afresh each time, since the delete below changes the vector and
    // would invalidate an iterator.
    while (!m_children.empty()) {
        SIInterfaceElement* child = m_children.front();
        if (child->m_pParent != this) {
            // Not ours after all (a damaged relation): drop it from the list rather than loop.
            m_children.erase(m_children.begin());
            continue;
        }
        delete child;
    }
    if (ScripInterfaceManager* m = GetScripInterfaceManager())
        m->forgetElement(this);
}

void SIInterfaceElement::fadeIn(float seconds)
{
    // A zero or negative duration is ignored; it does not show the element at once.
    if (seconds <= 0)
        return;
    m_fadeActive = true;
    // Only a change of direction restarts the clock, so a repeated fadeIn keeps its progress.
    // After a turn alpha starts from 0, however far the fade-out had got.
    if (m_fadeOut == 1)
        m_fadeTime = 0;
    m_fadeOut = 0;
    m_fadeDuration = seconds;
    m_visible = true;
}

// Unlike fadeIn it leaves m_visible alone: the element must stay visible while it fades, and
// updateFade hides it at the end.
void SIInterfaceElement::fadeOut(float seconds)
{
    if (seconds <= 0)
        return;
    m_fadeActive = true;
    if (m_fadeOut == 0)
        m_fadeTime = 0;
    m_fadeOut = 1;
    m_fadeDuration = seconds;
}

void SIInterfaceElement::setRect(float left, float top, float right, float bottom)
{
    m_rect = { left, top, right, bottom };
    updateLayout();
}

// Turns m_rect into m_screenRect, which the mouse test and the children use. The parent's
// m_screenRect has to be current, so parents must be laid out before their children, as update
// does.
void SIInterfaceElement::updateLayout()
{
    const int32_t mode = m_metricsMode == Inherited && m_pParent ? m_pParent->m_metricsMode : m_metricsMode;
    const SIRect& r = m_rect;
    if (mode == Relative || mode == ClipByParent) {
        if (!m_pParent) {
            m_screenRect = r;
            return;
        }
        const SIRect& p = m_pParent->m_screenRect;
        const float w = p.right - p.left, h = p.bottom - p.top;
        // Edges are fractions of the parent's size: in a parent from 0.2 to 0.6, left 0.5 becomes
        // 0.2 + 0.5 * 0.4 = 0.4.
        m_screenRect = { p.left + r.left * w, p.top + r.top * h, p.left + r.right * w, p.top + r.bottom * h };
        if (m_metricsMode == ClipByParent) {
            m_screenRect.left = std::max(m_screenRect.left, p.left);
            m_screenRect.top = std::max(m_screenRect.top, p.top);
            m_screenRect.right = std::min(m_screenRect.right, p.right);
            m_screenRect.bottom = std::min(m_screenRect.bottom, p.bottom);
        }
    } else if (mode == Absolute) {
        m_screenRect = r;
        if (m_pParent) {
            const SIRect& p = m_pParent->m_screenRect;
            // Shifted by the parent's corner without scaling: 0.5 in a parent that starts at 0.2
            // becomes 0.7.
            m_screenRect = { p.left + r.left, p.top + r.top, p.left + r.right, p.top + r.bottom };
        }
    }
}

// Derives alpha from the elapsed time and only then advances the clock. With a duration of 2 and a
// time of 0.5, a fade-in gives 63.75 and a fade-out 191.25.
void SIInterfaceElement::updateFade(float dt)
{
    if (!m_fadeActive)
        return;
    if (m_fadeOut == 1 && m_color.a <= 0) {
        m_color.a = 0;
        m_visible = false;
    }
    // The clock can run past the end by part of a frame; the clamp keeps the ratio at 1 or below
    // and alpha within 0 to 255.
    m_fadeTime = std::min(m_fadeTime, m_fadeDuration);
    const float ratio = m_fadeDuration > 0 ? m_fadeTime / m_fadeDuration : 1.0f;
    m_color.a = m_fadeOut == 0 ? ratio * 255.0f : (1.0f - ratio) * 255.0f;
    m_fadeTime += dt;
}

void SIInterfaceElement::update(float dt)
{
    if (!m_visible)
        return;
    updateLayout();
    RenderTargetTexture* current = nullptr;
    // Rising order puts higher queues on top; within one queue the order of m_children decides.
    for (int q = 0; q < 32; ++q) {
        // Index walk: a draw may add children (a list box's rows) or a script may remove some.
        for (size_t i = 0; i < m_children.size(); ++i) {
            SIInterfaceElement* child = m_children[i];
            SwitchRenderTarget(current, child->m_pRenderTarget);
            if (child->m_renderQueue == q) {
                // Draw comes before update so that the child's own children land on top of it.
                child->draw(dt);
                child->update(dt);
            }
        }
    }
}

// The strict comparisons mean a zero-size rectangle is never hit. A changed m_rect counts only
// after the next updateLayout.
bool SIInterfaceElement::isMouseOver() const
{
    const MouseEvent m = getMouseState();
    return m.posX > m_screenRect.left && m.posX < m_screenRect.right && m.posY > m_screenRect.top
        && m.posY < m_screenRect.bottom;
}

void SIInterfaceElement::loadFromXml(const std::string&, int32_t) { }

// Changes the list only: m_pParent of the child is not set and duplicates are not checked. Use
// setParent to keep both sides in step.
void SIInterfaceElement::addChild(SIInterfaceElement* child)
{
    if (!child) {
        LogWrite(kLogError, "wrong cild SIInterfaceElement* added", "LUA/SIElement", 268, true);
        return;
    }
    m_children.push_back(child);
}

void SIInterfaceElement::removeChild(SIInterfaceElement* child)
{
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it != m_children.end())
        m_children.erase(it);
}

SIInterfaceElement* SIInterfaceElement::findChild(const std::string& name) const
{
    for (SIInterfaceElement* c : m_children)
        if (c->m_name == name)
            return c;
    return nullptr;
}

void SIInterfaceElement::setParent(SIInterfaceElement* parent)
{
    // Null is excluded here so that a root passed null still goes on to be registered with the
    // manager.
    if (m_pParent && m_pParent == parent)
        return;
    if (m_pParent)
        m_pParent->removeChild(this);
    m_pParent = nullptr;
    ScripInterfaceManager* m = GetScripInterfaceManager();
    if (m)
        m->registerElement(this);
    if (parent && parent != this) {
        // The element is now reached through its parent's update, so it must not remain among the
        // roots as well.
        if (m)
            m->removeRoot(m_name);
        m_pParent = parent;
        parent->addChild(this);
    }
}

void SIInterfaceElement::collectChildNames()
{
    m_childNames.clear();
    for (SIInterfaceElement* c : m_children)
        m_childNames.push_back(c->m_name);
}

// Needs the manager's map and each child's m_pParent to be restored first; a name that fails the
// test is dropped silently. The order of m_childNames is kept, which preserves the drawing order
// within a queue.
void SIInterfaceElement::relinkChildren()
{
    m_children.clear();
    ScripInterfaceManager* m = GetScripInterfaceManager();
    if (!m)
        return;
    for (const std::string& name : m_childNames) {
        auto it = m->m_elements.find(name);
        // Only elements that name this one as their parent: the children walk must stay a tree.
        if (it != m->m_elements.end() && it->second && it->second->m_pParent == this
            && std::find(m_children.begin(), m_children.end(), it->second) == m_children.end())
            m_children.push_back(it->second);
    }
}

void SIInterfaceElement::restoreRenderTarget()
{
    // Whatever model the element drew into, the one screen model of the game is the hand-held device's.
    if (m_renderTargetFile.empty() || m_renderTargetSubset == -1)
        return;
    m_pRenderTarget = getModelSubsetTexture("Models/PREDMET/MHEROTOOL/cpc/cpc.msh", 1);
    if (!m_pRenderTarget)
        LogWrite(kLogWarning, "render target of [" + m_name + "] not found", "LUA/SIElement", __LINE__, true);
}

void SIInterfaceElement::setSizeMode(int32_t mode)
{
    m_sizeMode = mode;
    m_sizeRect.top = m_rect.top;
    m_sizeRect.right = m_rect.right;
    m_sizeRect.bottom = m_rect.bottom;
    if (mode == 3 || mode == 4)
        m_sizeRect.left = m_rect.left;
}

void SIInterfaceElement::getCenter(float* x, float* y) const
{
    *x = (m_rect.left + m_rect.right) * 0.5f;
    *y = (m_rect.top + m_rect.bottom) * 0.5f;
}

// Keeps the size and moves only m_rect: {0.2, 0.2, 0.4, 0.6} centred on 0.5, 0.5 becomes {0.4,
// 0.3, 0.6, 0.7}. m_screenRect follows at the next updateLayout.
void SIInterfaceElement::setCenter(float x, float y)
{
    const float hw = (m_rect.left + m_rect.right) * 0.5f - m_rect.left;
    const float hh = (m_rect.top + m_rect.bottom) * 0.5f - m_rect.top;
    m_rect = { x - hw, y - hh, x + hw, y + hh };
}

// Starts from the present m_color, so a blend begun during another one does not jump. The speed is
// the share covered per unit of dt: 0.5 takes two units.
void SIInterfaceElement::setColorLerp(const ARGBColor& target, float speed)
{
    m_colorLerpFrom = m_color;
    m_colorLerpTo = target;
    m_colorLerpSpeed = speed;
    m_colorLerpT = 0;
    m_colorLerpActive = true;
}

void SIInterfaceElement::setCallback(SICallback callback)
{
    m_callback = callback;
    // Runs before setCallback returns, so the element must be ready for use by then.
    if (callback)
        callback(this, 12);
}

// One cycle lasts twice m_flashPeriod. With a period of 0.5 the timer restarts at 1.0, the element
// shows while it is above 0.5 and hides while it runs down to 0; the restarting frame is hidden
// too.
bool SIInterfaceElement::advanceFlash(float dt)
{
    if (!m_flashing || m_flashPeriod <= 0)
        return true;
    m_flashTimer -= dt;
    if (m_flashTimer < 0) {
        m_flashTimer = 2 * m_flashPeriod;
        return false;
    }
    return m_flashTimer > m_flashPeriod && m_flashTimer <= 2 * m_flashPeriod;
}

static ARGBColor Lerp(const ARGBColor& from, const ARGBColor& to, float t)
{
    return { from.a + (to.a - from.a) * t, from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t,
        from.b + (to.b - from.b) * t };
}

void SIInterfaceElement::advanceColorLerp(float dt)
{
    if (!m_colorLerpActive)
        return;
    m_colorLerpT += m_colorLerpSpeed * dt;
    if (m_colorLerpT > 1) {
        m_colorLerpT = 1;
        m_colorLerpActive = false;
    }
    m_color = Lerp(m_colorLerpFrom, m_colorLerpTo, m_colorLerpT);
}

void SIInterfaceElement::drawSprite(gfx::Texture* texture, float left, float top, float right, float bottom,
    const int32_t* texel, uint8_t blendType, uint8_t alphaRef, uint32_t color, float scrollU, float scrollV) const
{
    using namespace gfx;
    Device* d = D3DDevice;
    SurfaceDesc desc;
    // The texture's size is a divisor below, so a failed query or a zero size stops here, before
    // any device state changes.
    if (!d || !texture || texture->GetLevelDesc(0, &desc) != GFX_OK || !desc.width || !desc.height)
        return;
    d->SetRenderState(RS_FOGENABLE, 0);
    d->SetSamplerState(0, SAMP_MAGFILTER, TEXF_LINEAR);
    d->SetSamplerState(0, SAMP_MINFILTER, TEXF_LINEAR);
    d->SetSamplerState(0, SAMP_MIPFILTER, TEXF_LINEAR);
    d->SetPixelShader(nullptr);
    d->SetVertexShader(nullptr);
    d->SetRenderState(RS_ZFUNC, CMP_ALWAYS);
    d->SetRenderState(RS_ALPHATESTENABLE, 0);
    d->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    d->SetTextureStageState(0, TSS_COLORARG2, TA_TFACTOR);
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
    d->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
    d->SetTextureStageState(0, TSS_ALPHAARG2, TA_TFACTOR);
    for (uint32_t stage = 1; stage <= 4; ++stage)
        d->SetTextureStageState(stage, TSS_COLOROP, TOP_DISABLE);
    d->SetTextureStageState(1, TSS_ALPHAOP, TOP_DISABLE);
    d->SetRenderState(RS_TEXTUREFACTOR, color);
    // 1 mixes by source alpha; 2 adds the source at full strength, so alpha does not dim it.
    if (blendType == 1 || blendType == 2) {
        d->SetRenderState(RS_ALPHABLENDENABLE, 1);
        d->SetRenderState(RS_SRCBLEND, blendType == 1 ? BLEND_SRCALPHA : BLEND_ONE);
        d->SetRenderState(RS_DESTBLEND, blendType == 1 ? BLEND_INVSRCALPHA : BLEND_ONE);
    }
    if (alphaRef != 0) {
        d->SetRenderState(RS_ALPHATESTENABLE, 1);
        d->SetRenderState(RS_ALPHAREF, alphaRef);
    }
    const float tw = float(desc.width), th = float(desc.height);
    const float x = float(texel[0]), y = float(texel[1]), w = float(texel[2]), h = float(texel[3]);
    // Left and top move in by half a texel, right and bottom do not: in a texture 256 wide, x = 64
    // and w = 32 give 64.5 / 256 and 96 / 256.
    const float uL = x / tw + 0.5f / tw + scrollU, uR = (x + w) / tw + scrollU;
    const float vT = y / th + 0.5f / th + scrollV, vB = (y + h) / th + scrollV;
    SpriteVertex quad[4] = { { left, top, 0, 0.5f, uL, vT }, { right, top, 0, 0.5f, uR, vT },
        { right, bottom, 0, 0.5f, uR, vB }, { left, bottom, 0, 0.5f, uL, vB } };
    // Turns the corners about the quad's centre, in radians; y grows downwards, so a positive
    // angle turns clockwise on screen.
    if (m_rotation != 0) {
        const float hw = (right - left) * 0.5f, hh = (bottom - top) * 0.5f;
        const float cx = left + hw, cy = top + hh, c = std::cos(m_rotation), s = std::sin(m_rotation);
        const float corners[4][2] = { { -hw, -hh }, { hw, -hh }, { hw, hh }, { -hw, hh } };
        for (int i = 0; i < 4; ++i) {
            quad[i].x = corners[i][0] * c - corners[i][1] * s + cx;
            quad[i].y = corners[i][0] * s + corners[i][1] * c + cy;
        }
    }
    // Scrolling pushes coordinates outside 0 to 1, where wrapping repeats the texture; without it,
    // clamping keeps edge filtering from mixing in the opposite side.
    d->SetSamplerState(0, SAMP_ADDRESSU, scrollU != 0 ? TADDRESS_WRAP : TADDRESS_CLAMP);
    d->SetSamplerState(0, SAMP_ADDRESSV, scrollV != 0 ? TADDRESS_WRAP : TADDRESS_CLAMP);
    d->SetTexture(0, texture);
    d->SetFVF(kSpriteFvf);
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    d->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad, sizeof(SpriteVertex));
    // Later drawing is left with wrapping, no blending or alpha test, and a normal depth test.
    d->SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_WRAP);
    d->SetSamplerState(0, SAMP_ADDRESSV, TADDRESS_WRAP);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_ALPHATESTENABLE, 0);
    d->SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
    d->SetTextureStageState(0, TSS_ALPHAARG2, TA_DIFFUSE);
    d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
    if (FogEnabled)
        d->SetRenderState(RS_FOGENABLE, 1);
}

// With a null wanted the old target is only deactivated. The active tests avoid switching a target
// that is already in the desired state.
void SwitchRenderTarget(RenderTargetTexture*& current, RenderTargetTexture* wanted)
{
    if (wanted == current)
        return;
    if (current && current->active)
        DeactivateRenderTarget(current);
    current = wanted;
    if (current && !current->active)
        ActivateRenderTarget(current);
}

void EndRenderTargetWalk(RenderTargetTexture*& current)
{
    if (current && current->active)
        DeactivateRenderTarget(current);
    current = nullptr;
}
