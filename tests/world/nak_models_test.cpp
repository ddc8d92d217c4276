// Nak model records read from a scene section written byte by byte, their load-time preparation, the path
// motion and the per-frame visibility update.
#include "core/app_window.h"
#include "core/config.h"
#include "core/console_vars.h"
#include "core/frame_timing.h"
#include "core/game_main.h"
#include "platform/gfx/recording.h"
#include "render/console_vars.h"
#include "render/mesh.h"
#include "scoped_test_log.h"
#include "world/console_vars.h"
#include "world/culling.h"
#include "world/joint_nak_setup.h"
#include "world/map_reader.h"
#include "world/map_visibility.h"
#include "world/nak_model_table.h"
#include "world/nak_models.h"
#include "world/nak_motion.h"
#include "world/trigger_table.h"
#include "world/waypoints.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

// One 9100-byte record image with little-endian fields placed at their offsets.
struct Record {
    std::vector<uint8_t> b = std::vector<uint8_t>(kNakModelRecordSize, 0);
    template <typename T> Record& put(size_t offset, T v)
    {
        std::memcpy(b.data() + offset, &v, sizeof v);
        return *this;
    }
    Record& f3(size_t offset, float x, float y, float z)
    {
        return put(offset, x).put(offset + 4, y).put(offset + 8, z);
    }
    Record& text(size_t offset, const char* s)
    {
        std::memcpy(b.data() + offset, s, std::strlen(s));
        return *this;
    }
    // Addresses a 32-bit build left in the pointer fields.
    Record& garbagePointers()
    {
        for (size_t o : { 1456, 1460, 2232, 7680, 9020, 9028 })
            put<uint32_t>(o, 0xDEADBEEFu);
        return *this;
    }
};

std::vector<uint8_t> Section(const std::vector<Record>& records, uint32_t size = kNakModelRecordSize)
{
    std::vector<uint8_t> out(8);
    const uint32_t count = uint32_t(records.size());
    std::memcpy(out.data(), &count, 4);
    std::memcpy(out.data() + 4, &size, 4);
    for (const Record& r : records) {
        // A record size above ours writes the record and zeros after it (never bytes past the record).
        const size_t kept = std::min<size_t>(size, r.b.size());
        out.insert(out.end(), r.b.begin(), r.b.begin() + std::ptrdiff_t(kept));
        out.insert(out.end(), size - kept, 0);
    }
    return out;
}

bool Load(const std::vector<uint8_t>& bytes)
{
    MapReader reader(bytes.data(), uint32_t(bytes.size()));
    return LoadNakModels(reader);
}

// A door that moves along its own path: placed at (100, 0, 200), turned 90 degrees in yaw.
Record Door()
{
    Record r;
    r.put<uint8_t>(0, 1).put<uint8_t>(1, 1);
    r.f3(12, 10, -5, 10).f3(24, -10, 5, -10); // box corners given in the wrong order on x and z
    r.text(60, "models/sample/door.msh");
    r.f3(380, 100, 0, 200).f3(392, 0, 90, 0).f3(404, 1, 1, 1).f3(416, 0, 3, 0);
    r.f3(872, 5, 0, 0).f3(884, -5, 10, 20); // zone box, relative and unordered on x
    r.put<uint8_t>(1200, 1).put<uint8_t>(1201, 1);
    r.put<float>(1352, 500.0f).put<float>(1356, 250.0f); // thousandths of a segment per frame unit
    r.put<int32_t>(1448, 50); // hit points
    r.text(1512, "sounds/door1.wav");
    r.f3(1764, 180, 0, 0);
    r.f3(1984, 90, 0, 0).f3(1996, 0, 45, 0);
    r.garbagePointers();
    return r;
}

class NakModelTest : public ::testing::Test {
protected:
    // Past the first two frames of the level, where records with a reserved slot wait.
    void SetUp() override { FramesSinceLevelLoad = 2; }
    void TearDown() override
    {
        FramesSinceLevelLoad = 0;
        ReleaseNakModels();
        MainViewFlag = 1;
    }
    ScopedTestLog m_log;
};

} // namespace

