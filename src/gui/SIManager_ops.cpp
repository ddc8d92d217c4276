// Operations by name (each checks the name, finds the element, checks its kind, acts, answers a status)
// and the operations that create elements by name.
#include "core/LogMgr.h"
#include "gui/SIClasses.h"
#include "gui/ScripInterfaceManager.h"
#include "gui/gui_private.h"
#include "render/game_font.h"

using namespace gui_detail;

namespace {
constexpr const char* kSource = "LUA/SIManager";

void Fail(const std::string& message)
{
    LogWrite(kLogError, message, kSource, __LINE__, true);
}

constexpr const char* kNotImageSet = "element with name [%s] not image set class";
constexpr const char* kNotCounter = "element with name [%s] not digit counter class";
constexpr const char* kNotButton = "element with name [%s] not a button class";
constexpr const char* kNotStaticText = "element with name [%s] not static text";
constexpr const char* kNotText = "element with name [%s] not text";

std::string WithName(const char* format, const std::string& name)
{
    // Puts the name in by text replacement, so a percent sign inside the name is not read as a
    // format. "element with name [%s] not text" with "hud" becomes "element with name [hud] not
    // text".
    std::string s = format;
    const size_t at = s.find("%s");
    if (at != std::string::npos)
        s.replace(at, 2, name);
    return s;
}
} // namespace

// Steps 1, 2 and 4 of the common sequence; null after writing the failure row.
template <class T>
T* ScripInterfaceManager::findTyped(const std::string& name, int32_t type, int32_t type2, const char* kindMessage)
{
    if (name.empty()) {
        Fail("wrong element name");
        return nullptr;
    }
    SIInterfaceElement* e = lookUp(name);
    if (!e) {
        Fail("element with name [" + name + "] not found");
        return nullptr;
    }
    // A negative type turns the kind check off, and kindMessage may then be null, as ANY_ELEMENT
    // passes it. Otherwise either of the two kinds will do; callers that accept one kind pass it
    // twice.
    if (type >= 0 && e->m_type != type && e->m_type != type2) {
        Fail(WithName(kindMessage, name));
        return nullptr;
    }
    // The cast is not checked at run time. It is right only because of the kind test above, so T
    // must match the kinds that the caller names.
    return static_cast<T*>(e);
}

// Declares e and returns the given value from the surrounding function when the lookup fails. It
// needs a parameter called name, and as it expands to several statements it cannot be the body of
// an if without braces.
#define ANY_ELEMENT(failure)                                                                                           \
    SIInterfaceElement* e = findTyped<SIInterfaceElement>(name, -1, -1, nullptr);                                      \
    if (!e)                                                                                                            \
        return failure;

int32_t ScripInterfaceManager::isElementVisible(const std::string& name)
{
    ANY_ELEMENT(-1);
    return e->m_visible ? 1 : 0;
}

int32_t ScripInterfaceManager::setElementVisible(const std::string& name, int32_t flag)
{
    ANY_ELEMENT(-1);
    // Any nonzero flag counts as visible. showElement and hideElement come through here, so their
    // failures also answer -1.
    e->setVisible(flag != 0);
    return 1;
}

int32_t ScripInterfaceManager::showElement(const std::string& name)
{
    return setElementVisible(name, 1);
}

int32_t ScripInterfaceManager::hideElement(const std::string& name)
{
    return setElementVisible(name, 0);
}

int32_t ScripInterfaceManager::setElementRenderQueue(const std::string& name, uint8_t queue)
{
    ANY_ELEMENT(-1);
    // render walks queues 0 to 31 only, so an element in a higher one would never be drawn: 40 is
    // stored as 31.
    e->setRenderQueue(queue >= 32 ? 31 : queue);
    return 1;
}

int32_t ScripInterfaceManager::getElementBlendType(const std::string& name)
{
    ANY_ELEMENT(-1);
    // The field is written as an 8-bit value, so a real answer is not negative and -1 can only
    // mean failure.
    return e->m_blendType;
}

int32_t ScripInterfaceManager::setElementBlendType(const std::string& name, int32_t value)
{
    ANY_ELEMENT(-1);
    // Only the low 8 bits are kept: 256 is stored as 0 and -1 as 255. The alpha test and z order
    // setters cut their values in the same way.
    e->m_blendType = uint8_t(value);
    return 1;
}

