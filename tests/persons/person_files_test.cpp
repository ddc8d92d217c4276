/*
 * Checks how a person gets from bytes on disk to a live slot in Models. One group of tests places
 * values at fixed offsets and reads them back through the named fields and ReadPersonFile, so the
 * layout is checked against the format and not against the struct itself. The other group writes
 * meshes, animation sets and person files into the fixture's data folder, then creates persons
 * through a scene section or LoadPerson. Slots, counters and animation sets are global tables
 * shared by these calls, so the order of creation decides the expected indices.
 */
#include "core/app_window.h"
#include "person_fixture.h"
#include "persons/anim_channels.h"
#include "persons/person_files.h"
#include "persons/person_motion.h"
#include "platform/gfx/device.h"

#include <cmath>

namespace {

// A person file written byte by byte from the format's table: description of n bytes, attachments of m.
Bytes PerBytes(int32_t n, int32_t m, const std::string& meshPath)
{
    // The stream is the description length, the description, one attachment length, then two
    // attachment blocks of that length. Lengths are written as given, even when they are invalid,
    // which lets the refusal tests reuse this builder.
    Bytes d;
    // A negative n still goes into the header, but no description bytes follow it.
    const size_t size = size_t(std::max(n, 0));
    d.I32(n).Zeros(size);
    // Field offsets count from the start of the description, which comes after the four-byte
    // length.
    const size_t base = 4;
    auto put = [&](size_t offset, int32_t v) {
        // A field that would cross the end of the description is dropped. With n = 600 the field
        // at 580 ends at 584 and is written, while the one at 700 is left out.
        if (offset + 4 <= size)
            d.PutI32(base + offset, v);
    };
    // The path sits at offset 0. The zeros already in the block end the string as long as the path
    // is shorter than the block.
    for (size_t i = 0; i < meshPath.size() && i < size; ++i)
        d.b[base + i] = uint8_t(meshPath[i]);
    put(544, 10); // relationClass
    put(560, 75); // initialHealth
    put(568, 30); // sightRange
    put(572, 40); // sightRange2
    put(576, 120); // fieldOfView
    put(580, 5); // aiDistanceA
    put(700, -2); // attitudeToHero
    put(708, 15); // aiDistanceB
    put(4220, 33); // soundRange
    put(4276, 4); // headCameraBone
    d.I32(m);
    for (int a = 0; a < 2; ++a) {
        const size_t at = d.b.size();
        d.Zeros(size_t(std::max(m, 0)));
        // The three floats at 392, 396 and 400 end exactly at byte 404, hence the limit; shorter
        // attachments stay all zero.
        if (m >= 404)
            d.PutF32(at + 392, 10.0f).PutF32(at + 396, -20.0f).PutF32(at + 400, 5.0f);
        if (m >= 540)
            d.PutF32(at + 536, 70.0f);
    }
    return d;
}

// One scene person record of the placement block's layout.
Bytes SceneRecord(const std::string& perName, float yawDegrees, uint8_t excluded, int32_t startAnim, size_t length)
{
    // The writes up to offset 314 are not guarded, so length must be at least 315. Later fields
    // are written only when the record is long enough.
    Bytes r;
    r.Zeros(length);
    // The name is cut at 127 characters, which keeps byte 127 zero as the terminator just before
    // the enabled flag at 128.
    for (size_t i = 0; i < perName.size() && i < 127; ++i)
        r.b[i] = uint8_t(perName[i]);
    r.b[128] = 1; // enabled
    r.PutF32(132, 100.0f).PutF32(136, 0.0f).PutF32(140, -50.0f);
    // Yaw is stored in degrees here; the created person holds it in radians.
    r.PutF32(148, yawDegrees);
    r.b[164] = 1; // draw
    r.b[314] = 1; // in use as stored: cleared by the loader
    if (length > 328)
        r.b[328] = excluded;
    if (length > 336)
        r.PutI32(332, startAnim);
    return r;
}

} // namespace

