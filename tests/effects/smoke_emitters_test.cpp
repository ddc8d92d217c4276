// The emitter table: ".emt" files read at their offsets, the loaders' defaults and refusals, slot reuse, the
// scene's emitters and the freeing at a change of level.
#include "effects/level_reset.h"
#include "effects/scene_effects_tables.h"
#include "effects/trigger_effects.h"
#include "emitter_fixture.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "scoped_test_log.h"
#include "world/nak_motion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

using EmitterFileTest = EmitterTest;

TEST_F(EmitterFileTest, FieldsAreReadAtTheirOffsetsAndLoadFieldsAreReset)
{
    EmtBytes e = SimpleEmitter(24);
    e.U8(0, 1) // active: a loader switches it off
        .U8(20, 5) // blend 5 with alpha writing: alpha blended
        .V(36, 3, 4, 0) // velocity, speed 5
        .U32(264, 7)
        .U8(404, 1) // sound on: cleared
        .U32(540, 12) // a stored voice: forgotten
        .V(544, -1, -2, -3)
        .V(556, 3, 2, 1)
        .U8(624, 1)
        .F(632, 250.0f)
        .U8(673, 2) // kind
        .U8(892, 1) // temporary
        .U32(692, 9); // particles in use: none after loading
    Write("emitters/full.emt", e.File());

    const int slot = LoadEmitter("emitters/full.emt", 0, 0);
    ASSERT_EQ(slot, 0);
    EXPECT_EQ(NumSmokes, 1u);
    const SmokeEmitter& r = *GetSmokeEmitter(slot);
    EXPECT_EQ(r.active, 0);
    EXPECT_EQ(r.blendType, 5);
    EXPECT_EQ(r.alphaBlended, 1);
    EXPECT_EQ(r.burstCount, 7u);
    EXPECT_EQ(r.soundOn, 0);
    EXPECT_EQ(r.soundVoice, -1);
    EXPECT_FLOAT_EQ(r.initialSpeed, 5.0f);
    EXPECT_FLOAT_EQ(r.fadeDistance, 250.0f);
    // A whole record brings its own kind byte; whether it is temporary is the caller's to say.
    EXPECT_EQ(r.kind, 2);
    EXPECT_EQ(r.temporary, 0);
    EXPECT_EQ(r.usedCount, 0u);
    EXPECT_STREQ(r.textureName, "textures/particles/smoke.dds");
    EXPECT_NE(r.texture, -1);
    EXPECT_EQ(r.localBoxMin, gfx::Vector3(-1, -2, -3));
    EXPECT_EQ(r.boxCenter, gfx::Vector3(1, 0, -1));
    EXPECT_EQ(r.boxHalfSize, gfx::Vector3(2, 2, 2));
    EXPECT_FLOAT_EQ(r.radius, std::sqrt(48.0f) * 0.5f);
    ASSERT_NE(GetSmokeParticles(slot), nullptr);
    EXPECT_EQ(Smoke_ParticleCapacity[slot], 24u);
    EXPECT_EQ(GetSmokeParticles(slot)[23].ticksLeft, 0);
}

TEST_F(EmitterFileTest, AShortRecordKeepsTheLoaderDefaults)
{
    struct Case {
        int32_t length;
        uint8_t kind, temporary;
        float fadeDistance;
    };
    // The file's own bytes say kind 3, temporary 1, fade distance 250; the caller asks for kind 1, not temporary.
    for (const Case c : { Case { 632, 1, 0, 100.0f }, Case { 636, 1, 0, 250.0f }, Case { 896, 3, 0, 250.0f } }) {
        SCOPED_TRACE(c.length);
        ClearSmokeEmitters();
        EmtBytes e = SimpleEmitter();
        e.F(632, 250.0f).U8(673, 3).U8(892, 1);
        Write("emitters/short.emt", e.File(c.length, size_t(c.length)));
        const int slot = LoadEmitter("emitters/short.emt", 1, 0);
        ASSERT_EQ(slot, 0);
        EXPECT_EQ(GetSmokeEmitter(slot)->kind, c.kind);
        EXPECT_EQ(GetSmokeEmitter(slot)->temporary, c.temporary);
        EXPECT_FLOAT_EQ(GetSmokeEmitter(slot)->fadeDistance, c.fadeDistance);
    }
}

