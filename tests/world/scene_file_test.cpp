/*
 * Builds scene images in memory and checks what LoadSceneFromMemory makes of them: the values that
 * reach the global tables, the damaged images it refuses and the limits it still accepts.
 * SceneBytes appends little-endian fields to a buffer; Sections holds the parts that vary, empty
 * by default, and its Build joins them with the fixed parts in file order. A test changes the
 * sections it is about, loads the image and reads the tables. The tables are global, so the
 * fixture empties them after each test, and refusal tests plant entries first to see them survive.
 */
#include "effects/scene_effects_tables.h"
#include "persons/camera.h"
#include "sound/music.h"
#include "sound/scene_sounds.h"
#include "sound/sound.h"
#include "weapons/world_tools.h"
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
        // Low byte first, whatever the host's byte order. The cast to unsigned keeps the shift
        // well defined for negative values: -1 becomes four bytes of 0xff.
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
        return *this;
    }
    SceneBytes& F(float f)
    {
        int32_t i;
        // Copies the bit pattern, not the value, so the float goes through I() and gets the same
        // byte order.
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
        // The field is zeroed first and the text laid over it, so the rest of the width is
        // padding. The text must not be longer than the width, or the copy runs past the buffer;
        // at exactly the width it has no terminating zero.
        const size_t start = b.size();
        Zeros(width);
        std::memcpy(&b[start], s, std::strlen(s));
        return *this;
    }
};

// The variable parts of a scene image. Left as it is, it describes a scene without records, so a
// test sets only what it is about and a refusal can be put down to that one change.
struct Sections {
    std::vector<uint8_t> waypoints = Count0(52);
    std::vector<uint8_t> portals = Count0(1260);
    std::vector<uint8_t> cameras = Count0(52);
    // With a record size of 0 such a count adds no bytes to the image. A count above the limit is
    // then refused for the count itself and not because the file is too short for its records.
    uint32_t tools = 0, persons = 0, smoke = 0, nakModels = 0; // counts of empty (size 0) records
    // 456 stands for an empty section here; another value makes Build write one zeroed record of
    // that size.
    int32_t eaxSize = 456;
    // Whole sections (count, record size, records) of the other subsystems' records; empty: none.
    std::vector<uint8_t> projectorSection, toolSection, eaxSection, emitterSection, smokeSection, boltSection;
    float fogStart = 0, fogEnd = 0;

    // The eight-byte header of a section without records: the count 0, then the record size.
    static std::vector<uint8_t> Count0(int32_t size) { return SceneBytes().I(0).I(size).b; }
    // The order of the writes is the file format. Nothing marks where a section begins, so a field
    // added, dropped or resized here shifts all that follows it.
    std::vector<uint8_t> Build(const std::vector<uint8_t>& triggers, const std::vector<uint8_t>& volumes) const
    {
        SceneBytes s;
        s.I(1).I(2);
        s.b.insert(s.b.end(), waypoints.begin(), waypoints.end());
        s.b.insert(s.b.end(), portals.begin(), portals.end());
        s.I(int32_t(nakModels)).I(nakModels ? 0 : 9100); // Nak models
        // An empty vector means "not given" and is replaced by the fallback, so the sections
        // written through this helper cannot be left out of the image. Waypoints, portals and
        // cameras are inserted as they are.
        auto section = [&s](const std::vector<uint8_t>& given, std::vector<uint8_t> otherwise) {
            const std::vector<uint8_t>& b = given.empty() ? otherwise : given;
            s.b.insert(s.b.end(), b.begin(), b.end());
        };
        section(projectorSection, Count0(680));
        s.I(77); // the int32 before the triggers
        s.b.insert(s.b.end(), triggers.begin(), triggers.end());
        s.I(0).I(10); // monster generators
        s.I(int32_t(persons)).I(0);
        section(toolSection, SceneBytes().I(int32_t(tools)).I(0).b);
        section(eaxSection,
            SceneBytes().I(eaxSize == 456 ? 0 : 1).I(eaxSize).Zeros(eaxSize == 456 ? 0 : size_t(eaxSize)).b);
        s.B(0); // the sound emitters' extra byte
        section(emitterSection, Count0(180));
        s.b.insert(s.b.end(), volumes.begin(), volumes.end());
        section(smokeSection, SceneBytes().I(int32_t(smoke)).I(0).b);
        s.Str("ambience/loop.ogg", 256).I(-500).Str("ambience/bird.ogg", 256).I(-800).I(30).I(10);
        // This section has no count of its own, so when there are Nak models a record size of 0
        // keeps it free of bytes as well.
        s.I(nakModels ? 0 : 11776); // Nak joints: only the record size, or empty ones
        s.B(1).F(fogStart).F(fogEnd).I(int32_t(0xff204060)).B(0).B(0);
        s.Str("music/second.ogg", 256).Str("music/ignored.ogg", 256).Zeros(2 + 8 + 3 + 4);
        section(boltSection, Count0(460));
        s.I(0).Zeros(256);
        // The cameras come last, so clearing this vector gives a complete file that simply ends
        // before their section.
        s.b.insert(s.b.end(), cameras.begin(), cameras.end());
        return s.b;
    }
};

