/*
 * Holds the script GUI's elements, sprites, textures, sounds and queued texts, and runs them frame
 * by frame. Elements and sprites are found by name through maps, and deleting one has to take its
 * entries out again, which forgetElement and unregisterSprite do. In a frame, update carries out
 * postponed deletions and turns the raw mouse state into GuiMouseState; render then draws the
 * queued texts, builds the draw list and walks it by render queue. Sprites made from the same file
 * share one texture slot, released with the last of them. The current manager is reached through
 * g_manager, which the constructor sets.
 */
#include "Entity/SimClock.h"
#include "core/LogMgr.h"
#include "core/action_input.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/file_system.h"
#include "effects/render_target_textures.h"
#include "gui/SIClasses.h"
#include "gui/ScripInterfaceManager.h"
#include "gui/console_vars.h"
#include "gui/gui_private.h"
#include "menu/menu_state.h"
#include "persons/persons.h"
#include "platform/gfx/image_file.h"
#include "platform/os/os.h"
#include "render/game_font.h"
#include "render/texture_tables.h"
#include "render/video.h"
#include "sound/sound.h"

#include <algorithm>
#include <cwchar>

namespace {
constexpr const char* kManagerSource = "LUA/SIManager";
constexpr const char* kSpriteSource = "LUA/SIElement";
ScripInterfaceManager* g_manager = nullptr;
} // namespace

// Written by update, with the position in pixels. getMouseState returns a copy with the position
// as fractions of the screen.
MouseEvent GuiMouseState;
int32_t MouseX = 0;
int32_t MouseY = 0;

ScripInterfaceManager* GetScripInterfaceManager()
{
    return g_manager;
}

ScripInterfaceManager* gui_detail::SwapCurrentManager(ScripInterfaceManager* manager)
{
    // The old pointer is returned so that the caller can put it back later. Nothing is deleted by
    // the swap.
    ScripInterfaceManager* previous = g_manager;
    g_manager = manager;
    return previous;
}

CGameFont* GuiFont(int32_t index)
{
    // The cast lets one comparison reject both ends: -1 becomes 4294967295, which is above the
    // font count. A bad index or an empty slot falls back to font 0.
    if (uint32_t(index) < uint32_t(kGameFontCount) && GameFonts[index])
        return GameFonts[index];
    return GameFonts[0];
}

MouseEvent getMouseState()
{
    MouseEvent m = GuiMouseState;
    // A screen size of zero leaves the pixel value as it is instead of dividing by zero.
    if (ScreenWidth > 0)
        m.posX /= ScreenWidth;
    if (ScreenHeight > 0)
        m.posY /= ScreenHeight;
    return m;
}

bool siElementSetPosition(const char* name, float left, float top, float right, float bottom)
{
    ScripInterfaceManager* m = GetScripInterfaceManager();
    return m && name && m->setElementPosition(name, left, top, right, bottom) == 1;
}

ScripInterfaceManager::ScripInterfaceManager()
{
    g_manager = this;
    LogWrite(kLogWarning, "Create ScripInterfaceManager", kManagerSource, 55, true);
    // Scale of the real screen against a 1024-wide layout: a width of 1280 gives 1.25. The height
    // factor works the same way, with 960 giving about 1.25. Both are worked out once here, from
    // the screen size at construction.
    m_scale[0] = ScreenWidth * (1.0f / 1024.0f);
    m_scale[1] = ScreenHeight * 0.0013020834f;
}

ScripInterfaceManager::~ScripInterfaceManager()
{
    LogWrite(kLogWarning, "Destroy ScripInterfaceManager", kManagerSource, 62, true);
    LogWrite(kLogWarning, "Free script interface elements", kManagerSource, 63, true);
    // Must come before the global pointer is cleared below, so that code reached while elements
    // are being deleted can still find the manager.
    destroyAll();
    for (TextDrawRequest* r : m_textQueue)
        delete r;
    m_textQueue.clear();
    if (TextInputState.active)
        TextInputState = TextInputStateRecord();
    // Another manager may have been made current in the meantime; its pointer must stay.
    if (g_manager == this)
        g_manager = nullptr;
}

void ScripInterfaceManager::destroyAll()
{
    // Elements go before sprites because they hold pointers to them, as the image set does in its
    // sprite list.
    destroyElements();
    LogWrite(kLogWarning, "Free script sprites", kManagerSource, 77, true);
    while (!m_sprites.empty()) {
        SISprite* s = m_sprites.begin()->second;
        if (!s) {
            m_sprites.erase(m_sprites.begin());
            continue;
        }
        // Deleting the sprite has to erase its map entry, as unregisterSprite does; the loop has
        // no other way to move on from a non-null entry.
        delete s;
    }
    LogWrite(kLogWarning, "Free script textures", kManagerSource, 81, true);
}

