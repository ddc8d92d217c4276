// The scene script functions over the sample level, loaded as the program loads it and called from Lua text in
// the game's own state: persons (0 the main hero at (200, 0, 200), 1 the soldier at (1100, 0, 460)), Nak models
// (0 and 4 crates with dynamic bodies, 1..3 hidden way markers, 5 the door), the triggers, the property volumes
// and the way points of the sample scene. Results, effects in the engine tables, list tables left in the Lua
// globals, and the failure value with one warning for every refused index.
#include "LUA/api_scene.h"
#include "LUA/lua_runtime.h"
#include "PhysX/ContactReport.h"
#include "PhysX/Physics.h"
#include "core/config.h"
#include "core/console_vars.h"
#include "lua_eval.h"
#include "persons/hero_globals.h"
#include "persons/hero_state.h"
#include "persons/person.h"
#include "persons/person_ragdoll.h"
#include "platform/gfx/device.h"
#include "sample_level_fixture.h"
#include "weapons/ItemBelt.h"
#include "weapons/tool_names.h"
#include "world/joint_nak_setup.h"
#include "world/nak_model_table.h"
#include "world/pvolumes.h"
#include "world/trigger_table.h"
#include "world/waypoints.h"

#include <cmath>
#include <gtest/gtest.h>
#include <lua.hpp>
#include <string>
#include <vector>

namespace {

constexpr int kScenePerson = 0, kSoldier = 1, kTeamMate = 2, kGuard = 3;
constexpr int kCrate = 0, kMarker = 1, kGravityCrate = 4;
constexpr int kDoorwayTrigger = 0, kRoomVolume = 0, kWaterVolume = 1;

using Results = std::vector<double>;

class SceneApiTest : public SampleLevelFixture {
protected:
    void SetUp() override
    {
        SampleLevelFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_GT(PersonCount, kSoldier);
        ASSERT_EQ(NakModelCount,
            12); // with the niche door, the breakable crate, the terminal, the turret, the AI door and two cover points
        ASSERT_EQ(Waypoints.size(), 8u);
        lua.L = L;
        m_savedGodMode = GodMode;
        m_savedHealth = HeroHealth;
        m_savedImpulse = HeroImpulse;
    }
    void TearDown() override
    {
        GodMode = m_savedGodMode;
        HeroHealth = m_savedHealth;
        HeroImpulse = m_savedImpulse;
        SampleLevelFixture::TearDown();
    }