TEST_F(EmitterFileTest, DamagedFilesAndBadNamesAreRefusedWithoutTakingASlot)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        bool loads;
    };
    const EmtBytes good = SimpleEmitter();
    EmtBytes big = SimpleEmitter(kMaxEmitterParticles + 1);
    EmtBytes limit = SimpleEmitter(kMaxEmitterParticles);
    const Case cases[] = {
        { "negative length", good.File(-1, 896), false },
        { "length over the record", good.File(897, 897), false },
        { "record cut short", good.File(896, 500), false },
        { "no length", { 0x80, 0x03 }, false },
        { "particles over the bound", big.File(), false },
        { "particles at the bound", limit.File(), true },
        { "empty record", good.File(0, 0), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearSmokeEmitters();
        Write("emitters/case.emt", c.file);
        const int a = LoadEmitter("emitters/case.emt", 0, 0);
        const int b = LoadEmitterToFreeSlot("emitters/case.emt");
        if (c.loads) {
            EXPECT_EQ(a, 0);
            EXPECT_EQ(b, 1);
            continue;
        }
        EXPECT_EQ(a, -1);
        EXPECT_EQ(b, -1);
        EXPECT_EQ(NumSmokes, 0u);
        EXPECT_EQ(GetSmokeEmitter(0), nullptr);
    }
    ClearSmokeEmitters();
    for (const char* name : { "", "a.e", "emitters/missing.emt" }) {
        EXPECT_EQ(LoadEmitter(name, 0, 0), -1) << name;
        EXPECT_EQ(LoadEmitterToFreeSlot(name), -1) << name;
    }
    EXPECT_EQ(LoadEmitter(nullptr, 0, 0), -1);
    EXPECT_EQ(NumSmokes, 0u);
}

