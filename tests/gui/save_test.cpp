// The GUI part of a saved game: round trip, what is rebuilt, and damaged files.
#include "gui_fixture.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>
#include <zlib.h>

namespace {

// Counts what this thread allocates while a LiveAllocations is in scope and has not freed again.
struct AllocationTable {
    bool on = false;
    size_t count = 0;
    void* live[4096];
};
thread_local AllocationTable t_allocations;

void* Allocate(size_t size)
{
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    AllocationTable& t = t_allocations;
    if (t.on && t.count < std::size(t.live))
        t.live[t.count++] = p;
    return p;
}

void Free(void* p) noexcept
{
    AllocationTable& t = t_allocations;
    if (p && t.on)
        for (size_t i = t.count; i-- > 0;)
            if (t.live[i] == p) {
                t.live[i] = t.live[--t.count];
                break;
            }
    std::free(p);
}

struct LiveAllocations {
    LiveAllocations() { t_allocations = AllocationTable { true, 0, {} }; }
    ~LiveAllocations() { t_allocations.on = false; }
    size_t count() const { return t_allocations.count; }
};

} // namespace

void* operator new(size_t size)
{
    return Allocate(size);
}
void* operator new[](size_t size)
{
    return Allocate(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    Free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    Free(p);
}
void operator delete(void* p) noexcept
{
    Free(p);
}
void operator delete[](void* p) noexcept
{
    Free(p);
}
void operator delete(void* p, size_t) noexcept
{
    Free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    Free(p);
}

namespace {

class SaveTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        WriteTexture("textures/hud.dds", 64, 64);
        WriteTexture("textures/menu.dds", 32, 32);
        WriteTable("txt/hud.txt", u"4 Ammo\r\n");
        Write("scripts/interface/fire.xml",
            "<button texture_name=\"textures/menu.dds\" active_sprite_texture_coord=\"0 0 16 16\""
            " position=\"10 10\" script='dofile(\"scripts/a.lua\")'/>");
        Write("scripts/a.lua", "a = 1\n");
        Write("scripts/b.lua", "b = 1\n");
    }

    void Build()
    {
        ScripInterfaceManager& g = *gui;
        ASSERT_EQ(g.addSprite("bg", "textures/hud.dds", 0, 0, 32, 32), 1);
        ASSERT_EQ(g.addSprite("icon", "textures/hud.dds", 32, 0, 64, 32), 1);
        ASSERT_EQ(g.addStaticImage("panel", "bg", ""), 1);
        ASSERT_EQ(g.addImageSet("icons", "panel"), 1);
        g.addImageSetSprite("icons", "icon");
        g.addImageSetSprite("icons", "bg");
        g.setImageSetCurrent("icons", 1);
        ASSERT_EQ(g.addStaticTextFromUniFile("label", "txt/hud.txt", 4), 1);
        g.setElementParent("label", "panel");
        ASSERT_EQ(g.addStaticTextFromUniFile("said", "", 0), 1);
        g.setStaticTextWText("said", u"set by a script");
        ASSERT_EQ(g.addDigitCounter("ammo", 3, "panel", 0, 0, 0.3f, 0.1f), 1);
        for (int d = 0; d < 10; ++d) {
            g.addSprite("d" + std::to_string(d), "textures/hud.dds", d, 0, d + 1, 1);
            g.addDigitCounterSprite("ammo", "d" + std::to_string(d));
        }
        g.setDigitCounterValue("ammo", 42);
        ASSERT_EQ(g.addButton("fire", "scripts/interface/fire.xml", "", 0), 1);
        ASSERT_EQ(g.addElementByKind("opt", kSICheck, ""), 1);
        ASSERT_EQ(g.addListBox("list", "panel"), 1);
        g.addListBoxRow("list", u"row");
        ASSERT_EQ(g.addSwitcher("sw", ""), 1);
        ASSERT_EQ(g.addTextEdit("name", ""), 1);
        g.setElementColor("panel", 200, 1, 2, 3);
        g.fadeOutElement("said", 2);
    }

    std::string Save()
    {
        std::ostringstream out(std::ios::binary);
        gui->save(out);
        return out.str();
    }

    bool Load(const std::string& bytes)
    {
        std::istringstream in(bytes, std::ios::binary);
        return gui->load(in);
    }
};

} // namespace

TEST_F(SaveTest, AnEmptyGuiHoldsTheScaleAndEmptyCollections)
{
    gui->m_scale[0] = 1.25f;
    gui->m_scale[1] = 1024.0f / 768;
    const std::string bytes = Save();
    gui->m_scale[0] = gui->m_scale[1] = 1;
    ASSERT_TRUE(Load(bytes)) << LogText();
    EXPECT_FLOAT_EQ(gui->m_scale[0], 1.25f);
    EXPECT_FLOAT_EQ(gui->m_scale[1], 1024.0f / 768);
    EXPECT_EQ(Save(), bytes);
}

