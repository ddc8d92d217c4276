// The AI objects' part of a saved game: every kind of object survives a save and a load, and a damaged or
// cut-off save is refused with the current objects kept.
#include "Entity/Misc/AIObjects.h"
#include "nak_level.h"
#include "persons/persons.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace {

// One object of every kind, with values away from their defaults, on a small level of Nak models.
class AIObjectSaveTest : public ::testing::Test {
protected:
    AIObjectSaveTest()
        : m_level(4)
    {
        m_level.Place(0, "models\\cover.msh", vector3(10.0f, 20.0f, 30.0f));
        m_level.Model(0).active() = 1;
        m_level.Place(1, "patrol_a", vector3(-5.0f, 0.0f, 7.5f));
        m_level.Place(2, "models\\door.msh", vector3(300.0f, 0.0f, 0.0f));
        m_level.Link(2, 3, 1);
        m_level.Place(3, "models\\terminal.msh", vector3(0.0f, 50.0f, -40.0f));
        m_source.Clear();
        m_target.Clear();
    }
    ~AIObjectSaveTest() override
    {
        m_source.Clear();
        m_target.Clear();
        ReleasePersons(); // the mine trap's mesh
    }

    void Fill()
    {
        auto* cover = new AIObjCoverPoint();
        EXPECT_TRUE(cover->SetupFromNak(0));
        cover->SetBusy(true);
        m_source.Register(cover);
        m_source.Register(new AIObjCornerCover());
        auto* point = new AIObjNavigation();
        point->SetupFromNak(1);
        m_source.Register(point);
        auto* door = new AIObjDoor(2, 1);
        door->SetLocked(true);
        door->SetLockedSound("sounds/locked two.wav");
        door->SetOpenSound("sounds/open.wav");
        door->SetCloseSound("");
        door->AddPortal(4);
        door->AddPortal(17);
        door->SetDetectDistance(900.0f);
        door->SetRadius(250.5f);
        m_source.Register(door);
        auto* terminal = new AIObjInteractive();
        terminal->BindToNak(3);
        terminal->SetEnabled(false);
        m_source.Register(terminal);
        const float pose[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 11, 22, 33, 1 };
        m_source.Register(new AIObjMineTrap(pose, nullptr, 7, 12));
    }

    static std::string Saved(const AIObjectManager& manager)
    {
        std::ostringstream out;
        EXPECT_TRUE(manager.Save(out));
        return out.str();
    }

    // The target holds one object of its own that a refused load must leave in place.
    SpecAIObject* Sentinel()
    {
        auto* cover = new AIObjCoverPoint();
        m_target.Register(cover);
        return cover;
    }

    NakLevel m_level;
    AIObjectManager m_source;
    AIObjectManager m_target;
};

template <class T> T* First(const AIObjectManager& manager, AIObjectType::Type type)
{
    std::vector<SpecAIObject*> all;
    return manager.GetAll(type, all) ? dynamic_cast<T*>(all.front()) : nullptr;
}

TEST_F(AIObjectSaveTest, EveryKindOfObjectSurvivesASaveAndALoad)
{
    Fill();
    const std::string text = Saved(m_source);
    EXPECT_EQ(text.rfind("22 serialization::archive", 0), 0u) << text.substr(0, 40);
    Sentinel();

    std::istringstream in(text);
    ASSERT_TRUE(m_target.Load(in));
    // Everything saved comes back: the load writes the same archive again.
    EXPECT_EQ(Saved(m_target), text);

    const auto* cover = First<AIObjCoverPoint>(m_target, AIObjectType::CoverPoint);
    ASSERT_NE(cover, nullptr);
    EXPECT_EQ(cover->GetName(), "models\\cover.msh");
    EXPECT_TRUE(cover->IsBusy());
    EXPECT_FLOAT_EQ(cover->GetPosition().y, 20.0f);
    EXPECT_EQ(cover->GetNakIndex(), 0);
    std::vector<SpecAIObject*> covers;
    m_target.GetAll(AIObjectType::CoverPoint, covers);
    EXPECT_EQ(covers.size(), 1u) << "the objects before the load are gone";

    ASSERT_NE(First<AIObjCornerCover>(m_target, AIObjectType::CornerCover), nullptr);
    const auto* point = First<AIObjNavigation>(m_target, AIObjectType::Navigation);
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->GetPathName(), "patrol_a");
    EXPECT_EQ(point->GetName(), "Navigation object [1]");

    const auto* door = First<AIObjDoor>(m_target, AIObjectType::Door);
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->GetState(), AIObjDoor::Locked);
    EXPECT_EQ(door->GetKind(), 1);
    EXPECT_EQ(door->GetSecondLeaf(), 3);
    EXPECT_EQ(door->GetLockedSound(), "sounds/locked two.wav");
    EXPECT_EQ(door->GetOpenSound(), "sounds/open.wav");
    EXPECT_EQ(door->GetCloseSound(), "");
    EXPECT_EQ(door->GetPortals(), (std::vector<uint32_t> { 4, 17 }));
    EXPECT_FLOAT_EQ(door->GetRadius(), 250.5f);
    EXPECT_FLOAT_EQ(door->GetDetectDistance(), 300.0f) << "not saved: back to its default";
    EXPECT_EQ(door->GetDisplayName(), "aiobj[Door [2]][4][3]");

    const auto* terminal = First<AIObjInteractive>(m_target, AIObjectType::Interactive);
    ASSERT_NE(terminal, nullptr);
    EXPECT_FALSE(terminal->IsEnabled());
    EXPECT_EQ(terminal->GetDescriptionPath(), "models\\terminal.msh");

    const auto* trap = First<AIObjMineTrap>(m_target, AIObjectType::MineTrap);
    ASSERT_NE(trap, nullptr);
    EXPECT_FLOAT_EQ(trap->GetPosition().z, 33.0f);
    EXPECT_EQ(trap->GetState(), AIObjMineTrap::Arming);
    EXPECT_EQ(m_target.FindById(5), trap);
    // An object made after the load gets an id no loaded object has.
    auto* later = new AIObjCoverPoint();
    m_target.Register(later);
    EXPECT_EQ(later->GetId(), 6);
    EXPECT_EQ(m_target.FindById(later->GetId()), later);
}