TEST_F(EmitterFileTest, ARefusalOrACutTextureNameIsLoggedWithTheFilesName)
{
    struct Case {
        const char* what;
        EmtBytes emitter;
        size_t nameLength; // characters of the texture name written, all non-zero; 0 keeps the sample's
        bool loads;
        const char* logged; // as the HTML log writes it; nullptr: nothing logged about the file
    };
    const Case cases[] = {
        { "particles just over the bound", SimpleEmitter(kMaxEmitterParticles + 1), 0, false,
            "Emitter file &quot;emitters/named.emt&quot; refused: 65537 particles asked for" },
        { "particles at the bound", SimpleEmitter(kMaxEmitterParticles), 0, true, nullptr },
        { "a name of 127 characters and its zero", SimpleEmitter(), 127, true, nullptr },
        { "a name filling its 128 bytes", SimpleEmitter(), 128, true,
            "Emitter file &quot;emitters/named.emt&quot;: its texture name has no terminating zero, cut to 127 "
            "characters" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearSmokeEmitters();
        EmtBytes e = c.emitter;
        for (size_t i = 0; i < c.nameLength; ++i)
            e.U8(73 + i, 'a');
        if (c.nameLength > 0 && c.nameLength < 128)
            e.U8(73 + c.nameLength, 0);
        Write("emitters/named.emt", e.File());
        ScopedTestLog log;
        for (const int slot :
            { LoadEmitter("emitters/named.emt", 0, 0), LoadEmitterToFreeSlot("emitters/named.emt") }) {
            EXPECT_EQ(slot >= 0, c.loads);
            if (c.loads && c.nameLength > 0) {
                EXPECT_EQ(std::strlen(GetSmokeEmitter(slot)->textureName), std::min<size_t>(c.nameLength, 127));
            }
        }
        const std::string text = log.Text();
        if (c.logged) {
            // Once by each loader.
            const size_t first = text.find(c.logged);
            ASSERT_NE(first, std::string::npos) << text;
            EXPECT_NE(text.find(c.logged, first + 1), std::string::npos) << text;
        } else {
            EXPECT_EQ(text.find("emitters/named.emt"), std::string::npos) << text;
        }
    }
}

TEST_F(EmitterFileTest, TheTableHolds4096Emitters)
{
    Write("emitters/e.emt", SimpleEmitter(1).File());
    for (uint32_t i = 0; i < kMaxSmokeEmitters; ++i)
        ASSERT_EQ(LoadEmitter("emitters/e.emt", 0, 0), int(i));
    EXPECT_EQ(LoadEmitter("emitters/e.emt", 0, 0), -1);
    EXPECT_EQ(LoadEmitterToFreeSlot("emitters/e.emt"), -1);
    EXPECT_EQ(NumSmokes, kMaxSmokeEmitters);
    // A slot given up by its owner is the only way in.
    GetSmokeEmitter(4000)->freeSlot = 1;
    EXPECT_EQ(LoadEmitterToFreeSlot("emitters/e.emt"), 4000);
    EXPECT_EQ(GetSmokeEmitter(4000)->freeSlot, 0);
    EXPECT_EQ(GetSmokeEmitter(4000)->kind, 1);
}

TEST_F(EmitterFileTest, AFreedKindOneSlotIsHandedBackOnlyWithItsOwnEmitter)
{
    // Whole records: their kind byte (1) is the one the slots get.
    Write("emitters/a.emt", SimpleEmitter(4).F(60, 2.0f).U8(673, 1).File());
    Write("emitters/b.emt", SimpleEmitter(6).F(60, 3.0f).U8(673, 1).File());
    const int a = LoadEmitter("emitters/a.emt", 1, 0);
    ASSERT_EQ(a, 0);
    SmokeEmitter& r = *GetSmokeEmitter(a);
    r.size = 77.0f; // run-time change: survives a hand-back, which does not read the file
    r.freeSlot = 1;
    Write("emitters/c.emt", SimpleEmitter().File());
    EXPECT_EQ(LoadEmitter("emitters/c.emt", 0, 0), 1) << "kind 0 requests never reuse a slot";
    EXPECT_EQ(LoadEmitter("emitters/a.emt", 1, 1), a);
    EXPECT_FLOAT_EQ(r.size, 77.0f);
    EXPECT_EQ(r.freeSlot, 0);
    EXPECT_EQ(r.temporary, 1);
    // Another file's request gets the same slot with its own emitter in it.
    r.freeSlot = 1;
    EXPECT_EQ(LoadEmitter("emitters/b.emt", 1, 0), a);
    EXPECT_FLOAT_EQ(GetSmokeEmitter(a)->size, 3.0f);
    EXPECT_EQ(Smoke_ParticleCapacity[a], 6u);
    EXPECT_EQ(NumSmokes, 2u);
}

TEST_F(EmitterFileTest, SceneEmittersFillTheTableAndSurviveTheChangeOfLevel)
{
    // Two scene records of 600 bytes: the second switched on, with a wobble start and a sound that cannot load.
    EmtBytes a = SimpleEmitter(), b = SimpleEmitter();
    b.U8(0, 1).V(24, 10, 0, 0).V(348, 0.5f, 0.25f, 0).V(544, -1, 0, -1).V(556, 1, 2, 1).Text(412, "sounds/none.wav");
    std::vector<uint8_t> records(a.b.begin(), a.b.begin() + 600);
    records.insert(records.end(), b.b.begin(), b.b.begin() + 600);
    Write("emitters/play.emt", SimpleEmitter().File());
    LoadEmitter("emitters/play.emt", 0, 0); // the previous level's: gone with the scene

    LoadSceneSmokeEmitters(records.data(), 2, 600);
    ASSERT_EQ(NumSmokes, 2u);
    EXPECT_EQ(NumLevelSmokes, 2u);
    const SmokeEmitter& level = *GetSmokeEmitter(1);
    EXPECT_EQ(level.active, 1);
    EXPECT_NE(level.texture, -1);
    EXPECT_FLOAT_EQ(level.fadeDistance, 100.0f) << "a record of 600 bytes stops before its fade distance";
    EXPECT_EQ(level.wobblePhase, gfx::Vector3(0.5f, 0.25f, 0));
    EXPECT_EQ(level.boxMin, gfx::Vector3(9, 0, -1));
    EXPECT_EQ(level.boxCenter, gfx::Vector3(10, 1, 0));
    EXPECT_EQ(level.soundVoice, -1);
    ASSERT_NE(GetSmokeParticles(1), nullptr);

    const int temporary = LoadEmitter("emitters/play.emt", 0, 1);
    const int kept = LoadEmitter("emitters/play.emt", 0, 0);
    ASSERT_EQ(temporary, 2);
    ASSERT_EQ(kept, 3);
    GetSmokeEmitter(kept)->active = 1;
    ReleaseDynamicSmokeEmitters();
    EXPECT_EQ(GetSmokeEmitter(temporary), nullptr);
    EXPECT_EQ(GetSmokeParticles(temporary), nullptr);
    EXPECT_EQ(GetSmokeEmitter(kept)->active, 0);
    EXPECT_EQ(GetSmokeEmitter(1)->active, 1) << "the level's own emitters keep their state";
    EXPECT_EQ(NumSmokes, 4u);
    // The freed slot below NumSmokes is the first a loader takes.
    EXPECT_EQ(LoadEmitter("emitters/play.emt", 0, 0), temporary);
}

TEST_F(EmitterFileTest, TriggerSwitchesAndMovesStayInsideTheTable)
{
    Write("emitters/e.emt", SimpleEmitter().V(348, 1, 2, 3).File());
    const int slot = LoadEmitter("emitters/e.emt", 0, 0);
    SmokeEmitter& e = *GetSmokeEmitter(slot);
    e.finished = 1;
    e.phaseTimer = 5.0f;
    EmitParticle(slot);
    EXPECT_TRUE(SwitchSmokeEmitter(slot, true));
    EXPECT_EQ(e.active, 1);
    EXPECT_EQ(e.finished, 0);
    EXPECT_EQ(e.onPhase, 1);
    EXPECT_EQ(e.phaseTimer, 0.0f);
    EXPECT_EQ(e.wobblePhase, gfx::Vector3(1, 2, 3));
    EXPECT_EQ(GetSmokeParticles(slot)[0].ticksLeft, 0);
    EXPECT_TRUE(SwitchSmokeEmitter(slot, false));
    EXPECT_EQ(e.finished, 1);

    UpdateEmitter(slot);
    MoveSmokeEmitterBy(slot, gfx::Vector3(1, 2, 3));
    EXPECT_EQ(e.position, gfx::Vector3(1, 2, 3));
    EXPECT_EQ(e.boxCenter, gfx::Vector3(1, 2, 3));
    for (int bad : { -1, 1, int(kMaxSmokeEmitters) }) {
        EXPECT_FALSE(SwitchSmokeEmitter(bad, true)) << bad;
        EXPECT_FALSE(SetEmitterLightByte(bad, 1)) << bad;
        MoveSmokeEmitterBy(bad, gfx::Vector3(1, 1, 1));
        UpdateEmitter(bad);
        EmitParticle(bad);
    }
    EXPECT_EQ(NumSmokes, 1u);
}

TEST_F(EmitterFileTest, APersonsEmitterNumberTakesTheNewEmitterAndGivesUpTheOld)
{
    Write("emitters/torch.emt", SimpleEmitter(4).F(60, 2.0f).File());
    Write("emitters/smoke.emt", SimpleEmitter(4).F(60, 5.0f).File());
    Write("emitters/other.emt", SimpleEmitter(4).File());
    Person* p = AllocPerson(7);
    ASSERT_NE(p, nullptr);
    SetPersonEmitter(3, "emitters/torch.emt", 7);
    ASSERT_EQ(p->boneEmitterA[3], 0);
    EXPECT_EQ(GetSmokeEmitter(0)->kind, 1);
    EXPECT_EQ(LoadEmitter("emitters/other.emt", 0, 0), 1);
    // The old emitter is given up, and its slot is the first free one the new emitter can take.
    SetPersonEmitter(3, "emitters/smoke.emt", 7);
    EXPECT_EQ(p->boneEmitterA[3], 0);
    EXPECT_FLOAT_EQ(GetSmokeEmitter(0)->size, 5.0f);
    EXPECT_EQ(GetSmokeEmitter(0)->freeSlot, 0);
    // Nothing changes for a missing file, a short name, an emitter number or a person outside their tables.
    SetPersonEmitter(3, "emitters/missing.emt", 7);
    SetPersonEmitter(3, "a.e", 7);
    SetPersonEmitter(128, "emitters/torch.emt", 7);
    SetPersonEmitter(3, "emitters/torch.emt", 8);
    SetPersonEmitter(3, "emitters/torch.emt", -1);
    EXPECT_EQ(p->boneEmitterA[3], 0);
    EXPECT_EQ(GetSmokeEmitter(0)->freeSlot, 0);
    EXPECT_EQ(NumSmokes, 2u);
    ReleasePersons();
}