    static Person& P(int i) { return *Models[i]; }
    static phys::Actor* Actor(int nak) { return Physics::current()->NakBodyRows[size_t(nak)].actor; }
    static vector3 NakNow(int nak)
    {
        const gfx::Matrix m = NakModels[nak].worldMatrix();
        return vector3(m._41, m._42, m._43);
    }
    // The list a global table holds: its entries 1..n, then n itself last.
    Results List(const char* global)
    {
        return lua.Numbers(std::string("local t = ") + global
            + " local r = {} for i = 1, t.n do r[i] = t[i] end r[#r + 1] = t.n return unpack(r)");
    }
    LuaEval lua;
    int32_t m_savedGodMode = 0;
    float m_savedHealth = 0.0f;
    vector3 m_savedImpulse;
};

TEST_F(SceneApiTest, EveryFunctionIsBound)
{
    for (const char* name : { "isPersHaveTool", "vec3TransformToScreen", "vec3TransformToScreenRel",
             "vec3TransformCoordByBodyRotation", "vec3TransformCoordByYXZ", "setNakDirection", "setNakDirection2",
             "getNakOrientationYXZ", "setNakOrientationYXZ", "getNakModelRadius", "getNakModelBoundSize",
             "getPersonBoundSize", "getNakModelTargetSector", "getPersonTargetSector", "applyMainHeroKnock",
             "applyNakModelKnock", "doDamageNakModel", "doDamagePerson", "killAnyPersonInNakModelZone",
             "isIncorrectNumber", "getAllAttachedToNakModel", "getAllNakModelInZone", "getAllPersonInLevel",
             "getAllPersonInNakModelZone", "getAllPersonInTrigger", "getAllPersonInZone", "getAllPersonInZoneRadius",
             "getNearestPathPoint", "getPathPointNeighbour", "getPathPointPosition", "getPathPointsChain",
             "isAnyDynObjectMassInZone", "isAnyDynObjectMassInPersonZone", "isAnyDynObjectMassInNakModelZone",
             "isAnyNakModelInNakModelZone", "isAnyPersonInNakModelZone", "isAnyPersonInPersonZone",
             "isAnyPersonInTrigger", "isAnyPersonInZone", "isAnyPersonInZoneProp", "isMainHeroInNakModelZone",
             "isMainHeroInTrigger", "isMainHeroInZoneProp", "isNakModelInNakModelZone", "isNakModelInTrigger",
             "isNakModelInZoneProp", "isPersonInNakModelZone", "isPersonInTrigger", "isPersonInZoneProp",
             "propertyZoneEnable", "propertyZoneDisable", "propertyZoneGetPosition", "propertyZoneSetPosition" })
        EXPECT_TRUE(lua.Truth(std::string("type(") + name + ") == 'function'")) << name;
}

// Every function with an index answers its failure value with one warning for -1, the count and one beyond;
// "#" stands for the bad index, and the other indices are good.
TEST_F(SceneApiTest, BadIndicesAnswerTheFailureValueWithOneWarning)
{
    struct Row {
        const char* call;
        int count; // the size of the table the bad index is checked against
        double failure;
    };
    const int persons = PersonCount, naks = NakModelCount, triggers = int(Triggers.size());
    const int volumes = int(PVolumes.size()), points = int(Waypoints.size());
    const Row rows[] = {
        { "doDamagePerson(#, 5)", persons, -1 },
        { "isPersonInTrigger(0, #)", persons, -1 },
        { "isPersonInZoneProp(0, #)", persons, -1 },
        { "isPersonInNakModelZone(0, #, 100)", persons, -1 },
        { "isAnyPersonInPersonZone(#, 100)", persons, -1 },
        { "isAnyDynObjectMassInPersonZone(#, 100, 1)", persons, -1 },
        { "getPersonBoundSize(#).x", persons, 0 },
        { "getPersonTargetSector(#, vector3())", persons, 0 },
        { "isPersHaveTool(#, 1)", persons, -1 },
        { "doDamageNakModel(#, 5)", naks, -1 },
        { "applyNakModelKnock(#, vector3(), vector3(), 1)", naks, -1 },
        { "killAnyPersonInNakModelZone(#, 100)", naks, -1 },
        { "isNakModelInTrigger(#, 0)", naks, -1 },
        { "isNakModelInZoneProp(#, 0)", naks, -1 },
        { "isMainHeroInNakModelZone(#, 100)", naks, -1 },
        { "isAnyPersonInNakModelZone(#, 100)", naks, -1 },
        { "isAnyNakModelInNakModelZone(#, 100)", naks, -1 },
        { "isNakModelInNakModelZone(0, #, 100)", naks, -1 },
        { "isAnyDynObjectMassInNakModelZone(#, 100, 1)", naks, -1 },
        { "getNakModelRadius(#)", naks, -1 },
        { "getNakModelBoundSize(#).y", naks, 0 },
        { "getNakModelTargetSector(#, vector3(1, 0, 0), vector3())", naks, 0 },
        { "getNakOrientationYXZ(#, vector3())", naks, -1 },
        { "setNakOrientationYXZ(#, vector3())", naks, -1 },
        { "setNakDirection(#, vector3(1, 0, 0))", naks, -1 },
        { "setNakDirection2(#, vector3(1, 0, 0))", naks, -1 },
        { "vec3TransformCoordByBodyRotation(vector3(1, 1, 1), #).z", naks, 0 },
        { "getAllPersonInNakModelZone(#, 100)", naks, 0 },
        { "getAllAttachedToNakModel(#)", naks, 0 },
        { "isMainHeroInTrigger(#)", triggers, -1 },
        { "isPersonInTrigger(#, 0)", triggers, -1 },
        { "isAnyPersonInTrigger(#)", triggers, -1 },
        { "isNakModelInTrigger(0, #)", triggers, -1 },
        { "getAllPersonInTrigger(#)", triggers, -1 },
        { "isMainHeroInZoneProp(#)", volumes, -1 },
        { "isPersonInZoneProp(#, 0)", volumes, -1 },
        { "isAnyPersonInZoneProp(#)", volumes, 0 },
        { "isNakModelInZoneProp(0, #)", volumes, -1 },
        { "propertyZoneEnable(#)", volumes, -1 },
        { "propertyZoneDisable(#)", volumes, -1 },
        { "propertyZoneGetPosition(#).x", volumes, 0 },
        { "propertyZoneSetPosition(#, vector3(1, 2, 3))", volumes, -1 },
        { "getPathPointPosition(#, vector3())", points, -1 },
        { "getPathPointNeighbour(#)", points, -1 },
    };
    for (const Row& row : rows) {
        for (int bad : { -1, row.count, row.count + 1 }) {
            std::string call = row.call;
            call.replace(call.find('#'), 1, std::to_string(bad));
            const std::string warning = call.substr(0, call.find('(')) + ": no ";
            const size_t before = LogCount(warning);
            EXPECT_EQ(lua.Number(call), row.failure) << call;
            EXPECT_EQ(LogCount(warning), before + 1) << call;
        }
    }
    // Nothing was changed on the way: no knock, no kill, no moved volume.
    EXPECT_EQ(NakModels[kCrate].get<uint8_t>(nakoff::kKnocked), 0);
    EXPECT_GT(HeroHealth, 0.0f);
    EXPECT_EQ(PVolumes[kRoomVolume].centre[0], 1100.0f);
}

TEST_F(SceneApiTest, TriggersAndPropertyVolumesSeeThePersonsAndModels)
{
    // The hero steps into the doorway; the soldier stands in room B's volume.
    P(m_hero).position = vector3(800, 50, 400);
    P(kSoldier).position = vector3(1100, 10, 460);
    EXPECT_EQ(lua.Number("isMainHeroInTrigger(0)"), 1);
    EXPECT_EQ(lua.Number("isPersonInTrigger(0, 1)"), 0);
    EXPECT_EQ(lua.Numbers("return isAnyPersonInTrigger(0)"), (Results { 1, double(m_hero) }));
    // Only drawn persons count; the enabled flag is not asked for.
    P(m_hero).enabled = 0;
    EXPECT_EQ(lua.Numbers("return isAnyPersonInTrigger(0)"), (Results { 1, double(m_hero) }));
    P(m_hero).enabled = 1;
    P(m_hero).draw = 0;
    EXPECT_EQ(lua.Numbers("return isAnyPersonInTrigger(0)")[0], 0);
    EXPECT_EQ(lua.Number(WithHero("isPersonInTrigger(0, HERO)")), 1); // no flag tests
    P(m_hero).draw = 1;

    EXPECT_EQ(lua.Number("isMainHeroInZoneProp(0)"), 0);
    EXPECT_EQ(lua.Number("isPersonInZoneProp(0, 1)"), 1);
    // A model is tested at its placement position.
    NakModels[kMarker].setPosition(gfx::Vector3(790, 100, 410));
    EXPECT_EQ(lua.Number("isNakModelInTrigger(1, 0)"), 1);
    EXPECT_EQ(lua.Number("isNakModelInZoneProp(1, 0)"), 0);
    NakModels[kMarker].setPosition(gfx::Vector3(1000, 100, 400));
    EXPECT_EQ(lua.Number("isNakModelInTrigger(1, 0)"), 0);
    EXPECT_EQ(lua.Number("isNakModelInZoneProp(1, 0)"), 1);

    // The volume search looks at the ragdoll's root part, so persons without ragdoll are not found.
    EXPECT_EQ(lua.Numbers("return isAnyPersonInZoneProp(0)")[0], 0);
    StartRagdoll(kSoldier);
    gfx::Vector3 root;
    ASSERT_TRUE(GetRagdollRootPos(kSoldier, root));
    // The water volume is moved (and rebuilt) around the ragdoll's root part, wherever the ragdoll lies.
    ASSERT_EQ(PVolumes[kWaterVolume].enabled, 1);
    EXPECT_EQ(lua.Number("propertyZoneSetPosition(1, vector3(" + std::to_string(root.x) + ", " + std::to_string(root.y)
                  + ", " + std::to_string(root.z) + "))"),
        1);
    EXPECT_EQ(lua.Numbers("return isAnyPersonInZoneProp(1)"), (Results { 1, kSoldier }));
    P(kSoldier).draw = 0;
    EXPECT_EQ(lua.Numbers("return isAnyPersonInZoneProp(1)")[0], 0);
    P(kSoldier).draw = 1;
    int found = -7;
    EXPECT_EQ(IsAnyRagdollInNakModelZone(kCrate, 100.0f, found), 0);
    const gfx::Matrix at = NakModels[kCrate].worldMatrix();
    NakModels[kCrate].setWorldMatrix(gfx::Matrix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, root.x, root.y, root.z, 1));
    EXPECT_EQ(IsAnyRagdollInNakModelZone(kCrate, 1.0f, found), 1);
    EXPECT_EQ(found, kSoldier);
    P(kSoldier).enabled = 0; // active persons only
    EXPECT_EQ(IsAnyRagdollInNakModelZone(kCrate, 1.0f, found), 0);
    NakModels[kCrate].setWorldMatrix(at);
}

