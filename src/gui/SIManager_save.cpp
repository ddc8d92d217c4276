// The GUI part of a saved game (".sisav"): a binary archive of the serialization library holding the GUI
// scale, the sprites, every element with its state and the root names.
#include "core/LogMgr.h"
#include "core/guarded_archive.h"
#include "gui/SIClasses.h"
#include "gui/ScripInterfaceManager.h"
#include "gui/gui_private.h"
#include "render/texture_tables.h"

#include <algorithm>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/base_object.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/split_free.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>
#include <istream>
#include <iterator>
#include <ostream>
#include <set>
#include <sstream>
#include <zlib.h>

BOOST_SERIALIZATION_ASSUME_ABSTRACT(SIInterfaceElement)
BOOST_SERIALIZATION_SPLIT_FREE(SIStaticText)

namespace {

// Every element and sprite the archive creates while a file is read, noted as its reading begins. A file
// refused half-way leaves some of them in none of the loaded tables (half-read, or reached only through a
// pointer of another object), and a file that names a sprite only through an element would leave that
// sprite in none of the manager's; both cases are found through these sets.
struct CreatedObjects {
    std::set<SIInterfaceElement*> elements;
    std::set<SISprite*> sprites;
};
thread_local CreatedObjects* t_created = nullptr;

template <class A> void NoteCreated(A&, SIInterfaceElement& e)
{
    if constexpr (A::is_loading::value)
        if (t_created)
            t_created->elements.insert(&e);
}

template <class A> void NoteCreated(A&, SISprite& s)
{
    if constexpr (A::is_loading::value)
        if (t_created)
            t_created->sprites.insert(&s);
}

} // namespace