TEST_F(NakModelTest, RecordsAreReadAndPreparedWithRunTimePointersCleared)
{
    Record lift; // inactive, follows waypoints; speeds there are not scaled
    lift.put<uint8_t>(1200, 4).put<float>(1352, 7.0f).f3(380, -50, 10, 0).put<int32_t>(1924, 0x40);
    lift.garbagePointers();
    lift.put<int32_t>(2224, 5).put<uint8_t>(7796, 1); // a fire source index and a queued impact from the file
    ASSERT_TRUE(Load(Section({ Door(), lift })));
    ASSERT_EQ(NakModelCount, 2);
    ASSERT_NE(Joint_Nak_Setup, nullptr);
    for (int i = 0; i < 2; ++i)
        for (size_t o : { 1456, 1460, 2232, 7680, 9020, 9028 })
            EXPECT_EQ(NakModels[i].get<uint32_t>(o), 0u) << i << " at " << o;
    EXPECT_EQ(NakModels[1].get<int32_t>(nakoff::kFireSource), -1);
    EXPECT_EQ(NakModels[1].bytes[nakoff::kPendingImpact], 0);

    const NakModel& d = NakModels[0];
    EXPECT_FLOAT_EQ(d.get<float>(nakoff::kHealth), 50.0f);
    EXPECT_FLOAT_EQ(d.get<float>(nakoff::kMaxHealth), 50.0f);
    EXPECT_EQ(d.get<int32_t>(nakoff::kTint), -1);
    EXPECT_FLOAT_EQ(d.get<float>(nakoff::kRotation + 4), 90.0f * 0.017453292f);
    EXPECT_FLOAT_EQ(d.get<float>(nakoff::kAutoRotation + 4), 3.0f * 0.017453292f);
    EXPECT_FLOAT_EQ(d.get<float>(nakoff::kAngles), 180.0f * 0.017453292f);
    EXPECT_FLOAT_EQ(d.get<float>(nakoff::kLightAngles1), 90.0f * 0.017453292f);
    EXPECT_FLOAT_EQ(d.get<float>(nakoff::kLightAngles2 + 4), 45.0f * 0.017453292f);
    const gfx::Vector3 mn = d.vec3(nakoff::kBoxMin), mx = d.vec3(nakoff::kBoxMax);
    EXPECT_EQ(mn.x, -10.0f);
    EXPECT_EQ(mn.y, -5.0f);
    EXPECT_EQ(mx.z, 10.0f);
    EXPECT_EQ(d.vec3(nakoff::kZoneMin).x, 95.0f); // ordered, then moved by the position
    EXPECT_EQ(d.vec3(nakoff::kZoneMax).z, 220.0f);
    EXPECT_EQ(d.boxCentre().x, 100.0f);
    EXPECT_EQ(d.vec3(nakoff::kPathPosition).z, 200.0f);
    EXPECT_EQ(d.vec3(nakoff::kPathStart).x, 100.0f);
    EXPECT_EQ(d.vec3(nakoff::kHome).x, 100.0f);
    EXPECT_FLOAT_EQ(d.get<float>(nakoff::kRadius), 0.5f * std::sqrt(20.0f * 20 + 10 * 10 + 20 * 20));
    EXPECT_EQ(d.get<float>(nakoff::kBoundsPosition), 10000000.0f);
    EXPECT_FLOAT_EQ(d.get<float>(nakoff::kSegmentSpeeds), 0.5f);
    EXPECT_FLOAT_EQ(d.get<float>(nakoff::kSegmentSpeeds + 4), 0.25f);
    EXPECT_FLOAT_EQ(NakModels[1].get<float>(nakoff::kSegmentSpeeds), 7.0f);
    EXPECT_EQ(NakModels[1].get<int32_t>(nakoff::kTint), 0x40);
    for (int i = 0; i < 2; ++i) {
        const NakModel& r = NakModels[i];
        EXPECT_EQ(r.get<int32_t>(nakoff::kCurrentWaypoint), -1);
        EXPECT_EQ(r.get<int32_t>(nakoff::kNextWaypoint), -1);
        EXPECT_EQ(r.get<int32_t>(nakoff::kStartVoice), -1);
        EXPECT_EQ(r.get<int32_t>(nakoff::kImpactVoice), -1);
        EXPECT_EQ(r.get<uint32_t>(nakoff::kLodCount), 1u);
        // Without a model (the inactive lift, or a model that does not load) nothing more is prepared.
        EXPECT_EQ(r.meshIndex(), -1);
        EXPECT_EQ(r.bytes[nakoff::kLoaded], 0);
    }
    ASSERT_EQ(NakDrawOrderCount, 2u);
    EXPECT_EQ(NakDrawOrder[0], 0);
    EXPECT_EQ(NakDrawOrder[1], 1);

    // A second scene replaces the table; what the file held in the pointer fields is never released.
    ASSERT_TRUE(Load(Section({ lift })));
    EXPECT_EQ(NakModelCount, 1);
    EXPECT_EQ(NakModels[0].position().x, -50.0f);
}

TEST_F(NakModelTest, ShortRecordsKeepTheLoaderDefaultsBeyondTheStoredSize)
{
    Record a = Door(), b;
    b.f3(380, 7, 8, 9);
    ASSERT_TRUE(Load(Section({ a, b }, 1500)));
    ASSERT_EQ(NakModelCount, 2);
    EXPECT_EQ(NakModels[1].position().x, 7.0f); // the second record starts 1500 bytes after the first
    EXPECT_EQ(NakModels[0].get<int32_t>(nakoff::kDestroyedModel), -1);
    EXPECT_EQ(NakModels[0].get<int32_t>(nakoff::kParentNak), -1);
    EXPECT_FLOAT_EQ(NakModels[0].get<float>(1940), 100.0f);
    EXPECT_FLOAT_EQ(NakModels[0].get<float>(nakoff::kHealth), 50.0f);
    // The pointer fields lie beyond the stored size here; they are zero all the same.
    EXPECT_EQ(NakModels[0].get<uint32_t>(9020), 0u);
}

TEST_F(NakModelTest, DamagedSectionsAreRefusedAndLeaveAnEmptyTable)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        { "record size above 9100", Section({ Record() }, kNakModelRecordSize + 1) },
        { "count beyond the bytes",
            [] {
                std::vector<uint8_t> s = Section({ Record() });
                s[0] = 2;
                return s;
            }() },
        { "huge count",
            [] {
                std::vector<uint8_t> s = Section({ Record() }, 4);
                s[0] = s[1] = s[2] = s[3] = 0xFF;
                return s;
            }() },
        { "missing size", { 1, 0, 0, 0 } },
        { "missing count", { 1, 0 } },
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Load(Section({ Door() })));
        EXPECT_FALSE(Load(c.bytes)) << c.what;
        EXPECT_EQ(NakModelCount, 0) << c.what;
        EXPECT_EQ(NakModels, nullptr) << c.what;
        EXPECT_EQ(GetNakModel(0), nullptr) << c.what;
    }
    EXPECT_NE(m_log.Text().find("LoadNakModels: record size 9101 is above 9100"), std::string::npos);
    // A record size of exactly 9100 and an empty section are fine.
    EXPECT_TRUE(Load(Section({ Record() })));
    EXPECT_TRUE(Load(Section({})));
    EXPECT_EQ(NakModelCount, 0);
}

TEST(NakModelNames, SoundAndLodFileNamesAndLodByDistance)
{
    EXPECT_EQ(NakSoundName("sounds/door1.wav", 0), "sounds/door0.wav");
    EXPECT_EQ(NakSoundName("sounds/door1.wav", 2), "sounds/door2.wav");
    EXPECT_EQ(NakSoundName("sounds/door", 0), "");
    EXPECT_EQ(NakSoundName(".wav", 0), "");
    EXPECT_EQ(NakLodName("models/crate.msh", 1), "models/crate_l1.mda");
    EXPECT_EQ(NakLodName("models/crate.v2.msh", 3), "models/crate_l3.mda");
    EXPECT_EQ(NakLodName("models/crate", 1), "");
    struct Case {
        float distance, step;
        uint32_t count, want;
    } cases[] = { { 0, 1000, 4, 0 }, { 999.9f, 1000, 4, 0 }, { 1000, 1000, 4, 1 }, { 2500, 1000, 4, 2 },
        { 2999, 1000, 4, 2 }, { 3000, 1000, 4, 3 }, { 5000, 1000, 4, 3 }, { 1e9f, 1000, 4, 3 }, { 5000, 1000, 1, 0 },
        { 5000, 0, 4, 0 } };
    for (const Case& c : cases)
        EXPECT_EQ(NakLodForDistance(c.distance, c.step, c.count), c.want) << c.distance << " " << c.count;
}