TEST_F(SceneApiTest, PropertyZonesSwitchTheirActorAndMove)
{
    // Room B's volume as a type-19 volume, its actor made by the level's own builder.
    PVolumes[kRoomVolume].type = 19;
    Physics::current()->createType19And4Volumes();
    phys::Actor* actor = Physics::current()->m_volumeActors.back();
    ASSERT_EQ(actor->getGroup(), kActorGroupVolume19);
    ASSERT_GT(actor->getNbShapes(), 0u);
    const auto raycastOff = [&] { return actor->getShapes()[0]->getFlag(phys::kShapeDisableRaycasting); };

    EXPECT_EQ(lua.Number("propertyZoneDisable(0)"), 1);
    EXPECT_EQ(PVolumes[kRoomVolume].enabled, 0);
    EXPECT_TRUE(actor->readActorFlag(phys::kActorDisableCollision));
    EXPECT_TRUE(raycastOff());
    EXPECT_EQ(lua.Number("propertyZoneEnable(0)"), 1);
    EXPECT_EQ(PVolumes[kRoomVolume].enabled, 1);
    EXPECT_FALSE(actor->readActorFlag(phys::kActorDisableCollision));
    EXPECT_FALSE(raycastOff());
    // A volume without actor only changes its enable byte.
    EXPECT_EQ(lua.Number("propertyZoneDisable(2)"), 1);
    EXPECT_EQ(PVolumes[2].enabled, 0);

    // A moved water volume is tested at its new place.
    EXPECT_EQ(lua.Numbers("local v = propertyZoneGetPosition(1) return v.x, v.y, v.z"), (Results { 700, 125, 75 }));
    const float oldPlace[3] = { 700, 125, 75 }, newPlace[3] = { 300, 125, 600 };
    EXPECT_EQ(lua.Number("propertyZoneSetPosition(1, vector3(300, 125, 600))"), 1);
    EXPECT_EQ(lua.Numbers("local v = propertyZoneGetPosition(1) return v.x, v.y, v.z"), (Results { 300, 125, 600 }));
    EXPECT_TRUE(IsPointInPVolume(newPlace, kWaterVolume));
    EXPECT_FALSE(IsPointInPVolume(oldPlace, kWaterVolume));
}