// The fields are filled through raw offsets and read by name, so moving, resizing or inserting a
// member ahead of one of them makes this test fail.
TEST(PersonLayout, NamedFieldsSitAtTheirFileOffsets)
{
    // Values written at the format's offsets land in the named fields.
    std::vector<uint8_t> image(sizeof(PersonFileImage), 0);
    auto put = [&](size_t offset, int32_t v) { std::memcpy(image.data() + offset, &v, 4); };
    // The placement block follows the description directly, so P + offset is a scene record's
    // offset seen within the whole image.
    const size_t P = kPersonDescriptionSize;
    // The numbers are all different, so two swapped fields cannot pass for each other.
    const struct {
        size_t offset;
        int32_t value;
    } ints[] = { { 544, 1 }, { 560, 2 }, { 568, 3 }, { 572, 4 }, { 576, 5 }, { 580, 6 }, { 700, 7 }, { 708, 8 },
        { 4220, 9 }, { 4272, 10 }, { 4276, 11 }, { P + 316, 12 }, { P + 320, 13 }, { P + 332, 14 }, { P + 336, 15 },
        { P + 348, 16 }, { P + 352, 17 }, { P + 2412, 18 }, { P + 2416, 19 } };
    for (const auto& c : ints)
        put(c.offset, c.value);
    image[P + 128] = 21;
    image[P + 164] = 22;
    image[P + 314] = 23;
    image[P + 328] = 24;
    PersonFileImage p;
    std::memcpy(&p, image.data(), image.size());
    EXPECT_EQ(p.relationClass, 1);
    EXPECT_EQ(p.initialHealth, 2);
    EXPECT_EQ(p.sightRange, 3u);
    EXPECT_EQ(p.sightRange2, 4u);
    EXPECT_EQ(p.fieldOfView, 5u);
    EXPECT_EQ(p.aiDistanceA, 6);
    EXPECT_EQ(p.attitudeToHero, 7);
    EXPECT_EQ(p.aiDistanceB, 8);
    EXPECT_EQ(p.soundRange, 9u);
    EXPECT_EQ(p.headCamera, 10);
    EXPECT_EQ(p.headCameraBone, 11);
    EXPECT_EQ(p.meshIndex, 12);
    EXPECT_EQ(p.meshInfo, 13);
    EXPECT_EQ(p.startAnim, 14);
    EXPECT_EQ(p.group, 15);
    EXPECT_EQ(p.toolEntries[0].id, 16);
    EXPECT_EQ(p.toolEntries[0].count, 17);
    EXPECT_EQ(p.toolState.toolId, 18);
    EXPECT_EQ(p.toolState.toolCount, 19);
    EXPECT_EQ(p.enabled, 21);
    EXPECT_EQ(p.draw, 22);
    // A plain memory copy keeps the stored in-use byte. Clearing it is the scene loader's work,
    // not a property of the layout.
    EXPECT_EQ(p.inUse, 23);
    EXPECT_EQ(p.excluded, 24);
}

using PersonFileTest = PersonFixture;

TEST_F(PersonFileTest, ReaderFillsTheDescriptionAndScalesAttachments)
{
    // 4316 and 616 are the longest lengths the reader accepts; one byte more of either is refused
    // in the damaged-file test.
    const Bytes f = PerBytes(4316, 616, "models/a.msh");
    auto file = MemoryFile(f.b);
    Person p;
    std::strcpy(p.name, "kept");
    ASSERT_TRUE(ReadPersonFile(*file, p, "fixture.per"));
    EXPECT_STREQ(p.meshPath, "models/a.msh");
    EXPECT_EQ(p.relationClass, 10);
    EXPECT_EQ(p.initialHealth, 75);
    EXPECT_EQ(p.attitudeToHero, -2);
    EXPECT_EQ(p.soundRange, 33u);
    EXPECT_EQ(p.headCameraBone, 4);
    EXPECT_STREQ(p.name, "kept"); // the placement block is never touched
    // The attachment vectors come out at a tenth of their stored values: 10, -20 and 5 become 1,
    // -2 and 0.5, and 70 becomes 7.
    for (const PersonAttachment& a : p.attachments) {
        EXPECT_EQ(a.MeshIndex(), -1); // no mesh named
        EXPECT_FLOAT_EQ(a.Vector(0).x, 1.0f);
        EXPECT_FLOAT_EQ(a.Vector(0).y, -2.0f);
        EXPECT_FLOAT_EQ(a.Vector(0).z, 0.5f);
        EXPECT_FLOAT_EQ(a.Vector(4).z, 7.0f);
    }
}

