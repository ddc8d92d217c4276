// The script GUI's owner: every element by unique name, the sprites and their textures, the mouse state
// that elements read, the per-frame text queue, the 32-queue drawing and the GUI part of a saved game.
// Runs on the thread of the game tick and, for drawing, on the main thread; no locks (the frame driver
// finishes the tick before the GUI is drawn).
#pragma once

#include "core/EntityMgr.h"
#include "gui/SIElement.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <set>
#include <string>
#include <vector>

class CGameFont;
class SoundSource;
class SIStaticText;
class XmlNode;

// The mouse state elements and scripts read; positions in pixels.
struct MouseEvent {
    float posX = 0, posY = 0;
    float wheelTotal = 0;
    int32_t wheelUp = 0, wheelDown = 0;
    bool b1Down = false, b1Up = false, b1Click = false, b1DoubleClick = false;
    float b1PressTime = -1000; // no earlier press: the first one is never a double press
    bool b2Down = false, b2Up = false, b2Click = false;
    float b2PressTime = 0;
    bool b3Down = false, b3Up = false, b3Click = false;
    float b3PressTime = 0;
};
extern MouseEvent GuiMouseState;
// The cursor in pixels, advanced by the frame driver and kept inside the screen.
extern int32_t MouseX;
extern int32_t MouseY;
// A copy of the mouse state with the position in screen fractions (the script function of that name).
MouseEvent getMouseState();

struct TextDrawRequest {
    uint8_t font = 0;
    std::u16string text;
    float y = 0, x = 0;
    uint32_t color = 0;
    uint8_t alphaRef = 0;
    bool centred = false;
    float width = 0, height = 0;
    bool inRect = false;
};

// Enrolled with the entity manager's updatable list, so its update runs in every game tick.
class ScripInterfaceManager : public UpdatableEntity {
public:
    ScripInterfaceManager();
    ~ScripInterfaceManager() override;
    ScripInterfaceManager(const ScripInterfaceManager&) = delete;
    ScripInterfaceManager& operator=(const ScripInterfaceManager&) = delete;

    // ---- elements ----
    // Null for an empty name (logged) or an unknown one.
    SIInterfaceElement* findElement(const std::string& name);
    void registerElement(SIInterfaceElement* element);
    void removeRoot(const std::string& name);
    // Erases the element's entries only where they point to this element.
    void forgetElement(SIInterfaceElement* element);
    void destroyElement(const std::string& name);
    void deleteElementLater(const std::string& name);
    float getElementAlpha(const std::string& name);
    int32_t setElementAlpha(const std::string& name, float alpha);
    int32_t fadeInElement(const std::string& name, float seconds);
    int32_t fadeOutElement(const std::string& name, float seconds);
    int32_t setElementRenderTarget(const std::string& name, RenderTargetTexture* target);
    SIInterfaceElement* findOrCreateStaticText(
        const std::string& name, const std::string& typeName, const std::string& xmlFile);

    // ---- sprites ----
    int32_t addSprite(const std::string& name, const std::string& textureFile, int32_t left, int32_t top, int32_t right,
        int32_t bottom);
    SISprite* findSprite(const std::string& name);
    void deleteSprite(const std::string& name);
    void unregisterSprite(SISprite* sprite);
    void reloadSpriteTexture(SISprite* sprite);

    // ---- sounds ----
    void addSound(SoundSource* sound);
    void stopSounds();
    // The interface sound of a file, made once per file and kept until the sound table frees its sources.
    SoundSource* interfaceSound(const std::string& file);

    // ---- texts of this frame ----
    void queueText(uint8_t font, float x, float y, const std::string& text, uint32_t color, uint8_t alphaRef);
    void queueTextInRect(uint8_t font, float left, float top, const std::u16string& text, uint32_t color, float width,
        float height, uint8_t alphaRef);
    // The profiler's frame line (font, position, text, colour, alpha reference).
    void AddFrameText(int font, float x, float y, const std::string& text, uint32_t colour, int alphaRef)
    {
        queueText(uint8_t(font), x, y, text, colour, uint8_t(alphaRef));
    }
    void flushTextQueue();