// The box zones around points, persons and models, with their person filters.
TEST_F(SceneApiTest, BoxZonesApplyTheirPersonFilters)
{
    const vector3 crate = NakNow(kCrate);
    P(kSoldier).position = crate + vector3(30, 30, -30);
    const std::string around = "(" + std::to_string(kCrate) + ", ";

    EXPECT_EQ(lua.Number("isMainHeroInNakModelZone(0, 30)"), 0);
    EXPECT_EQ(lua.Number("isPersonInNakModelZone(0, 1, 30)"), 1); // the cube's corner is inside
    EXPECT_EQ(lua.Number("isPersonInNakModelZone(0, 1, 29.9)"), 0);
    EXPECT_EQ(lua.Numbers("return isAnyPersonInNakModelZone(0, 30)"), (Results { 1, kSoldier }));
    // The team-mate comes first: it stands before the hero's model in the person list.
    EXPECT_EQ(lua.Numbers("return isAnyPersonInPersonZone(1, 10000)"), (Results { 1, kTeamMate }));

    // The filters: a party member other than the main hero, a disabled person, a hidden one.
    P(kSoldier).partyMember = 1;
    EXPECT_EQ(lua.Numbers("return isAnyPersonInNakModelZone(0, 30)")[0], 0);
    EXPECT_EQ(lua.Number("isPersonInNakModelZone(0, 1, 30)"), 1); // no flag tests
    P(kSoldier).partyMember = 0;
    P(kSoldier).enabled = 0;
    EXPECT_EQ(lua.Numbers("return isAnyPersonInNakModelZone(0, 30)")[0], 0);
    // isAnyPersonInZone asks only for the drawn flag and the party rule.
    const std::string exact = "return isAnyPersonInZone(vector3(" + std::to_string(crate.x + 30) + ", "
        + std::to_string(crate.y + 30) + ", " + std::to_string(crate.z - 30) + "), 0)";
    EXPECT_EQ(lua.Numbers(exact), (Results { 1, kSoldier })); // r = 0 finds a person on the centre
    P(kSoldier).draw = 0;
    EXPECT_EQ(lua.Numbers(exact)[0], 0);
    P(kSoldier).draw = 1;
    P(kSoldier).enabled = 1;
    // The main hero passes the party rule as a party member.
    P(m_hero).partyMember = 1;
    EXPECT_EQ(lua.Numbers("return isAnyPersonInZone(vector3(222, 0, 292), 1)"), (Results { 1, double(m_hero) }));
    EXPECT_EQ(lua.Numbers("return isAnyPersonInPersonZone(1, 10000)"), (Results { 1, kTeamMate }));
    EXPECT_EQ(lua.Numbers("return isAnyPersonInPersonZone(0, 10000)"), (Results { 1, kSoldier })); // not itself

    // The doors' search skips one person.
    int found = -7;
    EXPECT_EQ(IsAnyPersonInNakModelZoneExcept(kCrate, 30.0f, found, kSoldier), 0);
    EXPECT_EQ(IsAnyPersonInNakModelZoneExcept(kCrate, 30.0f, found, m_hero), 1);
    EXPECT_EQ(found, kSoldier);
    EXPECT_EQ(IsAnyPersonInNakModelZoneExcept(uint32_t(-1), 30.0f, found, -1), -1);
}

TEST_F(SceneApiTest, ScriptZoneSearchesAnswerAnIndex)
{
    ASSERT_EQ(P(m_hero).partyMember, 1); // the main hero counts as a party member
    P(m_hero).position = vector3(5000, 0, 5000);
    // The scene's person 0, which marked the hero's start, back in play there.
    P(kScenePerson).inUse = P(kScenePerson).draw = P(kScenePerson).enabled = 1;
    P(kScenePerson).position = vector3(200, 0, 200);
    P(kSoldier).partyMember = 1;
    // Person 0 inside is an index, not a flag; nobody inside is -1.
    EXPECT_EQ(lua.Number("sphereZone(vector3(200, 0, 200), 10):isAnyPersonInZone()"), kScenePerson);
    EXPECT_EQ(lua.Number("sphereZone(vector3(200, 0, 200), 10):isPartyPersonInZone()"), -1);
    EXPECT_EQ(lua.Number("sphereZone(vector3(1100, 0, 460), 10):isPartyPersonInZone()"), kSoldier);
    EXPECT_EQ(lua.Number("sphereZone(vector3(5000, 0, 6000), 10):isAnyPersonInZone()"), -1);
    // No flag tests.
    P(kScenePerson).draw = 0;
    P(kScenePerson).enabled = 0;
    EXPECT_EQ(lua.Number("sphereZone(vector3(190, 10, 210), 10):isAnyPersonInZone()"), kScenePerson);
}

TEST_F(SceneApiTest, ModelZonesAndKills)
{
    const vector3 crate = NakNow(kCrate);
    // The hidden markers do not count; the gravity crate and the door are far away.
    EXPECT_EQ(lua.Number("isAnyNakModelInNakModelZone(0, 50)"), 0);
    EXPECT_EQ(lua.Number("isAnyNakModelInNakModelZone(0, 100000)"), 1);
    EXPECT_EQ(lua.Number("isNakModelInNakModelZone(0, 4, 100000)"), 1);
    EXPECT_EQ(lua.Number("isNakModelInNakModelZone(0, 4, 50)"), 0);
    EXPECT_EQ(lua.Number("isNakModelInNakModelZone(0, 1, 100000)"), -1); // a hidden model

    // An empty box still answers 1.
    EXPECT_EQ(lua.Number("killAnyPersonInNakModelZone(0, 10)"), 1);
    EXPECT_GT(P(kSoldier).health, 0.0f);
    EXPECT_GT(HeroHealth, 0.0f);
    P(kSoldier).position = crate;
    P(m_hero).position = crate + vector3(5, 0, 0);
    GodMode = 1;
    EXPECT_EQ(lua.Number("killAnyPersonInNakModelZone(0, 10)"), 1);
    EXPECT_EQ(P(kSoldier).health, -1.0f);
    EXPECT_GT(HeroHealth, 0.0f); // god mode
    GodMode = 0;
    EXPECT_EQ(lua.Number("killAnyPersonInNakModelZone(0, 10)"), 1);
    EXPECT_EQ(HeroHealth, -1.0f);
}

