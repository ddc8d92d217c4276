// Ragdoll settings files and part colliders.
#include "person_fixture.h"
#include "persons/person_ragdoll.h"
#include "rgd_writer.h"

#include <cmath>

namespace {

// One record written field by field in file order.
void RgdRecord(Bytes& b, uint32_t bone, std::array<uint32_t, 6> motions, float base)
{
    // The values add up to 4 (bone) + 24 (motions) + 80 (limits) + 12 + 12 + 4 + 4 + 64 (pose) =
    // 204 bytes. The reader takes fields by position, so adding or reordering one here shifts
    // everything behind it.
    b.I32(int32_t(bone));
    // Order is x, y, z, twist, swing 1, swing 2; the checks below map 0 to Locked, 1 to Limited
    // and 2 to Free.
    for (uint32_t m : motions)
        b.I32(int32_t(m));
    // Each float gets its own value, so a limit read from the wrong slot shows up. With base 1,
    // swing 1 starts at i = 12 and its spring is i = 14, hence 15.
    for (int i = 0; i < 20; ++i) // five limits of four floats
        b.F32(base + float(i));
    b.F32(10.0f).F32(20.0f).F32(30.0f); // axis angles
    b.F32(0.5f).F32(1.5f).F32(-0.25f); // anchor
    b.I32(0x1207); // material
    b.F32(0.75f); // part value
    // The matrix is filled row by row: m[1][2] is i = 6, so 106, and m[3][0] is i = 12, so 112.
    for (int i = 0; i < 16; ++i)
        b.F32(100.0f + float(i));
}

class RagdollSettingsTest : public PersonFixture {
protected:
    bool Read(const std::vector<uint8_t>& bytes, std::vector<RagdollSetting>& out)
    {
        // The file lives in memory, so damaged bytes can be tried without touching the file
        // system; the name only serves to find the log line again.
        auto file = MemoryFile(bytes);
        return ReadRagdollSettings(out, *file, "test.rgd");
    }
};

TEST_F(RagdollSettingsTest, RecordsWrittenByHandAreReadFieldByField)
{
    Bytes b;
    b.I32(2);
    RgdRecord(b, 3, { 0, 0, 0, 1, 1, 2 }, 1.0f);
    // The second record differs in bone, motions and base, so a reader that repeated the first
    // record or stepped by a wrong record size would fail on s[1].
    RgdRecord(b, 7, { 2, 1, 0, 0, 2, 1 }, 50.0f);
    // Ties the hand-written layout to the reader's constant first; if they disagree, the field
    // checks below would only give confusing failures.
    ASSERT_EQ(b.b.size(), 4 + 2 * kRagdollSettingSize);

    std::vector<RagdollSetting> s;
    ASSERT_TRUE(Read(b.b, s));
    ASSERT_EQ(s.size(), 2u);
    const RagdollSetting& a = s[0];
    EXPECT_EQ(a.bone, 3);
    EXPECT_EQ(a.joint.xMotion, phys::D6Motion::Locked);
    EXPECT_EQ(a.joint.twistMotion, phys::D6Motion::Limited);
    EXPECT_EQ(a.joint.swing1Motion, phys::D6Motion::Limited);
    EXPECT_EQ(a.joint.swing2Motion, phys::D6Motion::Free);
    // linear, twist high, twist low, swing 1, swing 2: value, restitution, spring, damping
    EXPECT_EQ(a.joint.linearLimit.value, 1.0f);
    EXPECT_EQ(a.joint.linearLimit.damping, 4.0f);
    EXPECT_EQ(a.joint.twistLimit.high.value, 5.0f);
    EXPECT_EQ(a.joint.twistLimit.low.value, 9.0f);
    EXPECT_EQ(a.joint.twistLimit.low.restitution, 10.0f);
    EXPECT_EQ(a.joint.swing1Limit.spring, 15.0f);
    EXPECT_EQ(a.joint.swing2Limit.value, 17.0f);
    EXPECT_EQ(a.joint.swing2Limit.damping, 20.0f);
    EXPECT_EQ(a.axisAngles.y, 20.0f);
    EXPECT_EQ(a.anchor.z, -0.25f);
    // 0x1207 has more than its low byte set; only that byte, 0x07, is compared here.
    EXPECT_EQ(a.material & 0xFF, 0x07u);
    EXPECT_EQ(a.partValue, 0.75f);
    EXPECT_EQ(a.pose.m[0][0], 100.0f);
    EXPECT_EQ(a.pose.m[1][2], 106.0f);
    EXPECT_EQ(a.pose.m[3][0], 112.0f);
    // What the file does not give keeps the joint description's defaults.
    EXPECT_EQ(a.joint.jointFlags, 2u);
    EXPECT_FLOAT_EQ(a.joint.projectionDistance, 0.1f);
    EXPECT_EQ(a.joint.gearRatio, 1.0f);

    EXPECT_EQ(s[1].bone, 7);
    EXPECT_EQ(s[1].joint.xMotion, phys::D6Motion::Free);
    EXPECT_EQ(s[1].joint.yMotion, phys::D6Motion::Limited);
    EXPECT_EQ(s[1].joint.linearLimit.value, 50.0f);
}

TEST_F(RagdollSettingsTest, DamagedFilesAreRefusedWithAnEmptyList)
{
    Bytes one;
    one.I32(1);
    RgdRecord(one, 1, { 0, 0, 0, 1, 1, 1 }, 0.0f);
    // Keeps the first n bytes; n must not exceed the 4 + 204 bytes of the file.
    auto cut = [&](size_t n) { return std::vector<uint8_t>(one.b.begin(), one.b.begin() + n); };
    // Overwrites the leading count in a copy, so the other cases still start from an intact file.
    auto withCount = [&](uint32_t count) {
        Bytes c = one;
        return c.PutI32(0, int32_t(count)).b;
    };
    // The motions start at byte 8, after the count (4) and the bone (4). Axis 5, swing 2, is
    // therefore at 8 + 4 * 5 = 28.
    auto withMotion = [&](int axis, uint32_t m) {
        Bytes c = one;
        return c.PutI32(8 + 4 * axis, int32_t(m)).b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
        size_t records;
    };
    std::vector<uint8_t> trailing = one.b;
    trailing.push_back(0);
    // The rows sit on both sides of each border: 203 of 204 record bytes fail, 204 pass, and one
    // byte more is tolerated. Motion 2 is the last valid value and 3 the first refused. The two
    // largest values turn negative when read as signed, so a check of the upper bound alone would
    // let them through.
    const Case cases[] = {
        { "empty file", {}, false, 0 },
        { "short count", cut(3), false, 0 },
        { "count only", cut(4), false, 0 },
        { "zero records", Bytes().I32(0).b, true, 0 },
        { "record one byte short", cut(4 + kRagdollSettingSize - 1), false, 0 },
        { "exactly one record", one.b, true, 1 },
        { "one trailing byte", trailing, true, 1 },
        { "count one past the records", withCount(2), false, 0 },
        { "count of 2^32 - 1", withCount(0xFFFFFFFFu), false, 0 },
        { "motion 2 (free)", withMotion(5, 2), true, 1 },
        { "motion 3", withMotion(5, 3), false, 0 },
        { "motion 2^31", withMotion(0, 0x80000000u), false, 0 },
    };
    for (const Case& c : cases) {
        // Starting with three entries shows that a refused file clears the list and that an
        // accepted one replaces it instead of appending.
        std::vector<RagdollSetting> s(3); // a stale list is always replaced
        EXPECT_EQ(Read(c.bytes, s), c.ok) << c.what;
        EXPECT_EQ(s.size(), c.records) << c.what;
    }
    // Checked once after the loop: the log gathers the messages of all cases, and one refusal is
    // enough to put the line there.
    EXPECT_NE(LogText().find("test.rgd damaged ragdoll settings"), std::string::npos);
}

TEST_F(RagdollSettingsTest, FilesBesideTheMeshAreFoundThroughTheFileSystem)
{
    EXPECT_EQ(RagdollSettingsPath("models/persons/hero/hero.msh"), "models/persons/hero/hero.rgd");
    // The dot in the directory name must not be taken for the start of an extension; with none on
    // the file name, .rgd is simply appended.
    EXPECT_EQ(RagdollSettingsPath("models/a.b/hero"), "models/a.b/hero.rgd");

    rgdwriter::Record r;
    r.bone = 2;
    r.motions = { 0, 0, 0, 1, 1, 1 };
    r.swing1 = { 0.5f, 0.0f, 0.0f, 0.0f };
    r.anchor = { 0.0f, 1.0f, 0.0f };
    // Element 13 is row 3, column 1 (3 * 4 + 1), which is read back as m[3][1].
    r.pose[13] = 100.0f;
    // Two equal records are written and the second is checked, so the writer's record length has
    // to match the reader's step.
    Write("models/figure.rgd", rgdwriter::Write({ r, r }));

    std::vector<RagdollSetting> s;
    ASSERT_TRUE(LoadRagdollSettings(s, RagdollSettingsPath("models/figure.msh")));
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[1].bone, 2);
    EXPECT_EQ(s[1].joint.swing1Limit.value, 0.5f);
    EXPECT_EQ(s[1].anchor.y, 1.0f);
    EXPECT_EQ(s[1].pose.m[3][1], 100.0f);

