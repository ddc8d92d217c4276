// The belt's selector at the right edge of the screen: the entry under the cursor in a large icon with its
// count, its neighbours above and below in small ones. Script GUI elements; game-tick thread.
#include "core/config.h"
#include "gui/ScripInterfaceManager.h"
#include "menu/Hud.h"
#include "weapons/ItemBelt.h"
#include "weapons/tool_names.h"

#include <string>

namespace {

constexpr const char* kHudTexture = "textures/interface/hud_512.dds";
constexpr const char* kEmptyIcon = "EmptyIcon";

struct SpriteRect {
    const char* name;
    int32_t left, top, right, bottom;
};

// The icons in the order the image sets hold them; the first is what an unknown name shows.
constexpr SpriteRect kIcons[] = {
    { "EmptyIcon", 0, 96, 75, 172 },
    { "healthIcon", 76, 172, 152, 248 },
    { "smallhealthIcon", 152, 172, 228, 248 },
    { "armorIcon", 228, 172, 304, 248 },
    { "regeneratorIcon", 152, 96, 228, 172 },
    { "nightvisionIcon", 228, 96, 304, 172 },
    { "toolsfinderIcon", 0, 96, 75, 172 },
    { "mineIcon", 76, 96, 152, 172 },
    { "stimulatorIcon", 0, 172, 76, 248 },
};

struct Rect {
    float left, top, right, bottom;
};

// The three slots: image set and counter with their rectangles in the 1280 x 1024 build reference.
struct SelectorSlot {
    const char* set;
    const char* digits;
    Rect setRect;
    Rect digitsRect;
};
constexpr SelectorSlot kSlots[] = {
    { "PrevSet", "PrevDigits", { 1214, 716, 1260, 762 }, { 1214, 716, 1222, 726 } },
    { "SelectedSet", "SelectedDigits", { 1185, 768, 1260, 845 }, { 1185, 768, 1200, 786 } },
    { "NextSet", "NextDigits", { 1214, 850, 1260, 896 }, { 1214, 850, 1222, 860 } },
};

// A rectangle of a reference screen in pixels of the real one.
Rect ToScreen(const Rect& r, float referenceWidth, float referenceHeight)
{
    const float sx = ScreenWidth / referenceWidth, sy = ScreenHeight / referenceHeight;
    return { r.left * sx, r.top * sy, r.right * sx, r.bottom * sy };
}

void Place(ScripInterfaceManager& gui, const char* name, const Rect& r)
{
    const Rect s = ToScreen(r, 1024.0f, 768.0f);
    gui.setElementPosition(name, s.left, s.top, s.right, s.bottom);
}

std::string DigitName(const char* size, int n)
{
    return std::string(size) + "Digit" + char('0' + n);
}

} // namespace

void ItemBelt::buildSelectorHud()
{
    ScripInterfaceManager* gui = GetScripInterfaceManager();
    if (selectorBuilt || !gui)
        return;
    for (const SpriteRect& icon : kIcons)
        gui->addSprite(icon.name, kHudTexture, icon.left, icon.top, icon.right, icon.bottom);
    for (int n = 0; n < 10; ++n)
        gui->addSprite(DigitName("big", n), kHudTexture, 28 * n, 478, n == 1 ? 55 : 28 * (n + 1), 511);
    for (int n = 0; n < 10; ++n)
        gui->addSprite(DigitName("small", n), kHudTexture, 14 * n, 461, 14 * (n + 1), 478);

    for (const SelectorSlot& slot : kSlots) {
        gui->addImageSet(slot.set, "");
        gui->setElementMetrics(slot.set, 1);
        const Rect r = ToScreen(slot.setRect, 1280.0f, 1024.0f);
        gui->setElementPosition(slot.set, r.left, r.top, r.right, r.bottom);
        gui->setElementBlendType(slot.set, 1);
        for (const SpriteRect& icon : kIcons)
            gui->addImageSetSprite(slot.set, icon.name);
        gui->setImageSetCurrentName(slot.set, kEmptyIcon);
    }
    for (const SelectorSlot& slot : kSlots) {
        const Rect r = ToScreen(slot.digitsRect, 1280.0f, 1024.0f);
        gui->addDigitCounter(slot.digits, 1, "", r.left, r.top, r.right, r.bottom);
        gui->setElementMetrics(slot.digits, 1);
        for (int n = 0; n < 10; ++n)
            gui->addDigitCounterSprite(slot.digits, DigitName("small", n));
        gui->setDigitCounterValue(slot.digits, 0);
        gui->setElementRenderQueue(slot.digits, 1);
    }
    selectorBuilt = 1;
}