// Dynamic bodies of the crates: awake ones of at least the mass, one at a time (masses are not summed).
TEST_F(SceneApiTest, DynamicBodiesOfAMassInABox)
{
    phys::Actor* a = Actor(kCrate);
    phys::Actor* b = Actor(kGravityCrate);
    ASSERT_TRUE(a && b && a->isDynamic() && b->isDynamic());
    a->setMass(30.0f);
    b->setMass(30.0f);
    a->setGlobalPosition(phys::Vec3(5.0f, 1.0f, 5.0f));
    b->setGlobalPosition(phys::Vec3(5.5f, 1.0f, 5.0f));
    a->wakeUp(0.4f);
    b->wakeUp(0.4f);
    struct Row {
        const char* call;
        double expected;
    } rows[] = {
        { "isAnyDynObjectMassInZone(vector3(520, 100, 500), 50, 50)", 0 },
        { "isAnyDynObjectMassInZone(vector3(520, 100, 500), 50, 30)", 1 },
        { "isAnyDynObjectMassInZone(vector3(520, 100, 500), 10, 30)", 0 },
        { "isAnyDynObjectMassInPersonZone(HERO, 50, 30)", 0 },
    };
    for (const Row& row : rows)
        EXPECT_EQ(lua.Number(WithHero(row.call)), row.expected) << row.call;
    P(m_hero).position = vector3(500, 100, 500);
    EXPECT_EQ(lua.Number(WithHero("isAnyDynObjectMassInPersonZone(HERO, 50, 30)")), 1);
    // The model's own body takes part.
    gfx::Matrix m = NakModels[kCrate].worldMatrix();
    m._41 = 500;
    m._42 = 100;
    m._43 = 500;
    NakModels[kCrate].setWorldMatrix(m);
    EXPECT_EQ(lua.Number("isAnyDynObjectMassInNakModelZone(0, 1, 30)"), 1);
    // Sleeping bodies do not count.
    a->putToSleep();
    b->putToSleep();
    EXPECT_EQ(lua.Number("isAnyDynObjectMassInZone(vector3(520, 100, 500), 50, 30)"), 0);
}

TEST_F(SceneApiTest, DamageAndKnocks)
{
    EXPECT_EQ(lua.Number("doDamagePerson(0, 10)"), 1);
    EXPECT_EQ(lua.Number("doDamagePerson(1, 10)"), 1);
    EXPECT_EQ(lua.Number("doDamageNakModel(0, 10)"), 1);

    HeroImpulse = vector3(1, 2, 3);
    EXPECT_EQ(lua.Number("applyMainHeroKnock(vector3(0, 1, 0.5), 4)"), 1);
    EXPECT_EQ(HeroImpulse, vector3(1, 6, 5));

    // Any model index below the model count, whatever the number of persons; the point first, then the
    // direction, as getNakKnockParam gives them back.
    EXPECT_EQ(lua.Number("applyNakModelKnock(5, vector3(0, 0, 1), vector3(7, 8, 9), 12.5)"), 1);
    const NakModel& r = NakModels[5];
    EXPECT_EQ(r.get<uint8_t>(nakoff::kKnocked), 1);
    EXPECT_EQ(r.get<float>(nakoff::kKnockPower), 12.5f);
    EXPECT_EQ(lua.Numbers("local p, d = vector3(), vector3() local ok = getNakKnockParam(5, p, d) "
                          "return ok, p.x, p.y, p.z, d.z"),
        (Results { 1, 7, 8, 9, 1 }));
}