int32_t ScripInterfaceManager::getElementAlphaTest(const std::string& name)
{
    ANY_ELEMENT(-1);
    return e->m_alphaTest;
}

int32_t ScripInterfaceManager::setElementAlphaTest(const std::string& name, int32_t value)
{
    ANY_ELEMENT(-1);
    e->m_alphaTest = uint8_t(value);
    return 1;
}

int32_t ScripInterfaceManager::getElementZOrder(const std::string& name)
{
    ANY_ELEMENT(-1);
    return e->m_zOrder;
}

int32_t ScripInterfaceManager::setElementZOrder(const std::string& name, int32_t value)
{
    ANY_ELEMENT(-1);
    e->m_zOrder = uint8_t(value);
    return 1;
}

int32_t ScripInterfaceManager::getElementPosition(
    const std::string& name, float* left, float* top, float* right, float* bottom)
{
    // On failure the four outputs are left untouched, so the caller must look at the status before
    // using them. On success they are written without a null check.
    ANY_ELEMENT(-1);
    *left = e->m_rect.left;
    *top = e->m_rect.top;
    *right = e->m_rect.right;
    *bottom = e->m_rect.bottom;
    return 1;
}

int32_t ScripInterfaceManager::setElementPosition(
    const std::string& name, float left, float top, float right, float bottom)
{
    ANY_ELEMENT(-1);
    // Goes through setRect rather than writing m_rect, so that the element takes part in the
    // change.
    e->setRect(left, top, right, bottom);
    return 1;
}

int32_t ScripInterfaceManager::getElementCenterPos(const std::string& name, float* x, float* y)
{
    ANY_ELEMENT(-1);
    e->getCenter(x, y);
    return 1;
}

int32_t ScripInterfaceManager::setElementCenterPos(const std::string& name, float x, float y)
{
    ANY_ELEMENT(-1);
    e->setCenter(x, y);
    return 1;
}

int32_t ScripInterfaceManager::getElementMetrics(const std::string& name)
{
    ANY_ELEMENT(-1);
    return e->m_metricsMode;
}

int32_t ScripInterfaceManager::setElementMetrics(const std::string& name, int32_t mode)
{
    ANY_ELEMENT(-1);
    e->setMetricsMode(mode);
    return 1;
}

int32_t ScripInterfaceManager::getElementSizeMode(const std::string& name)
{
    ANY_ELEMENT(-1);
    return e->m_sizeMode;
}

int32_t ScripInterfaceManager::setElementSizeMode(const std::string& name, int32_t mode)
{
    ANY_ELEMENT(-1);
    e->setSizeMode(mode);
    return 1;
}

ARGBColor ScripInterfaceManager::getElementColor(const std::string& name)
{
    // The extra parentheses keep the commas of the braces from splitting the macro argument. A
    // missing element answers all zeros, which an element can also really have as its color.
    ANY_ELEMENT((ARGBColor { 0, 0, 0, 0 }));
    return e->getColor();
}

int32_t ScripInterfaceManager::setElementColor(const std::string& name, float a, float r, float g, float b)
{
    ANY_ELEMENT(-1);
    e->setColor({ a, r, g, b });
    return 1;
}

int32_t ScripInterfaceManager::isElementFlashing(const std::string& name)
{
    ANY_ELEMENT(-1);
    return e->m_flashing ? 1 : 0;
}

int32_t ScripInterfaceManager::setElementFlashing(const std::string& name, int32_t flag)
{
    ANY_ELEMENT(-1);
    // Switches flashing only and leaves period and timer as they are; setElementFlashingParam sets
    // all three.
    e->m_flashing = flag != 0;
    return 1;
}

float ScripInterfaceManager::getElementFlashingTTL(const std::string& name)
{
    ANY_ELEMENT(-1.0f);
    return e->m_flashPeriod;
}

int32_t ScripInterfaceManager::setElementFlashingTTL(const std::string& name, float t)
{
    ANY_ELEMENT(-1);
    e->m_flashPeriod = t;
    // The timer is set to two periods, so a period of 0.5 starts it at 1.0. Both must change
    // together, or the running cycle would go on with the old length.
    e->m_flashTimer = 2 * t;
    return 1;
}

