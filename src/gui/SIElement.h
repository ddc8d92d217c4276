// The base of every script GUI element: name, type, parent and children, colour, layout rectangle with its
// metrics mode, render queue and target, fade, flash, colour blend and texture scroll, and an engine callback.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RenderTargetTexture;
namespace gfx {
class Texture;
}

// Alpha, red, green, blue as floats 0..255 (alpha first).
struct ARGBColor {
    float a = 255.0f, r = 255.0f, g = 255.0f, b = 255.0f;
};

enum MetricsMode : int32_t { Relative = 0, Absolute = 1, Inherited = 2, ClipByParent = 3 };
enum SizeMode : int32_t { FreeProportion = 0, KeepSpriteProportion = 1, KeepOriginalSpriteSize = 2 };

enum SIElementType : int32_t {
    kSIElement = 0,
    kSIStaticImage = 1,
    kSIImageSet = 2,
    kSIElementPanel = 3,
    kSIDigitCounter = 4,
    kSICameraRender = 5,
    kSIButton = 6,
    kSIStaticText = 7,
    kSIListBox = 8,
    kSITextEdit = 9,
    kSISwitcher = 10,
    kSIBar = 11,
    kSICheck = 12,
};

// Left, top, right, bottom.
struct SIRect {
    float left = 0, top = 0, right = 0, bottom = 0;
};

// A named texel rectangle of a texture file; owned by the GUI manager.
struct SISprite {
    SISprite() = default;
    // Unregisters itself from the manager (releasing the texture slot when it was the last user).
    ~SISprite();
    SISprite(const SISprite&) = delete;
    SISprite& operator=(const SISprite&) = delete;

    std::string name;
    std::string textureFile;
    int32_t slot = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

class SIInterfaceElement;
// Engine callback: element and event code (1, 3, 4, 10, 11, 12, 20-22, 30-33, 40, 50).
using SICallback = void (*)(SIInterfaceElement* element, int32_t code);

// Packs a colour to 32-bit ARGB: each channel truncated to an int and cut to its low byte.
uint32_t PackColor(const ARGBColor& c);

class SIInterfaceElement {
public:
    // Not registered with the manager and not added to the parent's children: the creator does both.
    SIInterfaceElement(int32_t type, const std::string& name, SIInterfaceElement* parent);
    // For the GUI load, which reads every field.
    SIInterfaceElement();
    // Removes itself from its parent, destroys its children and leaves the manager's maps.
    virtual ~SIInterfaceElement();
    SIInterfaceElement(const SIInterfaceElement&) = delete;
    SIInterfaceElement& operator=(const SIInterfaceElement&) = delete;

    virtual void setVisible(bool visible) { m_visible = visible; }
    virtual void fadeIn(float seconds);
    virtual void fadeOut(float seconds);
    virtual const ARGBColor& getColor() const { return m_color; }
    virtual void setColor(const ARGBColor& color) { m_color = color; }
    virtual float getAlpha() const { return m_color.a; }
    virtual void setAlpha(float alpha) { m_color.a = alpha; }
    virtual void setRect(float left, float top, float right, float bottom);
    virtual void setMetricsMode(int32_t mode) { m_metricsMode = mode; }
    // Values above 32 become 32 (never drawn).
    virtual void setRenderQueue(uint8_t queue) { m_renderQueue = queue > 32 ? 32 : queue; }
    virtual void updateLayout();
    virtual void updateFade(float dt);
    virtual void draw(float dt) = 0;
    // Lays the element out and draws its children queue by queue.
    virtual void update(float dt);
    virtual void setRenderTarget(RenderTargetTexture* target) { m_pRenderTarget = target; }
    // Strict test of the cursor (screen fractions) against m_screenRect.
    virtual bool isMouseOver() const;
    virtual void loadFromXml(const std::string& fileName, int32_t flags);

    // A null child is refused with a log row.
    void addChild(SIInterfaceElement* child);
    void removeChild(SIInterfaceElement* child);
    SIInterfaceElement* findChild(const std::string& name) const;
    // Null or itself: the element becomes a root. Registers the element with the manager.
    void setParent(SIInterfaceElement* parent);
    void collectChildNames();
    void relinkChildren();
    void restoreRenderTarget();
    void setSizeMode(int32_t mode);
    void getCenter(float* x, float* y) const;
    void setCenter(float x, float y);
    void setColorLerp(const ARGBColor& target, float speed);
    void setCallback(SICallback callback);
    // Calls the callback when one is installed.
    void notify(int32_t code)
    {
        if (m_callback)
            m_callback(this, code);
    }
    // Flash rule of the image and text draws; true when the element shows in this frame.
    bool advanceFlash(float dt);
    // Colour-blend rule of the image draw (the text draw has its own looping form).
    void advanceColorLerp(float dt);
    // One textured quad in pre-transformed pixels; texel rectangle {x, y, width, height}.
    void drawSprite(gfx::Texture* texture, float left, float top, float right, float bottom, const int32_t* texel,
        uint8_t blendType, uint8_t alphaRef, uint32_t color, float scrollU, float scrollV) const;

    const std::string& name() const { return m_name; }
    int32_t type() const { return m_type; }
    SIInterfaceElement* parent() const { return m_pParent; }
    const std::vector<SIInterfaceElement*>& children() const { return m_children; }

    std::vector<SIInterfaceElement*> m_children;
    std::vector<std::string> m_childNames;
    std::string m_name;
    int32_t m_type = 0;
    uint8_t m_zOrder = 0;
    uint8_t m_blendType = 0;
    uint8_t m_alphaTest = 0;
    ARGBColor m_color;
    bool m_visible = true;
    int32_t m_metricsMode = Relative;
    int32_t m_sizeMode = 0;
    SIRect m_sizeRect;
    SIRect m_rect;
    SIRect m_screenRect;
    uint8_t m_renderQueue = 0;
    float m_rotation = 0;
    bool m_flashing = false;
    float m_flashPeriod = 0;
    float m_flashTimer = 0;
    bool m_colorLerpActive = false;
    ARGBColor m_colorLerpFrom;
    ARGBColor m_colorLerpTo;
    float m_colorLerpSpeed = 0;
    float m_colorLerpT = 0;
    float m_scrollSpeed[2] = { 0, 0 };
    float m_scrollOffset[2] = { 0, 0 };
    float m_scrollPeriod = 0;
    float m_scrollTimer = 0;
    bool m_onTop = false;
    SIInterfaceElement* m_pParent = nullptr;
    SICallback m_callback = nullptr;
    RenderTargetTexture* m_pRenderTarget = nullptr;
    std::string m_renderTargetFile;
    int32_t m_renderTargetSubset = -1;
    bool m_fadeActive = false;
    int32_t m_fadeOut = 0;
    float m_fadeTime = 0;
    float m_fadeDuration = 1.0f;
};

// The render-target switch of the children walk and of the manager's root walk: deactivates the current
// target when the element's differs, then activates the element's. current is the walk's local target.
void SwitchRenderTarget(RenderTargetTexture*& current, RenderTargetTexture* wanted);
// Ends a walk: deactivates the current target when it is set and active.
void EndRenderTargetWalk(RenderTargetTexture*& current);
