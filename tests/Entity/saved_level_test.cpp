// The sample level saved into a slot and loaded back in place, as loading the running level's own save does:
// the level state it saves again is the one saved, and its Nak models, whose bodies the physics part rebuilds,
// stay switched on as they were.
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/CBehavior.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/CAbility.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/CFactory.h"
#include "Entity/entity_updates.h"
#include "core/LogMgr.h"
#include "core/console_vars.h"
#include "core/frame_timing.h"
#include "core/level_flow.h"
#include "core/render_frames.h"
#include "core/saved_games.h"
#include "core/test_driver.h"
#include "effects/ParticleEmittersFactory.h"
#include "effects/smoke_emitters.h"
#include "effects/world_lights.h"
#include "game_frame.h"
#include "menu/game_menu.h"
#include "menu/user_data_dir.h"
#include "persons/hero_position.h"
#include "persons/hero_state.h"
#include "persons/person.h"
#include "persons/person_updates.h"
#include "render/video_textures.h"
#include "sample_level_fixture.h"
#include "sound/music.h"
#include "test_support.h"
#include "weapons/hero_weapons.h"
#include "weapons/tool_tables.h"
#include "weapons/world_tools.h"
#include "world/game_flags.h"
#include "world/nak_models.h"
#include "world/timed_events.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The AVI textures' records end the level state; their start times are on the clock of the run, which a load
// moves so that the saved elapsed time goes on from then.
void ClearAviStartTimes(std::vector<uint8_t>& state)
{
    constexpr std::size_t kRecord = 524, kStartTime = 484;
    const std::size_t n = AviTextures.size();
    ASSERT_GE(state.size(), 8 + n * kRecord);
    for (std::size_t i = 0; i < n; ++i)
        std::memset(&state[state.size() - (n - i) * kRecord + kStartTime], 0, 4);
}

class SavedSampleLevel : public SampleLevelFixture {
protected:
    // The player "Tester" plays the sample level in the work slot, as the saves below need.
    static void PlaySampleLevelAsTester()
    {
        std::snprintf(PlayerName, sizeof PlayerName, "Tester");
        SaveRoot = GetUserDataDir() + "Profile/Tester/";
        std::filesystem::create_directories(SaveRoot);
        std::snprintf(LevelName, sizeof LevelName, "levels/sample/sample.txt");
        CurrentSaveSlot = kWorkSlot;
    }
    void TearDown() override
    {
        SaveRoot.clear();
        std::memset(LevelName, 0, sizeof LevelName);
        SavedGameLoading = 0;
        SampleLevelFixture::TearDown();
    }
};

