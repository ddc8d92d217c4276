#include "persons/camera.h"
#include "world/level_portals.h"
#include "world/pvolumes.h"
#include "world/scene_file.h"
#include "world/trigger_table.h"
#include "world/waypoints.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A scene image written field by field in the file's section order.
struct SceneBytes {
    std::vector<uint8_t> b;
    SceneBytes& I(int32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
        return *this;
    }
    SceneBytes& F(float f)
    {
        int32_t i;
        std::memcpy(&i, &f, 4);
        return I(i);
    }
    SceneBytes& B(uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
    SceneBytes& Zeros(size_t n)
    {
        b.insert(b.end(), n, 0);
        return *this;
    }
    SceneBytes& Str(const char* s, size_t width)
    {
        const size_t start = b.size();
        Zeros(width);
        std::memcpy(&b[start], s, std::strlen(s));
        return *this;
    }
};

struct Sections {
    std::vector<uint8_t> waypoints = Count0(52);
    std::vector<uint8_t> portals = Count0(1260);
    std::vector<uint8_t> cameras = Count0(52);
    uint32_t tools = 0, persons = 0, smoke = 0, nakModels = 0; // counts of empty (size 0) records
    int32_t eaxSize = 456;
    float fogStart = 0, fogEnd = 0;

    static std::vector<uint8_t> Count0(int32_t size) { return SceneBytes().I(0).I(size).b; }
    std::vector<uint8_t> Build(const std::vector<uint8_t>& triggers, const std::vector<uint8_t>& volumes) const
    {
        SceneBytes s;
        s.I(1).I(2);
        s.b.insert(s.b.end(), waypoints.begin(), waypoints.end());
        s.b.insert(s.b.end(), portals.begin(), portals.end());
        s.I(int32_t(nakModels)).I(nakModels ? 0 : 9100); // Nak models
        s.I(0).I(680); // projectors
        s.I(77); // the int32 before the triggers
        s.b.insert(s.b.end(), triggers.begin(), triggers.end());
        s.I(0).I(10); // monster generators
        s.I(int32_t(persons)).I(0);
        s.I(int32_t(tools)).I(0);
        s.I(eaxSize == 456 ? 0 : 1).I(eaxSize).Zeros(eaxSize == 456 ? 0 : size_t(eaxSize));
        s.B(0).I(0).I(180); // sound emitters after their extra byte
        s.b.insert(s.b.end(), volumes.begin(), volumes.end());
        s.I(int32_t(smoke)).I(0);
        s.Str("ambience/loop.ogg", 256).I(-500).Str("ambience/bird.ogg", 256).I(-800).I(30).I(10);
        s.I(nakModels ? 0 : 11776); // Nak joints: only the record size, or empty ones
        s.B(1).F(fogStart).F(fogEnd).I(int32_t(0xff204060)).B(0).B(0);
        s.Str("music/second.ogg", 256).Str("music/ignored.ogg", 256).Zeros(2 + 8 + 3 + 4);
        s.I(0).I(460); // light bolts
        s.I(0).Zeros(256);
        s.b.insert(s.b.end(), cameras.begin(), cameras.end());
        return s.b;
    }
};

class SceneFileTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        Waypoints.clear();
        LevelPortals.clear();
        Triggers.clear();
        PVolumes.clear();
        ScriptCameras.clear();
    }
};

