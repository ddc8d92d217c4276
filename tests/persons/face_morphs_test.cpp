#include "core/frame_timing.h"
#include "core/frame_units.h"
#include "core/game_rand.h"
#include "person_fixture.h"
#include "persons/face_morphs.h"

namespace {

class FaceMorphTest : public PersonFixture {
protected:
    void SetUp() override
    {
        PersonFixture::SetUp();
        meshgen::MeshFile m = PersonMesh();
        meshgen::Morph blink;
        blink.slot = 0;
        blink.name = "blink";
        blink.vertices = { 4 };
        blink.targets = { { 0.0f, 30.0f, 0.0f } };
        meshgen::Morph brow = blink;
        brow.slot = 3;
        brow.name = "brow";
        brow.vertices = { 5 };
        m.morphs = { blink, brow };
        Write("models/face.msh", meshgen::Write(m));
        m_mesh = LoadMesh("models/face.msh", 0);
        ASSERT_GE(m_mesh, 0);
        Person* p = AllocPerson(0);
        p->meshIndex = m_mesh;
        PersonCount = 1;
        m_base = Meshes[m_mesh]->positions[5].y;
        m_savedTime = GameTime;
        m_savedUnits = AnimFrameUnits;
        GameTime = 100.0f;
        AnimFrameUnits = 1.0f;
        // A sequence whose next value lies above the blink chance: no blink starts by chance.
        GameSrand(1);
    }
    void TearDown() override
    {
        GameTime = m_savedTime;
        AnimFrameUnits = m_savedUnits;
        PersonFixture::TearDown();
    }
    Person& P() { return *Models[0]; }
    float Y(int vertex) const { return Meshes[m_mesh]->positions[vertex].y; }

    int32_t m_mesh = -1;
    float m_base = 0.0f;
    float m_savedTime = 0.0f;
    float m_savedUnits = 1.0f;
};

// The first seed whose first game random value is below the blink chance (32767 x 0.001).
uint32_t BlinkSeed()
{
    for (uint32_t seed = 1;; ++seed) {
        GameSrand(seed);
        if (GameRand() < 32)
            return seed;
    }
}

} // namespace

TEST_F(FaceMorphTest, ChannelRisesHoldsAndFalls)
{
    StartPersonMorph(0, 3, 1.0f, false);
    ASSERT_EQ(P().morphActive[3], 1);
    // Weight after each update (blend speed 0.1 per frame unit), with the game time of that update.
    struct Step {
        float gameTime;
        float weight;
        uint8_t active;
    };
    std::vector<Step> steps;
    for (int i = 1; i <= 10; ++i)
        steps.push_back({ 100.0f, 0.1f * float(i), 1 });
    steps.push_back({ 100.0f, 1.0f, 1 }); // reaches above 1: held until 101
    steps.push_back({ 100.5f, 1.0f, 1 });
    steps.push_back({ 101.0f, 0.9f, 1 }); // the hold ends: falling
    for (const Step& s : steps) {
        GameTime = s.gameTime;
        UpdatePersonMorphs(0);
        EXPECT_NEAR(P().morphWeight[3], s.weight, 1e-4f) << s.gameTime;
        EXPECT_EQ(P().morphActive[3], s.active);
        const float expected = m_base + (30.0f - m_base) * P().morphWeight[3];
        EXPECT_NEAR(Y(5), expected, 1e-3f);
        RestorePersonMorphs(0);
        EXPECT_FLOAT_EQ(Y(5), m_base); // the shared mesh is given back after each draw
    }
    for (int i = 0; i < 12; ++i)
        UpdatePersonMorphs(0);
    EXPECT_EQ(P().morphActive[3], 0);
    EXPECT_FLOAT_EQ(P().morphWeight[3], 0.0f);
}

TEST_F(FaceMorphTest, StartRefusesBadChannelsAndTheDead)
{
    for (int channel : { -1, -100, 16, 99 }) {
        StartPersonMorph(0, channel, 0.0f, true);
        for (int c = 0; c < kPersonMorphChannels; ++c)
            EXPECT_EQ(P().morphActive[c], 0) << channel;
    }
    StartPersonMorph(0, 15, 0.0f, false);
    EXPECT_EQ(P().morphActive[15], 1);
    // A running channel restarts only when asked.
    P().morphWeight[15] = 0.5f;
    StartPersonMorph(0, 15, 0.0f, false);
    EXPECT_FLOAT_EQ(P().morphWeight[15], 0.5f);
    StartPersonMorph(0, 15, 0.0f, true);
    EXPECT_FLOAT_EQ(P().morphWeight[15], 0.0f);
    P().isDead = 1;
    StartPersonMorph(0, 2, 0.0f, true);
    EXPECT_EQ(P().morphActive[2], 0);
    // A channel without a target in the mesh stays active without effect.
    P().isDead = 0;
    UpdatePersonMorphs(0);
    EXPECT_EQ(P().morphActive[15], 1);
}

TEST_F(FaceMorphTest, BlinkStartsOnALowRandomValue)
{
    GameSrand(BlinkSeed());
    UpdatePersonMorphs(0);
    EXPECT_EQ(P().morphActive[0], 1);
    EXPECT_NEAR(P().morphWeight[0], 0.1f, 1e-5f);
    GameSrand(1);
    P().morphActive[0] = 0;
    P().morphWeight[0] = 0.0f;
    UpdatePersonMorphs(0);
    EXPECT_EQ(P().morphActive[0], 0);
}