namespace {

// A platform at the origin with points (100, 0, 0) and (100, 100, 0), segment 2 stopped (speed 0).
void LoadPlatform(float pause = 0.5f)
{
    Record r;
    r.put<uint8_t>(0, 1).put<uint8_t>(1, 1).put<uint8_t>(1200, 1).put<uint8_t>(1201, 1);
    r.f3(1256, 100, 0, 0).f3(1268, 100, 100, 0);
    r.put<float>(1352, 500.0f).put<float>(1356, 500.0f);
    r.put<float>(1248, pause);
    Record child; // rides on the platform
    child.put<uint8_t>(0, 1).put<uint8_t>(1, 1);
    Record s[2] = { r, child };
    std::vector<uint8_t> bytes = Section({ s[0], s[1] });
    MapReader reader(bytes.data(), uint32_t(bytes.size()));
    ASSERT_TRUE(LoadNakModels(reader));
}

std::string At(int n)
{
    const gfx::Vector3 p = NakModels[n].vec3(nakoff::kPathPosition);
    return std::to_string(int(p.x)) + "," + std::to_string(int(p.y));
}

// Runs frames of one frame unit, one second of game time apart; the places where the record paused.
std::vector<std::string> Pauses(int frames)
{
    std::vector<std::string> out;
    float t = 0.0f;
    for (int i = 0; i < frames; ++i, t += 1.0f) {
        const bool wasPaused = NakModels[0].bytes[nakoff::kPathPaused] != 0;
        MoveNakModelBy(0, 1.0f, t);
        if (!wasPaused && NakModels[0].bytes[nakoff::kPathPaused])
            out.push_back(At(0));
    }
    return out;
}

} // namespace

TEST_F(NakModelTest, OwnPathRunsToItsLastPointAndBackPausingAtEveryPoint)
{
    LoadPlatform();
    // Half a segment per frame; each pause lasts one frame. Segment 2 has speed 0, so point 1 is the end.
    const std::vector<std::string> want = { "100,0", "100,100", "100,0", "0,0", "100,0" };
    EXPECT_EQ(Pauses(19), want);
    EXPECT_TRUE(IsNakAtPathPoint(0, 0));
}

TEST_F(NakModelTest, PathStepsAndPointTests)
{
    LoadPlatform();
    EXPECT_TRUE(IsNakAtPathPoint(0, -1));
    EXPECT_FALSE(IsNakAtPathPoint(0, 0));
    EXPECT_FALSE(IsNakAtPathPoint(0, 8));
    EXPECT_FALSE(IsNakAtPathPoint(5, 0));
    // Segment steps: 0 -> 1 -> refused (speed of segment 2 is 0); back 1 -> 0 -> refused.
    EXPECT_TRUE(NextNakPathPoint(0));
    EXPECT_EQ(NakModels[0].get<int32_t>(nakoff::kPathSegment), 1);
    EXPECT_EQ(NakModels[0].vec3(nakoff::kSegmentStart).x, 100.0f);
    EXPECT_FALSE(NextNakPathPoint(0));
    EXPECT_TRUE(PrevNakPathPoint(0));
    EXPECT_EQ(NakModels[0].vec3(nakoff::kSegmentStart).x, 0.0f); // the start point
    EXPECT_FLOAT_EQ(NakModels[0].get<float>(nakoff::kPathParam), 1.0f);
    EXPECT_FALSE(PrevNakPathPoint(0));
    EXPECT_FALSE(NextNakPathPoint(-1));

    // A frame factor of 2 goes twice as far.
    ReleaseNakModels();
    LoadPlatform();
    MoveNakModelBy(0, 2.0f, 0.0f);
    EXPECT_FLOAT_EQ(NakModels[0].get<float>(nakoff::kPathParam), 1.0f);
    MoveNakModelBy(0, 1.0f, 0.0f);
    EXPECT_EQ(At(0), "100,0");
    EXPECT_EQ(NakModels[0].vec3(nakoff::kPathStep).x, 100.0f);

    // A segment index from a damaged file is brought back to the path instead of read past the points.
    ReleaseNakModels();
    LoadPlatform();
    NakModels[0].set<int32_t>(nakoff::kPathSegment, 1000);
    MoveNakModelBy(0, 1.0f, 0.0f);
    EXPECT_EQ(NakModels[0].get<int32_t>(nakoff::kPathSegment), 0);
    // Nothing moves while a mirror pass draws.
    MainViewFlag = 0;
    const float before = NakModels[0].get<float>(nakoff::kPathParam);
    MoveNakModelBy(0, 1.0f, 0.0f);
    EXPECT_EQ(NakModels[0].get<float>(nakoff::kPathParam), before);
}

TEST_F(NakModelTest, SeekingATargetPausesOnlyWhereTheSegmentEndsOnIt)
{
    // Sent to point 1 from the start: point 0 is passed without a pause, then every segment end clears the
    // seek, so the record pauses at point 1.
    LoadPlatform();
    NakModels[0].bytes[nakoff::kMoving] = 1;
    ASSERT_TRUE(StartNakMotionTo(0, 1));
    EXPECT_FALSE(StartNakMotionTo(0, 8));
    EXPECT_FALSE(StartNakMotionTo(2, 0));
    std::vector<std::string> pauses = Pauses(8);
    ASSERT_FALSE(pauses.empty());
    EXPECT_EQ(pauses[0], "100,100");
    // Sent to point 0: it pauses there.
    ReleaseNakModels();
    LoadPlatform();
    ASSERT_TRUE(StartNakMotionTo(0, 0));
    pauses = Pauses(4);
    ASSERT_FALSE(pauses.empty());
    EXPECT_EQ(pauses[0], "100,0");
    MoveNakModelBy(0, 1.0f, 100.0f);
    EXPECT_TRUE(IsNakAtPathPoint(0, 0));
}

