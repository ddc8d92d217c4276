// The physics part of a saved game: save, load into a fresh manager, save again; damaged and foreign
// archives and XML files refused; a failed save keeps the previous pair.
#include "PhysX/GameDynamicBody.h"
#include "PhysX/PhysicsSave.h"
#include "level_physics_fixture.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <zlib.h>

namespace {

class PhysicsSaveTest : public LevelPhysicsFixture {
protected:
    // A floor, a falling crate, a static crate and two crates tied by a ball joint, stepped into motion.
    void BuildLevel()
    {
        ASSERT_TRUE(LoadMapFile(FloorMap()));
        meshgen::MeshFile fixed = CrateModel();
        fixed.objectType = 1;
        const int crate = LoadModel("models/crate.msh", CrateModel());
        const int block = LoadModel("models/block.msh", fixed);
        MakeNaks(4);
        PlaceNak(0, crate, gfx::Vector3(0, 300, 0));
        PlaceNak(1, block, gfx::Vector3(300, 25, 0));
        PlaceNak(2, crate, gfx::Vector3(600, 400, 0));
        PlaceNak(3, crate, gfx::Vector3(600, 300, 0));
        JointNakSetup& s = m_joints[2];
        s.bytes[0] = 1;
        s.setPartner(0, 3);
        s.bytes[640] = 1;
        const float limits[2] = { -30.0f, 30.0f };
        std::memcpy(s.bytes + 6912, &limits[0], 4);
        std::memcpy(s.bytes + 7424, &limits[1], 4);
        Physics& physics = MakePhysics();
        physics.createLevelPhysics("test");
        physics.createNakDynamicBodies();
        physics.createNakJoints();
        Step(20);
    }
    // What the reset of a restored game builds: the level without Nak bodies and joints.
    Physics& ResetPhysics()
    {
        m_physics.reset();
        Physics& physics = MakePhysics();
        physics.createLevelPhysics("test");
        physics.createStaticMeshActors();
        return physics;
    }
    std::string Path(const char* name) const { return m_data.path() + "/" + name; }
    static std::string Bytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    static void WriteBytes(const std::string& path, const std::string& bytes)
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
    }
    static uint32_t Crc(const std::string& bytes)
    {
        return uint32_t(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
    }
    static std::string WithCrc(std::string bytes)
    {
        const uint32_t sum = Crc(bytes);
        return bytes.append(reinterpret_cast<const char*>(&sum), 4);
    }
    // The archive file closed with the checksum of another XML file: the last 4 bytes of the archive proper
    // are that checksum, the 4 after them the checksum of all before.
    static std::string Resealed(const std::string& archiveFile, const std::string& xml)
    {
        std::string bytes = archiveFile.substr(0, archiveFile.size() - 8);
        const uint32_t sceneSum = Crc(xml);
        return WithCrc(bytes.append(reinterpret_cast<const char*>(&sceneSum), 4));
    }
};

struct BodyState {
    int type, index;
    std::string name;
    phys::Vec3 position, velocity;
    bool dynamic;
};

std::vector<BodyState> States(const Physics& physics)
{
    std::vector<BodyState> out;
    for (const GameDynamicBody* b : physics.m_gameDynBodies) {
        const GameObject& o = *b->getGameObject();
        phys::Actor* a = b->getActor();
        out.push_back({ o.objType, o.objIndex, o.name, a ? a->getGlobalPosition() : phys::Vec3(),
            a && a->isDynamic() ? a->getLinearVelocity() : phys::Vec3(), a && a->isDynamic() });
    }
    return out;
}

} // namespace