TEST_F(SceneApiTest, SizesAndSectors)
{
    const gfx::Vector3 half = NakModels[kCrate].halfExtent();
    EXPECT_FLOAT_EQ(float(lua.Number("getNakModelRadius(0)")), std::sqrt(gfx::Vec3LengthSq(&half)));
    EXPECT_EQ(
        lua.Numbers("local v = getNakModelBoundSize(0) return v.x, v.y, v.z"), (Results { half.x, half.y, half.z }));
    const vector3 size = P(kSoldier).boxMax - P(kSoldier).boxMin;
    EXPECT_EQ(
        lua.Numbers("local v = getPersonBoundSize(1) return v.x, v.y, v.z"), (Results { size.x, size.y, size.z }));
    P(kSoldier).partyMember = 1;
    EXPECT_EQ(lua.Number("getPersonBoundSize(1).y"), 0);
    P(kSoldier).partyMember = 0;

    // The soldier at (1100, 0, 460) looks along -x (yaw 180 degrees); the height of the point does not count.
    P(kSoldier).yaw = float(M_PI);
    struct Row {
        const char* point;
        double side, angle;
    } rows[] = {
        { "vector3(1000, 300, 460)", 1, 0 }, // straight ahead
        { "vector3(1200, 0, 460)", 0, 180 }, // straight behind: either side
        { "vector3(1100, 0, 560)", -1, 90 },
        { "vector3(1100, 0, 360)", 1, 90 },
        { "vector3(1000, 0, 360)", 1, 45 },
    };
    for (const Row& row : rows) {
        const Results got = lua.Numbers(std::string("return getPersonTargetSector(1, ") + row.point + ")");
        ASSERT_EQ(got.size(), 2u) << row.point;
        if (row.side != 0) {
            EXPECT_EQ(got[0], row.side) << row.point;
        }
        EXPECT_NEAR(got[1], row.angle, 1e-3) << row.point;
    }
    // Straight ahead at any heading: the angle is 0, never the NaN of a cosine rounded past 1.
    for (int k = 0; k < 64; ++k) {
        const double yaw = k * 0.1;
        P(kSoldier).yaw = float(yaw);
        const std::string point = "vector3(" + std::to_string(1100 + 100 * std::cos(yaw)) + ", 0, "
            + std::to_string(460 - 100 * std::sin(yaw)) + ")";
        const Results got = lua.Numbers("return getPersonTargetSector(1, " + point + ")");
        ASSERT_EQ(got.size(), 2u);
        EXPECT_NEAR(got[1], 0.0, 0.05) << "yaw " << yaw;
    }
    // Persons the sector test leaves out answer 0.
    for (uint8_t* flag : { &P(kSoldier).excluded, &P(kSoldier).partyMember }) {
        *flag = 1;
        EXPECT_EQ(lua.Numbers("return getPersonTargetSector(1, vector3(1000, 0, 460))")[0], 0);
        *flag = 0;
    }
    P(kSoldier).enabled = 0;
    EXPECT_EQ(lua.Numbers("return getPersonTargetSector(1, vector3(1000, 0, 460))")[0], 0);

    // A model's forward goes through its world matrix: a quarter turn about y takes +x to -z.
    gfx::Matrix world;
    gfx::MatrixRotationY(&world, float(M_PI / 2));
    world._41 = 100;
    world._43 = 100;
    NakModels[kCrate].setWorldMatrix(world);
    EXPECT_EQ(lua.Numbers("local s, a = getNakModelTargetSector(0, vector3(1, 0, 0), vector3(100, 50, 0)) "
                          "return s, math.floor(a + 0.5)"),
        (Results { 1, 0 }));
    EXPECT_EQ(lua.Numbers("local s, a = getNakModelTargetSector(0, vector3(1, 0, 0), vector3(200, 0, 100)) "
                          "return s, math.floor(a + 0.5)"),
        (Results { 1, 90 }));
    EXPECT_EQ(lua.Numbers("local s, a = getNakModelTargetSector(0, vector3(1, 0, 0), vector3(0, 0, 100)) "
                          "return s, math.floor(a + 0.5)"),
        (Results { -1, 90 }));
}