TEST_F(NakModelTest, RidersMoveWithTheirPlatform)
{
    LoadPlatform();
    NakModels[1].loaded() = 1;
    NakModels[1].set<int32_t>(nakoff::kParentNak, 0);
    MoveNakModelBy(0, 1.0f, 0.0f);
    MoveNakModelBy(0, 1.0f, 0.0f); // moves 50 along x
    EXPECT_FLOAT_EQ(NakModels[1].worldMatrix()._41, 50.0f);
    NakModels[1].bytes[nakoff::kExcluded] = 1;
    MoveNakModelBy(0, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(NakModels[1].worldMatrix()._41, 50.0f);
}

TEST_F(NakModelTest, UpdateSetsCameraDistanceAndVisibility)
{
    Record r;
    r.put<uint8_t>(0, 1).put<uint8_t>(1, 1).f3(380, 0, 0, 500);
    std::vector<Record> records(4, r);
    ASSERT_TRUE(Load(Section(records)));
    gfx::Matrix vp;
    gfx::MatrixScaling(&vp, 0.001f, 0.001f, 0.001f); // the frustum is the box of +-1000
    ViewCullFrustum.SetFromMatrix(&vp.m[0][0]);
    for (int i = 0; i < 4; ++i) {
        NakModels[i].loaded() = 1;
        NakModels[i].setHalfExtent(gfx::Vector3(100, 100, 100));
    }
    NakModels[1].setBoxCentre(gfx::Vector3(950, 0, 0)); // crossing
    NakModels[2].setBoxCentre(gfx::Vector3(1500, 0, 0)); // outside
    NakModels[3].setBoxCentre(gfx::Vector3(1500, 0, 0));
    NakModels[3].set<int32_t>(nakoff::kKinematicBody, 1); // outside but drawn
    const float camera[3] = { 0, 0, 0 };
    UpdateNakModelsWith(camera, 1.0f, 0.0f);
    EXPECT_EQ(NakModels[0].bytes[nakoff::kVisibleState], 1);
    EXPECT_EQ(NakModels[1].bytes[nakoff::kVisibleState], 2);
    EXPECT_EQ(NakModels[2].bytes[nakoff::kVisibleState], 0);
    EXPECT_EQ(NakModels[3].bytes[nakoff::kVisibleState], 10);
    EXPECT_FLOAT_EQ(NakModels[0].get<float>(nakoff::kCameraDistance), 500.0f);
    // A record with a reserved slot waits out the first two frames of the level.
    NakModels[0].set<int32_t>(nakoff::kReservedSlot, 3);
    NakModels[1].set<int32_t>(nakoff::kReservedSlot, -1);
    for (int32_t frame : { 0, 1, 2 }) {
        FramesSinceLevelLoad = frame;
        UpdateNakModelsWith(camera, 1.0f, 0.0f);
        EXPECT_EQ(NakModels[0].bytes[nakoff::kVisibleState], frame < 2 ? 0 : 1) << frame;
        EXPECT_EQ(NakModels[1].bytes[nakoff::kVisibleState], 2) << frame;
    }
    NakModels[0].set<int32_t>(nakoff::kReservedSlot, -1);
    DrawNakModelsEnabled = 0;
    NakModels[0].bytes[nakoff::kVisibleState] = 7;
    UpdateNakModelsWith(camera, 1.0f, 0.0f);
    EXPECT_EQ(NakModels[0].bytes[nakoff::kVisibleState], 7);
    DrawNakModelsEnabled = 1;
    ViewCullFrustum = CullFrustum();
}

TEST(NakModelCulling, SmallModelsDropOutWithDistance)
{
    struct Case {
        float size, distance;
        bool culled;
    } cases[] = { { 225, 2000, false }, { 225, 2000.5f, true }, { 225.5f, 2500, false }, { 225.5f, 3000.5f, true },
        { 90000, 9000, false }, { 90000, 9001, true }, { 90001, 100000, false } };
    for (const Case& c : cases)
        EXPECT_EQ(IsNakCulledByDistance(c.size, c.distance), c.culled) << c.size << " " << c.distance;
}

TEST_F(NakModelTest, DrawingPicksLevelOfDetailPassAndDestroyedModel)
{
    // Four records of one model with three LOD models, placed in mesh slots 900..903 of the table.
    Mesh meshes[4];
    for (int i = 0; i < 4; ++i)
        Meshes[900 + i] = &meshes[i];
    Record r;
    r.put<uint8_t>(0, 1).put<uint8_t>(1, 1).f3(404, 1, 1, 1);
    std::vector<Record> records(4, r);
    ASSERT_TRUE(Load(Section(records)));
    for (int i = 0; i < 4; ++i) {
        NakModel& n = NakModels[i];
        n.loaded() = 1;
        n.setMeshIndex(900);
        for (int l = 0; l < 4; ++l)
            n.set<int32_t>(nakoff::kLodMesh + 4 * size_t(l), 900 + l);
        n.set<uint32_t>(nakoff::kLodCount, 4);
        n.bytes[nakoff::kVisibleState] = 1;
        gfx::Matrix place;
        gfx::MatrixTranslation(&place, float(100 * i), 0, 0);
        n.setWorldMatrix(place);
    }
    NakModels[3].set<int32_t>(nakoff::kLatePass, 1);
    // One LOD per LOD step of the model: 2500 and 5000 with a step of 1000 draw LOD 2 and LOD 3.
    meshes[0].lodDistance = 1000.0f;
    NakModels[1].set(nakoff::kCameraDistance, 2500.0f);
    EXPECT_EQ(ChooseNakModelMesh(1), 902);
    NakModels[1].set(nakoff::kCameraDistance, 5000.0f);
    EXPECT_EQ(ChooseNakModelMesh(1), 903);
    NakModels[1].bytes[nakoff::kFireState] = 1; // a burning record draws its main model
    EXPECT_EQ(ChooseNakModelMesh(1), 900);
    NakModels[1].bytes[nakoff::kFireState] = 0;
    LodEnabled = 0;
    EXPECT_EQ(ChooseNakModelMesh(1), 900);
    LodEnabled = 1;
    // A destroyed record with a destroyed model draws it at every distance.
    NakModels[2].destroyed() = 1;
    NakModels[2].set<int32_t>(nakoff::kDestroyedModel, 903);
    EXPECT_EQ(ChooseNakModelMesh(2), 903);
    // A LOD count beyond the four entries (a damaged save) is held to them.
    NakModels[0].set<uint32_t>(nakoff::kLodCount, 1000);
    NakModels[0].set(nakoff::kCameraDistance, 1e6f);
    EXPECT_EQ(ChooseNakModelMesh(0), 903);
    EXPECT_EQ(ChooseNakModelMesh(7), -1);

    // UpdateNakModels runs first in the first pass: make the frustum hold everything near the origin.
    gfx::Matrix vp;
    gfx::MatrixScaling(&vp, 0.001f, 0.001f, 0.001f);
    ViewCullFrustum.SetFromMatrix(&vp.m[0][0]);
    for (int i = 0; i < 4; ++i) {
        NakModels[i].setBoxCentre(gfx::Vector3(float(100 * i), 0, 0));
        NakModels[i].setHalfExtent(gfx::Vector3(10, 10, 10));
    }
    NakModels[1].bytes[nakoff::kExcluded] = 1;
    ResetVisibleBounds();
    DrawNakModels(0);
    EXPECT_EQ(NakModelsDrawnThisPass(), 2u); // 0 and 2; 1 is excluded, 3 waits for the late pass
    EXPECT_FLOAT_EQ(meshes[0].world._41, 0.0f);
    EXPECT_FLOAT_EQ(meshes[3].world._41, 200.0f); // the destroyed model at record 2's pose
    // The model drawing places the mesh by its world position and rotation: together they give the pose.
    for (int k : { 0, 3 }) {
        gfx::Matrix placed, at;
        gfx::MatrixTranslation(&at, meshes[k].worldPosition.x, meshes[k].worldPosition.y, meshes[k].worldPosition.z);
        gfx::MatrixMultiply(&placed, &at, &meshes[k].worldRotation);
        for (int e = 0; e < 16; ++e)
            EXPECT_NEAR((&placed._11)[e], (&meshes[k].world._11)[e], 1e-3f) << k << " " << e;
    }
    EXPECT_FLOAT_EQ(meshes[3].worldPosition.x, 200.0f);
    EXPECT_EQ(NakModels[2].bytes[nakoff::kDrawnOnce], 1);
    EXPECT_EQ(NakModels[3].bytes[nakoff::kDrawnOnce], 0);
    EXPECT_FLOAT_EQ(VisibleMax[0], 210.0f);
    EXPECT_EQ(meshes[0].colorOverride, 0xFFFFFFFFu); // a tint of 0 in the file became -1: white
    DrawNakModels(1);
    EXPECT_EQ(NakModelsDrawnThisPass(), 1u);
    EXPECT_FLOAT_EQ(meshes[0].world._41, 300.0f);
    DrawNakModelsEnabled = 0;
    DrawNakModels(0);
    EXPECT_EQ(NakModelsDrawnThisPass(), 0u);
    DrawNakModelsEnabled = 1;
    ViewCullFrustum = CullFrustum();
    for (int i = 0; i < 4; ++i)
        Meshes[900 + i] = nullptr;
}

namespace {

Waypoint MakeWaypoint(float x, float z, std::vector<int32_t> links, int32_t group = 1)
{
    Waypoint w;
    w.group = group;
    w.position[0] = x;
    w.position[2] = z;
    w.enabled = 1;
    w.links = std::move(links);
    return w;
}

} // namespace

TEST_F(NakModelTest, WaypointPathFollowsTheLinksAndStopsAtASoughtWaypoint)
{
    // 0 - 1 - 2 in an L; 3 of another group lies nearer to the start but is not used.
    Waypoints = { MakeWaypoint(0, 0, { 1 }), MakeWaypoint(100, 0, { 0, 2 }), MakeWaypoint(100, 100, { 1 }),
        MakeWaypoint(5, 0, { 0 }, 2) };
    Record r;
    r.put<uint8_t>(0, 1).put<uint8_t>(1, 1).put<uint8_t>(1200, 4).put<uint8_t>(1201, 1).f3(380, 4, 0, 0);
    r.put<float>(1352, 25.0f); // centimetres per frame unit, not scaled
    r.put<float>(1248, 0.5f);
    ASSERT_TRUE(Load(Section({ r })));
    auto step = [](float t) { MoveNakModelBy(0, 1.0f, t); };
    step(0); // snaps to waypoint 0 and sets off toward 1
    EXPECT_EQ(At(0), "0,0");
    EXPECT_EQ(NakModels[0].get<int32_t>(nakoff::kCurrentWaypoint), 0);
    EXPECT_EQ(NakModels[0].get<int32_t>(nakoff::kNextWaypoint), 1);
    for (int i = 1; i <= 4; ++i)
        step(float(i));
    EXPECT_EQ(At(0), "100,0");
    EXPECT_EQ(NakModels[0].get<int32_t>(nakoff::kNextWaypoint), 2);
    EXPECT_NE(NakModels[0].get<float>(2320), 0.0f); // a turn toward the new leg
    EXPECT_FLOAT_EQ(NakModels[0].vec3(nakoff::kPathStep).x, 0.0f); // the arrival step is measured from the waypoint

    // Sent to waypoint 2 it pauses on arrival; the motion test sees it there.
    ASSERT_TRUE(StartNakMotionTo(0, 2));
    step(5);
    EXPECT_FLOAT_EQ(NakModels[0].vec3(nakoff::kPathStep).z, 25.0f);
    for (int i = 6; i <= 8; ++i)
        step(float(i));
    EXPECT_EQ(NakModels[0].bytes[nakoff::kPathPaused], 1);
    EXPECT_TRUE(IsNakAtPathPoint(0, 2));
    EXPECT_FALSE(IsNakAtPathPoint(0, 1));
    EXPECT_NEAR(NakModels[0].vec3(nakoff::kPathPosition).z, 100.0f, 1e-3f);
    // Sent back to 0: the pause ends and it heads for 1.
    ASSERT_TRUE(StartNakMotionTo(0, 0));
    EXPECT_EQ(NakModels[0].bytes[nakoff::kPathPaused], 0);
    EXPECT_EQ(NakModels[0].get<int32_t>(nakoff::kNextWaypoint), 1);

    // Route tests, and a loop that holds neither the start nor the target ends.
    Waypoints = { MakeWaypoint(0, 0, { 1 }), MakeWaypoint(1, 0, { 2 }), MakeWaypoint(2, 0, { 3 }),
        MakeWaypoint(3, 0, { 1 }), MakeWaypoint(9, 0, {}) };
    EXPECT_TRUE(IsWaypointOnRoute(0, 1, 3));
    EXPECT_FALSE(IsWaypointOnRoute(0, 1, 4));
    EXPECT_FALSE(IsWaypointOnRoute(0, 77, 4));
    // Links and waypoint indices from a damaged scene or save are passed over.
    Waypoints = { MakeWaypoint(0, 0, { 99, -5 }) };
    NakModels[0].set<int32_t>(nakoff::kNextWaypoint, 12345);
    step(20);
    NakModels[0].set<int32_t>(nakoff::kNextWaypoint, -1);
    step(21);
    EXPECT_EQ(NakModels[0].get<int32_t>(nakoff::kCurrentWaypoint), 0);
    Waypoints.clear();
}

TEST_F(NakModelTest, AnimationStepsThroughTheModelsClips)
{
    Mesh model;
    Meshes[900] = &model;
    AnimClip* clips = model.embeddedSet.clips;
    clips[0] = { 0, 5, -1, 1, 0, 1 };
    clips[1] = { 10, 20, -1, 4, 2, 1 }; // runs on into clip 2
    clips[2] = { 30, 40, 35, 1, 0, 1 }; // loops back to 35
    clips[3] = { 50, 60, -1, 1, 999, 1 }; // a next clip outside the table
    Record r;
    r.put<uint8_t>(0, 1).put<uint8_t>(1, 1);
    ASSERT_TRUE(Load(Section({ r })));
    NakModel& n = NakModels[0];
    n.setMeshIndex(900);
    struct Case {
        const char* what;
        int32_t motion, initialClip;
        float frame, factor;
        int32_t motionAfter;
        float frameAfter;
    } cases[] = {
        { "below the start: from the start", 1, 0, 5, 1, 1, 14 },
        { "twice the frame factor, twice as far", 1, 0, 12, 2, 1, 20 },
        { "past the end: the next clip's start", 1, 0, 18, 1, 2, 30 },
        { "past the end: the loop-back frame", 2, 0, 39.5f, 1, 2, 35 },
        { "next clip outside the table", 3, 0, 59.5f, 1, 999, 50 },
        { "clip not enabled: the default clip", 7, 2, 30, 1, 7, 31 },
        { "neither enabled: clip 0", 7, 9, 1, 1, 7, 2 },
        { "clip outside the table", -5, 0, 1, 1, -5, 2 },
    };
    for (const Case& c : cases) {
        n.set<int32_t>(nakoff::kMotion, c.motion);
        n.set<int32_t>(nakoff::kInitialClip, c.initialClip);
        n.set(nakoff::kMotionFrame, c.frame);
        AdvanceNakAnimation(0, c.factor);
        EXPECT_EQ(n.get<int32_t>(nakoff::kMotion), c.motionAfter) << c.what;
        EXPECT_FLOAT_EQ(n.get<float>(nakoff::kMotionFrame), c.frameAfter) << c.what;
    }
    // No clip enabled at all: the frame goes to 0.
    clips[0].exists = 0;
    n.set<int32_t>(nakoff::kMotion, 5);
    n.set(nakoff::kMotionFrame, 3.0f);
    AdvanceNakAnimation(0, 1.0f);
    EXPECT_EQ(n.get<float>(nakoff::kMotionFrame), 0.0f);
    Meshes[900] = nullptr;
}

TEST_F(NakModelTest, FireFadesOutAndQueuedImpactsAreClearedWithoutSound)
{
    Record r;
    r.put<uint8_t>(0, 1).put<uint8_t>(1, 1).put<uint8_t>(1716, 1);
    ASSERT_TRUE(Load(Section({ r })));
    NakModel& n = NakModels[0];
    n.bytes[nakoff::kFireState] = 1;
    n.set(nakoff::kFireFadeStart, 10.0f);
    n.set(nakoff::kFireFadeLength, 4.0f);
    UpdateNakFire(0, 14.0f); // at the fade length: still fading
    EXPECT_EQ(n.bytes[nakoff::kFireState], 1);
    UpdateNakFire(0, 14.01f);
    EXPECT_EQ(n.bytes[nakoff::kFireState], 2);
    UpdateNakFire(7, 20.0f); // no such record

    n.bytes[nakoff::kPendingImpact] = 1;
    PlayPendingNakImpact(0); // no model, no sound: nothing plays, the queue is emptied
    EXPECT_EQ(n.bytes[nakoff::kPendingImpact], 0);
    EXPECT_EQ(n.get<int32_t>(nakoff::kImpactVoice), -1);
}

TEST_F(NakModelTest, HitAndDestroyTriggersSpendTheirActivations)
{
    Record r;
    r.put<uint8_t>(0, 1).put<uint8_t>(1436, 1).put<int32_t>(1440, 0).put<uint8_t>(1736, 1).put<int32_t>(1740, 1);
    Record unlinked = r;
    unlinked.put<uint8_t>(1436, 0);
    Record outside = r;
    outside.put<int32_t>(1440, 2).put<int32_t>(1740, -1);
    ASSERT_TRUE(Load(Section({ r, unlinked, outside })));
    Triggers.assign(2, Trigger());
    const auto count = [](int t) {
        int32_t c;
        std::memcpy(&c, Triggers[size_t(t)].record + 440, 4);
        return c;
    };
    const auto setCount = [](int t, int32_t c) { std::memcpy(Triggers[size_t(t)].record + 440, &c, 4); };
    const auto step = [](int t) {
        int32_t s;
        std::memcpy(&s, Triggers[size_t(t)].record + 52, 4);
        return s;
    };
    setCount(0, 1);
    setCount(1, -1);
    std::memset(Triggers[0].record + 52, 9, 4);
    FireNakHitTrigger(0);
    EXPECT_EQ(Triggers[0].record[2], 1);
    EXPECT_EQ(step(0), 0);
    EXPECT_EQ(count(0), 0);
    // Spent: nothing more.
    Triggers[0].record[2] = 0;
    FireNakHitTrigger(0);
    EXPECT_EQ(Triggers[0].record[2], 0);
    // Unlimited, and a trigger already running keeps its step.
    Triggers[1].record[2] = 1;
    std::memset(Triggers[1].record + 52, 0, 4);
    Triggers[1].record[52] = 5;
    FireNakDestroyTrigger(0);
    FireNakDestroyTrigger(0);
    EXPECT_EQ(count(1), -1);
    EXPECT_EQ(step(1), 5);
    // Without the link byte, with an index outside the table, or for a record outside the table: nothing.
    setCount(0, 3);
    FireNakHitTrigger(1);
    FireNakHitTrigger(2);
    FireNakDestroyTrigger(2);
    FireNakHitTrigger(9);
    EXPECT_EQ(count(0), 3);
    EXPECT_EQ(Triggers[0].record[2], 0);
    Triggers.clear();
}

TEST_F(NakModelTest, LodBoneRemapsAndTheDestroyedAttachment)
{
    // The main model's bones a, b, c; LOD 1 has c and a only.
    std::vector<MeshBone> mainBones(3), lodBones(2);
    std::strcpy(mainBones[0].name, "a");
    std::strcpy(mainBones[1].name, "b");
    std::strcpy(mainBones[2].name, "c");
    std::strcpy(lodBones[0].name, "c");
    std::strcpy(lodBones[1].name, "a");
    Mesh model, lod;
    model.bones = mainBones.data();
    model.boneCount = 3;
    lod.bones = lodBones.data();
    lod.boneCount = 2;
    Meshes[900] = &model;
    Meshes[901] = &lod;
    Record r;
    r.put<uint8_t>(0, 1);
    for (size_t o = 2392; o < 4440; o += 4)
        r.put<int32_t>(o, 77); // whatever the file held
    ASSERT_TRUE(Load(Section({ r })));
    NakModel& n = NakModels[0];
    n.setMeshIndex(900);
    n.set<int32_t>(nakoff::kLodMesh, 900);
    n.set<int32_t>(nakoff::kLodMesh + 4, 901);
    n.set<uint32_t>(nakoff::kLodCount, 2);
    BuildNakBoneRemaps(n);
    const auto remap = [&](int lodIndex, int bone) {
        return n.get<int32_t>(nakoff::kBoneRemap + 4 * size_t(lodIndex * kNakRemapBones + bone));
    };
    EXPECT_EQ(remap(0, 0), 0);
    EXPECT_EQ(remap(0, 2), 2);
    EXPECT_EQ(remap(1, 0), 1);
    EXPECT_EQ(remap(1, 1), -1); // b is missing in LOD 1
    EXPECT_EQ(remap(1, 2), 0);
    EXPECT_EQ(remap(0, 3), -1); // past the model's bones
    EXPECT_EQ(remap(3, 127), -1);
    // A model of more than 128 bones fills its 128 entries and nothing beyond them.
    std::vector<MeshBone> many(130);
    for (size_t i = 0; i < many.size(); ++i)
        std::snprintf(many[i].name, sizeof many[i].name, "bone%zu", i);
    model.bones = many.data();
    model.boneCount = 130;
    n.set<uint32_t>(nakoff::kLodCount, 1);
    n.set<int32_t>(4440, 12345);
    BuildNakBoneRemaps(n);
    EXPECT_EQ(remap(0, 127), 127);
    EXPECT_EQ(n.get<int32_t>(4440), 12345);
    EXPECT_NE(m_log.Text().find("130 bones"), std::string::npos);
    model.bones = nullptr;
    lod.bones = nullptr;
    Meshes[900] = Meshes[901] = nullptr;
}

TEST_F(NakModelTest, DebugBoxesWireframeAndTheSkinnedPath)
{
    gfx::Ref<gfx::Adapter> adapter(gfx::CreateAdapter(gfx::Backend::Recording));
    ASSERT_TRUE(adapter);
    gfx::Ref<gfx::Device> device;
    gfx::PresentParameters pp;
    pp.backBufferWidth = 40;
    pp.backBufferHeight = 30;
    ASSERT_EQ(
        adapter->CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, gfx::CREATE_MULTITHREADED, &pp, device.put()), gfx::GFX_OK);
    D3DDevice = device.get();
    gfx::Recorder* recorder = gfx::GetRecorder(device.get());
    ASSERT_NE(recorder, nullptr);

    Mesh model;
    model.boneCount = 2;
    MeshSubset parts[2];
    model.subsets = parts;
    model.subsetCount = 2;
    gfx::Matrix boneMatrices[2];
    gfx::MatrixTranslation(&boneMatrices[0], 1, 2, 3);
    model.model = boneMatrices;
    Meshes[900] = &model;
    Record r;
    r.put<uint8_t>(0, 1).put<uint8_t>(1, 1).f3(404, 1, 1, 1);
    ASSERT_TRUE(Load(Section({ r })));
    NakModel& n = NakModels[0];
    n.loaded() = 1;
    n.setMeshIndex(900);
    n.setHalfExtent({ 10, 10, 10 });
    for (int i = 0; i < 8; ++i)
        NakBuffers[0].worldBoxCorners.push_back(
            { i & 1 ? 10.0f : -10.0f, i & 2 ? 10.0f : -10.0f, i & 4 ? 10.0f : -10.0f });
    gfx::Matrix vp;
    gfx::MatrixScaling(&vp, 0.001f, 0.001f, 0.001f);
    ViewCullFrustum.SetFromMatrix(&vp.m[0][0]);

    const uint8_t renderer = RendererMode;
    DebugMode = 2;
    RendererMode = 1;
    recorder->Clear();
    DrawNakModels(0);
    std::vector<gfx::RecordedDraw> faces;
    for (const gfx::RecordedDraw& d : recorder->Draws())
        if (d.call == "DrawIndexedPrimitiveUP")
            faces.push_back(d);
    ASSERT_EQ(faces.size(), 6u);
    EXPECT_EQ(faces[0].renderStates[gfx::RS_FILLMODE], uint32_t(gfx::FILL_WIREFRAME));
    EXPECT_EQ(faces[0].renderStates[gfx::RS_CULLMODE], uint32_t(gfx::CULL_CW));
    EXPECT_EQ(faces[0].primitiveCount, 2u);
    EXPECT_EQ(n.bytes[nakoff::kSkinnedDraw], 1); // two bones on the shader renderer
    EXPECT_EQ(n.get<float>(nakoff::kFirstBoneCopy + 4 * 13), 2.0f); // the first bone's matrix kept
    // Texture scrolling: part 1 moves by its speed per frame unit; the parts get the record's offsets.
    n.set(nakoff::kScrollSpeedU + 4, 0.5f);
    n.set(nakoff::kScrollOffsetV, 0.25f);
    DrawNakModels(0);
    EXPECT_FLOAT_EQ(parts[1].scrollOffsetU, 0.5f * FrameTiming.speedFactor);
    EXPECT_FLOAT_EQ(parts[0].scrollOffsetV, 0.25f);
    EXPECT_FLOAT_EQ(parts[0].scrollOffsetU, 0.0f);
    // The legacy renderer draws the model unskinned; no debug boxes without "debug" 2; "wire" in the first pass.
    RendererMode = 0;
    DebugMode = 0;
    Wireframe = 1;
    recorder->Clear();
    DrawNakModels(0);
    EXPECT_EQ(n.bytes[nakoff::kSkinnedDraw], 0);
    size_t upDraws = 0;
    for (const gfx::RecordedDraw& d : recorder->Draws())
        upDraws += d.call == "DrawIndexedPrimitiveUP" ? 1 : 0;
    EXPECT_EQ(upDraws, 0u);
    const std::string wireLine
        = "SetRenderState " + std::to_string(gfx::RS_FILLMODE) + " " + std::to_string(gfx::FILL_WIREFRAME);
    bool wire = false;
    for (const std::string& line : recorder->Lines())
        wire = wire || line == wireLine;
    EXPECT_TRUE(wire);
    Wireframe = 0;
    RendererMode = renderer;
    ViewCullFrustum = CullFrustum();
    model.subsets = nullptr;
    model.subsetCount = 0;
    model.model = nullptr;
    Meshes[900] = nullptr;
    D3DDevice = nullptr;
}

