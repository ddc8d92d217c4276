// Script functions of the interface elements: creating sprites, images, image sets, panels and texts, the
// properties of any element by name, image sets, buttons and static texts, the mouse state and the aim
// colours. Each hands the call to the GUI manager, which checks the name and the element's kind and logs the
// failure; this layer adapts the arguments and answers the failure value while no manager exists.
// Main thread only.
#include "LUA/bind/bind.h"
#include "LUA/cursors.h"
#include "LUA/model_textures.h"
#include "LUA/script_api.h"
#include "core/LogMgr.h"
#include "gui/ScripInterfaceManager.h"

#include <cstdint>
#include <string>
#include <utility>

namespace {

// Source name for the log rows of this file. It is passed together with __LINE__, which tells rows
// with the same text apart. The render target warning below uses another name.
constexpr const char* kSource = "LUA/SIManager";

// The manager, or null after one log row (no game manager made one yet, or it is gone).
ScripInterfaceManager* Gui()
{
    ScripInterfaceManager* m = GetScripInterfaceManager();
    // Each call without a manager writes its own row, so a script that calls every frame fills the
    // log. Callers must not report the missing manager a second time.
    if (!m)
        LogWrite(kLogError, "interface manager does not exist", kSource, __LINE__, true);
    return m;
}

// Calls (manager->*op)(args...) or answers failure without a manager.
template <class R, class... P, class... A> R Forward(R failure, R (ScripInterfaceManager::*op)(P...), A&&... args)
{
    // R is deduced both from failure and from the method's return type, so the two must match
    // exactly: a float getter needs -1.0f, and a plain -1 would not compile. The pointer type also
    // accepts only non-const manager methods that are not overloaded. P and A are deduced apart,
    // so arguments may still convert at the call.
    ScripInterfaceManager* m = Gui();
    // Without a manager the arguments are not touched, so output pointers among them keep the
    // values they had.
    return m ? (m->*op)(std::forward<A>(args)...) : failure;
}

// ---- creation ----

int32_t addScriptSprite(const std::string& name, const std::string& file, int32_t x, int32_t y, int32_t w, int32_t h)
{
    // Unlike most functions here this one does not use Forward, because it needs the manager
    // twice: for the duplicate test and for the creation.
    ScripInterfaceManager* m = Gui();
    if (!m)
        return 0;
    // A name already taken by a sprite is refused here with 0, before addSprite runs. When the
    // name or the file is empty the lookup is skipped and the call goes straight to addSprite,
    // which has to deal with it.
    if (!name.empty() && !file.empty() && m->findSprite(name)) {
        LogWrite(kLogError, "creating sprite [" + name + "] failed", kSource, __LINE__, true);
        return 0;
    }
    return m->addSprite(name, file, x, y, w, h);
}
// The creation functions answer 0 without a manager, while the property functions further down
// answer -1. Keep the two conventions apart when adding a function, since scripts compare with
// these values.
int32_t addStaticImage(const std::string& name, const std::string& sprite, const std::string& parent)
{
    return Forward(0, &ScripInterfaceManager::addStaticImage, name, sprite, parent);
}
int32_t addImageSet(const std::string& name, const std::string& parent)
{
    return Forward(0, &ScripInterfaceManager::addImageSet, name, parent);
}
int32_t addElementPanel(const std::string& name, const std::string& file, const std::string& parent)
{
    return Forward(0, &ScripInterfaceManager::addElementPanel, name, file, parent);
}
// Has three answers: -1 for an empty name or file, 0 when there is no manager or the manager could
// not create the text, and 1 on success. Lua treats both 0 and -1 as true, so a script has to
// compare with 1.
int32_t addStaticText(const std::string& name, const std::string& file)
{
    // Tested before the manager is fetched, so empty arguments answer -1 even while no manager
    // exists, and no row about the manager is written.
    if (name.empty() || file.empty()) {
        LogWrite(kLogError, "wrong StaticText name or xmlName", kSource, __LINE__, true);
        return -1;
    }
    ScripInterfaceManager* m = Gui();
    if (!m)
        return 0;
    // Logs the same text as the test above; only the line number in the row tells an empty
    // argument from a failed creation.
    if (!m->addStaticText(name, file)) {
        LogWrite(kLogError, "wrong StaticText name or xmlName", kSource, __LINE__, true);
        return 0;
    }
    return 1;
}
int32_t addStaticTextFromUniFile(const std::string& name, const std::string& file, uint32_t line)
{
    // The line number becomes signed on the way: 4294967295 arrives at the manager as -1.
    return Forward(0, &ScripInterfaceManager::addStaticTextFromUniFile, name, file, int32_t(line));
}

// ---- properties of any element ----

void siElementDelete(const std::string& name)
{
    // Gives the script no answer. Without a manager the row from Gui() is the only trace of the
    // call.
    if (ScripInterfaceManager* m = Gui())
        m->deleteElementLater(name);
}
// The -1 for a missing manager is not zero either, so a script must compare with the exact value
// and not merely test for something other than 0.
int32_t siElementIsVisible(const std::string& name)
{
    return Forward(-1, &ScripInterfaceManager::isElementVisible, name);
}
int32_t siElementSetVisible(const std::string& name, bool on)
{
    return Forward(-1, &ScripInterfaceManager::setElementVisible, name, on ? 1 : 0);
}
int32_t siElementShow(const std::string& name)
{
    return Forward(-1, &ScripInterfaceManager::showElement, name);
}
int32_t siElementHide(const std::string& name)
{
    return Forward(-1, &ScripInterfaceManager::hideElement, name);
}
// The references belong to the binding, which returns them to the script as extra results. Their
// addresses go to the manager so that it can fill them in place. When no manager exists they stay
// as they came and the answer is -1, so the answer must be checked before the numbers are used.
int32_t siElementGetPosition(const std::string& name, float& x, float& y, float& w, float& h)
{
    return Forward(-1, &ScripInterfaceManager::getElementPosition, name, &x, &y, &w, &h);
}
int32_t siElementSetPosition(const std::string& name, float x, float y, float w, float h)
{
    return Forward(-1, &ScripInterfaceManager::setElementPosition, name, x, y, w, h);
}
int32_t siElementGetCenterPos(const std::string& name, float& x, float& y)
{
    return Forward(-1, &ScripInterfaceManager::getElementCenterPos, name, &x, &y);
}
int32_t siElementSetCenterPos(const std::string& name, float x, float y)
{
    return Forward(-1, &ScripInterfaceManager::setElementCenterPos, name, x, y);
}
// The failure value is written as a float because Forward needs it to have the getter's own return
// type.
float siElementGetRotation(const std::string& name)
{
    return Forward(-1.0f, &ScripInterfaceManager::getElementRotation, name);
}
int32_t siElementSetRotation(const std::string& name, float angle)
{
    return Forward(-1, &ScripInterfaceManager::setElementRotation, name, angle);
}
// A colour has no room for a -1, so a missing manager answers with all four channels at 0. This
// looks the same as an element whose colour is really fully zero.
ARGBColor siElementGetColor(const std::string& name)
{
    return Forward(ARGBColor { 0, 0, 0, 0 }, &ScripInterfaceManager::getElementColor, name);
}
int32_t siElementSetColor(const std::string& name, const ARGBColor& c)
{
    // The manager takes the channels one by one, alpha first, then red, green and blue. Keep this
    // order when editing: swapped channels of the same type would still compile.
    return Forward(-1, &ScripInterfaceManager::setElementColor, name, c.a, c.r, c.g, c.b);
}
// Here the colour goes on whole, not split into channels as in siElementSetColor.
int32_t siElementSetColorLerpParam(const std::string& name, const ARGBColor& c, float seconds)
{
    return Forward(-1, &ScripInterfaceManager::setElementColorLerpParam, name, c, seconds);
}
int32_t siElementGetBlendType(const std::string& name)
{
    return Forward(-1, &ScripInterfaceManager::getElementBlendType, name);
}
// The value is a byte widened to a signed 32-bit number, so the manager gets 0 to 255 and never a
// negative value. The alpha test and z order setters work the same way.
int32_t siElementSetBlendType(const std::string& name, uint8_t value)
{
    return Forward(-1, &ScripInterfaceManager::setElementBlendType, name, int32_t(value));
}
int32_t siElementGetAlphaTest(const std::string& name)
{
    return Forward(-1, &ScripInterfaceManager::getElementAlphaTest, name);
}
int32_t siElementSetAlphaTest(const std::string& name, uint8_t value)
{
    return Forward(-1, &ScripInterfaceManager::setElementAlphaTest, name, int32_t(value));
}
int32_t siElementGetZOrder(const std::string& name)
{
    return Forward(-1, &ScripInterfaceManager::getElementZOrder, name);
}
int32_t siElementSetZOrder(const std::string& name, uint8_t value)
{
    return Forward(-1, &ScripInterfaceManager::setElementZOrder, name, int32_t(value));
}
// Too large a queue is moved to the last one and not refused: 5 stays 5, while 32 and 200 both
// become 31. The byte is unsigned, so no lower limit is needed. The choice between the two yields
// an int, hence the cast back to a byte.
int32_t siElementSetRenderQueue(const std::string& name, uint8_t queue)
{
    // The manager keeps 32 queues, 0..31.
    return Forward(-1, &ScripInterfaceManager::setElementRenderQueue, name, uint8_t(queue >= 32 ? 31 : queue));
}
int32_t siElementGetMetrics(const std::string& name)
{
    return Forward(-1, &ScripInterfaceManager::getElementMetrics, name);
}
// The mode is handed on as given, with no range check in this layer; the size mode setter does the
// same.
int32_t siElementSetMetrics(const std::string& name, int32_t mode)
{
    return Forward(-1, &ScripInterfaceManager::setElementMetrics, name, mode);
}
int32_t siElementGetSizeMode(const std::string& name)
{
    return Forward(-1, &ScripInterfaceManager::getElementSizeMode, name);
}
int32_t siElementSetSizeMode(const std::string& name, int32_t mode)
{
    return Forward(-1, &ScripInterfaceManager::setElementSizeMode, name, mode);
}
// Without a manager the answer is an empty string. It has to be written as std::string(), since a
// plain literal would not match the return type that Forward deduces.
std::string siElementGetParent(const std::string& name)
{
    return Forward(std::string(), &ScripInterfaceManager::getElementParent, name);
}
int32_t siElementSetParent(const std::string& name, const std::string& parent)
{
    return Forward(-1, &ScripInterfaceManager::setElementParent, name, parent);
}
int32_t siElementIsOnTop(const std::string& name)
{
    return Forward(-1, &ScripInterfaceManager::isElementOnTop, name);
}
int32_t siElementSetOnTop(const std::string& name, bool on)
{
    return Forward(-1, &ScripInterfaceManager::setElementOnTop, name, on ? 1 : 0);
}
int32_t siElementIsFlashing(const std::string& name)
{
    return Forward(-1, &ScripInterfaceManager::isElementFlashing, name);
}
int32_t siElementSetFlashing(const std::string& name, bool on)
{
    return Forward(-1, &ScripInterfaceManager::setElementFlashing, name, on ? 1 : 0);
}
float siElementGetFlashingTTL(const std::string& name)
{
    return Forward(-1.0f, &ScripInterfaceManager::getElementFlashingTTL, name);
}
int32_t siElementSetFlashingTTL(const std::string& name, float seconds)
{
    return Forward(-1, &ScripInterfaceManager::setElementFlashingTTL, name, seconds);
}
// Hands the switch and the time to the manager in one call, where the two setters above each pass
// only one of them.
int32_t siElementSetFlashingParam(const std::string& name, bool on, float seconds)
{
    return Forward(-1, &ScripInterfaceManager::setElementFlashingParam, name, on ? 1 : 0, seconds);
}
// Works like siElementGetPosition: the manager writes the three values through the pointers, and
// they are left alone when there is no manager.
int32_t siElementGetScrollParams(const std::string& name, float& a, float& b, float& c)
{
    return Forward(-1, &ScripInterfaceManager::getElementScrollParams, name, &a, &b, &c);
}
int32_t siElementSetScrollParams(const std::string& name, float a, float b, float c)
{
    return Forward(-1, &ScripInterfaceManager::setElementScrollParams, name, a, b, c);
}
// The name is the misspelt one the scripts call.
int32_t siElementSetRendetTarget(const std::string& model, int32_t subset, const std::string& name)
{
    // The texture is looked up before the manager is asked, so a missing one is reported even
    // while no manager exists. The answer -1 therefore has more than one cause, and the log tells
    // which. Scripts give the model first and the element name last, but the manager wants the
    // element name first.
    RenderTargetTexture* target = getModelSubsetTexture(model.c_str(), subset);
    if (!target) {
        // This row carries its own source name and a fixed number where the others pass kSource
        // and __LINE__, so a log search for kSource does not find it.
        LogWritef(
            kLogWarning, "LUA/ScriptInterface", 444, true, "Render target for %s %d not found", model.c_str(), subset);
        return -1;
    }
    return Forward(-1, &ScripInterfaceManager::setElementRenderTarget, name, target);
}

// ---- element types ----

int32_t imageSetAddSprite(const std::string& name, const std::string& sprite)
{
    return Forward(-1, &ScripInterfaceManager::addImageSetSprite, name, sprite);
}
int32_t imageSetGetCurrent(const std::string& name)
{
    return Forward(-1, &ScripInterfaceManager::getImageSetCurrent, name);
}
// The index stays unsigned and is not compared with the size of the set here.
int32_t imageSetSetCurrent(const std::string& name, uint32_t index)
{
    return Forward(-1, &ScripInterfaceManager::setImageSetCurrent, name, index);
}
std::string imageSetGetCurrentName(const std::string& name)
{
    return Forward(std::string(), &ScripInterfaceManager::getImageSetCurrentName, name);
}
int32_t imageSetSetCurrentName(const std::string& name, const std::string& sprite)
{
    return Forward(-1, &ScripInterfaceManager::setImageSetCurrentName, name, sprite);
}
int32_t buttonEnable(const std::string& name, bool on)
{
    return Forward(-1, &ScripInterfaceManager::enableButton, name, on ? 1 : 0);
}
int32_t buttonCheck(const std::string& name, bool on)
{
    return Forward(-1, &ScripInterfaceManager::checkButton, name, on ? 1 : 0);
}
int32_t staticTextSetText(const std::string& name, const std::string& text)
{
    return Forward(-1, &ScripInterfaceManager::setStaticTextText, name, text);
}
int32_t staticTextSetFont(const std::string& name, uint32_t font)
{
    return Forward(-1, &ScripInterfaceManager::setStaticTextFont, name, font);
}
int32_t staticTextSetRowWidthHeight(const std::string& name, float width, float height)
{
    return Forward(-1, &ScripInterfaceManager::setStaticTextRowSize, name, width, height);
}
// The spelling of the name is shared with the manager's method and with the string registered
// below, which scripts use; correcting it in that string would break them.
int32_t staticTextGetNumSimbols(const std::string& name)
{
    return Forward(-1, &ScripInterfaceManager::getStaticTextNumSimbols, name);
}
// The count becomes signed on the way to the manager, so 4294967295 arrives as -1.
int32_t staticTextSetNumSimbols(const std::string& name, uint32_t count)
{
    return Forward(-1, &ScripInterfaceManager::setStaticTextNumSimbols, name, int32_t(count));
}
int32_t staticTextGetOriginalLen(const std::string& name)
{
    return Forward(-1, &ScripInterfaceManager::getStaticTextOriginalLen, name);
}

} // namespace