int32_t ScripInterfaceManager::setElementFlashingParam(const std::string& name, int32_t flag, float t)
{
    ANY_ELEMENT(-1);
    // The same rule of two periods as in setElementFlashingTTL, with the on and off flag set in
    // the same call.
    e->m_flashPeriod = t;
    e->m_flashing = flag != 0;
    e->m_flashTimer = 2 * t;
    return 1;
}

int32_t ScripInterfaceManager::getElementScrollParams(const std::string& name, float* u, float* v, float* period)
{
    ANY_ELEMENT(-1);
    *u = e->m_scrollSpeed[0];
    *v = e->m_scrollSpeed[1];
    *period = e->m_scrollPeriod;
    return 1;
}

int32_t ScripInterfaceManager::setElementScrollParams(const std::string& name, float u, float v, float period)
{
    ANY_ELEMENT(-1);
    // New parameters begin a new scroll: the offset goes back to zero and the timer to a full
    // period, so nothing is carried over from the earlier movement.
    e->m_scrollOffset[0] = e->m_scrollOffset[1] = 0;
    e->m_scrollSpeed[0] = u;
    e->m_scrollSpeed[1] = v;
    e->m_scrollPeriod = period;
    e->m_scrollTimer = period;
    return 1;
}

int32_t ScripInterfaceManager::setElementColorLerpParam(const std::string& name, const ARGBColor& target, float rate)
{
    ANY_ELEMENT(-1);
    e->setColorLerp(target, rate);
    return 1;
}

bool ScripInterfaceManager::setElementCallback(const std::string& name, SICallback callback)
{
    ANY_ELEMENT(false);
    // Replaces failure code -1 with false here, because the function answers a bool; -1 would
    // convert to true.
    e->setCallback(callback);
    return true;
}

std::string ScripInterfaceManager::getElementParent(const std::string& name)
{
    ANY_ELEMENT(std::string());
    // An element without a parent answers the text "NULL", while an empty string means the element
    // itself was not found.
    return e->m_pParent ? e->m_pParent->m_name : std::string("NULL");
}

int32_t ScripInterfaceManager::setElementParent(const std::string& name, const std::string& parentName)
{
    if (name.empty() || parentName.empty()) {
        Fail("wrong element name or parent name");
        return -1;
    }
    // Naming the element as its own parent answers 0, while the other refusals answer -1.
    if (name == parentName) {
        LogWrite(kLogCritical, "element [" + name + "] cannot be its own parent", kSource, __LINE__, true);
        return 0;
    }
    SIInterfaceElement* e = lookUp(name);
    if (!e) {
        Fail("element with name [" + name + "] not found");
        return -1;
    }
    SIInterfaceElement* parent = lookUp(parentName);
    if (!parent) {
        Fail("parent element with name [" + parentName + "] not found");
        return -1;
    }
    // A parent below the element itself would cut the subtree off every root: it would never be drawn
    // or saved again.
    for (SIInterfaceElement* p = parent; p; p = p->m_pParent) {
        // Walks up from the new parent to its root. If B lies in A and C in B, moving A into C
        // visits C, B and then A, which is the element itself, so the move is refused. Allowed
        // moves end the walk at null.
        if (p == e) {
            Fail("element [" + name + "] cannot move below its own descendant [" + parentName + "]");
            return -1;
        }
    }
    e->setParent(parent);
    return 1;
}

int32_t ScripInterfaceManager::isElementOnTop(const std::string& name)
{
    // Tested ahead of the macro only to log a different message; the answer is -1 either way.
    if (name.empty()) {
        Fail("wrong element name or parent name");
        return -1;
    }
    ANY_ELEMENT(-1);
    return e->m_onTop ? 1 : 0;
}

int32_t ScripInterfaceManager::setElementOnTop(const std::string& name, int32_t flag)
{
    if (name.empty()) {
        Fail("wrong element name or parent name");
        return -1;
    }
    ANY_ELEMENT(-1);
    e->m_onTop = flag != 0;
    return 1;
}

float ScripInterfaceManager::getElementRotation(const std::string& name)
{
    ANY_ELEMENT(-1.0f);
    return e->m_rotation;
}

int32_t ScripInterfaceManager::setElementRotation(const std::string& name, float radians)
{
    ANY_ELEMENT(-1);
    e->m_rotation = radians;
    return 1;
}