    // ---- frame ----
    void update(float dt) override;
    void render(float dt);
    void buildDrawList();

    // ---- operations by name on any element ----
    int32_t isElementVisible(const std::string& name);
    int32_t setElementVisible(const std::string& name, int32_t flag);
    int32_t showElement(const std::string& name);
    int32_t hideElement(const std::string& name);
    int32_t setElementRenderQueue(const std::string& name, uint8_t queue);
    int32_t getElementBlendType(const std::string& name);
    int32_t setElementBlendType(const std::string& name, int32_t value);
    int32_t getElementAlphaTest(const std::string& name);
    int32_t setElementAlphaTest(const std::string& name, int32_t value);
    int32_t getElementZOrder(const std::string& name);
    int32_t setElementZOrder(const std::string& name, int32_t value);
    int32_t getElementPosition(const std::string& name, float* left, float* top, float* right, float* bottom);
    int32_t setElementPosition(const std::string& name, float left, float top, float right, float bottom);
    int32_t getElementCenterPos(const std::string& name, float* x, float* y);
    int32_t setElementCenterPos(const std::string& name, float x, float y);
    int32_t getElementMetrics(const std::string& name);
    int32_t setElementMetrics(const std::string& name, int32_t mode);
    int32_t getElementSizeMode(const std::string& name);
    int32_t setElementSizeMode(const std::string& name, int32_t mode);
    ARGBColor getElementColor(const std::string& name);
    int32_t setElementColor(const std::string& name, float a, float r, float g, float b);
    int32_t isElementFlashing(const std::string& name);
    int32_t setElementFlashing(const std::string& name, int32_t flag);
    float getElementFlashingTTL(const std::string& name);
    int32_t setElementFlashingTTL(const std::string& name, float t);
    int32_t setElementFlashingParam(const std::string& name, int32_t flag, float t);
    int32_t getElementScrollParams(const std::string& name, float* u, float* v, float* period);
    int32_t setElementScrollParams(const std::string& name, float u, float v, float period);
    int32_t setElementColorLerpParam(const std::string& name, const ARGBColor& target, float rate);
    bool setElementCallback(const std::string& name, SICallback callback);
    std::string getElementParent(const std::string& name);
    int32_t setElementParent(const std::string& name, const std::string& parentName);
    int32_t isElementOnTop(const std::string& name);
    int32_t setElementOnTop(const std::string& name, int32_t flag);
    float getElementRotation(const std::string& name);
    int32_t setElementRotation(const std::string& name, float radians);
    SIInterfaceElement* findElementOfType(const std::string& name, int32_t type);

    // ---- image sets ----
    int32_t addImageSetSprite(const std::string& name, const std::string& spriteName);
    int32_t getImageSetCurrent(const std::string& name);
    std::string getImageSetCurrentName(const std::string& name);
    int32_t setImageSetCurrent(const std::string& name, uint32_t index);
    int32_t setImageSetCurrentName(const std::string& name, const std::string& spriteName);

    // ---- digit counters (getters answer 255 on failure) ----
    int32_t addDigitCounterSprite(const std::string& name, const std::string& spriteName);
    void setDigitCounterValue(const std::string& name, int32_t value);
    void setDigitCounterRect(const std::string& name, float left, float top, float right, float bottom);
    void getDigitCounterRect(const std::string& name, float* left, float* top, float* right, float* bottom);
    void setDigitCounterAlphaTest(const std::string& name, int32_t value);
    int32_t getDigitCounterAlphaTest(const std::string& name);
    void setDigitCounterBlendType(const std::string& name, int32_t value);
    int32_t getDigitCounterBlendType(const std::string& name);
    int32_t getDigitCounterColor(const std::string& name, float* a, float* r, float* g, float* b);
    int32_t setDigitCounterColor(const std::string& name, float a, float r, float g, float b);

    // ---- buttons ----
    int32_t enableButton(const std::string& name, int32_t flag);
    int32_t checkButton(const std::string& name, int32_t flag);