// Binds each function to its script name. The strings must stay as they are, misspelt ones
// included, because scripts find the functions by them alone.
void RegisterInterfaceFunctions(luab::Module& m)
{
    m.def("addScriptSprite", addScriptSprite)
        .def("addStaticImage", addStaticImage)
        .def("addImageSet", addImageSet)
        .def("addElementPanel", addElementPanel)
        .def("addStaticText", addStaticText)
        .def("addStaticTextFromUniFile", addStaticTextFromUniFile);

    // The out_values numbers count parameters from 1, with the element name as 1. The position
    // getter thus returns 2 to 5 (x, y, w, h), the centre getter 2 and 3, and the scroll getter 2
    // to 4. Adding or moving a parameter means changing these numbers too.
    m.def("siElementDelete", siElementDelete)
        .def("siElementIsVisible", siElementIsVisible)
        .def("siElementSetVisible", siElementSetVisible)
        .def("siElementShow", siElementShow)
        .def("siElementHide", siElementHide)
        .def("siElementGetPosition", siElementGetPosition, luab::out_values<2, 3, 4, 5> {})
        .def("siElementSetPosition", siElementSetPosition)
        .def("siElementGetCenterPos", siElementGetCenterPos, luab::out_values<2, 3> {})
        .def("siElementSetCenterPos", siElementSetCenterPos)
        .def("siElementGetRotation", siElementGetRotation)
        .def("siElementSetRotation", siElementSetRotation)
        .def("siElementGetColor", siElementGetColor)
        .def("siElementSetColor", siElementSetColor)
        .def("siElementSetColorLerpParam", siElementSetColorLerpParam)
        .def("siElementGetBlendType", siElementGetBlendType)
        .def("siElementSetBlendType", siElementSetBlendType)
        .def("siElementGetAlphaTest", siElementGetAlphaTest)
        .def("siElementSetAlphaTest", siElementSetAlphaTest)
        .def("siElementGetZOrder", siElementGetZOrder)
        .def("siElementSetZOrder", siElementSetZOrder)
        .def("siElementSetRenderQueue", siElementSetRenderQueue)
        .def("siElementGetMetrics", siElementGetMetrics)
        .def("siElementSetMetrics", siElementSetMetrics)
        .def("siElementGetSizeMode", siElementGetSizeMode)
        .def("siElementSetSizeMode", siElementSetSizeMode)
        .def("siElementGetParent", siElementGetParent)
        .def("siElementSetParent", siElementSetParent)
        .def("siElementIsOnTop", siElementIsOnTop)
        .def("siElementSetOnTop", siElementSetOnTop)
        .def("siElementIsFlashing", siElementIsFlashing)
        .def("siElementSetFlashing", siElementSetFlashing)
        .def("siElementGetFlashingTTL", siElementGetFlashingTTL)
        .def("siElementSetFlashingTTL", siElementSetFlashingTTL)
        .def("siElementSetFlashingParam", siElementSetFlashingParam)
        .def("siElementGetScrollParams", siElementGetScrollParams, luab::out_values<2, 3, 4> {})
        .def("siElementSetScrollParams", siElementSetScrollParams)
        .def("siElementSetRendetTarget", siElementSetRendetTarget);

    m.def("imageSetAddSprite", imageSetAddSprite)
        .def("imageSetGetCurrent", imageSetGetCurrent)
        .def("imageSetSetCurrent", imageSetSetCurrent)
        .def("imageSetGetCurrentName", imageSetGetCurrentName)
        .def("imageSetSetCurrentName", imageSetSetCurrentName)
        .def("buttonEnable", buttonEnable)
        .def("buttonCheck", buttonCheck)
        .def("staticTextSetText", staticTextSetText)
        .def("staticTextSetFont", staticTextSetFont)
        .def("staticTextSetRowWidthHeight", staticTextSetRowWidthHeight)
        .def("staticTextGetNumSimbols", staticTextGetNumSimbols)
        .def("staticTextSetNumSimbols", staticTextSetNumSimbols)
        .def("staticTextGetOriginalLen", staticTextGetOriginalLen);

    // These three are bound directly and do not pass through Forward, so this layer neither checks
    // for a manager nor supplies a failure value for them.
    m.def("getMouseState", getMouseState).def("setAimColor", setAimColor).def("setSelectAimColor", setSelectAimColor);
}