SIInterfaceElement* ScripInterfaceManager::findElementOfType(const std::string& name, int32_t type)
{
    if (name.empty()) {
        Fail("wrong SIInterfaceElement name [" + name + "]");
        return nullptr;
    }
    // Accepts exactly one kind and answers null for both a missing element and one of another
    // kind, with the same log row. Callers cast the result to the class that belongs to the type
    // they passed.
    SIInterfaceElement* e = findElement(name);
    if (!e || e->m_type != type) {
        LogWritef(kLogError, kSource, __LINE__, true, "Find interface element with name: [%s] type: [%d] not exist",
            name.c_str(), type);
        return nullptr;
    }
    return e;
}

// ---- image sets ----

int32_t ScripInterfaceManager::addImageSetSprite(const std::string& name, const std::string& spriteName)
{
    if (name.empty()) {
        Fail("wrong element name");
        return -1;
    }
    SIInterfaceElement* e = lookUp(name);
    if (!e) {
        Fail("element with name [" + name + "] not found");
        return -1;
    }
    // The sprite is looked up before the element's kind is tested, so with both wrong the log
    // names the sprite. The sprite must have been added to the manager beforehand.
    SISprite* sprite = findSprite(spriteName);
    if (!sprite) {
        Fail("sprite with name [" + spriteName + "] not found");
        return -1;
    }
    if (e->m_type != kSIImageSet) {
        Fail(WithName(kNotImageSet, name));
        return -1;
    }
    static_cast<SIImageSet*>(e)->addSprite(sprite);
    return 1;
}

int32_t ScripInterfaceManager::getImageSetCurrent(const std::string& name)
{
    auto* s = findTyped<SIImageSet>(name, kSIImageSet, kSIImageSet, kNotImageSet);
    // -1 stands for a missing element or one that is not an image set; the log row tells which.
    return s ? s->getCurrent() : -1;
}

std::string ScripInterfaceManager::getImageSetCurrentName(const std::string& name)
{
    auto* s = findTyped<SIImageSet>(name, kSIImageSet, kSIImageSet, kNotImageSet);
    return s ? s->getCurrentName() : std::string();
}

int32_t ScripInterfaceManager::setImageSetCurrent(const std::string& name, uint32_t index)
{
    auto* s = findTyped<SIImageSet>(name, kSIImageSet, kSIImageSet, kNotImageSet);
    // -1 covers a failed lookup, an empty set and an index past its end. Only the failed lookup is
    // logged here.
    return s ? s->setCurrent(index) : -1;
}

int32_t ScripInterfaceManager::setImageSetCurrentName(const std::string& name, const std::string& spriteName)
{
    auto* s = findTyped<SIImageSet>(name, kSIImageSet, kSIImageSet, kNotImageSet);
    // -1 does not mean that nothing changed: a name that no sprite in the set bears moves the set
    // to its first sprite.
    return s ? s->setCurrentByName(spriteName) : -1;
}

// ---- digit counters ----

int32_t ScripInterfaceManager::addDigitCounterSprite(const std::string& name, const std::string& spriteName)
{
    if (name.empty()) {
        Fail("wrong element name");
        return -1;
    }
    SIInterfaceElement* e = lookUp(name);
    if (!e) {
        Fail("element with name [" + name + "] not found");
        return -1;
    }
    SISprite* sprite = findSprite(spriteName);
    if (!sprite) {
        Fail("sprite with name [" + spriteName + "] not found");
        return -1;
    }
    // Like addImageSetSprite, this tests the kind last, right before the cast that depends on it.
    if (e->m_type != kSIDigitCounter) {
        Fail("element with name [" + name + "] not  digit counter class");
        return -1;
    }
    static_cast<SIDigitCounter*>(e)->addDigitSprite(sprite);
    return 1;
}

// Works like ANY_ELEMENT but declares c and accepts digit counters only. The void functions leave
// the argument empty, which makes it a plain return.
#define COUNTER(failure)                                                                                               \
    auto* c = findTyped<SIDigitCounter>(name, kSIDigitCounter, kSIDigitCounter, kNotCounter);                          \
    if (!c)                                                                                                            \
        return failure;

void ScripInterfaceManager::setDigitCounterValue(const std::string& name, int32_t value)
{
    COUNTER();
    // The counter takes an unsigned value, so a negative number wraps: -1 arrives as 4294967295.
    c->setValue(uint32_t(value));
}