    // The list still holds two entries from the load above, so the empty list afterwards proves
    // that a missing file clears it too.
    EXPECT_FALSE(LoadRagdollSettings(s, "models/missing.rgd"));
    EXPECT_TRUE(s.empty());
    EXPECT_NE(LogText().find("models/missing.rgd not found ragdoll settings"), std::string::npos);
}

TEST_F(PersonFixture, RagdollCollidersAreRaisedToTheirSmallestSizeOrRefused)
{
    struct Case {
        int kind;
        gfx::Vector3 size;
        float radius, height;
        bool made;
        phys::Vec3 dims; // box half extents, or (radius, height, 0)
        const char* log; // expected line, "" for none
    };
    // Sizes above zero but under the minimum are raised, 0.1 for box half extents and 0.05 for a
    // capsule's or sphere's radius and a capsule's height; a size of zero is refused with a log
    // line. NaN compares false with everything, so it does not count as zero and ends in a
    // different message. Kinds 4 and -1 give no shape and no message.
    const Case cases[] = {
        { 0, { 0.5f, 0.2f, 0.3f }, 0, 0, true, { 0.5f, 0.2f, 0.3f }, "" },
        { 0, { 0.05f, 0.099f, 0.1f }, 0, 0, true, { 0.1f, 0.1f, 0.1f }, "" },
        { 0, { 0.1f, 0.0f, 0.1f }, 0, 0, false, {}, "Wrong box collider from [m.msh] with x=0.100000,y=0.000000" },
        { 1, { 1, 1, 1 }, 1, 1, false, {}, "Cylindrical collider not support in PhysX [m.msh]" },
        { 2, {}, 0.02f, 0.03f, true, { 0.05f, 0.05f, 0 }, "" },
        { 2, {}, 0.2f, 0.6f, true, { 0.2f, 0.6f, 0 }, "" },
        { 2, {}, 0.25f, 0.0f, false, {}, "Wrong capsule collider from [m.msh] with radius=0.250000,height=0.000000" },
        { 3, {}, 0.049f, 0, true, { 0.05f, 0, 0 }, "" },
        { 3, {}, 0.0f, 0, false, {}, "Wrong sphere collider from [m.msh] with radius=0.000000" },
        { 0, { NAN, 0.2f, 0.2f }, 0, 0, false, {}, "Wrong NxBoxShapeDesc createg from [m.msh]" },
        { 4, { 1, 1, 1 }, 1, 1, false, {}, "" },
        { -1, { 1, 1, 1 }, 1, 1, false, {}, "" },
    };
    for (const Case& c : cases) {
        // The log only grows, so its length before the call marks where this case's own output
        // begins.
        std::string before = LogText();
        auto d = CreateRagdollShapeDesc(c.kind, "m.msh", c.size, c.radius, c.height);
        std::string added = LogText().substr(before.size());
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " radius " << c.radius);
        // Stops the test on a mismatch, so the code below can rely on d being set exactly when the
        // row expects a shape.
        ASSERT_EQ(d != nullptr, c.made);
        if (*c.log)
            EXPECT_NE(added.find(c.log), std::string::npos) << added;
        else
            EXPECT_EQ(added, "");
        if (!d)
            continue;
        // The created type decides how dims is read: three half extents for a box, radius and
        // height for a capsule, the radius alone for a sphere.
        if (auto* box = dynamic_cast<phys::BoxShapeDesc*>(d.get())) {
            EXPECT_FLOAT_EQ(box->dimensions.x, c.dims.x);
            EXPECT_FLOAT_EQ(box->dimensions.y, c.dims.y);
            EXPECT_FLOAT_EQ(box->dimensions.z, c.dims.z);
        } else if (auto* cap = dynamic_cast<phys::CapsuleShapeDesc*>(d.get())) {
            EXPECT_FLOAT_EQ(cap->radius, c.dims.x);
            EXPECT_FLOAT_EQ(cap->height, c.dims.y);
        } else if (auto* sph = dynamic_cast<phys::SphereShapeDesc*>(d.get())) {
            EXPECT_FLOAT_EQ(sph->radius, c.dims.x);
        } else {
            ADD_FAILURE() << "unexpected shape kind";
        }
    }
}

} // namespace

