// Grass: the grass table that gives map materials their grass, and the placement over a floor polygon.
#include "core/game_rand.h"
#include "test_support.h"
#include "world/grass.h"
#include "world/level_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

using gfx::Vector3;

// ---- the grass table ------------------------------------------------------------------------

struct GrassTableFixture : ::testing::Test {
    testing_support::TempDir dir;
    // The fixture owns this map through a raw pointer and frees it in its destructor. GoogleTest
    // builds a new fixture for each test, so material indices start again at 0.
    LevelMap* map = new LevelMap;
    ~GrassTableFixture() override { delete map; }
    // One textured material per name, in order.
    void Materials(std::initializer_list<const char*> names)
    {
        for (const char* name : names) {
            MapMaterial m;
            // The name goes at the start of the material's bytes as a terminated string. The 256
            // limit cuts a longer name instead of running over the bytes after it.
            std::snprintf(reinterpret_cast<char*>(m.bytes), 256, "%s", name);
            m.Byte(mapmat::kTextured) = 1;
            m.SetFlags(0xF0); // the low four bits are cleared by the reading
            map->materials.push_back(m);
        }
    }
    std::vector<int> Types(size_t material) const
    {
        // Widening the bytes to int lets a failed comparison print numbers instead of characters.
        std::vector<int> t;
        for (int i = 0; i < 10; ++i)
            t.push_back(map->materials[material].Byte(mapmat::kGrassTypes + i));
        return t;
    }
    void Read(const std::string& table)
    {
        // The table must be on disk before the read, and the current directory must stay switched
        // until the read returns, because ReadGrassTable gets only the map and no path.
        testing_support::WriteFile(dir / "txt/grass.txt", table);
        testing_support::ScopedCurrentDir here(dir.path());
        ReadGrassTable(map);
    }
};

TEST_F(GrassTableFixture, MaterialLinesTakeTheTypesAboveThemAndTheirSectionsKind)
{
    Materials({ "early", "three", "grass", "garden", "second", "none" });
    // A "type" line holds until the next one: "three" and "grass_wet" both get 3 7 9, while
    // "second" comes after the ten-number line and gets 1 to 10. GRASS1 starts the second section.
    Read("early\n"
         "type 3 7 9\n"
         "three\n"
         "grass_wet\n"
         "GRASS1\n"
         "type 1 2 3 4 5 6 7 8 9 10\n"
         "second\n"
         "plot ogorod garden\n");
    // 255 marks an unused slot, since 0 is a real grass type.
    const std::vector<int> none(10, 255);
    // Before any "type" line: all none, though the material has grass.
    EXPECT_EQ(Types(0), none);
    // The upper bits 0xF0 survive the read and the low four hold the kind, here 1 for a line in
    // the first section.
    EXPECT_EQ(map->materials[0].Flags(), 0xF1u);
    // Three numbers: those three and none for the rest.
    EXPECT_EQ(Types(1), std::vector<int>({ 3, 7, 9, 255, 255, 255, 255, 255, 255, 255 }));
    // A name that begins a longer name on a line takes that line.
    EXPECT_EQ(Types(2), Types(1));
    EXPECT_EQ(map->materials[2].Flags(), 0xF1u);
    // In the second section: 3; a line with "ogorod" is garden grass (2) there too.
    EXPECT_EQ(map->materials[4].Flags(), 0xF3u);
    EXPECT_EQ(Types(4), std::vector<int>({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }));
    EXPECT_EQ(map->materials[5].Flags(), 0xF0u); // no line: no grass
    EXPECT_EQ(GrassPresent, 1);
}

TEST_F(GrassTableFixture, GardenLineAndAMissingTable)
{
    Materials({ "plot" });
    // The capital O checks that the garden word is also found in this spelling, which turns the
    // first section's kind 1 into 2.
    Read("type 4\nplot Ogorod\n");
    EXPECT_EQ(map->materials[0].Flags(), 0xF2u);
    EXPECT_EQ(Types(0)[0], 4);
    // Without the file nothing changes and no grass is present.
    map->materials[0].SetFlags(0xF0);
    testing_support::ScopedCurrentDir empty(testing_support::TempDir().path());
    ReadGrassTable(map);
    EXPECT_EQ(map->materials[0].Flags(), 0xF0u);
    // GrassPresent outlives a single map, so a read that finds no table has to bring it back to 0.
    EXPECT_EQ(GrassPresent, 0);
}