TEST(NakCarry, TheHerosPointTurnsAboutTheRecordsPosition)
{
    const float quarter = 1.5707964f;
    struct Case {
        const char* what;
        gfx::Vector3 record, point, oldSpin, newSpin, target;
    } cases[] = {
        { "no turn", { 10, 0, 10 }, { 110, 5, 10 }, { 0, 1, 0 }, { 0, 1, 0 }, { 110, 5, 10 } },
        { "a quarter yaw", { 0, 0, 0 }, { 100, 0, 0 }, { 0, 0.5f, 0 }, { 0, 0.5f + quarter, 0 }, { 0, 0, -100 } },
        { "about an offset centre", { 50, 0, 50 }, { 50, 0, 150 }, { 0, 0, 0 }, { 0, quarter, 0 }, { 150, 0, 50 } },
        { "standing on the axis", { 0, 0, 0 }, { 0, 80, 0 }, { 0, 0, 0 }, { 0, 2.0f, 0 }, { 0, 80, 0 } },
    };
    for (const Case& c : cases) {
        const gfx::Vector3 t = NakCarryTarget(c.record, c.point, c.oldSpin, c.newSpin);
        EXPECT_NEAR(t.x, c.target.x, 1e-3f) << c.what;
        EXPECT_NEAR(t.y, c.target.y, 1e-3f) << c.what;
        EXPECT_NEAR(t.z, c.target.z, 1e-3f) << c.what;
    }
}