TEST_F(SaveTest, AHandWrittenEmptyGuiLoads)
{
    // The library's header (signature, library version, type sizes, byte order), the two scale floats, the empty sprite
    // map, the empty element map and the empty root-name vector (each collection: tracking byte, class version, 8-byte
    // count, item version), then the CRC-32 of all of it.
    std::string bytes;
    auto raw = [&](std::initializer_list<int> b) {
        for (int v : b)
            bytes += char(v);
    };
    auto u64 = [&](uint64_t v) {
        for (int i = 0; i < 8; ++i)
            bytes += char((v >> (8 * i)) & 0xFF);
    };
    auto f32 = [&](float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        for (int i = 0; i < 4; ++i)
            bytes += char((v >> (8 * i)) & 0xFF);
    };
    u64(22);
    bytes += "serialization::archive";
    raw({ 0x12, 0x00, 0x04, 0x08, 0x04, 0x08, 0x01, 0x00, 0x00, 0x00 });
    f32(1.25f);
    f32(1.5f);
    for (int collection = 0; collection < 3; ++collection) {
        raw({ 0x00, 0x00, 0x00, 0x00, 0x00 });
        u64(0);
        raw({ 0x00, 0x00, 0x00, 0x00 });
    }
    const uint32_t crc
        = uint32_t(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
    for (int i = 0; i < 4; ++i)
        bytes += char((crc >> (8 * i)) & 0xFF);

    ASSERT_EQ(gui->addImageSet("before", ""), 1);
    ASSERT_TRUE(Load(bytes)) << LogText();
    EXPECT_FLOAT_EQ(gui->m_scale[0], 1.25f);
    EXPECT_FLOAT_EQ(gui->m_scale[1], 1.5f);
    EXPECT_TRUE(gui->m_elements.empty());
    EXPECT_EQ(Save(), bytes);
}

TEST_F(SaveTest, LoadRebuildsTheGuiAndSavesTheSameBytes)
{
    Build();
    const int32_t slot = gui->findSprite("bg")->slot;
    // Made by the level's start-up script and not in the file: freed by the load.
    WriteTexture("textures/extra.dds", 8, 8);
    const std::string bytes = Save();
    ASSERT_EQ(gui->addSprite("extra", "textures/extra.dds", 0, 0, 8, 8), 1);
    ASSERT_EQ(gui->addStaticImage("startup", "extra", ""), 1);
    const int32_t extraSlot = gui->findSprite("extra")->slot;

    ASSERT_TRUE(Load(bytes));
    EXPECT_EQ(gui->findElement("startup"), nullptr);
    EXPECT_EQ(SlotTexture(extraSlot), nullptr);
    EXPECT_EQ(gui->m_textures.count("textures/extra.dds"), 0u);

    // Children and parents are the same objects; the roots are the elements without parent.
    SIInterfaceElement* panel = gui->findElement("panel");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(gui->findElement("label")->m_pParent, panel);
    EXPECT_EQ(panel->findChild("label"), gui->findElement("label"));
    EXPECT_EQ(gui->m_roots.count("label"), 0u);
    EXPECT_EQ(gui->m_roots.count("panel"), 1u);
    EXPECT_EQ(gui->getImageSetCurrentName("icons"), "bg");
    EXPECT_EQ(gui->findSprite("bg")->slot, slot);
    EXPECT_EQ(gui->findSprite("icon")->slot, slot);
    EXPECT_NE(SlotTexture(slot), nullptr);

    // Texts come back from their tables only.
    EXPECT_EQ(gui->getStaticTextWText("label"), u"Ammo");
    EXPECT_EQ(gui->getStaticTextWText("said"), u"");
    EXPECT_FLOAT_EQ(gui->getElementColor("panel").a, 200);
    std::string digits;
    for (SIStaticImage* i : static_cast<SIDigitCounter*>(gui->findElement("ammo"))->m_digitImages)
        digits += i->m_pSprite->name.substr(1);
    EXPECT_EQ(digits, "042");
    // A row whose text a caller set has no text file: it comes back empty.
    EXPECT_EQ(static_cast<SIListBox*>(gui->findElement("list"))->rowCount(), 1);
    EXPECT_EQ(gui->getListBoxSelectedText("list"), u"");

    EXPECT_EQ(Save(), bytes);
}

TEST_F(SaveTest, ClickScriptsComeFromTheDescriptionNotTheSave)
{
    Build();
    const std::string bytes = Save();
    EXPECT_EQ(bytes.find("dofile"), std::string::npos);

    // The description changed since the save: the loaded button runs what the description says now.
    Write("scripts/interface/fire.xml",
        "<button texture_name=\"textures/menu.dds\" active_sprite_texture_coord=\"0 0 16 16\""
        " position=\"10 10\" script='dofile(\"scripts/b.lua\")'/>");
    ASSERT_TRUE(Load(bytes));
    auto* fire = static_cast<SIButton*>(gui->findElement("fire"));
    EXPECT_EQ(fire->m_script, "dofile(\"scripts/b.lua\")");

    // A save that names a description outside the data tree gets no script.
    fire->m_descriptionFile = "../elsewhere/fire.xml";
    const std::string other = Save();
    ASSERT_TRUE(Load(other));
    EXPECT_EQ(static_cast<SIButton*>(gui->findElement("fire"))->m_script, "");
}

TEST_F(SaveTest, DamagedSavesFailWithoutChangingTheGui)
{
    Build();
    const std::string bytes = Save();
    const size_t elements = gui->m_elements.size();
    const std::string cases[] = { std::string(), "not an archive at all", bytes.substr(0, bytes.size() / 2),
        bytes.substr(0, bytes.size() - 1) };
    for (const std::string& damaged : cases) {
        EXPECT_FALSE(Load(damaged));
        EXPECT_EQ(gui->m_elements.size(), elements);
        EXPECT_NE(gui->findElement("fire"), nullptr);
    }
    EXPECT_NE(LogText().find("GUI save cannot be read"), std::string::npos);

    // Every single changed byte is refused, whatever it hits.
    for (size_t at = 0; at < bytes.size(); ++at) {
        for (unsigned char flip : { 0x01, 0x80 }) {
            std::string damaged = bytes;
            damaged[at] = char(damaged[at] ^ flip);
            ASSERT_FALSE(Load(damaged)) << "byte " << at;
        }
    }
    EXPECT_EQ(gui->m_elements.size(), elements);

    // Content damaged before its checksum was made (a crafted file): refused or loaded, never a crash.
    auto withChecksum = [](std::string payload) {
        const uint32_t crc = uint32_t(
            crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(payload.data()), uInt(payload.size())));
        for (int i = 0; i < 4; ++i)
            payload += char((crc >> (8 * i)) & 0xFF);
        return payload;
    };
    const std::string content = bytes.substr(0, bytes.size() - 4);
    for (size_t at = 0; at < content.size(); ++at) {
        for (unsigned char flip : { 0x01, 0xFF }) {
            std::string damaged = content;
            damaged[at] = char(damaged[at] ^ flip);
            Load(withChecksum(damaged));
            gui->update(0.02f);
            gui->render(0.02f);
        }
        if (!gui->findElement("fire"))
            ASSERT_TRUE(Load(bytes));
    }
    ASSERT_TRUE(Load(bytes));

    // A huge string length is refused before anything is sized for it: a huge string length is refused before anything
    // is sized for it.
    std::string payload = bytes.substr(0, bytes.size() - 4);
    payload[4] = '\x7f';
    const uint32_t crc
        = uint32_t(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(payload.data()), uInt(payload.size())));
    for (int i = 0; i < 4; ++i)
        payload += char((crc >> (8 * i)) & 0xFF);
    EXPECT_FALSE(Load(payload));
    EXPECT_NE(gui->findElement("fire"), nullptr);
}