TEST_F(PhysicsSaveTest, SaveLoadAndSaveAgainGiveTheSameBodiesAndTheSameBytes)
{
    BuildLevel();
    m_physics->m_attachedMeshes.push_back({ 0, 2, 0, phys::Vec3(1, 2, 3), phys::Vec3(0, 1, 0), phys::Vec3(1, 1, 1) });
    const std::vector<BodyState> before = States(*m_physics);
    ASSERT_EQ(before.size(), 4u);
    ASSERT_TRUE(SavePhysicsFiles(*m_physics, Path("a.phsave"), Path("a.xml")));

    Physics& restored = ResetPhysics();
    ASSERT_TRUE(LoadPhysicsFiles(restored, Path("a.phsave"), Path("a.xml")));
    const std::vector<BodyState> after = States(restored);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(after[i].type, before[i].type);
        EXPECT_EQ(after[i].index, before[i].index);
        EXPECT_EQ(after[i].name, before[i].name);
        EXPECT_EQ(after[i].dynamic, before[i].dynamic);
        EXPECT_NEAR((after[i].position - before[i].position).magnitude(), 0.0f, 1e-5f);
        EXPECT_NEAR((after[i].velocity - before[i].velocity).magnitude(), 0.0f, 1e-5f);
        GameDynamicBody* b = restored.m_gameDynBodies[i];
        ASSERT_NE(b->getActor(), nullptr);
        EXPECT_EQ(b->getActor()->userData, b->getGameObject());
        EXPECT_EQ(restored.NakBodyRows[size_t(before[i].index)].actor, b->getActor());
    }
    EXPECT_EQ(restored.m_scene->getNbJoints(), 1u);
    ASSERT_EQ(restored.m_attachedMeshes.size(), 1u);
    EXPECT_EQ(restored.m_attachedMeshes[0].meshNak, 2);
    EXPECT_EQ(restored.m_stepArmed, 0);

    ASSERT_TRUE(SavePhysicsFiles(restored, Path("b.phsave"), Path("b.xml")));
    EXPECT_EQ(Bytes(Path("a.phsave")), Bytes(Path("b.phsave")));
    EXPECT_EQ(Bytes(Path("a.xml")), Bytes(Path("b.xml")));
}

TEST_F(PhysicsSaveTest, DamagedOrForeignArchivesAreRefusedWithoutChangingAnything)
{
    BuildLevel();
    ASSERT_TRUE(SavePhysicsFiles(*m_physics, Path("a.phsave"), Path("a.xml")));
    const std::string good = Bytes(Path("a.phsave"));
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        { "empty", "" },
        { "three bytes", good.substr(0, 3) },
        { "cut before its end", good.substr(0, good.size() - 9) },
        { "one byte short", good.substr(0, good.size() - 1) },
        { "one byte more", good + "x" },
        { "a flipped byte",
            [&] {
                std::string b = good;
                b[b.size() / 2] ^= 0x40;
                return b;
            }() },
        { "a text archive", "22 serialization::archive 19 0 0 4" },
        // Saves of builds that did not yet close the archive with the XML file's checksum.
        { "without the XML file's checksum", WithCrc(good.substr(0, good.size() - 8)) },
    };
    Physics& restored = ResetPhysics();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(Path("d.phsave"), c.bytes);
        EXPECT_FALSE(LoadPhysicsFiles(restored, Path("d.phsave"), Path("a.xml")));
        EXPECT_TRUE(restored.m_gameDynBodies.empty());
        EXPECT_EQ(restored.m_stepArmed, 1);
    }
    EXPECT_NE(m_log.Text().find("physics save is damaged"), std::string::npos);
    EXPECT_FALSE(LoadPhysicsFiles(restored, Path("missing.phsave"), Path("a.xml")));
}