void ItemBelt::updateSelectorHud()
{
    ScripInterfaceManager* gui = GetScripInterfaceManager();
    if (!gui)
        return;
    const float a = selectorAlpha, g = 255.0f - a;
    const auto valid = [this](int32_t index) { return index >= 0 && size_t(index) < entries.size(); };
    const bool nothingSelected = valid(selected) && entries[size_t(selected)].name == "nothing";

    // The large icon grows from its lower right corner as the selector fades in; its count moves with it.
    Place(*gui, "PrevSet", { 960, 420, 1016, 476 });
    Place(*gui, "PrevDigits", { 967, 427, 979, 439 });
    Place(*gui, "SelectedSet", { 940 + 0.15f * g, 490 + 0.15f * g, 1016, 566 });
    Place(*gui, "SelectedDigits", { 949 + 0.1f * g, 499 + 0.1f * g, 966 + 0.1f * g, 516 + 0.1f * g });
    Place(*gui, "NextSet", { 960, 580, 1016, 636 });
    Place(*gui, "NextDigits", { 967, 587, 979, 599 });

    const struct {
        int32_t index;
        const char* set;
        const char* digits;
    } shown[] = { { selected, "SelectedSet", "SelectedDigits" }, { nextIndex, "NextSet", "NextDigits" },
        { prevIndex, "PrevSet", "PrevDigits" } };
    for (const auto& s : shown) {
        if (!valid(s.index)) {
            gui->setImageSetCurrentName(s.set, kEmptyIcon);
            gui->hideElement(s.set);
            gui->hideElement(s.digits);
            continue;
        }
        const SpecObjSlot& entry = entries[size_t(s.index)];
        // A name the set does not hold shows its first image, the empty icon.
        gui->setImageSetCurrentName(s.set, entry.name + "Icon");
        gui->setDigitCounterValue(s.digits, entry.count);
        gui->showElement(s.set);
        if (entry.name == "nothing")
            gui->hideElement(s.digits);
        else
            gui->showElement(s.digits);
    }

    if (a <= 0.0f) {
        for (const char* name : { "PrevSet", "PrevDigits", "SelectedDigits", "NextSet", "NextDigits" })
            gui->hideElement(name);
        // Closed, the selector leaves the icon of the entry under the cursor on screen.
        if (nothingSelected)
            gui->hideElement("SelectedSet");
        return;
    }
    for (const char* name : { "PrevSet", "PrevDigits", "SelectedDigits", "NextSet", "NextDigits" })
        gui->setElementAlpha(name, a);
    if (nothingSelected || gui->getElementAlpha("SelectedSet") < a)
        gui->setElementAlpha("SelectedSet", a);
}

void ItemBelt::showSelectedToolText()
{
    if (selected < 0 || size_t(selected) >= entries.size() || selectorState != 2)
        return;
    const auto text = getToolUpgradeText(BaseToolId(ToolIdFromName(entries[size_t(selected)].name)));
    const std::u16string shown(text.begin(), text.end());
    if (shown == u"dummy")
        return;
    if (Hud* hud = Hud::Get())
        hud->ShowToolText(shown);
}