TEST_F(SavedSampleLevel, ALoadInPlaceGivesBackTheSavedLevelState)
{
    PlaySampleLevelAsTester();
    for (int i = 0; i < 30; ++i)
        TickGame(1.0f / 60.0f);
    ASSERT_TRUE(SaveGame(5, kWorkSlot));
    std::vector<uint8_t> saved;
    ASSERT_TRUE(RleFileUnpack(SlotFolder(5) + "sample/sample.sav", saved));
    const uint32_t smokes = NumSmokes;
    std::vector<uint8_t> active;
    for (int i = 0; i < NakModelCount; ++i)
        active.push_back(NakModels[i].active());
    ASSERT_NE(std::count(active.begin(), active.end(), 1), 0) << "the sample level has Nak models switched on";

    const int32_t lights = WorldLightCount();
    ASSERT_GT(lights, 0) << "the sample level has lights";
    const uint8_t firstLightOn = GetWorldLight(0)->bytes[worldlight::kEnabled];

    // The level moves on: persons walk off, the Nak models are switched off, a tool is moved, the first light is
    // switched over and a script adds a light.
    GetWorldLight(0)->bytes[worldlight::kEnabled] = uint8_t(!firstLightOn);
    AddWorldLight(0, gfx::Vector3(10.0f, 20.0f, 30.0f), gfx::Vector3(), 0xffffff, 10.0f, 100.0f, 90.0f, 0, 0, 0, 0);
    for (int i = 0; i < PersonCount; ++i)
        if (Models[i])
            Models[i]->position.x += 100.0f;
    for (int i = 0; i < NakModelCount; ++i)
        NakModels[i].active() = 0;
    if (NumTools > 0)
        Tools[0].position[1] += 50.0f;
    ASSERT_NE(BuildLevelState(), saved);
    ASSERT_TRUE(CheckSaveSlot(5));
    ASSERT_TRUE(ReplaceSaveSlot(kWorkSlot, 5));
    SavedGameLoading = 1;
    LoadSavedGame();
    ResumeLevelMusic();
    for (int i = 0; i < NakModelCount; ++i)
        EXPECT_EQ(NakModels[i].active(), active[std::size_t(i)]) << "Nak model " << i;
    EXPECT_EQ(WorldLightCount(), lights);
    EXPECT_EQ(GetWorldLight(0)->bytes[worldlight::kEnabled], firstLightOn);
    // The named emitters' part loads its emitters into further slots of the smoke emitter table: they are not
    // the level's own.
    for (uint32_t i = smokes; i < NumSmokes; ++i)
        Smoke_Emitter[i].reset();
    NumSmokes = smokes;
    std::vector<uint8_t> again = BuildLevelState();
    ClearAviStartTimes(again);
    ClearAviStartTimes(saved);
    std::size_t at = 0;
    while (at < again.size() && at < saved.size() && again[at] == saved[at])
        ++at;
    EXPECT_EQ(at, saved.size()) << "the loaded level saves to other bytes from byte " << at;
    EXPECT_EQ(again.size(), saved.size());
}

// Restores of the same save in a row, as the game runs them (the level-load reset frees the temporary emitters
// first), give the named emitters slots again without growing the emitter table.
TEST_F(SavedSampleLevel, RestoresInARowKeepTheEmitterTableSize)
{
    PlaySampleLevelAsTester();
    ASSERT_NE(game.m_pParticleEmitters, nullptr);
    ASSERT_TRUE(game.m_pParticleEmitters->CreateEmitter("named", "emitters/granata.emt"));
    TickGame(1.0f / 60.0f);
    ASSERT_TRUE(SaveGame(5, kWorkSlot));
    const uint32_t smokes = NumSmokes;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(RestoreSaveSlot(5));
        GameFlowFrame();
        EXPECT_EQ(NumSmokes, smokes);
        const ParticleEmitter* named = game.m_pParticleEmitters->Find("named");
        ASSERT_NE(named, nullptr);
        ASSERT_GE(named->slot, 0);
        ASSERT_LT(uint32_t(named->slot), NumSmokes);
        EXPECT_NE(Smoke_Emitter[named->slot], nullptr);
    }
}

// A person taken by poison (the behaviour a description names "Poison") is saved with it and comes back
// poisoned, at the same step of his poisoning.
TEST_F(SavedSampleLevel, APoisonedPersonIsSavedAndComesBackPoisoned)
{
    constexpr int kGuard = 3;
    PlaySampleLevelAsTester();
    TickGame(1.0f / 60.0f);
    CEntity* guard = game.m_pEM->GetEntity(kGuard);
    ASSERT_NE(guard, nullptr);
    auto* behaviors = guard->GetAbility<CBehaviorAb>(kBehaviorSlot);
    ASSERT_NE(behaviors, nullptr);
    CBehavior* poison = GetBehaviorFactory().Create("Poison", nullptr);
    ASSERT_NE(poison, nullptr);
    behaviors->SetCurrentBehavior(poison);
    ASSERT_TRUE(SaveGame(5, kWorkSlot)) << "a save with a poisoned person was refused";
    ASSERT_TRUE(CheckSaveSlot(5));
    ASSERT_TRUE(ReplaceSaveSlot(kWorkSlot, 5));
    SavedGameLoading = 1;
    LoadSavedGame();
    guard = game.m_pEM->GetEntity(kGuard);
    ASSERT_NE(guard, nullptr);
    const auto* loaded = guard->GetAbility<CBehaviorAb>(kBehaviorSlot)->GetCurrent();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetType(), kPoisonBehaviorType);
    EXPECT_EQ(loaded->GetOwner(), guard);
    // And the level saves again.
    EXPECT_TRUE(SaveGame(5, kWorkSlot));
}