namespace {

TEST_F(RagdollSettingsTest, SamplePersonsShipTheirRagdollSettings)
{
    UseRepositoryData();
    for (const char* mesh :
        { "models/persons/hero/hero.msh", "models/persons/soldier/soldier.msh", "models/persons/worker/worker.msh" }) {
        SCOPED_TRACE(mesh);
        std::vector<RagdollSetting> s;
        ASSERT_TRUE(LoadRagdollSettings(s, RagdollSettingsPath(mesh)));
        // Must stop the test on failure, because the loop and the last check index s[0] to s[3].
        ASSERT_EQ(s.size(), 4u);
        // Record b belongs to bone b. The pose counts in units a hundred times smaller than the
        // anchor, so a pose height of 100 has to match an anchor height of 1.
        for (int b = 0; b < 4; ++b) {
            EXPECT_EQ(s[b].bone, b);
            EXPECT_EQ(s[b].joint.xMotion, phys::D6Motion::Locked);
            EXPECT_EQ(s[b].joint.swing1Motion, phys::D6Motion::Limited);
            EXPECT_LT(s[b].joint.twistLimit.low.value, s[b].joint.twistLimit.high.value);
            EXPECT_GT(s[b].joint.swing2Limit.value, 0.0f);
            // Parts built up the chain, each joint at its bone.
            EXPECT_NEAR(s[b].pose.m[3][1] * 0.01f, s[b].anchor.y, 1e-5f);
        }
        EXPECT_GT(s[3].anchor.y, s[1].anchor.y);
    }
}

} // namespace