TEST_F(SceneFileTest, EverySectionIsReadFromAByteFixture)
{
    Sections sec;
    // Three waypoints; the first has two links right after its record; a 48-byte record size.
    SceneBytes w;
    w.I(3).I(48);
    w.I(4).F(1).F(2).F(3).B(1).Zeros(3).I(2).I(0).B(0).Zeros(11).B(9).Zeros(7).I(1).I(2);
    w.I(4).F(5).F(0).F(0).B(1).Zeros(3).I(1).I(0).B(0).Zeros(19).I(2);
    w.I(4).F(9).F(0).F(0).B(1).Zeros(3).I(0).I(0).B(1).Zeros(19);
    sec.waypoints = w.b;
    SceneBytes p;
    p.I(1).I(1260).B(1).Str("levels/two.txtX", 263).F(0).F(0).F(0).F(-5).F(5).F(-5).F(5).F(-5).F(5).F(0);
    p.Zeros(16).B(0).B(0).Str("start", 256).B(0).Str("", 256).B(0).Zeros(144);
    p.B(2).Zeros(3).I(12).I(4).Zeros(15 * 12).I(33).Zeros(80).B(1).Zeros(3);
    sec.portals = p.b;
    sec.fogStart = 2000;
    sec.fogEnd = 500;
    SceneBytes t;
    t.I(1).I(100).Zeros(4).F(10).F(0).F(0).F(-1).F(-1).F(-1).F(1).F(1).F(1).Zeros(100 - 40);
    SceneBytes v;
    v.I(1).I(44).B(0).B(1).Zeros(2).F(0).F(0).F(0).F(10).F(10).F(10).F(0).F(90).F(0).I(3);
    const std::vector<uint8_t> image = sec.Build(t.b, v.b);
    ASSERT_TRUE(LoadSceneFromMemory(image.data(), image.size()));

    ASSERT_EQ(Waypoints.size(), 3u);
    EXPECT_EQ(Waypoints[0].group, 4);
    EXPECT_EQ(Waypoints[0].position[2], 3);
    EXPECT_EQ(Waypoints[0].switchGroup, 0); // cleared at load
    EXPECT_EQ(Waypoints[0].links, (std::vector<int32_t> { 1, 2 }));
    EXPECT_EQ(Waypoints[2].locked, 1);
    EXPECT_EQ(GetNextWaypoint(0, 2), -1); // a direct link
    EXPECT_EQ(NextHopMatrix.size(), 9u); // built after the load
    ASSERT_EQ(LevelPortals.size(), 1u);
    EXPECT_STREQ(LevelPortals[0].targetLevel, "levels/two.txt");
    EXPECT_STREQ(LevelPortals[0].arrivalName, "start");
    EXPECT_EQ(LevelPortals[0].conditions[0].counter, 12);
    EXPECT_EQ(LevelPortals[0].exitCounter, 33);
    EXPECT_EQ(LevelPortals[0].savedByte, 1);
    EXPECT_EQ(LevelPortals[0].corner1[0], 5);
    ASSERT_EQ(Triggers.size(), 1u);
    const float inside[3] = { 10.5f, 0, 0 };
    EXPECT_TRUE(PointInTrigger(inside, 0));
    ASSERT_EQ(PVolumes.size(), 1u);
    EXPECT_EQ(PVolumes[0].type, 3);
    EXPECT_NEAR(PVolumes[0].yaw, 1.5708f, 1e-4);
    EXPECT_EQ(LastScene.ambienceLoop, "ambience/loop.ogg");
    EXPECT_EQ(LastScene.ambienceRandomVolume, -800);
    EXPECT_EQ(LastScene.fogStart, 500);
    EXPECT_EQ(LastScene.fogEnd, 2000);
    EXPECT_EQ(LastScene.secondMusic, "music/second.ogg");
}

TEST_F(SceneFileTest, EmptySceneLoads)
{
    const std::vector<uint8_t> image = Sections().Build(Sections::Count0(1440), Sections::Count0(932));
    Waypoints.resize(4);
    ASSERT_TRUE(LoadSceneFromMemory(image.data(), image.size()));
    EXPECT_TRUE(Waypoints.empty());
    EXPECT_EQ(LastScene.fogColour, 0xff204060u);
}

TEST_F(SceneFileTest, DamagedScenesAreRefusedAndKeepTheTables)
{
    const std::vector<uint8_t> noTriggers = Sections::Count0(1440), noVolumes = Sections::Count0(932);
    struct Case {
        const char* what;
        Sections sec;
        std::vector<uint8_t> triggers, volumes;
    };
    std::vector<Case> cases;
    Sections base;
    {
        Sections s = base;
        s.waypoints = SceneBytes().I(2).I(52).Zeros(20).I(1).Zeros(28).I(2).Zeros(52).b; // link 2 of 2
        cases.push_back({ "link at the count", s, noTriggers, noVolumes });
    }
    {
        Sections s = base;
        s.waypoints = SceneBytes().I(1).I(52).Zeros(20).I(-1).Zeros(28).b; // a huge link count
        cases.push_back({ "link count past the file", s, noTriggers, noVolumes });
    }
    {
        Sections s = base;
        s.tools = 4097;
        cases.push_back({ "tools", s, noTriggers, noVolumes });
    }
    {
        Sections s = base;
        s.persons = 161;
        cases.push_back({ "persons", s, noTriggers, noVolumes });
    }
    {
        Sections s = base;
        s.smoke = 4097;
        cases.push_back({ "smoke emitters", s, noTriggers, noVolumes });
    }
    {
        Sections s = base;
        s.nakModels = 8193;
        cases.push_back({ "Nak models", s, noTriggers, noVolumes });
    }
    {
        Sections s = base;
        s.eaxSize = 457;
        cases.push_back({ "EAX record size", s, noTriggers, noVolumes });
    }
    cases.push_back({ "trigger record size", base, SceneBytes().I(1).I(1441).Zeros(1441).b, noVolumes });
    cases.push_back({ "trigger count", base, SceneBytes().I(1000000).I(1440).b, noVolumes });
    cases.push_back({ "PVolume record size", base, noTriggers, SceneBytes().I(1).I(933).Zeros(933).b });
    for (const Case& c : cases) {
        Waypoints.resize(5);
        const std::vector<uint8_t> image = c.sec.Build(c.triggers, c.volumes);
        EXPECT_FALSE(LoadSceneFromMemory(image.data(), image.size())) << c.what;
        EXPECT_EQ(Waypoints.size(), 5u) << c.what;
    }
    // Allowed at the limits.
    Sections s = base;
    s.persons = 160;
    s.tools = 4096;
    s.smoke = 4096;
    s.nakModels = 8192;
    const std::vector<uint8_t> image = s.Build(noTriggers, noVolumes);
    EXPECT_TRUE(LoadSceneFromMemory(image.data(), image.size()));
}