// One game frame on one processor: the tick, the physics step, the persons and Nak models, the entities' post
// update and the frame timing.
void FightFrame()
{
    testing_support::RunFixedStepFrame(1.0f / 60.0f);
}

int CurrentBehaviour(const CEntity* e)
{
    const auto* behaviors = e ? dynamic_cast<const CBehaviorAb*>(e->GetAbility(kBehaviorSlot)) : nullptr;
    const CBehavior* current = behaviors ? behaviors->GetCurrent() : nullptr;
    return current ? current->GetType() : -1;
}

template <typename T> std::string Bytes(const T& v)
{
    return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

// The fields a restore must give back, each named, by their bytes.
using Fields = std::vector<std::pair<std::string, std::string>>;

Fields Snapshot()
{
    Fields f;
    const auto add = [&](const std::string& name, const std::string& bytes) { f.emplace_back(name, bytes); };
    for (int i = 0; i < PersonCount; ++i) {
        const Person* p = Models[i];
        if (!p)
            continue;
        const std::string at = "person " + std::to_string(i) + " ";
        add(at + "position", Bytes(p->position));
        add(at + "yaw", Bytes(p->yaw));
        add(at + "health", Bytes(p->health));
        add(at + "dead", Bytes(p->isDead));
        add(at + "tools", Bytes(p->toolEntries));
        add(at + "tool table", Bytes(p->toolState));
        add(at + "clip", Bytes(p->weaponClip));
        add(at + "reserve", Bytes(p->weaponReserve));
        add(at + "action", Bytes(p->actionState));
        add(at + "goal", Bytes(p->goalPoint));
    }
    CEntityManager* em = game.m_pEM;
    for (int i = 0; em && i < em->GetSlotCount(); ++i)
        if (const CEntity* e = em->GetEntity(i))
            add("entity " + std::to_string(i) + " (" + e->GetName() + ") behaviour", Bytes(CurrentBehaviour(e)));
    for (int i = 0; i < NakModelCount; ++i) {
        const std::string at = "Nak model " + std::to_string(i) + " ";
        add(at + "position", std::string(reinterpret_cast<const char*>(NakModels[i].bytes + nakoff::kPosition), 12));
        add(at + "on", Bytes(NakModels[i].active()));
        add(at + "broken", Bytes(NakModels[i].bytes[nakoff::kDestroyed]));
    }
    add("hero position", Bytes(HeroPosition));
    add("hero yaw", Bytes(HeroYaw));
    add("hero pitch", Bytes(HeroPitch));
    add("hero weapon group", Bytes(HeroWeaponSlots.group));
    add("hero weapon slot", Bytes(HeroWeaponSlots.slot));
    add("hero weapon slots", Bytes(HeroWeaponSlots.slots));
    add("hero person", Bytes(MainHeroIndex));
    if (const Person* hero = GetPerson(MainHeroIndex))
        add("hero health", Bytes(hero->health));
    add("game time", Bytes(GameTime));
    add("level counters", Bytes(LevelCounters));
    add("local flags", std::string(reinterpret_cast<const char*>(LocalFlags), sizeof(int32_t) * kGameFlagCount / 2));
    add("timed events", Bytes(TimedTriggerEvents));
    return f;
}

// The smoke emitters' section of a level state: where it starts (after the flag tables, persons, tools, portals,
// Nak models, triggers, timed events and volumes, each with its count and record size) and its count.
std::size_t SmokeSection(const std::vector<uint8_t>& s, uint32_t& count)
{
    std::size_t at = 4 * (kGameFlagCount + kGameFlagCount / 2);
    const auto i32 = [&](std::size_t off) {
        uint32_t v = 0;
        std::memcpy(&v, &s[off], 4);
        return std::size_t(v);
    };
    at += 12 + i32(at) * (2048 + 96 + 328); // persons
    at += 8 + i32(at) * 1056; // world tools
    at += 4 + i32(at) * 2; // portals
    at += 8 + i32(at) * 1088; // Nak models
    at += 8 + i32(at) * 1440; // triggers
    at += 4 + 256 * 24; // timed events
    at += 8 + i32(at) * 932; // volumes
    count = uint32_t(i32(at));
    return at + 4;
}

// Clears the state bytes and the position of the listed smoke emitters.
void ClearSmokes(std::vector<uint8_t>& state, const std::vector<uint32_t>& emitters)
{
    uint32_t count = 0;
    const std::size_t at = SmokeSection(state, count);
    for (uint32_t i : emitters)
        if (i < count) {
            std::memset(&state[at + 4 * i], 0, 4);
            std::memset(&state[at + 4 * count + 12 * i], 0, 12);
        }
}

// A saved entities or physics part (or the physics part's scene file) that is missing, cut short or has a wrong byte
// is refused before the running level gives up anything: its entities, persons and physics bodies stay, usable, and
// the log says what happened.
TEST_F(SavedSampleLevel, ADamagedEntitiesOrPhysicsPartLeavesTheRunningLevelWhole)
{
    PlaySampleLevelAsTester();
    for (int i = 0; i < 10; ++i)
        TickGame(1.0f / 60.0f);
    ASSERT_TRUE(SaveGame(5, kWorkSlot));
    std::map<std::string, std::string> good;
    for (const char* part : { "sample.emsav", "sample.phsave", "sample.xml" }) {
        good[part] = testing_support::ReadFile(SlotFolder(5) + "sample/" + part);
        ASSERT_GT(good[part].size(), 64u) << part;
    }

    const std::string logName = GetUserDataDir() + "damaged_entities_log.html";
    std::remove(logName.c_str());
    struct ScopedLog {
        LogMgr log;
        LogMgr* previous;
        explicit ScopedLog(const std::string& name)
            : log(name)
            , previous(LogMgr::ReplaceInstanceForTests(&log))
        { }
        ~ScopedLog() { LogMgr::ReplaceInstanceForTests(previous); }
    };
    auto scopedLog = std::make_unique<ScopedLog>(logName);
    struct Damage {
        const char* part;
        const char* name;
        std::function<void(std::string&)> apply;
    };
    const auto flipMiddleByte = [](std::string& b) { b[b.size() / 2] = char(b[b.size() / 2] ^ 0x20); };
    const Damage damages[] = {
        { "sample.emsav", "missing", nullptr },
        { "sample.emsav", "cut to half", [](std::string& b) { b.resize(b.size() / 2); } },
        { "sample.emsav", "one byte short", [](std::string& b) { b.pop_back(); } },
        { "sample.phsave", "missing", nullptr },
        { "sample.phsave", "cut to half", [](std::string& b) { b.resize(b.size() / 2); } },
        { "sample.phsave", "a wrong byte", flipMiddleByte },
        { "sample.xml", "a wrong byte", flipMiddleByte },
        // A letter for the first digit of the active count, the first value after the archive's header (its
        // signature and version).
        { "sample.emsav", "a wrong byte in the count",
            [](std::string& b) {
                const std::size_t header = b.find("serialization::archive ");
                ASSERT_NE(header, std::string::npos);
                const std::size_t count = b.find(' ', header + 23) + 1;
                ASSERT_TRUE(std::isdigit(static_cast<unsigned char>(b[count])));
                b[count] = 'x';
            } },
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(std::string(damage.part) + " " + damage.name);
        CEntityManager* em = game.m_pEM;
        std::vector<std::pair<std::string, int>> entities;
        for (int i = 0; i < em->GetSlotCount(); ++i)
            if (const CEntity* e = em->GetEntity(i))
                entities.emplace_back(e->GetName(), e->GetPersonSlot());
        ASSERT_EQ(entities.size(), 4u) << "the sample level's entities";
        const std::size_t bodies = Physics::current()->m_gameDynBodies.size();
        const int persons = PersonCount;
        // The actors of the tools lying in the world, where there are any (the sample's have no body when this
        // test saves; WorldToolsTest.ACheckedOrRefusedPhysicsSaveLeavesTheToolsTheirActors has one).
        std::vector<const void*> toolActors;
        for (int t = 0; t < GetToolCount(); ++t)
            toolActors.push_back(Tools[t].actor);

        // Restored as the game restores a slot; the part is damaged in the work slot after the slot's check.
        ASSERT_TRUE(RestoreSaveSlot(5));
        const std::string part = SlotFolder(kWorkSlot) + "sample/" + damage.part;
        if (damage.apply) {
            std::string bytes = good[damage.part];
            damage.apply(bytes);
            testing_support::WriteFile(part, bytes);
        } else {
            std::remove(part.c_str());
        }
        GameFlowFrame();
        EXPECT_EQ(SavedGameLoading, 0);

        ASSERT_EQ(game.m_pEM, em);
        ASSERT_NE(Physics::current(), nullptr);
        EXPECT_EQ(Physics::current()->m_gameDynBodies.size(), bodies);
        EXPECT_EQ(PersonCount, persons);
        for (int t = 0; t < GetToolCount() && t < int(toolActors.size()); ++t)
            EXPECT_EQ(Tools[t].actor, toolActors[t]) << "tool " << t;
        for (const auto& [name, slot] : entities) {
            CEntity* found = nullptr;
            for (int i = 0; i < em->GetSlotCount(); ++i)
                if (CEntity* e = em->GetEntity(i); e && e->GetName() == name && e->GetPersonSlot() == slot)
                    found = e;
            ASSERT_NE(found, nullptr) << name << " of person " << slot << " is gone";
            EXPECT_NE(Models[slot], nullptr) << name;
            // Its mover stands in the running physics scene.
            if (const auto* mover = found->GetAbility<CMoverAb>(kMoverSlot); mover && mover->HasController()) {
                ASSERT_NE(mover->GetControllerActor(), nullptr) << name;
                EXPECT_EQ(&mover->GetControllerActor()->getScene(), Physics::current()->m_scene) << name;
            }
        }
        // The level goes on: the entities step with the physics.
        for (int i = 0; i < 30; ++i)
            FightFrame();
        EXPECT_EQ(em->GetActiveCount(), int(entities.size()));
    }
    scopedLog.reset();
    const std::string text = testing_support::ReadFile(logName);
    EXPECT_NE(text.find("the saved entities are damaged, cut off"), std::string::npos);
    EXPECT_NE(text.find("physics save is damaged: its checksum does not match"), std::string::npos);
    EXPECT_NE(text.find("physics scene ["), std::string::npos) << "the damaged scene file is named";
    EXPECT_NE(text.find("sample.phsave"), std::string::npos) << "the log names the refused part";
    EXPECT_NE(text.find("sample.emsav"), std::string::npos) << "the log names the refused part";
    EXPECT_NE(text.find("is missing; the saved game is not loaded"), std::string::npos);
    EXPECT_NE(text.find("is damaged; the saved game is not loaded and the running level keeps its own state"),
        std::string::npos);
    EXPECT_EQ(text.find("is loaded only in part"), std::string::npos);
}

TEST_F(SavedSampleLevel, AFightSavedAndLoadedComesBackFieldByFieldAndSavesToTheSameBytes)
{
    PlaySampleLevelAsTester();
    const int32_t savedGod = GodMode;
    GodMode = 1;
    ForceFrameRate(60.0f);
    // The hero at the east end of room B, in the soldier's sight, until the soldier fights him.
    ASSERT_TRUE(RunTestDriverCommand("hero 1000 0 460"));
    CEntityManager* em = game.m_pEM;
    const auto fighting = [&] {
        for (int i = 0; i < em->GetSlotCount(); ++i)
            if (CEntity* e = em->GetEntity(i); e && e != em->GetPlayer() && CurrentBehaviour(e) == kBattleBehaviorType)
                return true;
        return false;
    };
    for (int tick = 0; tick < 900 && !fighting(); ++tick)
        FightFrame();
    ASSERT_TRUE(fighting()) << "the soldier does not fight";
    for (int tick = 0; tick < 30; ++tick)
        FightFrame();

    const Fields saved = Snapshot();
    // The effects of the moment (a shot's smoke and blood) are temporary emitters, which a load ends.
    std::vector<uint32_t> temporary;
    for (uint32_t i = 0; i < NumSmokes; ++i)
        if (Smoke_Emitter[i] && Smoke_Emitter[i]->temporary)
            temporary.push_back(i);
    ASSERT_TRUE(SaveGame(5, kWorkSlot));
    std::vector<uint8_t> state, header;
    ASSERT_TRUE(RleFileUnpack(SlotFolder(5) + "sample/sample.sav", state));

    // The fight goes on and the level changes under it.
    for (int tick = 0; tick < 60; ++tick)
        FightFrame();
    for (int i = 0; i < PersonCount; ++i)
        if (Person* p = Models[i]) {
            p->position.x += 100.0f;
            p->yaw += 0.5f;
            p->health -= 7.0f;
            p->weaponClip[0] += 3;
        }
    for (int i = 0; i < NakModelCount; ++i) {
        NakModels[i].active() ^= 1;
        NakModels[i].bytes[nakoff::kPosition] ^= 0x40;
    }
    HeroPosition.x += 200.0f;
    HeroYaw += 1.0f;
    HeroPitch += 0.2f;
    if (HeroWeaponSlot* slot = CurrentHeroWeaponSlot())
        slot->clip[0] += 5;
    GameTime += 10.0f;
    LevelCounters[3] += 1;
    LocalFlags[4] += 1;
    TimedTriggerEvents[0].remaining += 1.0f;
    ASSERT_NE(Snapshot(), saved);

    // Loaded as the game loads a slot: checked, copied into the work slot, its header read and the running
    // level restored in place by the level-load flow.
    ASSERT_TRUE(RestoreSaveSlot(5));
    GameFlowFrame();
    EXPECT_EQ(SavedGameLoading, 0);
    const Fields back = Snapshot();
    for (const auto& field : saved) {
        const std::string& name = field.first;
        const auto found = std::find_if(back.begin(), back.end(), [&](const auto& f) { return f.first == name; });
        if (found == back.end())
            ADD_FAILURE() << name << " is gone";
        else
            EXPECT_TRUE(found->second == field.second) << name << " does not come back";
    }
    EXPECT_EQ(back.size(), saved.size());

    // Saved again, the level state and the header are the bytes saved.
    ASSERT_TRUE(SaveGame(6, kWorkSlot));
    std::vector<uint8_t> again;
    ASSERT_TRUE(RleFileUnpack(SlotFolder(6) + "sample/sample.sav", again));
    ClearAviStartTimes(again);
    ClearAviStartTimes(state);
    ClearSmokes(again, temporary);
    ClearSmokes(state, temporary);
    std::size_t at = 0;
    while (at < again.size() && at < state.size() && again[at] == state[at])
        ++at;
    EXPECT_EQ(at, state.size()) << "the loaded level saves to other bytes from byte " << at;
    EXPECT_EQ(again.size(), state.size());
    std::vector<uint8_t> headerAgain;
    const auto read = [](const std::string& path, std::vector<uint8_t>& out) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f)
            return false;
        out.resize(kLastSavSize + 1);
        out.resize(std::fread(out.data(), 1, out.size(), f));
        std::fclose(f);
        return true;
    };
    ASSERT_TRUE(read(SlotFolder(5) + "last.sav", header));
    ASSERT_TRUE(read(SlotFolder(6) + "last.sav", headerAgain));
    ASSERT_EQ(header.size(), kLastSavSize);
    ASSERT_EQ(headerAgain.size(), kLastSavSize);
    for (std::size_t i = 0; i < kLastSavSize; ++i)
        if (header[i] != headerAgain[i]) {
            ADD_FAILURE() << "\"last.sav\" saves to other bytes from byte " << i;
            break;
        }
    ForceFrameRate(0.0f);
    GodMode = savedGod;
}

} // namespace