void ScripInterfaceManager::setDigitCounterRect(
    const std::string& name, float left, float top, float right, float bottom)
{
    COUNTER();
    // Sets m_counterRect, a field apart from the m_rect that setElementPosition works on.
    c->m_counterRect = { left, top, right, bottom };
}

void ScripInterfaceManager::getDigitCounterRect(
    const std::string& name, float* left, float* top, float* right, float* bottom)
{
    // If the lookup fails the function returns without a status and the outputs keep what they
    // held, so callers should fill them beforehand.
    COUNTER();
    *left = c->m_counterRect.left;
    *top = c->m_counterRect.top;
    *right = c->m_counterRect.right;
    *bottom = c->m_counterRect.bottom;
}

void ScripInterfaceManager::setDigitCounterAlphaTest(const std::string& name, int32_t value)
{
    COUNTER();
    // Written to the counter's own digit field, cut to 8 bits; the m_alphaTest that
    // setElementAlphaTest changes is a different one.
    c->m_digitAlphaTest = uint8_t(value);
}

int32_t ScripInterfaceManager::getDigitCounterAlphaTest(const std::string& name)
{
    // A failed lookup answers 255, which is also the highest value the 8-bit field can hold, so
    // the two cannot be told apart by the result.
    COUNTER(255);
    return c->m_digitAlphaTest;
}

void ScripInterfaceManager::setDigitCounterBlendType(const std::string& name, int32_t value)
{
    COUNTER();
    c->m_digitBlendType = uint8_t(value);
}

int32_t ScripInterfaceManager::getDigitCounterBlendType(const std::string& name)
{
    COUNTER(255);
    return c->m_digitBlendType;
}

int32_t ScripInterfaceManager::getDigitCounterColor(const std::string& name, float* a, float* r, float* g, float* b)
{
    // The color functions also answer 255 on failure, not -1, and 1 on success. A caller testing
    // for a negative status would miss the failure.
    COUNTER(255);
    *a = c->m_digitColor.a;
    *r = c->m_digitColor.r;
    *g = c->m_digitColor.g;
    *b = c->m_digitColor.b;
    return 1;
}

int32_t ScripInterfaceManager::setDigitCounterColor(const std::string& name, float a, float r, float g, float b)
{
    COUNTER(255);
    c->m_digitColor = { a, r, g, b };
    return 1;
}

// ---- buttons ----

int32_t ScripInterfaceManager::enableButton(const std::string& name, int32_t flag)
{
    // Only the exact kind kSIButton passes; switchers and checks have kinds of their own and are
    // refused.
    auto* b = findTyped<SIButton>(name, kSIButton, kSIButton, kNotButton);
    if (!b)
        return -1;
    b->setEnabled(flag != 0);
    return 1;
}

int32_t ScripInterfaceManager::checkButton(const std::string& name, int32_t flag)
{
    auto* b = findTyped<SIButton>(name, kSIButton, kSIButton, kNotButton);
    if (!b)
        return -1;
    b->setShowCheck(flag != 0);
    return 1;
}

// ---- static texts ----

#define TEXT7(failure)                                                                                                 \
    auto* t = findTyped<SIStaticText>(name, kSIStaticText, kSIStaticText, kNotStaticText);                             \
    if (!t)                                                                                                            \
        return failure;

int32_t ScripInterfaceManager::getStaticTextNumSimbols(const std::string& name)
{
    // TEXT7 admits static texts only, so a text edit fails here although the functions that set
    // and read the text accept it.
    TEXT7(-1);
    return t->m_numSymbols;
}

int32_t ScripInterfaceManager::setStaticTextNumSimbols(const std::string& name, int32_t count)
{
    TEXT7(-1);
    t->m_numSymbols = count;
    return 1;
}

int32_t ScripInterfaceManager::getStaticTextOriginalLen(const std::string& name)
{
    TEXT7(-1);
    // Counts the stored text itself, whatever m_numSymbols has been set to.
    return int32_t(t->m_text.size());
}

int32_t ScripInterfaceManager::setStaticTextFont(const std::string& name, uint32_t font)
{
    // Tested before the font so that an empty name is the first thing reported; the macro further
    // down would come too late for that.
    if (name.empty()) {
        Fail("wrong element name");
        return -1;
    }
    // A bad font number is refused here, where GuiFont would fall back to font 0. A -1 passed in
    // turns into 4294967295 and fails the range test, and the test order keeps the array from
    // being read out of range.
    if (font >= uint32_t(kGameFontCount) || !GameFonts[font]) {
        Fail("wrong font number");
        return -1;
    }
    TEXT7(-1);
    t->setFont(int32_t(font));
    return 1;
}