TEST_F(SceneFileTest, FileEndingEarlyKeepsWhatWasRead)
{
    std::vector<uint8_t> image = Sections().Build(Sections::Count0(1440), Sections::Count0(932));
    SceneBytes w;
    w.I(0).I(0).I(1); // header, one waypoint, and the file ends before its record size
    EXPECT_TRUE(LoadSceneFromMemory(w.b.data(), w.b.size()));
    EXPECT_EQ(Waypoints.size(), 1u);
    EXPECT_TRUE(LevelPortals.empty());
}

TEST_F(SceneFileTest, RecordsCutByTheFilesEndAreRefusedAndWholeOnesLoad)
{
    // Files that end inside a section: two waypoints, or one Nak model, of which `kept` bytes of the last record
    // are in the file. Only a whole last record loads; the Nak model reader refuses a cut record as well, so the
    // scene must not be taken without it.
    struct Case {
        const char* what;
        bool nak;
        size_t kept;
        bool loads;
    };
    const Case cases[] = {
        { "waypoint whole", false, 52, true },
        { "waypoint one byte short", false, 51, false },
        { "waypoint one byte in", false, 1, false },
        { "waypoint absent", false, 0, false },
        { "Nak model whole", true, 9100, true },
        { "Nak model one byte short", true, 9099, false },
        { "Nak model half", true, 4550, false },
    };
    for (const Case& c : cases) {
        SceneBytes w;
        w.I(0).I(0);
        if (c.nak)
            w.I(0).I(52).I(0).I(1260).I(1).I(9100).B(1).Zeros(c.kept - 1);
        else
            w.I(2).I(52).Zeros(52).Zeros(c.kept);
        Waypoints.resize(5);
        EXPECT_EQ(LoadSceneFromMemory(w.b.data(), w.b.size()), c.loads) << c.what;
        EXPECT_EQ(Waypoints.size(), c.loads ? (c.nak ? 0u : 2u) : 5u) << c.what;
        EXPECT_EQ(LastScene.nakModels, c.loads && c.nak ? 1u : 0u) << c.what;
        LastScene = SceneSummary();
    }
}

TEST_F(SceneFileTest, ScriptCamerasComeFromTheirSection)
{
    // Cameras 12 and 3; the first stored as on, with a value in the field the loader clears.
    Sections sec;
    SceneBytes c;
    c.I(2).I(52);
    c.I(12).F(100).F(200).F(300).F(-10).F(45).F(0).B(1).Zeros(3).F(50).F(1.5f).I(9).F(0).F(30).F(-20);
    c.I(3).F(1).F(2).F(3).F(0).F(0).F(0).B(0).Zeros(3).F(70).F(1).I(0).F(0).F(0).F(0);
    sec.cameras = c.b;
    ScriptCameras[99] = std::make_unique<ScriptCamera>();
    std::vector<uint8_t> image = sec.Build(Sections::Count0(1440), Sections::Count0(932));
    ASSERT_TRUE(LoadSceneFromMemory(image.data(), image.size()));
    ASSERT_EQ(ScriptCameras.size(), 2u);
    const ScriptCamera& a = *ScriptCameras.at(12);
    EXPECT_EQ(a.position[1], 200.0f);
    EXPECT_EQ(a.pitch, -10.0f);
    EXPECT_EQ(a.yaw, 45.0f);
    EXPECT_EQ(a.fieldOfView, 50.0f);
    EXPECT_EQ(a.aspect, 1.5f);
    EXPECT_EQ(a.sweepLimit, 30.0f);
    EXPECT_EQ(a.sweepSpeed, -20.0f);
    EXPECT_EQ(a.active, 0);
    EXPECT_EQ(a.reserved36, 0);
    EXPECT_EQ(ScriptCameras.at(3)->fieldOfView, 70.0f);

    // Records that do not fit the file are refused, and so is a record larger than the camera's.
    for (int32_t cut : { 1, 30 }) {
        std::vector<uint8_t> shortImage(image.begin(), image.end() - cut);
        EXPECT_FALSE(LoadSceneFromMemory(shortImage.data(), shortImage.size())) << cut;
    }
    sec.cameras = SceneBytes().I(1).I(53).I(1).Zeros(53).b;
    image = sec.Build(Sections::Count0(1440), Sections::Count0(932));
    EXPECT_FALSE(LoadSceneFromMemory(image.data(), image.size()));
    EXPECT_EQ(ScriptCameras.size(), 2u);

    // An older file without the section keeps the cameras; an empty section removes them.
    sec.cameras.clear();
    image = sec.Build(Sections::Count0(1440), Sections::Count0(932));
    ASSERT_TRUE(LoadSceneFromMemory(image.data(), image.size()));
    EXPECT_EQ(ScriptCameras.size(), 2u);
    sec.cameras = Sections::Count0(52);
    image = sec.Build(Sections::Count0(1440), Sections::Count0(932));
    ASSERT_TRUE(LoadSceneFromMemory(image.data(), image.size()));
    EXPECT_TRUE(ScriptCameras.empty());
}

} // namespace