TEST_F(PersonFileTest, ShortRecordsFillOnlyTheirBytes)
{
    // A description of 600 bytes reaches aiDistanceA but not attitudeToHero.
    const Bytes f = PerBytes(600, 100, "m.msh");
    auto file = MemoryFile(f.b);
    Person p;
    // Set beforehand so that an untouched field can be told from one filled with zero. The field
    // lies at 700, past the 600 bytes of this description.
    p.attitudeToHero = 3;
    ASSERT_TRUE(ReadPersonFile(*file, p, "short.per"));
    EXPECT_EQ(p.aiDistanceA, 5);
    EXPECT_EQ(p.attitudeToHero, 3);
}

TEST_F(PersonFileTest, DamagedFilesAreRefusedWithoutTouchingTheRecord)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({ "description one byte too long", PerBytes(4317, 616, "m.msh").b });
    cases.push_back({ "negative description length", PerBytes(-1, 616, "m.msh").b });
    cases.push_back({ "attachment one byte too long", PerBytes(4316, 617, "m.msh").b });
    cases.push_back({ "negative attachment length", PerBytes(4316, -4, "m.msh").b });
    std::vector<uint8_t> cut = PerBytes(4316, 616, "m.msh").b;
    // Keeps both lengths, the whole description, the first attachment and ten bytes of the second,
    // so the reader runs out only at the very end.
    cut.resize(4 + 4316 + 4 + 616 + 10);
    cases.push_back({ "second attachment cut short", cut });
    std::vector<uint8_t> headerOnly = PerBytes(4316, 616, "m.msh").b;
    // Three bytes are not enough even for the first length.
    headerOnly.resize(3);
    cases.push_back({ "length cut short", headerOnly });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto file = MemoryFile(c.bytes);
        Person p;
        // A marker value. The cut file holds a complete description with relationClass 10, so
        // keeping 77 shows that nothing is stored before the whole file has been read.
        p.relationClass = 77;
        EXPECT_FALSE(ReadPersonFile(*file, p, "bad.per"));
        EXPECT_EQ(p.relationClass, 77);
    }
    EXPECT_NE(LogText().find("damaged person file"), std::string::npos);
}

// Sets up one usable person with its meshes and animation set, plus files that fail in different
// ways. Tests refer to them by path, so renaming a file here changes what they check.
class PersonCreationTest : public PersonFixture {
protected:
    void SetUp() override
    {
        PersonFixture::SetUp();
        const std::vector<uint8_t> mesh = meshgen::Write(PersonMesh());
        Write("models/a.msh", mesh);
        // The same mesh serves as the two lower detail levels. There is no a_l3, which is what
        // ends the search at three levels.
        Write("models/a_l1.msh", mesh);
        Write("models/a_l2.msh", mesh);
        Write("models/animation/base/00.anm", persongen::WriteAnm(persongen::SampleBaseSet()));
        persongen::PerFile per;
        per.meshPath = "models/a.msh";
        per.initialHealth = 60;
        per.fieldOfView = 120;
        per.sightRange = 30;
        per.headCameraAngles = { 10.0f, -90.0f, 5.0f };
        per.headCameraOffset = { 1.0f, 2.0f, 3.0f };
        Write("persons/a.per", persongen::WritePer(per));
        // Same content as a.per, so any difference after loading comes from the extension alone.
        Write("persons/a.prs", persongen::WritePer(per));
        // The same object is changed step by step, so the order of writes matters: nomesh.per
        // below also carries the zero health set here.
        per.initialHealth = 0;
        Write("persons/zero.per", persongen::WritePer(per));
        per.meshPath = "models/missing.msh";
        Write("persons/nomesh.per", persongen::WritePer(per));
        // A description length of 5000 is over the limit of 4316, so reading this file fails
        // before a mesh is looked for.
        Write("persons/broken.per", PerBytes(5000, 616, "models/a.msh").b);
    }