int32_t ScripInterfaceManager::setStaticTextText(const std::string& name, const std::string& text)
{
    // Accepts static texts and text edits. The cast to SIStaticText for both requires the text
    // edit class to stay derived from it.
    auto* t = findTyped<SIStaticText>(name, kSIStaticText, kSITextEdit, kNotText);
    if (!t)
        return -1;
    t->setTextNarrow(text);
    return 1;
}

int32_t ScripInterfaceManager::setStaticTextWText(const std::string& name, const std::u16string& text)
{
    auto* t = findTyped<SIStaticText>(name, kSIStaticText, kSITextEdit, kNotText);
    if (!t)
        return -1;
    t->setText(text);
    return 1;
}

std::u16string ScripInterfaceManager::getStaticTextWText(const std::string& name)
{
    SIInterfaceElement* e = findElement(name);
    // An unknown name gives an empty string without a log row, as findElement reports only empty
    // names. An element with no text looks the same to the caller.
    if (!e)
        return std::u16string();
    if (e->m_type != kSIStaticText && e->m_type != kSITextEdit) {
        Fail("element with name [" + name + "] not text element");
        return std::u16string();
    }
    return static_cast<SIStaticText*>(e)->getText();
}

int32_t ScripInterfaceManager::setStaticTextFromUniFile(const std::string& name, const std::string& file, int32_t line)
{
    TEXT7(-1);
    t->setTextFromUniFile(file, line);
    return 1;
}

int32_t ScripInterfaceManager::setStaticTextRowSize(const std::string& name, float width, float height)
{
    TEXT7(-1);
    t->m_rowWidth = width;
    t->m_rowHeight = height;
    return 1;
}

int32_t ScripInterfaceManager::scrollStaticTextUp(const std::string& name, int32_t rows)
{
    TEXT7(-1);
    // Three answers: 1 and 0 pass on whether scrollUp reported success, and -1 means there was no
    // such static text. Testing the result for nonzero would mix up 1 and -1.
    return t->scrollUp(rows) ? 1 : 0;
}

int32_t ScripInterfaceManager::scrollStaticTextDown(const std::string& name, int32_t rows)
{
    TEXT7(-1);
    return t->scrollDown(rows) ? 1 : 0;
}

int32_t ScripInterfaceManager::setStaticTextColorLerpLoop(const std::string& name, int32_t flag)
{
    TEXT7(-1);
    t->m_colorLerpLoop = flag != 0;
    return 1;
}

// ---- creating elements ----

// A new panel or camera view: a root when no parent is named, else a child of that parent.
template <class T>
int32_t ScripInterfaceManager::addRootOrChild(
    const std::string& name, const std::string& file, const std::string& parentName)
{
    if (name.empty()) {
        Fail("wrong image set name");
        return 0;
    }
    // A name that is already taken answers 0 without a log row, and the existing element stays as
    // it is.
    if (m_elements.count(name))
        return 0;
    if (parentName.empty()) {
        // A root is entered in both maps by hand: m_roots is what buildDrawList walks, and
        // m_elements is what lookups by name use.
        auto* element = new T(name, file);
        m_roots[name] = element;
        m_elements[name] = element;
        return 1;
    }
    SIInterfaceElement* parent = lookUp(parentName);
    // The parent is checked before anything is created, so a refused call leaves no element
    // behind.
    if (!parent) {
        Fail("parent interface element with name [" + parentName + "] not found");
        return 0;
    }
    (new T(name, file))->setParent(parent);
    return 1;
}

int32_t ScripInterfaceManager::addElementPanel(
    const std::string& name, const std::string& layoutFile, const std::string& parentName)
{
    return addRootOrChild<SIElementPanel>(name, layoutFile, parentName);
}

int32_t ScripInterfaceManager::addCameraRender(
    const std::string& name, const std::string& file, const std::string& parentName)
{
    return addRootOrChild<SICameraRender>(name, file, parentName);
}