void ScripInterfaceManager::destroyElements()
{
    while (!m_elements.empty()) {
        // Starts again from begin() on each pass, because deleting an element can change the map
        // and make a kept iterator invalid.
        auto it = m_elements.begin();
        SIInterfaceElement* e = it->second;
        if (!e) {
            m_elements.erase(it);
            continue;
        }
        // Copied before the delete, since the name is needed afterwards for the lookup.
        const std::string name = e->m_name;
        delete e;
        // The destructor forgets the element; make sure a stale entry cannot loop.
        it = m_elements.find(name);
        if (it != m_elements.end() && it->second == e)
            m_elements.erase(it);
    }
    m_roots.clear();
    m_drawList.clear();
}

SIInterfaceElement* ScripInterfaceManager::findElement(const std::string& name)
{
    // The empty name is the only case that writes a log row here; an unknown name just gives null.
    // lookUp is the silent form.
    if (name.empty()) {
        LogWrite(kLogError, "wrong element name", kManagerSource, 173, true);
        return nullptr;
    }
    return lookUp(name);
}

SIInterfaceElement* ScripInterfaceManager::lookUp(const std::string& name)
{
    auto it = m_elements.find(name);
    return it == m_elements.end() ? nullptr : it->second;
}

void ScripInterfaceManager::registerElement(SIInterfaceElement* element)
{
    if (!element)
        return;
    // Neither map replaces an entry that is already there: the first element under a name stays,
    // both here and in the emplace below.
    if (!lookUp(element->m_name))
        m_elements[element->m_name] = element;
    m_roots.emplace(element->m_name, element);
}

void ScripInterfaceManager::removeRoot(const std::string& name)
{
    // Goes by name alone, whereas forgetElement also compares the pointer.
    m_roots.erase(name);
}

void ScripInterfaceManager::forgetElement(SIInterfaceElement* element)
{
    // Only entries that point to this element: digit images all carry the name "digit" and must not take a
    // real element of that name with them.
    auto it = m_elements.find(element->m_name);
    if (it != m_elements.end() && it->second == element)
        m_elements.erase(it);
    auto root = m_roots.find(element->m_name);
    if (root != m_roots.end() && root->second == element)
        m_roots.erase(root);
    m_drawList.erase(std::remove(m_drawList.begin(), m_drawList.end(), element), m_drawList.end());
}

void ScripInterfaceManager::destroyElement(const std::string& name)
{
    if (SIInterfaceElement* e = findElement(name))
        delete e;
}

void ScripInterfaceManager::deleteElementLater(const std::string& name)
{
    // Only notes the name. The deletion happens at the start of the next update, so an element can
    // be asked to go while its own code is still running. The container is a set, so asking twice
    // counts once.
    m_pendingDeletes.insert(name);
}

float ScripInterfaceManager::getElementAlpha(const std::string& name)
{
    SIInterfaceElement* e = findElement(name);
    // An unknown element gives 0, the same answer as a fully transparent one.
    return e ? e->getAlpha() : 0.0f;
}

int32_t ScripInterfaceManager::setElementAlpha(const std::string& name, float alpha)
{
    SIInterfaceElement* e = findElement(name);
    if (!e)
        return -1;
    e->setAlpha(alpha);
    return 1;
}

int32_t ScripInterfaceManager::fadeInElement(const std::string& name, float seconds)
{
    // Three answers without a log row of its own: -1 for an empty name, 0 for an unknown element,
    // 1 when the fade was passed on. fadeOutElement follows the same scheme.
    if (name.empty())
        return -1;
    SIInterfaceElement* e = lookUp(name);
    if (!e)
        return 0;
    e->fadeIn(seconds);
    return 1;
}

int32_t ScripInterfaceManager::fadeOutElement(const std::string& name, float seconds)
{
    if (name.empty())
        return -1;
    SIInterfaceElement* e = lookUp(name);
    if (!e)
        return 0;
    e->fadeOut(seconds);
    return 1;
}

int32_t ScripInterfaceManager::setElementRenderTarget(const std::string& name, RenderTargetTexture* target)
{
    SIInterfaceElement* e = findElement(name);
    if (!e)
        return -1;
    e->setRenderTarget(target);
    return 1;
}