TEST_F(AIObjectSaveTest, AnEmptyManagerSavesAndLoadsNoObjects)
{
    const std::string text = Saved(m_source);
    Sentinel();
    std::istringstream in(text);
    ASSERT_TRUE(m_target.Load(in));
    std::vector<SpecAIObject*> all;
    for (int type = AIObjectType::CoverPoint; type <= AIObjectType::Interactive; ++type)
        EXPECT_FALSE(m_target.GetAll(AIObjectType::Type(type), all)) << type;
}

// Replaces the first occurrence of `from` after `after` in the text.
std::string Edited(std::string text, const std::string& after, const std::string& from, const std::string& to)
{
    const size_t start = text.find(after);
    const size_t at = text.find(from, start == std::string::npos ? 0 : start + after.size());
    if (start == std::string::npos || at == std::string::npos)
        return "";
    return text.replace(at, from.size(), to);
}

// A refused load logs, reports false and keeps the objects the manager had; under the sanitizers it also proves
// that the objects read before the damage are freed.
TEST_F(AIObjectSaveTest, DamagedSavesAreRefusedAndTheObjectsKept)
{
    Fill();
    const std::string text = Saved(m_source);
    const std::string header = text.substr(0, text.find("serialization::archive") + 22);
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::string cutShort = std::to_string(text.size() - 1) + " sounds/locked";
    // Two cover points, the second entry made to name the first object again (one object, two owners).
    AIObjectManager two;
    two.Clear();
    two.Register(new AIObjCoverPoint());
    two.Register(new AIObjCoverPoint());
    std::string twice = Saved(two);
    const size_t second = twice.find("\n2\n3 ");
    twice = second == std::string::npos ? "" : twice.substr(0, second) + "\n0\n";
    const Case cases[] = {
        { "empty", "" },
        { "not an archive", "hello world" },
        { "newer library version", "22 serialization::archive 99 0 0 6 0 0 0" },
        { "huge object count", header + " 18 0 0 9999999999999 0 0 0 1 2 1 0" },
        { "count beyond the objects", Edited(text, "archive", " 6 0 ", " 7 0 ") },
        { "huge string length", Edited(text, "Door [2]]", "21 sounds/locked", "999999999999 sounds/locked") },
        { "string longer than the rest of the file", Edited(text, "Door [2]]", "21 sounds/locked", cutShort) },
        { "huge portal count", Edited(text, "sounds/open.wav", " 2 0 4 17", " 4000000000 0 4 17") },
        { "unknown class number", Edited(text, " 7 12", " 6 4 1 0", " 6 77 1 0") },
        { "negative class number", Edited(text, " 7 12", " 6 4 1 0", " 6 -5 1 0") },
        { "object of another class", Edited(text, " 7 12", " 6 4 1 0", " 6 6 1 0") },
        { "key of another type", Edited(text, "patrol_a", " 4 3 1 0", " 1 3 1 0") },
        { "letters for a number", Edited(text, "Door [2]]", "2.505000000e+02", "wide") },
        { "second entry naming the first object", twice },
        { "bool out of range", Edited(text, "models\\cover.msh]", " 1 0 ", " 7 0 ") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.bytes.empty() && std::string(c.what) != "empty") << "the fixture no longer matches";
        AIObjectManager manager;
        manager.Clear();
        SpecAIObject* kept = new AIObjCoverPoint();
        manager.Register(kept);
        std::istringstream in(c.bytes);
        EXPECT_FALSE(manager.Load(in));
        EXPECT_EQ(manager.FindById(0), kept);
        std::vector<SpecAIObject*> all;
        EXPECT_TRUE(manager.GetAll(AIObjectType::CoverPoint, all));
        EXPECT_EQ(all.size(), 1u);
        EXPECT_FALSE(manager.GetAll(AIObjectType::Door, all));
    }
}

// A save cut off anywhere, also in the middle of an object or of a door's portal list, is refused.
TEST_F(AIObjectSaveTest, CutOffSavesAreRefusedAndTheObjectsKept)
{
    Fill();
    const std::string text = Saved(m_source);
    SpecAIObject* kept = Sentinel();
    // A cut inside the last number still reads a number: every cut before it must fail.
    const size_t whole = text.find_last_of(' ');
    for (size_t length = 0; length < whole; length += 3) {
        SCOPED_TRACE(length);
        std::istringstream in(text.substr(0, length));
        ASSERT_FALSE(m_target.Load(in));
        ASSERT_EQ(m_target.FindById(0), kept);
    }
}

} // namespace