int32_t ScripInterfaceManager::addButton(
    const std::string& name, const std::string& file, const std::string& parentName, int32_t flags)
{
    if (name.empty()) {
        Fail("wrong image set name");
        return 0;
    }
    if (m_elements.count(name))
        return 0;
    SIInterfaceElement* parent = nullptr;
    if (!parentName.empty()) {
        // Looked up before the button is made, so a wrong parent name creates nothing. With no
        // parent named, the pointer stays null and is passed to setParent like that.
        parent = findElement(parentName);
        if (!parent) {
            Fail("parent interface element with name [" + parentName + "] not found");
            return 0;
        }
    }
    auto* button = new SIButton(name);
    button->setParent(parent);
    // Read after setParent, so the description is applied to a button that already has its parent.
    button->loadFromXml(file, flags);
    return 1;
}

int32_t ScripInterfaceManager::addElementByKind(const std::string& name, uint32_t kind, const std::string& file)
{
    // Unlike the other creating functions, this one logs a taken name.
    if (m_elements.count(name)) {
        Fail("element with name [" + name + "] is exist");
        return 0;
    }
    SIInterfaceElement* e = nullptr;
    switch (kind) {
    case kSIButton:
        e = new SIButton(name);
        break;
    case kSISwitcher:
        e = new SISwitcher(name);
        break;
    case kSIBar:
        e = new SIBar(name);
        break;
    case kSICheck:
        e = new SICheck(name);
        break;
    default:
        // An unknown kind leaves before registerElement is reached, so no null element is handed
        // on.
        return 0;
    }
    // The element is always registered without a parent; use setElementParent to move it
    // afterwards. It can already be found by name while its file is being loaded.
    registerElement(e);
    if (!file.empty())
        e->loadFromXml(file, 0);
    return 1;
}

int32_t ScripInterfaceManager::addSpriteImageFromConfig(
    const std::string& name, const std::string& file, const std::string& parentName)
{
    std::unique_ptr<XmlNode> root = LoadDescription(file, "addSpriteImageFromConfig", kSource);
    if (!root)
        return 0; // nothing to build from; the row above names the file
    // These defaults stay in place for attributes that are absent or have too few values; a
    // position of three numbers, for example, is ignored and remains all zeros.
    std::string texture;
    float texel[4] = { 0, 0, 0, 0 };
    float position[4] = { 0, 0, 0, 0 };
    for (int i = 0; i < root->GetAttributeCount(); ++i) {
        const XmlAttribute& a = *root->GetAttribute(i);
        const std::vector<CVar> t = Tokens(a);
        if (a.name == "texture_name")
            texture = t.empty() ? std::string() : t[0].text;
        else if (a.name == "sprite_texture_coord" && t.size() >= 4)
            for (int k = 0; k < 4; ++k)
                texel[k] = t[size_t(k)].floatValue;
        else if (a.name == "position") {
            if (t.size() >= 4) {
                for (int k = 0; k < 4; ++k)
                    position[k] = t[size_t(k)].floatValue;
            } else if (t.size() == 2) {
                // With only two numbers the size comes from the texture coordinates read so far,
                // so sprite_texture_coord must stand before position in the file. Coordinates 0 0
                // 64 32 and position 100 200 give the rectangle 100, 200, 164, 232; in the other
                // order the size would be zero.
                position[0] = t[0].floatValue;
                position[1] = t[1].floatValue;
                position[2] = position[0] + (texel[2] - texel[0]);
                position[3] = position[1] + (texel[3] - texel[1]);
            }
        }
    }
    // The sprite gets a name derived from the element's, so "logo" uses "logosprite". If a sprite
    // of that name exists already, addSprite leaves it alone and the image uses the old one.
    const std::string sprite = name + "sprite";
    // The order of the calls matters: the image names the sprite, and the position and blend
    // setters find the image by name. Texture coordinates lose their fraction in the cast to
    // integers.
    addSprite(sprite, texture, int32_t(texel[0]), int32_t(texel[1]), int32_t(texel[2]), int32_t(texel[3]));
    addStaticImage(name, sprite, parentName);
    // Layout units become fractions of the screen. Horizontally the factor is 1/1024, so 512
    // becomes 0.5; the vertical values are scaled by kLayoutY.
    setElementPosition(
        name, position[0] * 0.0009765625f, position[1] * kLayoutY, position[2] * 0.0009765625f, position[3] * kLayoutY);
    setElementBlendType(name, 1);
    return 1;
}