SIInterfaceElement* ScripInterfaceManager::findOrCreateStaticText(
    const std::string& name, const std::string& typeName, const std::string& xmlFile)
{
    if (name.empty() || typeName.empty() || xmlFile.empty())
        return nullptr;
    // An existing element is returned whatever its kind; typeName matters only when a new one has
    // to be created.
    if (SIInterfaceElement* e = lookUp(name))
        return e;
    if (typeName == "StaticText")
        return addStaticText(name, xmlFile);
    return nullptr;
}

// ---- sprites ----

namespace {
int32_t LoadGuiTexture(const std::string& file)
{
    return CreateMdlTexture(file.c_str(), 0, 0.0f, 0, gfx::FMT_UNKNOWN, false, false, 0, false);
}
} // namespace

int32_t NextPowerOfTwo(int32_t n)
{
    // Finds the smallest power of two not below n: 300 gives 512 and 512 stays 512. Zero and
    // negative values give 1, and anything above 16384 gives 0.
    for (int i = 0; i <= 14; ++i)
        if ((1 << i) >= n)
            return 1 << i;
    return 0;
}

int32_t ScripInterfaceManager::addSprite(
    const std::string& name, const std::string& textureFile, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (name.empty() || textureFile.empty()) {
        LogWrite(kLogError, "wrong sprite name or texture name", kSpriteSource, 88, true);
        return 0;
    }
    if (m_sprites.count(name))
        return 0;
    // The texture is loaded only for the first sprite that names the file. Later ones take the
    // slot stored under that name.
    if (!m_textures.count(textureFile)) {
        const int32_t slot = LoadGuiTexture(textureFile);
        if (slot == -1) {
            LogWrite(kLogError, "createTextureFromFile [" + textureFile + "] failed", kSpriteSource, 107, true);
            return 0;
        }
        m_textures[textureFile] = slot;
    }
    auto* sprite = new SISprite();
    sprite->name = name;
    sprite->textureFile = textureFile;
    sprite->slot = m_textures[textureFile];
    // Four times -1 asks for the whole image. Its size is read from the file and rounded up to
    // powers of two, so a 300 by 200 image gives the rectangle 0, 0, 512, 256.
    if (left == -1 && top == -1 && right == -1 && bottom == -1) {
        FsFile* file = GetFileSystem()->Open(textureFile);
        if (!file) {
            LogWrite(kLogError, "D3DXGetImageInfoFromFile error file no found", kSpriteSource, 149, true);
            delete sprite;
            return 0;
        }
        gfx::ImageInfo info;
        const bool ok = gfx::GetImageInfoFromMemory(file->Data(), file->size, info);
        GetFileSystem()->Close(file);
        if (!ok) {
            LogWrite(kLogError, "D3DXGetImageInfoFromFile error", kSpriteSource, 141, true);
            delete sprite;
            return 0;
        }
        left = top = 0;
        right = NextPowerOfTwo(int32_t(info.width));
        bottom = NextPowerOfTwo(int32_t(info.height));
    }
    sprite->left = left;
    sprite->top = top;
    sprite->right = right;
    sprite->bottom = bottom;
    m_sprites[name] = sprite;
    return 1;
}

SISprite* ScripInterfaceManager::findSprite(const std::string& name)
{
    auto it = m_sprites.find(name);
    return it == m_sprites.end() ? nullptr : it->second;
}

void ScripInterfaceManager::deleteSprite(const std::string& name)
{
    if (SISprite* s = findSprite(name))
        delete s;
}

void ScripInterfaceManager::unregisterSprite(SISprite* sprite)
{
    auto it = m_sprites.find(sprite->name);
    // The pointer is compared too, so a sprite that was never entered cannot remove another one of
    // the same name.
    if (it == m_sprites.end() || it->second != sprite)
        return;
    // Erased before the search below, which would otherwise find the sprite itself and keep the
    // texture for good.
    m_sprites.erase(it);
    for (const auto& [name, other] : m_sprites)
        if (other && other->slot == sprite->slot)
            return;
    auto tex = m_textures.find(sprite->textureFile);
    // Released only if the table still gives this slot for the file; after a reload the file may
    // stand under a different slot.
    if (tex != m_textures.end() && tex->second == sprite->slot) {
        m_textures.erase(tex);
        ReleaseMdlTexture(sprite->slot);
    }
}