// ---- placement --------------------------------------------------------------------------------

class GrassPlacementTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fixed seed makes the random placement repeat from run to run. The cases of one test
        // share the sequence, so reordering them changes the samples each one gets.
        GameSrand(1);
        for (int type : { 0, 3, 7 }) {
            GrassType& t = GrassTypes[type];
            t.loaded = 1;
            // An identity matrix adds no scale or offset of its own, so the checks can read both
            // straight from the instance matrix.
            t.localMatrix = gfx::Matrix::Identity();
            t.vertices.assign(3, GrassVertex {});
            t.vertices[2].position[1] = 10.0f;
            t.indices = { 0, 1, 2 };
            t.heights = { 0.0f, 0.0f, 1.0f };
            t.sway = t.heights;
        }
    }
    // GrassTypes is shared by all tests; a type left loaded here would give later tests a model
    // they did not set up.
    void TearDown() override
    {
        for (GrassType& t : GrassTypes)
            t = GrassType();
    }
    static PolygonBounds Bounds(const std::vector<Vector3>& corners)
    {
        // The box starts inside out so that the first corner replaces both ends. With no corners
        // it stays inverted.
        PolygonBounds b;
        for (int a = 0; a < 3; ++a) {
            b.boxMin[a] = 1e9f;
            b.boxMax[a] = -1e9f;
        }
        for (const Vector3& c : corners) {
            const float v[3] = { c.x, c.y, c.z };
            for (int a = 0; a < 3; ++a) {
                b.boxMin[a] = std::min(b.boxMin[a], v[a]);
                b.boxMax[a] = std::max(b.boxMax[a], v[a]);
            }
        }
        return b;
    }
};

TEST_F(GrassPlacementTest, SamplesFollowTheGridTheListAndTheClearance)
{
    // A flat 1000 x 1000 quad at height 50 and its first triangle alone.
    const std::vector<Vector3> quad = { { 0, 50, 0 }, { 0, 50, 1000 }, { 1000, 50, 1000 }, { 1000, 50, 0 } };
    const auto never = [](const Vector3&, const Vector3&) { return false; };
    const auto always = [](const Vector3&, const Vector3&) { return true; };
    const uint8_t zero[10] = { 0, 255, 255, 255, 255, 255, 255, 255, 255, 255 };
    const uint8_t pair[10] = { 3, 7, 255, 255, 255, 255, 255, 255, 255, 255 };
    const uint8_t empty[10] = { 255, 255, 255, 255, 255, 255, 255, 255, 255, 255 };
    const uint8_t missing[10] = { 5, 255, 255, 255, 255, 255, 255, 255, 255, 255 }; // no model loaded
    const struct {
        const char* name;
        uint32_t corners;
        int32_t density;
        const uint8_t* types;
        bool blocked;
        // Placement is random, so most cases give a range; equal limits demand an exact count.
        size_t least, most;
    } cases[] = {
        { "density 5: step 125, at most 9 x 9", 4, 5, zero, false, 40, 81 },
        { "a triangle gets about half", 3, 5, zero, false, 15, 50 },
        { "an overhang everywhere", 4, 5, zero, true, 0, 0 }, { "density 130: no grass", 4, 130, zero, false, 0, 0 },
        { "density 131: one sample", 4, 131, zero, false, 0, 1 }, { "an empty list", 4, 5, empty, false, 0, 0 },
        { "a type without a model", 4, 5, missing, false, 0, 0 },
        { "capped at 2048", 4, 125, pair, false, 2048, 2048 }, // step 5: 201 x 201 samples
    };
    for (const auto& c : cases) {
        std::vector<GrassInstance> out;
        // The two lambdas have different types, so each is converted to GrassLineQuery to give the
        // conditional one common type.
        const GrassLineQuery query = c.blocked ? GrassLineQuery(always) : GrassLineQuery(never);
        // The quad's box also fits the three-corner case: (0, 0), (0, 1000) and (1000, 1000)
        // already span 0 to 1000 in x and z.
        PlacePolygonGrass(quad.data(), c.corners, Bounds(quad), c.types, c.density, query, &out);
        EXPECT_GE(out.size(), c.least) << c.name;
        EXPECT_LE(out.size(), c.most) << c.name;
        for (const GrassInstance& g : out) {
            // On the ground, inside the polygon (its first triangle, corners 2, 1, 0, is the half with z >= x),
            // scaled between 0.75 and 1.25.
            EXPECT_NEAR(g.matrix._42, 50.0f, 0.01f) << c.name;
            EXPECT_GE(g.matrix._41, -0.01f) << c.name;
            EXPECT_LE(g.matrix._41, 1000.01f) << c.name;
            if (c.corners == 3)
                EXPECT_GE(g.matrix._43 + 0.01f, g.matrix._41) << c.name;
            // A turn about y spreads the scale over _11 and _13, so the length of the pair gives
            // it back: at 90 degrees _11 is 0 and _13 holds it all.
            const float scale = std::sqrt(g.matrix._11 * g.matrix._11 + g.matrix._13 * g.matrix._13);
            EXPECT_GE(scale, 0.75f - 1e-4f) << c.name;
            EXPECT_LE(scale, 1.25f + 1e-4f) << c.name;
        }
        // Comparing the pointers picks out the one case that uses this list. Its 2048 instances
        // are plenty for both types to turn up.
        if (c.types == pair) {
            std::set<int> seen;
            for (const GrassInstance& g : out)
                seen.insert(g.type);
            EXPECT_EQ(seen, std::set<int>({ 3, 7 })) << c.name;
        }
    }
}