TEST_F(NakModelTest, ARecordWithALoadedModelGetsItsBoneBuffersAndScrollSpeeds)
{
    std::vector<MeshBone> bones(3);
    std::strcpy(bones[0].name, "root");
    std::strcpy(bones[1].name, "arm");
    std::strcpy(bones[2].name, "hand");
    MeshSubset parts[2];
    parts[1].scrollSpeedU = 0.25f;
    parts[1].scrollSpeedV = -0.5f;
    Mesh model;
    model.loaded = 1;
    std::strcpy(model.fileName, "models/lift.msh");
    model.bones = bones.data();
    model.boneCount = 3;
    model.subsets = parts;
    model.subsetCount = 2;
    const int32_t slot = MeshCount;
    // The slot may hold a mesh an earlier test of the process loaded: it goes back afterwards (dropped, it
    // would leak).
    Mesh* const kept = Meshes[slot];
    Meshes[slot] = &model;
    ++MeshCount;
    Record r;
    r.put<uint8_t>(0, 1).put<uint8_t>(1, 1).text(60, "models/lift.msh");
    r.put<float>(8360 + 4, 9.0f).put<float>(7848 + 4, 7.0f); // file bytes the load replaces
    ASSERT_TRUE(Load(Section({ r, Record() })));
    const NakModel& n = NakModels[0];
    EXPECT_EQ(n.meshIndex(), slot);
    EXPECT_EQ(n.get<uint32_t>(nakoff::kBoneCount), 3u);
    EXPECT_EQ(NakBuffers[0].boneMatrices[0].size(), 3u);
    EXPECT_EQ(NakBuffers[0].boneMatrices[1].size(), 3u);
    EXPECT_EQ(NakBuffers[0].boneBoxCorners.size(), 24u);
    EXPECT_EQ(n.get<float>(nakoff::kScrollSpeedU + 4), 0.25f);
    EXPECT_EQ(n.get<float>(nakoff::kScrollSpeedV + 4), -0.5f);
    EXPECT_EQ(n.get<float>(nakoff::kScrollOffsetU + 4), 0.0f);
    EXPECT_EQ(n.get<int32_t>(nakoff::kBoneRemap + 8), 2); // LOD 0 is the model itself
    EXPECT_EQ(n.get<int32_t>(nakoff::kLodCount), 1); // no LOD files beside it
    // The inactive record gets no model and no buffers.
    EXPECT_EQ(NakModels[1].meshIndex(), -1);
    EXPECT_TRUE(NakBuffers[1].boneMatrices[0].empty());
    ReleaseNakModels();
    --MeshCount;
    Meshes[slot] = kept;
    model.bones = nullptr;
    model.subsets = nullptr;
    model.subsetCount = 0;
}