class SceneFileTest : public ::testing::Test {
protected:
    // A successful load fills these tables and they outlive the test, so they are emptied here;
    // otherwise the next test could pass or fail on leftovers.
    void TearDown() override
    {
        Waypoints.clear();
        LevelPortals.clear();
        Triggers.clear();
        PVolumes.clear();
        ScriptCameras.clear();
        SceneProjectors.clear();
        NumTools = 0;
        EaxZones.clear();
        SoundEmitters.clear();
        SceneSmokeEmitters.clear();
        SceneLightBolts.clear();
    }
};

TEST_F(SceneFileTest, EverySectionIsReadFromAByteFixture)
{
    Sections sec;
    // Three waypoints; the first has two links right after its record; a 48-byte record size.
    SceneBytes w;
    w.I(3).I(48);
    // The link count sits at offset 20 of the 48 bytes (4 + 12 + 1 + 3 before it). The links
    // follow the record and are not part of its size, so the next record starts 48 + 2 * 4 = 56
    // bytes on.
    w.I(4).F(1).F(2).F(3).B(1).Zeros(3).I(2).I(0).B(0).Zeros(11).B(9).Zeros(7).I(1).I(2);
    w.I(4).F(5).F(0).F(0).B(1).Zeros(3).I(1).I(0).B(0).Zeros(19).I(2);
    w.I(4).F(9).F(0).F(0).B(1).Zeros(3).I(0).I(0).B(1).Zeros(19);
    sec.waypoints = w.b;
    SceneBytes p;
    // The stored level name has one character more than the name expected after the load,
    // "levels/two.txt".
    p.I(1).I(1260).B(1).Str("levels/two.txtX", 263).F(0).F(0).F(0).F(-5).F(5).F(-5).F(5).F(-5).F(5).F(0);
    p.Zeros(16).B(0).B(0).Str("start", 256).B(0).Str("", 256).B(0).Zeros(144);
    // The first of 16 condition slots of 12 bytes each, with counter 12; the other 15 stay zero.
    // The pieces of the portal must add up to the 1260 bytes its header states.
    p.B(2).Zeros(3).I(12).I(4).Zeros(15 * 12).I(33).Zeros(80).B(1).Zeros(3);
    sec.portals = p.b;
    // Start and end are stored the wrong way round; the load is expected to put them in order, as
    // 500 and 2000.
    sec.fogStart = 2000;
    sec.fogEnd = 500;
    SceneBytes t;
    // A centre at x = 10 and a box from -1 to 1 around it, so the trigger spans x 9 to 11 and the
    // point at 10.5 checked below is inside.
    t.I(1).I(100).Zeros(4).F(10).F(0).F(0).F(-1).F(-1).F(-1).F(1).F(1).F(1).Zeros(100 - 40);
    SceneBytes v;
    // The 90 is an angle in degrees, which the table holds in radians (1.5708); the last field is
    // the type, 3.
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
    // One cell for each pair of waypoints: 3 * 3.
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
    // Entries from before the load, to show that a section with count 0 empties the table and does
    // not just add nothing to it.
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
        // With two waypoints the valid links are 0 and 1, so 2 is the smallest index out of range.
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
        // One above the limit; 4096 is accepted at the end of this test. The other counts are
        // paired with their limits in the same way.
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
        // One byte more than 456, and Build writes all 457 bytes, so only the record size is wrong
        // and not the length of the file.
        s.eaxSize = 457;
        cases.push_back({ "EAX record size", s, noTriggers, noVolumes });
    }
    cases.push_back({ "trigger record size", base, SceneBytes().I(1).I(1441).Zeros(1441).b, noVolumes });
    // A valid record size, but the count asks for 1,440,000,000 bytes of records and none follow.
    cases.push_back({ "trigger count", base, SceneBytes().I(1000000).I(1440).b, noVolumes });
    cases.push_back({ "PVolume record size", base, noTriggers, SceneBytes().I(1).I(933).Zeros(933).b });
    for (const Case& c : cases) {
        // Five entries match no waypoint count in these images, so finding five afterwards shows
        // that the refused load neither filled nor emptied the table.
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

// One record of each section the other subsystems own, in records shorter than theirs (the rest stays zero).
Sections WithOwnedSections()
{
    Sections sec;
    SceneBytes p; // a projector of 216 bytes with its mesh: 2 positions and 3 indices
    // The fields end at offset 216: 60 + 12 + 132 bytes, then the two mesh counts at 204 and 208
    // and four bytes of padding. The mesh data itself follows the record and is not part of its
    // size.
    p.I(1).I(216).B(1).Zeros(59).F(7).F(7).F(7).Zeros(204 - 72).I(2).I(3).Zeros(4);
    p.F(1).F(2).F(3).F(4).F(5).F(6);
    p.b.insert(p.b.end(), { 0, 0, 1, 0, 1, 0 });
    sec.projectorSection = p.b;
    sec.toolSection = SceneBytes().I(1).I(32).Zeros(20).F(90).F(0).F(180).b;
    // Centre (100, 0, 0) and half sizes (50, 60, 70): the loaded box is expected to begin at x =
    // 100 - 50 = 50 and to end at z = 0 + 70 = 70.
    sec.eaxSection = SceneBytes().I(1).I(40).B(1).B(0).Zeros(2).F(100).F(0).F(0).F(50).F(60).F(70).F(0).I(3).I(1).b;
    SceneBytes e; // a sound emitter of 168 bytes: its file, distances, options, position and random pause
    e.I(1).I(168).Str("sounds/none.wav", 128).F(100).F(900).I(0).B(1).B(0).B(1).B(0).F(1).F(2).F(3).I(0).I(25);
    e.F(9); // a run-time value, cleared
    sec.emitterSection = e.b;
    sec.smokeSection = SceneBytes().I(1).I(36).B(1).Zeros(19).B(2).Zeros(3).F(10).F(20).F(30).b;
    sec.boltSection = SceneBytes().I(2).I(4).I(0x11223344).I(0x55667788).b;
    SceneBytes c;
    // The camera's number, 5, stands before the record and is not counted in its size: 4 + 52
    // bytes are written for a stated size of 52.
    c.I(1).I(52).I(5).F(1).F(2).F(3).Zeros(52 - 12);
    sec.cameras = c.b;
    return sec;
}

// A tool record longer than the table's record is cut to it; the section's next bytes are still found.
TEST_F(SceneFileTest, LongerToolRecordsAreCutToTheTableRecord)
{
    Sections sec = WithOwnedSections();
    // Each record fills its stated 1100 bytes (20 + 12 + 1068 for the first). The reader has to
    // advance by this size and not by that of the table's record, or the EAX zone after the tools
    // would be read from the wrong place.
    sec.toolSection = SceneBytes().I(2).I(1100).Zeros(20).F(90).F(0).F(180).Zeros(1100 - 32).Zeros(1100).b;
    const std::vector<uint8_t> image = sec.Build(Sections::Count0(1440), Sections::Count0(932));
    ASSERT_TRUE(LoadSceneFromMemory(image.data(), image.size()));
    ASSERT_EQ(NumTools, 2);
    EXPECT_NEAR(Tools[0].angles[0], 1.5707963f, 1e-6);
    ASSERT_EQ(EaxZones.size(), 1u); // the section after the tools
    EXPECT_EQ(EaxZones[0].environment, 3);
}

TEST_F(SceneFileTest, SectionsOfOtherSubsystemsReachTheirTables)
{
    const std::vector<uint8_t> image = WithOwnedSections().Build(Sections::Count0(1440), Sections::Count0(932));
    ASSERT_TRUE(LoadSceneFromMemory(image.data(), image.size()));

    ASSERT_EQ(SceneProjectors.size(), 1u);
    const SceneProjector& p = SceneProjectors[0];
    ASSERT_EQ(p.record.size(), 680u);
    EXPECT_EQ(p.record[0], 0); // it names no texture, so it is switched off
    // The three floats of 7 stored at offset 60 are not kept by the load.
    EXPECT_EQ(std::vector<uint8_t>(p.record.begin() + 60, p.record.begin() + 72), std::vector<uint8_t>(12, 0));
    EXPECT_EQ(p.positions, (std::vector<float> { 1, 2, 3, 4, 5, 6 }));
    EXPECT_EQ(p.indices, (std::vector<uint16_t> { 0, 1, 1 }));

    ASSERT_EQ(NumTools, 1);
    EXPECT_NEAR(Tools[0].angles[0], 1.5707963f, 1e-6);
    EXPECT_NEAR(Tools[0].angles[2], 3.1415927f, 1e-6);

    ASSERT_EQ(EaxZones.size(), 1u);
    EXPECT_EQ(EaxZones[0].environment, 3);
    EXPECT_EQ(EaxZones[0].boxMin[0], 50.0f);
    EXPECT_EQ(EaxZones[0].boxMax[2], 70.0f);

    ASSERT_EQ(SoundEmitters.size(), 1u);
    EXPECT_EQ(SoundEmitters[0].enable, 1);
    EXPECT_EQ(SoundEmitters[0].maxDelay, 25u);
    EXPECT_EQ(SoundEmitters[0].delay, 0.0f);
    EXPECT_EQ(SoundEmitters[0].voice, -1); // no such sound

    ASSERT_EQ(SceneSmokeEmitters.size(), 1u);
    float smoke[3], lifetime;
    // The table keeps the record as raw bytes, so the fields are copied out at their offsets: the
    // position at 24, just as the 36-byte record stored it, and the lifetime at 632, far beyond
    // that record's end.
    std::memcpy(smoke, &SceneSmokeEmitters[0][24], sizeof smoke);
    std::memcpy(&lifetime, &SceneSmokeEmitters[0][632], sizeof lifetime);
    EXPECT_EQ(SceneSmokeEmitters[0][20], 2);
    EXPECT_EQ(smoke[2], 30.0f);
    EXPECT_EQ(lifetime, 100.0f); // a short record leaves the default

    ASSERT_EQ(SceneLightBolts.size(), 2u);
    EXPECT_EQ(SceneLightBolts[1].size(), 460u);
    // The low byte of 0x55667788. Finding it in the second entry shows that the reader stepped by
    // the file's 4 bytes, although each table entry is 460 bytes long.
    EXPECT_EQ(SceneLightBolts[1][0], 0x88);
    EXPECT_STREQ(SceneSecondMusicName, "music/second.ogg");
    EXPECT_EQ(ScriptCameras.count(5), 1u);
}

TEST_F(SceneFileTest, FilesCutInsideASectionOrWithBytesAfterTheLastAreRefused)
{
    // Every cut of a scene with records in every section, from the empty file to one byte short of the whole,
    // ends inside a section and is refused without touching the tables; so is a byte too many. The only short
    // file that loads is one written before the script camera section existed: it ends right before it.
    const Sections sec = WithOwnedSections();
    const std::vector<uint8_t> whole = sec.Build(Sections::Count0(1440), Sections::Count0(932));
    const size_t withoutCameras = whole.size() - sec.cameras.size();
    std::vector<uint8_t> longer = whole;
    longer.push_back(0);
    // Loads the whole scene first, which proves that the image is good and puts camera 5 in its
    // table for the last check. The waypoints are planted only after it, since this load empties
    // them.
    ASSERT_TRUE(LoadSceneFromMemory(whole.data(), whole.size()));
    Waypoints.resize(5);
    for (size_t n = 0; n < whole.size(); ++n) {
        if (n == withoutCameras)
            continue;
        // An assertion that ends the test, so a reader that accepts cut files reports the first
        // bad length and not thousands of them.
        ASSERT_FALSE(LoadSceneFromMemory(whole.data(), n)) << n << " of " << whole.size() << " bytes";
        ASSERT_EQ(Waypoints.size(), 5u) << n;
    }
    EXPECT_FALSE(LoadSceneFromMemory(longer.data(), longer.size()));
    EXPECT_EQ(Waypoints.size(), 5u);
    EXPECT_TRUE(LoadSceneFromMemory(whole.data(), withoutCameras));
    EXPECT_EQ(ScriptCameras.count(5), 1u) << "an older file keeps the cameras";
}

TEST_F(SceneFileTest, ScriptCamerasComeFromTheirSection)
{
    // Cameras 12 and 3; the first stored as on, with a value in the field the loader clears.
    Sections sec;
    SceneBytes c;
    c.I(2).I(52);
    // After the number 12 the record has its on byte at offset 24 and the 9 at offset 36, the
    // field checked as reserved36. Both are nonzero here so that the checks for 0 can tell
    // clearing from copying.
    c.I(12).F(100).F(200).F(300).F(-10).F(45).F(0).B(1).Zeros(3).F(50).F(1.5f).I(9).F(0).F(30).F(-20);
    c.I(3).F(1).F(2).F(3).F(0).F(0).F(0).B(0).Zeros(3).F(70).F(1).I(0).F(0).F(0).F(0);
    sec.cameras = c.b;
    // Camera 99 is not in the file; a size of 2 after the load shows that the section replaces the
    // table and is not merged into it.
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
        // Both cuts fall inside the last camera, which takes 56 bytes with its number.
        std::vector<uint8_t> shortImage(image.begin(), image.end() - cut);
        EXPECT_FALSE(LoadSceneFromMemory(shortImage.data(), shortImage.size())) << cut;
    }
    // One byte over the camera's 52, with all its bytes present. Longer tool records are cut to
    // fit, but here the whole file is refused.
    sec.cameras = SceneBytes().I(1).I(53).I(1).Zeros(53).b;
    image = sec.Build(Sections::Count0(1440), Sections::Count0(932));
    EXPECT_FALSE(LoadSceneFromMemory(image.data(), image.size()));
    EXPECT_EQ(ScriptCameras.size(), 2u);

    // An older file without the section keeps the cameras; an empty section removes them.
    sec.cameras.clear();
    image = sec.Build(Sections::Count0(1440), Sections::Count0(932));
    ASSERT_TRUE(LoadSceneFromMemory(image.data(), image.size()));
    EXPECT_EQ(ScriptCameras.size(), 2u);
    // A header with count 0 is a section that is present, unlike the cleared vector above, so this
    // load does touch the table.
    sec.cameras = Sections::Count0(52);
    image = sec.Build(Sections::Count0(1440), Sections::Count0(932));
    ASSERT_TRUE(LoadSceneFromMemory(image.data(), image.size()));
    EXPECT_TRUE(ScriptCameras.empty());
}

} // namespace