namespace boost::serialization {

template <class A> void rect(A& ar, SIRect& r)
{
    ar& r.left& r.top& r.right& r.bottom;
}

template <class A> void serialize(A& ar, ARGBColor& c, unsigned)
{
    ar& c.a& c.r& c.g& c.b;
}

template <class A> void serialize(A& ar, SISprite& s, unsigned)
{
    NoteCreated(ar, s);
    ar& s.name& s.textureFile& s.slot& s.left& s.top& s.right& s.bottom;
}

template <class A> void serialize(A& ar, SIInterfaceElement& e, unsigned)
{
    NoteCreated(ar, e);
    ar& e.m_childNames& e.m_type& e.m_name& e.m_zOrder& e.m_blendType& e.m_alphaTest& e.m_color;
    ar& e.m_visible& e.m_metricsMode& e.m_sizeMode;
    rect(ar, e.m_sizeRect);
    rect(ar, e.m_rect);
    rect(ar, e.m_screenRect);
    ar& e.m_rotation& e.m_flashing& e.m_flashPeriod& e.m_flashTimer& e.m_colorLerpActive;
    ar& e.m_colorLerpFrom& e.m_colorLerpTo& e.m_colorLerpSpeed& e.m_colorLerpT;
    ar& e.m_scrollSpeed[0] & e.m_scrollSpeed[1] & e.m_scrollOffset[0] & e.m_scrollOffset[1];
    ar& e.m_scrollPeriod& e.m_scrollTimer& e.m_onTop& e.m_pParent& e.m_renderQueue;
    ar& e.m_renderTargetFile& e.m_renderTargetSubset& e.m_fadeActive& e.m_fadeOut& e.m_fadeTime;
    ar& e.m_fadeDuration;
}

template <class A> void serialize(A& ar, SIStaticImage& e, unsigned)
{
    NoteCreated(ar, e);
    ar& base_object<SIInterfaceElement>(e) & e.m_pSprite;
}

template <class A> void serialize(A& ar, SIImageSet& e, unsigned)
{
    NoteCreated(ar, e);
    ar& base_object<SIStaticImage>(e) & e.m_spriteList& e.m_current;
}

template <class A> void serialize(A& ar, SIDigitCounter& e, unsigned)
{
    NoteCreated(ar, e);
    ar& base_object<SIInterfaceElement>(e) & e.m_ownsDigits& e.m_digitSprites;
    rect(ar, e.m_counterRect);
    ar& e.m_numDigits& e.m_digitImages& e.m_digitWidth& e.m_digitAlphaTest& e.m_digitBlendType;
    ar& e.m_digitColor& e.m_value;
}

template <class A> void serialize(A& ar, SICameraRender& e, unsigned)
{
    NoteCreated(ar, e);
    ar& base_object<SIInterfaceElement>(e) & e.m_descriptionFile& e.m_nameCopy;
}

template <class A> void serialize(A& ar, SIElementPanel& e, unsigned)
{
    NoteCreated(ar, e);
    ar& base_object<SIInterfaceElement>(e) & e.m_panelName& e.m_layoutFile& e.m_elementNames& e.m_textNames;
    ar& e.m_mouseName;
}

template <class A> void serialize(A& ar, SIButton& e, unsigned)
{
    NoteCreated(ar, e);
    // The click script's slot carries the description file the script comes from: a saved game (which
    // players share) must not bring Lua code of its own.
    ar& base_object<SIInterfaceElement>(e) & e.m_extraText& e.m_descriptionFile& e.m_soundActivate;
    ar& e.m_soundDeactivate& e.m_soundClick& e.m_enabled& e.m_hover& e.m_escapeKey& e.m_showCheck;
}

template <class A> void serialize(A& ar, SICheck& e, unsigned)
{
    NoteCreated(ar, e);
    ar& base_object<SIButton>(e) & e.m_imageSetName& e.m_textName& e.m_checked;
    rect(ar, e.m_hitRect);
}

template <class A> void textFields(A& ar, SIStaticText& e)
{
    ar& e.m_fileName& e.m_lineNum& e.m_rowWidth& e.m_rowHeight& e.m_colorLerpLoop& e.m_numSymbols;
    ar& e.m_fontIndex;
    rect(ar, e.m_baseRect);
    ar& e.m_clip& e.m_scrollStep& e.m_textScrollOffset& e.m_centered& e.m_rightAligned& e.m_shadow;
    ar& e.m_shadowColor& e.m_shadowOffset[0] & e.m_shadowOffset[1];
}

template <class A> void save(A& ar, const SIStaticText& e, unsigned)
{
    auto& text = const_cast<SIStaticText&>(e);
    ar << base_object<SIInterfaceElement>(text);
    textFields(ar, text);
}

template <class A> void load(A& ar, SIStaticText& e, unsigned)
{
    NoteCreated(ar, e);
    ar >> base_object<SIInterfaceElement>(e);
    textFields(ar, e);
    e.setFont(e.m_fontIndex);
    e.setTextFromUniFile(e.m_fileName, e.m_lineNum);
}

template <class A> void serialize(A& ar, SITextEdit& e, unsigned)
{
    NoteCreated(ar, e);
    ar& base_object<SIStaticText>(e) & e.m_editing& e.m_extraValue& e.m_backgroundImage;
}

template <class A> void serialize(A& ar, SIListBox& e, unsigned)
{
    NoteCreated(ar, e);
    ar& base_object<SIInterfaceElement>(e) & e.m_fontIndex& e.m_rowHeight& e.m_selected& e.m_selectionColor;
    ar& e.m_rows& e.m_mouseSelection;
    e.setFont(e.m_fontIndex);
}

template <class A> void serialize(A& ar, SISwitcher& e, unsigned)
{
    NoteCreated(ar, e);
    ar& base_object<SIInterfaceElement>(e) & e.m_current;
    ar& e.m_textArea[0] & e.m_textArea[1] & e.m_textArea[2] & e.m_textArea[3];
    ar& e.m_optionNames& e.m_backgroundName& e.m_prevButtonName& e.m_nextButtonName;
}

template <class A> void serialize(A& ar, SIBar& e, unsigned)
{
    NoteCreated(ar, e);
    ar& base_object<SISwitcher>(e) & e.m_grabX& e.m_dragging& e.m_rollButtonName;
}

} // namespace boost::serialization