TEST_F(PhysicsSaveTest, XmlFileThatIsNotTheOneSavedWithTheArchiveIsRefusedWithoutChangingAnything)
{
    // The archive is intact each time; without the refusal the bodies would come back without their actors.
    BuildLevel();
    ASSERT_TRUE(SavePhysicsFiles(*m_physics, Path("a.phsave"), Path("a.xml")));
    const std::string good = Bytes(Path("a.xml"));
    Step(10);
    ASSERT_TRUE(SavePhysicsFiles(*m_physics, Path("f.phsave"), Path("f.xml")));
    const std::string foreign = Bytes(Path("f.xml"));
    ASSERT_NE(foreign, good);
    struct Case {
        const char* what;
        const char* log;
        std::string bytes;
        bool write = true;
    } cases[] = {
        { "missing", "not found", "", false },
        { "empty", "belongs to another save", "" },
        { "cut in half", "belongs to another save", good.substr(0, good.size() / 2) },
        { "a flipped byte", "belongs to another save",
            [&] {
                std::string b = good;
                b[b.size() / 2] ^= 0x01;
                return b;
            }() },
        { "of another save", "belongs to another save", foreign },
    };
    Physics& restored = ResetPhysics();
    const uint32_t actors = restored.m_scene->getNbActors();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(Path("d.xml"));
        if (c.write)
            WriteBytes(Path("d.xml"), c.bytes);
        const size_t mark = m_log.Text().size();
        EXPECT_FALSE(LoadPhysicsFiles(restored, Path("a.phsave"), Path("d.xml")));
        EXPECT_NE(m_log.Text().find(c.log, mark), std::string::npos) << m_log.Text().substr(mark);
        EXPECT_TRUE(restored.m_gameDynBodies.empty());
        EXPECT_EQ(restored.m_scene->getNbActors(), actors);
        EXPECT_EQ(restored.m_stepArmed, 1);
    }
    // The right file still loads after all that.
    EXPECT_TRUE(LoadPhysicsFiles(restored, Path("a.phsave"), Path("a.xml")));
    EXPECT_EQ(restored.m_gameDynBodies.size(), 4u);
}