void ScripInterfaceManager::reloadSpriteTexture(SISprite* sprite)
{
    if (sprite->textureFile.empty()) {
        LogWrite(kLogError, "wrong sprite name or texture name", kSpriteSource, 51, true);
        return;
    }
    // Once the table has lost the file, the first sprite to reload it loads the texture and the
    // others sharing the file find the new slot. If loading fails, the sprite keeps its old slot
    // number.
    if (!m_textures.count(sprite->textureFile)) {
        const int32_t slot = LoadGuiTexture(sprite->textureFile);
        if (slot == -1) {
            LogWrite(kLogError, "createTextureFromFile [" + sprite->textureFile + "] failed", kSpriteSource, 63, true);
            return;
        }
        m_textures[sprite->textureFile] = slot;
    }
    sprite->slot = m_textures[sprite->textureFile];
}

// ---- sounds ----

// A level load frees every sound source: pointers of an older generation are gone.
void ScripInterfaceManager::dropStaleSounds()
{
    if (m_soundGeneration == SoundSourceGeneration)
        return;
    m_sounds.clear();
    m_soundCache.clear();
    m_soundGeneration = SoundSourceGeneration;
}

void ScripInterfaceManager::addSound(SoundSource* sound)
{
    // Has to run before the insert. Otherwise the new sound would join an outdated set and be
    // thrown out with it at the next check.
    dropStaleSounds();
    if (sound)
        m_sounds.insert(sound);
}

void ScripInterfaceManager::stopSounds()
{
    // Without this, Stop could be called on sources that a level load has already freed.
    dropStaleSounds();
    for (SoundSource* s : m_sounds)
        s->Stop();
    m_sounds.clear();
}

SoundSource* ScripInterfaceManager::interfaceSound(const std::string& file)
{
    dropStaleSounds();
    // One source per file for the manager's life: a new source per hover or click was never released.
    auto it = m_soundCache.find(file);
    if (it != m_soundCache.end())
        return it->second;
    SoundSource* s = CreateSoundSource(file.c_str(), 1, 1, 0);
    // A failed creation is not stored, so the next request for the file tries again.
    if (s)
        m_soundCache[file] = s;
    return s;
}

// ---- texts ----

void ScripInterfaceManager::queueText(
    uint8_t font, float x, float y, const std::string& text, uint32_t color, uint8_t alphaRef)
{
    auto* r = new TextDrawRequest();
    r->font = font;
    r->x = x;
    r->y = y;
    r->color = color;
    r->alphaRef = alphaRef;
    // Converts byte by byte in the current C locale, so a multibyte character is not put together.
    // The unsigned type keeps bytes above 127 from turning negative, and a byte with no wide form
    // becomes 0xFFFF.
    for (unsigned char c : text) {
        const wint_t w = std::btowc(c);
        r->text.push_back(w == WEOF ? char16_t(0xFFFF) : char16_t(w));
    }
    m_textQueue.push_back(r);
}

void ScripInterfaceManager::queueTextInRect(uint8_t font, float left, float top, const std::u16string& text,
    uint32_t color, float width, float height, uint8_t alphaRef)
{
    auto* r = new TextDrawRequest();
    r->font = font;
    r->x = left;
    r->y = top;
    r->text = text;
    r->color = color;
    r->width = width;
    r->height = height;
    r->alphaRef = alphaRef;
    r->inRect = true;
    m_textQueue.push_back(r);
}

void ScripInterfaceManager::flushTextQueue()
{
    for (TextDrawRequest* r : m_textQueue) {
        // No fallback to font 0 here, unlike GuiFont: a request whose font is missing is dropped
        // undrawn, but still deleted below.
        CGameFont* font = r->font < kGameFontCount ? GameFonts[r->font] : nullptr;
        if (font) {
            if (r->inRect) {
                // The far edge is summed before it is cut to an integer: x 10.6 with width 20.6
                // gives 10 to 31, not 10 to 30.
                gfx::Rect rect { int32_t(r->x), int32_t(r->y), int32_t(r->x + r->width), int32_t(r->y + r->height) };
                font->DrawTextCentered(font, r->color, r->text.c_str(), r->alphaRef, rect);
            } else {
                font->DrawText(r->x, r->y, r->color, r->text.c_str(), r->alphaRef);
            }
        }
        delete r;
    }
    m_textQueue.clear();
}

// ---- frame ----