TEST_F(SceneApiTest, OrientationOfAModelsActor)
{
    phys::Actor* a = Actor(kCrate);
    ASSERT_NE(a, nullptr);
    // Angles set are the angles read: pitch in x, yaw in y, roll in z.
    EXPECT_EQ(lua.Number("setNakOrientationYXZ(0, vector3(0.3, 0.5, -0.2))"), 1);
    const Results angles
        = lua.Numbers("local v = vector3() local ok = getNakOrientationYXZ(0, v) return ok, v.x, v.y, v.z");
    ASSERT_EQ(angles.size(), 4u);
    EXPECT_EQ(angles[0], 1);
    EXPECT_NEAR(angles[1], 0.3, 1e-5);
    EXPECT_NEAR(angles[2], 0.5, 1e-5);
    EXPECT_NEAR(angles[3], -0.2, 1e-5);
    // The body's rotation turns vectors, scaled to centimetres, as the yaw-pitch-roll transform does.
    const Results byBody = lua.Numbers("local v = vec3TransformCoordByBodyRotation(vector3(1, 2, 3), 0) "
                                       "return v.x, v.y, v.z");
    const Results byAngles = lua.Numbers("local v = vec3TransformCoordByYXZ(vector3(1, 2, 3), vector3(0.3, 0.5, -0.2)) "
                                         "return v.x, v.y, v.z");
    ASSERT_EQ(byBody.size(), 3u);
    ASSERT_EQ(byAngles.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(byBody[size_t(i)], byAngles[size_t(i)] * 100.0, 1e-3);
    // A quarter turn of yaw takes +x to -z (row vectors).
    EXPECT_EQ(lua.Numbers("local v = vec3TransformCoordByYXZ(vector3(1, 0, 0), vector3(0, math.pi / 2, 0)) "
                          "return math.floor(v.x + 0.5), math.floor(v.z + 0.5)"),
        (Results { 0, -1 }));

    // Not finite: logged and not applied.
    const phys::Mat33 before = a->getGlobalOrientation();
    EXPECT_EQ(lua.Number("setNakOrientationYXZ(0, vector3(0/0, 0, 0))"), 0);
    EXPECT_EQ(LogCount("setNakOrientationYXZ !nxmat.isFinite()"), 1u);
    EXPECT_EQ(a->getGlobalOrientation().getRow(0).x, before.getRow(0).x);

    EXPECT_EQ(lua.Number("setNakDirection(0, vector3(0/0, 0, 1))"), 0);
    EXPECT_EQ(LogCount("setNakDirection !orient.isFinite()"), 1u);
    EXPECT_EQ(lua.Number("setNakDirection2(0, vector3(1/0, 0, 1))"), 0);
    EXPECT_EQ(LogCount("setNakDirection2 !orient.isFinite()"), 1u);
    EXPECT_EQ(a->getGlobalOrientation().getRow(0).x, before.getRow(0).x);

    // The two look-at turns face opposite ways: the body's z axis along -d and along +d.
    const auto zAxis = [&] { return a->getGlobalOrientation().getColumn(2); };
    EXPECT_EQ(lua.Number("setNakDirection(0, vector3(1, 0, 1))"), 1);
    EXPECT_NEAR(zAxis().x, -M_SQRT1_2, 1e-5);
    EXPECT_NEAR(zAxis().z, -M_SQRT1_2, 1e-5);
    EXPECT_EQ(lua.Number("setNakDirection2(0, vector3(1, 0, 1))"), 1);
    EXPECT_NEAR(zAxis().x, M_SQRT1_2, 1e-5);
    EXPECT_NEAR(zAxis().z, M_SQRT1_2, 1e-5);
    EXPECT_NEAR(a->getGlobalOrientation().getColumn(1).y, 1.0, 1e-5); // upright
}

TEST_F(SceneApiTest, ScreenProjectionAndNumbers)
{
    gfx::Viewport viewport;
    viewport.width = 40; // the test device's back buffer
    viewport.height = 30;
    D3DDevice->SetViewport(&viewport);
    const gfx::Matrix identity = gfx::Matrix::Identity();
    for (gfx::TransformStateType t : { gfx::TS_PROJECTION, gfx::TS_VIEW, gfx::TS_WORLD })
        D3DDevice->SetTransform(t, &identity._11);
    const float savedWidth = ScreenWidth, savedHeight = ScreenHeight;
    ScreenWidth = 40;
    ScreenHeight = 30;
    EXPECT_EQ(lua.Numbers("local v = vec3TransformToScreen(vector3(0.5, 0.5, 0.25)) return v.x, v.y, v.z"),
        (Results { 30, 7.5, 0.25 }));
    EXPECT_EQ(lua.Numbers("local v = vec3TransformToScreenRel(vector3(0.5, 0.5, 0.25)) return v.x, v.y, v.z"),
        (Results { 0.75, 0.25, 0 }));
    ScreenWidth = savedWidth;
    ScreenHeight = savedHeight;

    EXPECT_TRUE(lua.Truth("isIncorrectNumber(1/0)"));
    EXPECT_TRUE(lua.Truth("isIncorrectNumber(-1/0)"));
    EXPECT_TRUE(lua.Truth("isIncorrectNumber(0/0)"));
    EXPECT_FALSE(lua.Truth("isIncorrectNumber(3.0e38)"));
    EXPECT_FALSE(lua.Truth("isIncorrectNumber(-12.5)"));
}

TEST_F(SceneApiTest, PersonListsFillPersonsTable)
{
    // Every present person that is not a party member, disabled or hidden ones too; the main hero only when he
    // is not flagged as one. The list runs in index order: the soldier, the team-mate and the guard of the scene
    // before the hero's model.
    P(kSoldier).enabled = 0;
    P(kSoldier).draw = 0;
    ASSERT_EQ(P(m_hero).partyMember, 1);
    EXPECT_EQ(lua.Number("getAllPersonInLevel()"), 3);
    EXPECT_EQ(List("personsTable"), (Results { kSoldier, kTeamMate, kGuard, 3 }));
    P(m_hero).partyMember = 0;
    EXPECT_EQ(lua.Number("getAllPersonInLevel()"), 4);
    EXPECT_EQ(List("personsTable"), (Results { kSoldier, kTeamMate, kGuard, double(m_hero), 4 }));
    P(kSoldier).inUse = 0;
    EXPECT_EQ(lua.Number("getAllPersonInLevel()"), 3);
    EXPECT_EQ(List("personsTable"), (Results { kTeamMate, kGuard, double(m_hero), 3 }));
    P(kSoldier).inUse = 1;
    P(kSoldier).enabled = 1;
    P(kSoldier).draw = 1;

    // Nothing found: 0, and the previous list stays.
    EXPECT_EQ(lua.Number("getAllPersonInZone(vector3(5000, 0, 5000), 10)"), 0);
    EXPECT_EQ(List("personsTable"), (Results { kTeamMate, kGuard, double(m_hero), 3 }));

    // Box and ball: the hero stands at a corner of the box, outside the ball.
    P(m_hero).position = vector3(1100 + 90, 90, 460 + 90);
    EXPECT_EQ(lua.Number("getAllPersonInZone(vector3(1100, 0, 460), 90)"), 2);
    EXPECT_EQ(List("personsTable"), (Results { kSoldier, double(m_hero), 2 }));
    EXPECT_EQ(lua.Number("getAllPersonInZoneRadius(vector3(1100, 0, 460), 90)"), 1);
    EXPECT_EQ(List("personsTable"), (Results { kSoldier, 1 }));

    // Around a model and in a trigger, with the active and party filters.
    gfx::Matrix m = NakModels[kCrate].worldMatrix();
    m._41 = 1100;
    m._42 = 0;
    m._43 = 460;
    NakModels[kCrate].setWorldMatrix(m);
    P(kSoldier).partyMember = 1;
    EXPECT_EQ(lua.Number("getAllPersonInNakModelZone(0, 100)"), 1);
    EXPECT_EQ(List("personsTable"), (Results { double(m_hero), 1 }));
    P(kSoldier).partyMember = 0;
    P(m_hero).position = vector3(800, 50, 400);
    P(kSoldier).position = vector3(810, 50, 420);
    EXPECT_EQ(lua.Number("getAllPersonInTrigger(0)"), 2);
    EXPECT_EQ(List("personsTable"), (Results { kSoldier, double(m_hero), 2 }));
    P(m_hero).inUse = 0;
    EXPECT_EQ(lua.Number("getAllPersonInTrigger(0)"), 1);
    EXPECT_EQ(List("personsTable"), (Results { kSoldier, 1 }));
}

TEST_F(SceneApiTest, ModelListsFillNakModelsTable)
{
    // Loaded and drawn models in the box: the hidden markers are left out.
    EXPECT_EQ(lua.Number("getAllNakModelInZone(vector3(0, 0, 0), 100000)"), 7);
    EXPECT_EQ(List("nakModelsTable"), (Results { kCrate, kGravityCrate, 5, 6, 7, 8, 9, 7 }));
    EXPECT_EQ(lua.Number("getAllNakModelInZone(vector3(-5000, 0, 0), 10)"), 0);
    EXPECT_EQ(List("nakModelsTable").back(), 7);

    // The partners of enabled fixed links that are models of the table, in slot order.
    ASSERT_NE(Joint_Nak_Setup, nullptr);
    EXPECT_EQ(lua.Number("getAllAttachedToNakModel(1)"), 0); // a navigation link (type 29)
    JointNakSetup& s = Joint_Nak_Setup[kCrate];
    const struct {
        int slot, partner;
        uint8_t enabled, kind;
    } links[] = { { 0, 4, 1, 0 }, { 1, 5, 0, 0 }, { 2, 3, 1, 1 }, { 3, 1000, 1, 0 }, { 4, -1, 1, 0 }, { 7, 2, 1, 0 } };
    for (const auto& l : links) {
        s.bytes[l.slot] = l.enabled;
        s.setPartner(l.slot, l.partner);
        s.bytes[640 + l.slot] = l.kind;
    }
    EXPECT_EQ(lua.Number("getAllAttachedToNakModel(0)"), 2);
    EXPECT_EQ(List("nakModelsTable"), (Results { 4, 2, 2 }));
}

TEST_F(SceneApiTest, WayPoints)
{
    // Way point 1 at (400, 0, 400) links 0 (nearest), 2 and 3; way point 7 (the cover point at (200, 0, 360)) lies
    // nearer to (390, 0, 410) than way point 0.
    EXPECT_EQ(lua.Numbers("local v = vector3() local ok = getPathPointPosition(1, v) return ok, v.x, v.y, v.z"),
        (Results { 1, 400, 0, 400 }));
    EXPECT_EQ(lua.Number("getPathPointNeighbour(1)"), 0);
    EXPECT_EQ(lua.Number("getNearestPathPoint(vector3(390, 0, 410), -1)"), 1);
    EXPECT_EQ(lua.Number("getNearestPathPoint(vector3(390, 0, 410), 1)"), 7);
    // A disabled way point answers -1 to its own queries, but the nearest search takes every way point.
    Waypoints[1].enabled = 0;
    EXPECT_EQ(lua.Number("getPathPointPosition(1, vector3())"), -1);
    EXPECT_EQ(lua.Number("getPathPointNeighbour(1)"), -1);
    EXPECT_EQ(lua.Number("getNearestPathPoint(vector3(390, 0, 410), -1)"), 1);
    Waypoints[1].enabled = 1;
    Waypoints[1].links.clear();
    EXPECT_EQ(lua.Number("getPathPointNeighbour(1)"), -1); // no links

    // The chain: the start, at most one next step, and the end.
    Waypoints[1].links = { 0, 2, 3 };
    BuildNextHopMatrix();
    EXPECT_EQ(lua.Number("getPathPointsChain(vector3(210, 0, 490), vector3(1290, 0, 470), 100)"), 3);
    EXPECT_EQ(List("pathTable"), (Results { 0, 1, 5, 3 }));
    EXPECT_EQ(lua.Number("getPathPointsChain(vector3(640, 0, 300), vector3(660, 0, 310), 100)"), 2);
    EXPECT_EQ(List("pathTable"), (Results { 2, 2, 2 }));
    // Out of range: 0 and the previous chain stays.
    EXPECT_EQ(lua.Number("getPathPointsChain(vector3(210, 0, 490), vector3(5000, 0, 5000), 100)"), 0);
    EXPECT_EQ(List("pathTable"), (Results { 2, 2, 2 }));
}

} // namespace

// For the main hero the tools are what the item belt carries: its entries and the collected subjects.
TEST_F(SceneApiTest, TheHerosToolsAreThoseOnHisBelt)
{
    ItemBelt* belt = GetItemBelt();
    const std::string hero = std::to_string(MainHeroIndex);
    const int pistol = ToolIdFromName("pistol"), rifle = ToolIdFromName("rifle");
    ASSERT_GE(pistol, 0);
    ASSERT_GE(rifle, 0);
    const auto has = [&](int tool) { return lua.Number("isPersHaveTool(" + hero + ", " + std::to_string(tool) + ")"); };
    EXPECT_EQ(has(pistol), 0);
    belt->addEntry("pistol");
    EXPECT_EQ(has(pistol), 1);
    EXPECT_EQ(has(rifle), 0);
    belt->collectedNames.push_back("rifle");
    EXPECT_EQ(has(rifle), 1);
    EXPECT_EQ(has(9999), 0); // no tool of that id
    ReleaseItemBelt();
}