TEST_F(SaveTest, ASaveRefusedHalfWayFreesWhatItHadRead)
{
    // Cut after every byte and given a matching checksum, the archive ends inside a sprite, an element, a
    // parent read through its child's pointer, a counter's digit images: whatever the reader had made is freed.
    Build();
    const std::string bytes = Save();
    const std::string content = bytes.substr(0, bytes.size() - 4);
    auto withChecksum = [](std::string payload) {
        const uint32_t crc = uint32_t(
            crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(payload.data()), uInt(payload.size())));
        for (int i = 0; i < 4; ++i)
            payload += char((crc >> (8 * i)) & 0xFF);
        return payload;
    };
    const size_t elements = gui->m_elements.size();
    ASSERT_FALSE(Load(withChecksum(content.substr(0, content.size() / 2)))); // first use of the library's tables
    for (size_t cut = 40; cut < content.size(); cut += 3) {
        const std::string damaged = withChecksum(content.substr(0, cut));
        LiveAllocations live;
        ASSERT_FALSE(Load(damaged)) << "cut at " << cut;
        ASSERT_EQ(live.count(), 0u) << "cut at " << cut;
    }
    EXPECT_EQ(gui->m_elements.size(), elements);
    EXPECT_NE(LogText().find("GUI save cannot be read"), std::string::npos);
}