void ScripInterfaceManager::update(float)
{
    // The names are moved out first, so a deletion that postpones another one adds to the fresh
    // set and that one waits for the next update. The clear gives the moved-from set a definite
    // state.
    const std::set<std::string> pending = std::move(m_pendingDeletes);
    m_pendingDeletes.clear();
    for (const std::string& name : pending)
        destroyElement(name);

    MouseEvent& m = GuiMouseState;
    const int32_t wheel = MouseState.z;
    m.wheelTotal += float(wheel);
    // Both directions are kept as positive amounts: a wheel value of -120 gives wheelUp 0 and
    // wheelDown 120.
    m.wheelUp = wheel > 0 ? wheel : 0;
    m.wheelDown = wheel < 0 ? -wheel : 0;
    m.posX = std::clamp(float(MouseX), 0.0f, std::max(ScreenWidth, 0.0f));
    m.posY = std::clamp(float(MouseY), 0.0f, std::max(ScreenHeight, 0.0f));
    // A click lasts for one update only, so a reader that misses that frame misses the click.
    m.b1Click = m.b2Click = m.b3Click = false;

    if (MouseState.buttons[0] & 0x80) {
        if (!m.b1Down) {
            const float now = float(os::TickMs()) * 0.001f;
            // Measured from press to press: presses at 10.0 s and 10.4 s make a double click. The
            // flag holds while the button stays down and is cleared on release.
            m.b1DoubleClick = now - m.b1PressTime <= 0.5f;
            m.b1PressTime = now;
        }
        m.b1Down = true;
    } else {
        m.b1DoubleClick = false;
        // For the first button any release after a press is a click, however long it was held.
        // b1Down still holds the previous frame's state here, so it must be cleared last.
        m.b1Up = m.b1Click = m.b1Down;
        m.b1Down = false;
    }
    auto other = [](bool held, bool& down, bool& up, bool& click, float& pressTime) {
        const float now = GetSimClock().time;
        if (held) {
            if (!down)
                pressTime = now;
            down = true;
        } else {
            up = down;
            // The other buttons click only if released within half a second of the press: held for
            // 0.4 s counts, 0.6 s does not. Their time comes from the simulation clock, not from
            // the system ticks used above.
            click = down && now - pressTime <= 0.5f;
            down = false;
        }
    };
    other((MouseState.buttons[1] & 0x80) != 0, m.b2Down, m.b2Up, m.b2Click, m.b2PressTime);
    other((MouseState.buttons[2] & 0x80) != 0, m.b3Down, m.b3Up, m.b3Click, m.b3PressTime);
}

void ScripInterfaceManager::buildDrawList()
{
    m_drawList.clear();
    // Elements without a render target come first, then those of the listed targets one target
    // after another, which keeps elements with the same target together in the walk. An element
    // whose target is not in RenderTargetTextures is left out.
    for (const auto& [name, e] : m_roots)
        if (e && e->m_visible && !e->m_pRenderTarget)
            m_drawList.push_back(e);
    for (const auto& rt : RenderTargetTextures)
        for (const auto& [name, e] : m_roots)
            if (rt && e && e->m_visible && e->m_pRenderTarget == rt.get())
                m_drawList.push_back(e);
}

void ScripInterfaceManager::render(float dt)
{
    const bool hidden = GuiEnabled == 0 || IsVideoPlaying() || (IsMainHeroDead() && MenuState == 0);
    if (hidden) {
        // The queue is a per-frame one: texts of a frame that is not drawn are dropped rather than kept
        // growing while the GUI stays hidden.
        for (TextDrawRequest* r : m_textQueue)
            delete r;
        m_textQueue.clear();
        return;
    }
    // Runs before the elements are drawn, so a text queued from within a draw waits for the next
    // render.
    flushTextQueue();
    buildDrawList();
    // All targets are cleared before the walk, because the walk comes back to them on each queue
    // pass and a clear in there would wipe what lower queues had drawn.
    for (const auto& rt : RenderTargetTextures) {
        if (!rt)
            continue;
        const bool activated = ActivateRenderTarget(rt.get());
        if (rt->active && D3DDevice)
            D3DDevice->Clear(0, nullptr, gfx::CLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
        if (activated)
            DeactivateRenderTarget(rt.get());
    }
    RenderTargetTexture* current = nullptr;
    // Queue 0 is drawn first and 31 last, so higher queues end up on top. Within a queue the order
    // of the draw list holds.
    for (int q = 0; q < 32; ++q) {
        // Uses an index and reads the size anew each time, since forgetElement can shrink the list
        // during a draw and iterators would not survive that.
        for (size_t i = 0; i < m_drawList.size(); ++i) {
            SIInterfaceElement* e = m_drawList[i];
            SwitchRenderTarget(current, e->m_pRenderTarget);
            if (e->m_renderQueue == q) {
                e->draw(dt);
                // A draw may delete elements (a click script): the list drops them through forgetElement.
                if (i < m_drawList.size() && m_drawList[i] == e)
                    e->update(dt);
            }
        }
    }
    EndRenderTargetWalk(current);
}