namespace {

constexpr const char* kSource = "LUA/SIManager";

uint32_t Checksum(const char* data, size_t size)
{
    return uint32_t(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data), uInt(size)));
}

template <class Archive> void RegisterClasses(Archive& ar)
{
    ar.template register_type<SIStaticImage>();
    ar.template register_type<SIImageSet>();
    ar.template register_type<SIDigitCounter>();
    ar.template register_type<SIStaticText>();
    ar.template register_type<SIButton>();
    ar.template register_type<SICameraRender>();
    ar.template register_type<SIElementPanel>();
    ar.template register_type<SIListBox>();
    ar.template register_type<SISwitcher>();
    ar.template register_type<SIBar>();
    ar.template register_type<SITextEdit>();
    ar.template register_type<SICheck>();
}

// The type code the element's class carries; -1 for a class the archive cannot hold.
int32_t ClassCode(const SIInterfaceElement* e)
{
    if (dynamic_cast<const SICheck*>(e))
        return kSICheck;
    if (dynamic_cast<const SIButton*>(e))
        return kSIButton;
    if (dynamic_cast<const SIBar*>(e))
        return kSIBar;
    if (dynamic_cast<const SISwitcher*>(e))
        return kSISwitcher;
    if (dynamic_cast<const SITextEdit*>(e))
        return kSITextEdit;
    if (dynamic_cast<const SIStaticText*>(e))
        return kSIStaticText;
    if (dynamic_cast<const SIImageSet*>(e))
        return kSIImageSet;
    if (dynamic_cast<const SIStaticImage*>(e))
        return kSIStaticImage;
    if (dynamic_cast<const SIDigitCounter*>(e))
        return kSIDigitCounter;
    if (dynamic_cast<const SICameraRender*>(e))
        return kSICameraRender;
    if (dynamic_cast<const SIElementPanel*>(e))
        return kSIElementPanel;
    if (dynamic_cast<const SIListBox*>(e))
        return kSIListBox;
    return -1;
}

struct LoadedGui {
    float scale[2] = { 1, 1 };
    std::map<std::string, SISprite*> sprites;
    std::map<std::string, SIInterfaceElement*> elements;
    std::vector<std::string> rootNames;
    CreatedObjects created; // everything the archive made, in the tables above or not

    // Frees what a refused file produced: every object the archive created, also those it had not put in a
    // table yet. The objects are in none of the manager's maps, and their destructors must not act on the
    // running GUI by name (buttons delete sprites, panels elements), so they run with no manager current.
    void discard()
    {
        std::set<SIInterfaceElement*> all = created.elements;
        for (auto& [name, e] : elements)
            if (e)
                all.insert(e);
        // A counter's digit images are among the created elements; the pointers a refused file left in the
        // counter may name anything (a pointer of the wrong class is stored before the archive refuses it).
        for (SIInterfaceElement* e : all) {
            if (auto* c = dynamic_cast<SIDigitCounter*>(e)) {
                c->m_ownsDigits = false;
                c->m_digitImages.clear();
            }
        }
        for (SIInterfaceElement* e : all) {
            e->m_pParent = nullptr;
            e->m_children.clear();
            if (auto* edit = dynamic_cast<SITextEdit*>(e))
                edit->m_editing = false; // else its destructor would end the running GUI's text input
        }
        std::set<SISprite*> uniqueSprites = created.sprites;
        for (auto& [name, sprite] : sprites)
            if (sprite)
                uniqueSprites.insert(sprite);
        ScripInterfaceManager* running = gui_detail::SwapCurrentManager(nullptr);
        for (SIInterfaceElement* e : all)
            delete e;
        for (SISprite* sprite : uniqueSprites)
            delete sprite;
        gui_detail::SwapCurrentManager(running);
        elements.clear();
        sprites.clear();
        created = CreatedObjects();
    }