    // ---- static texts ----
    int32_t getStaticTextNumSimbols(const std::string& name);
    int32_t setStaticTextNumSimbols(const std::string& name, int32_t count);
    int32_t getStaticTextOriginalLen(const std::string& name);
    int32_t setStaticTextFont(const std::string& name, uint32_t font);
    int32_t setStaticTextText(const std::string& name, const std::string& text);
    int32_t setStaticTextWText(const std::string& name, const std::u16string& text);
    std::u16string getStaticTextWText(const std::string& name);
    int32_t setStaticTextFromUniFile(const std::string& name, const std::string& file, int32_t line);
    int32_t setStaticTextRowSize(const std::string& name, float width, float height);
    int32_t scrollStaticTextUp(const std::string& name, int32_t rows);
    int32_t scrollStaticTextDown(const std::string& name, int32_t rows);
    int32_t setStaticTextColorLerpLoop(const std::string& name, int32_t flag);

    // ---- creating elements (1 created, 0 refused) ----
    int32_t addElementPanel(const std::string& name, const std::string& layoutFile, const std::string& parentName);
    int32_t addCameraRender(const std::string& name, const std::string& file, const std::string& parentName);
    int32_t addButton(const std::string& name, const std::string& file, const std::string& parentName, int32_t flags);
    int32_t addElementByKind(const std::string& name, uint32_t kind, const std::string& file);
    int32_t addSpriteImageFromConfig(const std::string& name, const std::string& file, const std::string& parentName);
    int32_t addStaticImage(const std::string& name, const std::string& spriteName, const std::string& parentName);
    int32_t addImageSet(const std::string& name, const std::string& parentName);
    int32_t addStaticTextFromUniFile(const std::string& name, const std::string& file, int32_t line);
    SIInterfaceElement* addStaticText(const std::string& name, const std::string& xmlFile);
    int32_t addTextEdit(const std::string& name, const std::string& xmlFile);
    int32_t addSwitcher(const std::string& name, const std::string& xmlFile);
    int32_t addDigitCounter(const std::string& name, uint32_t digits, const std::string& parentName, float left,
        float top, float right, float bottom);
    int32_t addListBox(const std::string& name, const std::string& parentName);
    int32_t addListBoxRow(const std::string& name, const std::u16string& text);
    int32_t removeListBoxRow(const std::string& name, const std::u16string& text);
    int32_t setListBoxRowHeight(const std::string& name, float height);
    int32_t selectListBoxText(const std::string& name, const std::u16string& text);
    std::u16string getListBoxSelectedText(const std::string& name);

    // ---- saved games (".sisav") ----
    void save(std::ostream& out);
    // False (with a log row, the GUI unchanged) for a damaged or truncated archive.
    bool load(std::istream& in);
    // The same reading and checks, with nothing applied: true when load would take the archive.
    static bool CheckSaved(std::istream& in);

    float m_scale[2] = { 1, 1 };
    std::map<std::string, int32_t> m_textures;
    std::map<std::string, SISprite*> m_sprites;
    std::map<std::string, SIInterfaceElement*> m_elements;
    std::set<std::string> m_pendingDeletes;
    std::map<std::string, SIInterfaceElement*> m_roots;
    std::vector<SIInterfaceElement*> m_drawList;
    std::vector<TextDrawRequest*> m_textQueue;
    std::set<SoundSource*> m_sounds;
    std::map<std::string, SoundSource*> m_soundCache;
    uint32_t m_soundGeneration = 0; // the sound table's generation the two sets above belong to
    std::vector<std::string> m_rootNames;

private:
    void dropStaleSounds();
    template <class T>
    int32_t addRootOrChild(const std::string& name, const std::string& file, const std::string& parentName);
    template <class T> T* findTyped(const std::string& name, int32_t type, int32_t type2, const char* kindMessage);
    SIInterfaceElement* lookUp(const std::string& name);
    void destroyAll();
    void destroyElements();
};

// The script GUI owner created by the game manager; null while there is none.
ScripInterfaceManager* GetScripInterfaceManager();
// The smallest power of two from 1 to 16384 that is at least n; 0 above 16384.
int32_t NextPowerOfTwo(int32_t n);
// The font of a GameFonts slot, or the first font of the table when the slot is out of range or empty.
CGameFont* GuiFont(int32_t index);