TEST_F(GrassPlacementTest, TheClearanceIsAskedDownAndUpTwoToTwoHundredAndTwoAboveTheGround)
{
    const std::vector<Vector3> quad = { { 0, 20, 0 }, { 0, 20, 1000 }, { 1000, 20, 1000 }, { 1000, 20, 0 } };
    const uint8_t zero[10] = { 0, 255, 255, 255, 255, 255, 255, 255, 255, 255 };
    std::vector<std::pair<float, float>> asked;
    // Returning false leaves every sample unblocked, so both queries are made and logged for each
    // one.
    const auto record = [&](const Vector3& from, const Vector3& to) {
        asked.emplace_back(from.y, to.y);
        return false;
    };
    std::vector<GrassInstance> out;
    PlacePolygonGrass(quad.data(), 4, Bounds(quad), zero, 5, record, &out);
    ASSERT_FALSE(out.empty());
    // The count also shows that a sample dropped for another reason asks nothing.
    ASSERT_EQ(asked.size(), 2 * out.size());
    // With the ground at 20, the upper end is 20 + 2 + 200 = 222 and the lower end 20 + 2 = 22.
    EXPECT_FLOAT_EQ(asked[0].first, 222.0f);
    EXPECT_FLOAT_EQ(asked[0].second, 22.0f);
    EXPECT_FLOAT_EQ(asked[1].first, 22.0f);
    EXPECT_FLOAT_EQ(asked[1].second, 222.0f);
}

TEST(GrassColour, TheRootIsHalfAsBrightAsTheTip)
{
    // Half of 255 is 127.5, cut down to 127 or 0x7F; rounding up would give 0x80. Alpha stays at
    // 0xFF.
    EXPECT_EQ(GrassVertexColour(0.0f), 0xFF7F7F7Fu);
    EXPECT_EQ(GrassVertexColour(1.0f), 0xFFFFFFFFu);
    EXPECT_EQ(GrassGridStep(5), 125u);
    // Both steps fit 130 minus the density in unsigned arithmetic: 130 - 5 = 125, while 130 - 131
    // wraps to 0xFFFFFFFF. That is longer than any polygon side here, which leaves at most one
    // sample.
    EXPECT_EQ(GrassGridStep(131), 0xFFFFFFFFu);
}

} // namespace