    // Why the content cannot be used (names that do not match their keys, types that do not match their
    // classes, parents outside the file or in a cycle); empty when it can.
    std::string check() const
    {
        for (const auto& [name, s] : sprites)
            if (!s || s->name != name)
                return "sprite entry [" + name + "] does not match its sprite";
        std::set<const SIInterfaceElement*> known;
        for (const auto& [name, e] : elements) {
            if (!e || e->m_name != name)
                return "element entry [" + name + "] does not match its element";
            if (!known.insert(e).second)
                return "element [" + name + "] is listed twice";
            if (ClassCode(e) != e->m_type)
                return "element [" + name + "] has a type that is not its class";
        }
        for (const auto& [name, e] : elements) {
            size_t steps = 0;
            for (const SIInterfaceElement* p = e->m_pParent; p; p = p->m_pParent) {
                if (!known.count(p))
                    return "element [" + name + "] has a parent outside the file";
                if (++steps > elements.size())
                    return "element [" + name + "] is its own ancestor";
            }
            if (e->m_type == kSIDigitCounter) {
                const auto* c = static_cast<const SIDigitCounter*>(e);
                for (const SIStaticImage* image : c->m_digitImages)
                    if (!image || known.count(image) || image->m_pParent != c->m_pParent
                        || ClassCode(image) != kSIStaticImage)
                        return "digit counter [" + name + "] has a wrong digit image";
            }
        }
        // Whatever the archive made must end up owned: an element in the table or a counter's digit image,
        // a sprite in the sprite table.
        std::set<const SIInterfaceElement*> owned = known;
        for (const SIInterfaceElement* e : known) {
            if (e->m_type != kSIDigitCounter)
                continue;
            const auto* c = static_cast<const SIDigitCounter*>(e);
            if (!c->m_ownsDigits && !c->m_digitImages.empty())
                return "digit counter [" + e->m_name + "] does not own its digit images";
            for (const SIStaticImage* image : c->m_digitImages)
                if (!owned.insert(image).second)
                    return "digit counter [" + e->m_name + "] shares a digit image";
        }
        for (const SIInterfaceElement* e : created.elements)
            if (!owned.count(e))
                return "element [" + e->m_name + "] is in no table";
        std::set<const SISprite*> listed;
        for (const auto& [name, s] : sprites)
            listed.insert(s);
        for (const SISprite* s : created.sprites)
            if (!listed.count(s))
                return "sprite [" + s->name + "] is in no table";
        return std::string();
    }
};

} // namespace

void ScripInterfaceManager::save(std::ostream& out)
{
    std::ostringstream payload(std::ios::binary);
    {
        boost::archive::binary_oarchive ar(payload);
        RegisterClasses(ar);
        for (auto& [name, e] : m_elements)
            if (e)
                e->collectChildNames();
        ar << m_scale[0] << m_scale[1];
        ar << m_sprites;
        ar << m_elements;
        m_rootNames.clear();
        for (const auto& [name, e] : m_roots)
            m_rootNames.push_back(name);
        ar << m_rootNames;
    }
    // The archive is followed by a CRC-32 of it (4 bytes, little-endian): the library's reader does not
    // notice damaged content by itself.
    const std::string bytes = payload.str();
    const uint32_t crc = Checksum(bytes.data(), bytes.size());
    const char trailer[4] = { char(crc & 0xFF), char((crc >> 8) & 0xFF), char((crc >> 16) & 0xFF), char(crc >> 24) };
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.write(trailer, 4);
}