    // Builds a persons section: record count, one length shared by all records, then the records.
    // Each record must be exactly length bytes long, or the ones after it are read from the wrong
    // place.
    void LoadScene(const std::vector<Bytes>& records, size_t length)
    {
        Bytes section;
        section.I32(int32_t(records.size())).I32(int32_t(length));
        for (const Bytes& r : records)
            section.b.insert(section.b.end(), r.b.begin(), r.b.end());
        auto file = MemoryFile(section.b);
        ASSERT_TRUE(LoadScenePersons(*file));
    }
};

TEST_F(PersonCreationTest, ScenePersonsKeepTheOrderOfTheirRecords)
{
    // The two good records at the ends enclose one excluded and three failing ones, so a loader
    // that closed up the gaps would put the last person in the wrong slot.
    LoadScene({ SceneRecord("persons/a.per", 90.0f, 0, 9, kPersonPlacementSize),
                  SceneRecord("persons/a.per", 270.0f, 1, 0, kPersonPlacementSize),
                  SceneRecord("persons/missing.per", 0.0f, 0, 0, kPersonPlacementSize),
                  SceneRecord("persons/broken.per", 0.0f, 0, 0, kPersonPlacementSize),
                  SceneRecord("persons/nomesh.per", 0.0f, 0, 0, kPersonPlacementSize),
                  SceneRecord("persons/a.per", 270.0f, 0, 0, kPersonPlacementSize) },
        kPersonPlacementSize);
    ASSERT_EQ(PersonCount, 6);
    // Slot 0: created from its file and record.
    Person& p = *Models[0];
    EXPECT_EQ(p.inUse, 1);
    EXPECT_EQ(p.draw, 1);
    EXPECT_EQ(p.enabled, 1);
    EXPECT_FLOAT_EQ(p.position.x, 100.0f);
    EXPECT_FLOAT_EQ(p.position.z, -50.0f);
    // Fits a quarter turn added and a full turn taken off: 90 + 90 - 360 = -180 degrees, which is
    // -pi.
    EXPECT_NEAR(p.yaw, -3.1415927f, 1e-5f);
    EXPECT_FLOAT_EQ(p.health, 60.0f);
    EXPECT_FLOAT_EQ(p.maxHealth, 60.0f);
    // 30 metres in the file become 3000 centimetres.
    EXPECT_EQ(p.sightRange, 3000u);
    // The cosine is that of half the field of view: 120 / 2 = 60 degrees, whose cosine is 0.5.
    EXPECT_NEAR(p.fovCosine, 0.5f, 1e-6f);
    EXPECT_TRUE(p.headCameraAngles == vector3(10.0f, -90.0f, 5.0f));
    EXPECT_TRUE(p.headCameraOffset == vector3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(p.channels[kChannelA].anim, 9);
    EXPECT_EQ(p.channels[kChannelB].anim, 9);
    EXPECT_FLOAT_EQ(p.moveParams[0], 6.0f);
    EXPECT_FLOAT_EQ(p.moveParams[1], 20.0f);
    EXPECT_EQ(p.lodCount, 3); // a_l1 and a_l2 exist, a_l3 does not
    EXPECT_EQ(p.usesAnimFile, 1); // the mesh has fewer than 102 frames
    EXPECT_EQ(p.animFileIndex, 0);
    EXPECT_GE(p.lodTrackMap[0][0], 0);
    // The detail level uses an identical mesh, so bone 1 maps to bone 1.
    EXPECT_EQ(p.lodBoneMap[1][1], 1);
    EXPECT_EQ(p.boneCount, 4);
    // Eight corners for each of the four bones.
    EXPECT_EQ(p.boneCorners.size(), 32u);
    ASSERT_NE(p.personMotion, nullptr);
    EXPECT_EQ(p.personMotion->m_personIndex, 0);
    // Slot 1 excluded, 2 missing file, 3 damaged file, 4 mesh missing: counted, not created.
    EXPECT_EQ(Models[1]->inUse, 0);
    EXPECT_EQ(Models[1]->draw, 0);
    EXPECT_EQ(Models[2]->enabled, 0);
    EXPECT_EQ(Models[2]->draw, 0);
    EXPECT_EQ(Models[3]->enabled, 0);
    EXPECT_EQ(Models[4]->inUse, 0);
    EXPECT_EQ(Models[4]->draw, 0);
    // Slot 5: 270 degrees becomes 0, then one turn down.
    EXPECT_NEAR(Models[5]->yaw, -6.2831855f, 1e-5f);
    // Both persons name the same mesh path, so they share one entry in the mesh table.
    EXPECT_EQ(Models[5]->meshIndex, p.meshIndex);
    EXPECT_EQ(AnimationCount, 1); // one set shared by both persons
    // Only slots 0 and 5 were created; the four others have a slot but no motion object.
    EXPECT_EQ(PersonMotions.size(), 2u);

    ReleasePersons();
    EXPECT_EQ(PersonCount, 0);
    EXPECT_EQ(MeshCount, 0);
    EXPECT_TRUE(PersonMotions.empty());
    for (Person* q : Models)
        EXPECT_EQ(q, nullptr);
    EXPECT_EQ(AnimationCount, 1); // animation sets survive the level
}

TEST_F(PersonCreationTest, SceneRecordLengthsAreBoundedByThePlacementBlock)
{
    // Longer records fill the block and skip the rest; shorter ones fill their bytes.
    for (size_t length : { kPersonPlacementSize + 100, size_t(340) }) {
        SCOPED_TRACE(length);
        // Persons of the previous round would otherwise shift the slot indices and the count.
        ClearTables();
        // At 340 bytes the record still holds the start animation at 332 to 335, so 13 is expected
        // for both lengths.
        LoadScene({ SceneRecord("persons/a.per", 90.0f, 0, 13, length), SceneRecord("persons/a.per", 0, 0, 0, length) },
            length);
        ASSERT_EQ(PersonCount, 2);
        EXPECT_EQ(Models[0]->inUse, 1);
        EXPECT_EQ(Models[1]->inUse, 1);
        EXPECT_EQ(Models[0]->channels[kChannelA].anim, length > 336 ? 13 : 0);
    }
}

TEST_F(PersonCreationTest, DamagedSectionFramingIsRefused)
{
    // In turn: five full records announced with only 100 bytes behind them, a negative count, and
    // a record length of zero.
    for (const auto& [count, length] : { std::pair<int32_t, int32_t> { 5, int32_t(kPersonPlacementSize) },
             std::pair<int32_t, int32_t> { -1, 100 }, std::pair<int32_t, int32_t> { 1, 0 } }) {
        Bytes section;
        section.I32(count).I32(length).Zeros(100);
        auto file = MemoryFile(section.b);
        EXPECT_FALSE(LoadScenePersons(*file));
        EXPECT_EQ(PersonCount, 0);
    }
}

TEST_F(PersonCreationTest, LoadPersonTakesTheNextSlot)
{
    const vector3 at(1, 2, 3);
    EXPECT_EQ(LoadPerson("persons/a.per", at, 0.5f, false, false), 0);
    EXPECT_EQ(Models[0]->draw, 1);
    EXPECT_EQ(Models[0]->enabled, 1);
    EXPECT_EQ(Models[0]->loadedFromFile, 1);
    // Unlike the yaw of a scene record, the argument is taken over unchanged.
    EXPECT_FLOAT_EQ(Models[0]->yaw, 0.5f);
    EXPECT_EQ(Models[0]->channels[kChannelA].anim, 0);
    // A zero health in the file becomes 100.
    EXPECT_EQ(LoadPerson("persons/zero.per", at, 0.0f, false, false), 1);
    EXPECT_FLOAT_EQ(Models[1]->health, 100.0f);
    // An extension whose second letter is 'r' is a stored state: its values are not converted again.
    EXPECT_EQ(LoadPerson("persons/a.prs", at, 0.5f, false, false), 2);
    // The 0.5 passed in is not used here; the zero from the stored placement stays.
    EXPECT_FLOAT_EQ(Models[2]->yaw, 0.0f);
    EXPECT_EQ(Models[2]->sightRange, 30u);
    EXPECT_EQ(Models[0]->sightRange, 3000u);
    // Missing and damaged files allocate nothing.
    EXPECT_EQ(LoadPerson("persons/none.per", at, 0.0f, false, false), -1);
    EXPECT_EQ(LoadPerson("persons/broken.per", at, 0.0f, false, false), -1);
    // A failed load must not leave a slot behind, since the next person is expected at index
    // PersonCount.
    EXPECT_EQ(Models[3], nullptr);
    EXPECT_EQ(PersonCount, 3);
}

TEST_F(PersonCreationTest, CreationStopsAtTheTableLimit)
{
    // The last slot is never taken: with 158 persons one more is created, then none.
    for (int i = 0; i < 158; ++i)
        AllocPerson(i)->inUse = 1;
    // The slots were filled directly, so the count is set by hand to match; creation takes its
    // slot from it.
    PersonCount = 158;
    Person* p = AllocPerson(158);
    // CreatePerson works on a slot that is already allocated, so the slot and its mesh path are
    // prepared first.
    std::strcpy(p->meshPath, "models/a.msh");
    EXPECT_EQ(CreatePerson("models/a.msh", vector3(), 0.0f, false, 0, false, false, false, -1), 158);
    EXPECT_EQ(PersonCount, 159);
    EXPECT_EQ(CreatePerson("models/a.msh", vector3(), 0.0f, false, 0, false, false, false, -1), -1);
    EXPECT_EQ(LoadPerson("persons/a.per", vector3(), 0.0f, false, false), -1);
}

TEST_F(PersonCreationTest, SharedGroupValueSkipsPartyMembers)
{
    for (int i = 0; i < 4; ++i)
        AllocPerson(i);
    PersonCount = 4;
    // Person 3 stays outside this group, and person 2 is in it but is a party member. Person 1 is
    // therefore the only one that should take the value of person 0.
    Models[0]->group = Models[1]->group = Models[2]->group = 3;
    Models[0]->attitudeToHero = -3;
    Models[2]->partyMember = 1;
    Models[2]->attitudeToHero = 2;
    Models[3]->attitudeToHero = 1;
    SharePersonGroupValue(0);
    EXPECT_EQ(Models[1]->attitudeToHero, -3);
    EXPECT_EQ(Models[2]->attitudeToHero, 2);
    EXPECT_EQ(Models[3]->attitudeToHero, 1);
    Models[3]->attitudeToHero = 1;
    SharePersonGroupValue(3); // group 0: nothing
    EXPECT_EQ(Models[0]->attitudeToHero, -3);
}

TEST_F(PersonFileTest, SampleLevelPersonsComeFromTheShippedData)
{
    // The sample persons made at build time, created through the scene's persons section.
    UseRepositoryData();
    Bytes section;
    section.I32(3).I32(int32_t(kPersonPlacementSize));
    for (const char* name : { "persons/hero.per", "persons/soldier.per", "persons/worker.per" }) {
        const Bytes r = SceneRecord(name, 0.0f, 0, 0, kPersonPlacementSize);
        section.b.insert(section.b.end(), r.b.begin(), r.b.end());
    }
    auto file = MemoryFile(section.b);
    ASSERT_TRUE(LoadScenePersons(*file));
    ASSERT_EQ(PersonCount, 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(Models[i], nullptr);
        EXPECT_EQ(Models[i]->inUse, 1);
        EXPECT_EQ(Models[i]->usesAnimFile, 1);
        EXPECT_NE(Models[i]->personMotion, nullptr);
        // Idle, walk, run and the upper-body layer clip exist for every person.
        for (int clip : { 0, 9, 13, 20 })
            EXPECT_NE(PersonClip(*Models[i], clip), nullptr) << clip;
    }
    // Slots follow the order of the names above, so index 1 is the soldier.
    EXPECT_EQ(Models[1]->relationClass, 10);
    EXPECT_EQ(Models[1]->lodCount, 2);
    EXPECT_EQ(AnimationCount, 1);
    EXPECT_GE(Animations[0]->rootTrack, 0);
}

TEST_F(PersonCreationTest, PersonsGetTheirOwnSkinnedVertexBuffer)
{
    gfx::Ref<gfx::Adapter> adapter(gfx::CreateAdapter(gfx::Backend::Recording));
    ASSERT_TRUE(adapter);
    gfx::PresentParameters pp;
    pp.backBufferWidth = 40;
    pp.backBufferHeight = 30;
    gfx::Ref<gfx::Device> device;
    ASSERT_EQ(
        adapter->CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, gfx::CREATE_MULTITHREADED, &pp, device.put()), gfx::GFX_OK);
    // The global is a plain pointer to a device owned by the local reference. It has to be set
    // before loading, because the vertex buffer is made during creation.
    D3DDevice = device.get();
    LoadScene({ SceneRecord("persons/a.per", 0.0f, 0, 0, kPersonPlacementSize) }, kPersonPlacementSize);
    ASSERT_NE(Models[0]->vertexBuffer, nullptr);
    gfx::VertexBufferDesc desc;
    ASSERT_EQ(Models[0]->vertexBuffer->GetDesc(&desc), gfx::GFX_OK);
    // 144 bytes are reserved for each vertex.
    EXPECT_EQ(desc.size, uint32_t(Models[0]->vertexCount) * 144);
    EXPECT_EQ(desc.pool, gfx::POOL_MANAGED);
    EXPECT_EQ(desc.usage, uint32_t(gfx::USAGE_WRITEONLY));
    ClearTables(); // releases the buffer with the person
    // The local reference lets go of the device when the test ends, so the global must not keep
    // pointing at it.
    D3DDevice = nullptr;
}