// The check a saved game's load runs before it replaces anything: it answers as the load would, and the running
// physics keeps its bodies, their actors and the Nak models' rows whatever it read.
TEST_F(PhysicsSaveTest, CheckingASavedPairAnswersAsTheLoadAndChangesNothing)
{
    BuildLevel();
    ASSERT_TRUE(SavePhysicsFiles(*m_physics, Path("a.phsave"), Path("a.xml")));
    const std::string archive = Bytes(Path("a.phsave")), xml = Bytes(Path("a.xml"));
    const std::vector<GameDynamicBody*> bodies = m_physics->m_gameDynBodies;
    std::vector<phys::Actor*> actors, rows;
    for (GameDynamicBody* b : bodies)
        actors.push_back(b->getActor());
    for (const auto& row : m_physics->NakBodyRows)
        rows.push_back(row.actor);
    const uint32_t sceneActors = m_physics->m_scene->getNbActors();
    auto flipped = [](std::string b) {
        b[b.size() / 2] ^= 0x40;
        return b;
    };
    struct Case {
        const char* what;
        std::string archive, xml;
        bool good;
    } cases[] = {
        { "the pair as saved", archive, xml, true },
        { "the archive cut before its end", archive.substr(0, archive.size() - 9), xml, false },
        { "a flipped byte in the archive", flipped(archive), xml, false },
        { "a text archive", "22 serialization::archive 19 0 0 4", xml, false },
        { "a flipped byte in the scene file", archive, flipped(xml), false },
        { "an empty scene file", archive, "", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(Path("c.xml"), c.xml);
        std::istringstream in(c.archive);
        EXPECT_EQ(Physics::CheckSaved(in, Path("c.xml")), c.good);
        ASSERT_EQ(m_physics->m_gameDynBodies, bodies);
        for (size_t i = 0; i < bodies.size(); ++i)
            EXPECT_EQ(bodies[i]->getActor(), actors[i]) << i;
        for (size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(m_physics->NakBodyRows[i].actor, rows[i]) << i;
        EXPECT_EQ(m_physics->m_scene->getNbActors(), sceneActors);
    }
    // The load answers alike.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(Path("c.phsave"), c.archive);
        WriteBytes(Path("c.xml"), c.xml);
        Physics& fresh = ResetPhysics();
        EXPECT_EQ(LoadPhysicsFiles(fresh, Path("c.phsave"), Path("c.xml")), c.good);
    }
}

TEST_F(PhysicsSaveTest, ASecondActorForOneBodyIsNeverBoundToIt)
{
    // Pairs made by hand with matching checksums. A second actor element for a dynamic crate refuses the pair;
    // one naming the static block (whose actor the load re-creates from its model) is left without a body.
    // Either way no two actors may point at one body: releasing it would leave the other pointing at nothing.
    BuildLevel();
    ASSERT_TRUE(SavePhysicsFiles(*m_physics, Path("a.phsave"), Path("a.xml")));
    const std::string archive = Bytes(Path("a.phsave"));
    const std::string xml = Bytes(Path("a.xml"));
    const size_t from = xml.find("<Actor ");
    const size_t to = xml.find("</Actor>", from);
    ASSERT_NE(to, std::string::npos);
    const std::string actor = xml.substr(from, to + 8 - from);
    const std::string onStatic = std::regex_replace(actor, std::regex("_objIndex_[0-9]+\""), "_objIndex_1\"");
    ASSERT_NE(onStatic, actor);
    struct Case {
        const char* what;
        std::string extra;
        bool loads;
    } cases[] = { { "a crate twice", actor, false }, { "the static block", onStatic, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string hostile = xml.substr(0, to + 8) + c.extra + xml.substr(to + 8);
        WriteBytes(Path("h.xml"), hostile);
        WriteBytes(Path("h.phsave"), Resealed(archive, hostile));
        Physics& restored = ResetPhysics();
        const uint32_t actors = restored.m_scene->getNbActors();
        const size_t mark = m_log.Text().size();
        ASSERT_EQ(LoadPhysicsFiles(restored, Path("h.phsave"), Path("h.xml")), c.loads);
        if (!c.loads) {
            EXPECT_NE(m_log.Text().find("binds two actors to one body", mark), std::string::npos);
            EXPECT_TRUE(restored.m_gameDynBodies.empty());
            EXPECT_EQ(restored.m_scene->getNbActors(), actors);
            continue;
        }
        EXPECT_NE(m_log.Text().find("is left unbound", mark), std::string::npos);
        // Every actor that points at a game object is that object's body's own actor.
        int bound = 0;
        for (uint32_t i = 0; i < restored.m_scene->getNbActors(); ++i) {
            phys::Actor* a = restored.m_scene->getActors()[i];
            for (GameDynamicBody* b : restored.m_gameDynBodies)
                if (a->userData == b->getGameObject()) {
                    EXPECT_EQ(b->getActor(), a);
                    ++bound;
                }
        }
        EXPECT_EQ(bound, 4);
        ASSERT_NE(restored.findNakDynamicBody(1), nullptr);
        EXPECT_FALSE(restored.findNakDynamicBody(1)->getActor()->isDynamic());
    }
}

TEST_F(PhysicsSaveTest, ArchiveWithAValidChecksumButHostileCountsIsRefused)
{
    BuildLevel();
    std::ostringstream out;
    ASSERT_TRUE(m_physics->save(out, Path("a.xml")));
    std::string archive = out.str().substr(0, out.str().size() - 4);
    // The body count follows the library's header (40 bytes here); make it claim far more than the file holds.
    std::string hostile = archive;
    const size_t at = hostile.find(std::string("\x04\x00\x00\x00\x00\x00\x00\x00", 8));
    ASSERT_NE(at, std::string::npos);
    hostile[at + 4] = 0x7f;
    const uint32_t sum
        = uint32_t(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(hostile.data()), uInt(hostile.size())));
    hostile.append(reinterpret_cast<const char*>(&sum), 4);
    Physics& restored = ResetPhysics();
    std::istringstream in(hostile);
    EXPECT_FALSE(restored.load(in, Path("a.xml")));
    EXPECT_TRUE(restored.m_gameDynBodies.empty());
}

TEST_F(PhysicsSaveTest, ArchiveCutInsideABodyWithAValidChecksumIsRefusedAndFreesWhatItMade)
{
    // Cut at every few bytes past the library's header, each with a checksum that fits, so that the archive
    // reader stops inside a body or its object: the bodies and objects made before the cut must all be freed
    // (the sanitized run checks for leaks) and the manager keeps no body.
    BuildLevel();
    std::ostringstream out;
    ASSERT_TRUE(m_physics->save(out, Path("a.xml")));
    const std::string archive = out.str().substr(0, out.str().size() - 4);
    Physics& restored = ResetPhysics();
    for (size_t cut = 40; cut < archive.size(); cut += 7) {
        std::string bytes = archive.substr(0, cut);
        const uint32_t sum
            = uint32_t(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
        bytes.append(reinterpret_cast<const char*>(&sum), 4);
        std::istringstream in(bytes);
        EXPECT_FALSE(restored.load(in, Path("a.xml"))) << cut;
        EXPECT_TRUE(restored.m_gameDynBodies.empty()) << cut;
    }
}

TEST_F(PhysicsSaveTest, ArchiveNamingOneBodyTwiceIsRefused)
{
    // The saver writes a body listed twice as one body and a reference back to it: restored as it stands, the
    // manager would own that body twice.
    BuildLevel();
    std::vector<GameDynamicBody*>& bodies = m_physics->m_gameDynBodies;
    bodies.push_back(bodies.front());
    std::ostringstream out;
    const bool saved = m_physics->save(out, Path("a.xml"));
    bodies.pop_back();
    ASSERT_TRUE(saved);
    Physics& restored = ResetPhysics();
    std::istringstream in(out.str());
    EXPECT_FALSE(restored.load(in, Path("a.xml")));
    EXPECT_TRUE(restored.m_gameDynBodies.empty());
    EXPECT_NE(m_log.Text().find("a body is missing or listed twice"), std::string::npos);
}

TEST_F(PhysicsSaveTest, FailedSaveKeepsThePreviousPair)
{
    // The XML file cannot be written; the archive cannot be written; the archive cannot replace its file (a
    // folder stands there) after the XML file was already put in place, which must then be put back.
    BuildLevel();
    ASSERT_TRUE(SavePhysicsFiles(*m_physics, Path("a.phsave"), Path("a.xml")));
    const std::string archive = Bytes(Path("a.phsave"));
    const std::string xml = Bytes(Path("a.xml"));
    std::filesystem::create_directories(Path("taken.phsave/inside"));
    Step(10);
    const std::pair<const char*, const char*> cases[] = { { "a.phsave", "no/such/folder/a.xml" },
        { "no/such/folder/a.phsave", "a.xml" }, { "taken.phsave", "a.xml" } };
    for (const auto& [archiveName, xmlName] : cases) {
        SCOPED_TRACE(archiveName + std::string(" ") + xmlName);
        EXPECT_FALSE(SavePhysicsFiles(*m_physics, Path(archiveName), Path(xmlName)));
        EXPECT_EQ(Bytes(Path("a.phsave")), archive);
        EXPECT_EQ(Bytes(Path("a.xml")), xml);
        EXPECT_TRUE(std::filesystem::is_directory(Path("taken.phsave/inside")));
        for (const char* left : { "a.xml.tmp", "a.xml.prev", "a.phsave.tmp", "taken.phsave.tmp" })
            EXPECT_FALSE(std::filesystem::exists(Path(left))) << left;
    }
    // The kept pair still belongs together.
    Physics& restored = ResetPhysics();
    EXPECT_TRUE(LoadPhysicsFiles(restored, Path("a.phsave"), Path("a.xml")));
}