namespace {
// Reads a saved GUI whole into loaded and checks it; false (logged, everything it made freed) when it is refused.
bool ReadSavedGui(std::istream& in, LoadedGui& loaded)
{
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 4) {
        LogWrite(kLogError, "GUI save cannot be read: it is empty or truncated", kSource, __LINE__, true);
        return false;
    }
    const auto* tail = reinterpret_cast<const unsigned char*>(bytes.data() + bytes.size() - 4);
    const uint32_t stored
        = uint32_t(tail[0]) | uint32_t(tail[1]) << 8 | uint32_t(tail[2]) << 16 | uint32_t(tail[3]) << 24;
    bytes.resize(bytes.size() - 4);
    if (Checksum(bytes.data(), bytes.size()) != stored) {
        LogWrite(kLogError, "GUI save cannot be read: it is damaged or truncated (checksum)", kSource, __LINE__, true);
        return false;
    }
    std::istringstream payload(bytes, std::ios::binary);
    struct NoteGuard {
        explicit NoteGuard(CreatedObjects* sets) { t_created = sets; }
        ~NoteGuard() { t_created = nullptr; }
    } noting(&loaded.created);
    try {
        GuardedInputArchive ar(payload, bytes.size());
        RegisterClasses(ar);
        ar >> loaded.scale[0] >> loaded.scale[1];
        ar >> loaded.sprites;
        ar >> loaded.elements;
        ar >> loaded.rootNames;
    } catch (const std::exception& error) {
        LogWrite(kLogError, std::string("GUI save cannot be read: ") + error.what(), kSource, __LINE__, true);
        loaded.discard();
        return false;
    }
    const std::string problem = loaded.check();
    if (!problem.empty()) {
        LogWrite(kLogError, "GUI save is damaged: " + problem, kSource, __LINE__, true);
        loaded.discard();
        return false;
    }
    return true;
}
} // namespace

bool ScripInterfaceManager::CheckSaved(std::istream& in)
{
    LoadedGui loaded;
    if (!ReadSavedGui(in, loaded))
        return false;
    loaded.discard();
    return true;
}

bool ScripInterfaceManager::load(std::istream& in)
{
    LoadedGui loaded;
    if (!ReadSavedGui(in, loaded))
        return false;

    // The GUI the level's start-up script built is replaced: its elements are destroyed, and its sprites
    // after the loaded ones took their textures, so that a texture both use stays in its slot.
    LogWrite(kLogWarning, "Free script interface elements", kSource, __LINE__, true);
    destroyElements();
    m_pendingDeletes.clear();
    m_scale[0] = loaded.scale[0];
    m_scale[1] = loaded.scale[1];
    std::map<std::string, SISprite*> oldSprites = std::move(m_sprites);
    m_sprites = std::move(loaded.sprites);
    for (auto& [name, s] : m_sprites)
        reloadSpriteTexture(s);
    for (auto& [name, s] : oldSprites)
        delete s; // not in m_sprites any more: its destructor releases nothing
    for (auto it = m_textures.begin(); it != m_textures.end();) {
        const int32_t slot = it->second;
        const bool used = std::any_of(
            m_sprites.begin(), m_sprites.end(), [&](const auto& entry) { return entry.second->slot == slot; });
        if (used) {
            ++it;
        } else {
            ReleaseMdlTexture(slot);
            it = m_textures.erase(it);
        }
    }
    m_elements = std::move(loaded.elements);
    m_rootNames = std::move(loaded.rootNames);
    m_roots.clear();
    for (const std::string& name : m_rootNames) {
        auto it = m_elements.find(name);
        if (it != m_elements.end() && it->second && !it->second->m_pParent)
            m_roots[name] = it->second;
    }
    for (auto& [name, e] : m_elements) {
        e->restoreRenderTarget();
        e->relinkChildren();
    }
    // Every element with a parent is among that parent's children, so that destroying the parent takes it along.
    for (auto& [name, e] : m_elements) {
        SIInterfaceElement* p = e->m_pParent;
        if (p && std::find(p->m_children.begin(), p->m_children.end(), e) == p->m_children.end())
            p->m_children.push_back(e);
    }
    for (auto& [name, e] : m_elements) {
        if (e->m_type == kSIButton || e->m_type == kSICheck)
            static_cast<SIButton*>(e)->reloadScript();
        if (e->m_type == kSISwitcher || e->m_type == kSIBar) {
            auto* s = static_cast<SISwitcher*>(e);
            s->m_current
                = s->m_optionNames.empty() ? 0 : std::clamp(s->m_current, 0, int32_t(s->m_optionNames.size()) - 1);
        }
    }
    m_sounds.clear();
    return true;
}