TEST_F(PersonCreationTest, DistancesBecomeCentimetresAndSaturate)
{
    // Metres in the file; at and past the largest value that fits once scaled, the scale saturates.
    struct Case {
        uint32_t sight;
        int32_t ai;
        uint32_t sightCm;
        int32_t aiCm;
    };
    // 42949672 * 100 = 4294967200 still fits in 32 unsigned bits, while 42949673 * 100 =
    // 4294967300 does not and stops at 4294967295. The signed limits work alike: 21474837 * 100
    // passes 2147483647, and its negative stops at the lowest value.
    const Case cases[] = {
        { 42949672u, 21474836, 4294967200u, 2147483600 },
        { 42949673u, 21474837, 4294967295u, 2147483647 },
        { 4294967295u, -21474837, 4294967295u, -2147483647 - 1 },
    };
    persongen::PerFile per;
    per.meshPath = "models/a.msh";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sight);
        per.sightRange = per.sightRange2 = c.sight;
        per.aiDistanceA = per.aiDistanceB = c.ai;
        // The same file is rewritten in each round, but every load takes a new slot, so the values
        // are read through the returned index.
        Write("persons/far.per", persongen::WritePer(per));
        const int slot = LoadPerson("persons/far.per", vector3(), 0.0f, false, false);
        ASSERT_GE(slot, 0);
        EXPECT_EQ(Models[slot]->sightRange, c.sightCm);
        EXPECT_EQ(Models[slot]->sightRange2, c.sightCm);
        EXPECT_EQ(Models[slot]->aiDistanceA, c.aiCm);
        EXPECT_EQ(Models[slot]->aiDistanceB, c.aiCm);
    }
}
