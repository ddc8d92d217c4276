#include "person_fixture.h"
#include "persons/anim_channels.h"

namespace {

// A small ".anm" written byte by byte in file order: one track over two frames, clips 0, 300 and 600,
// a text on frame 1. clipLength bytes are stored per clip record.
Bytes AnmBytes(uint32_t clipLength, const char* trackName = "tag_origin")
{
    const uint32_t F = 2;
    Bytes b;
    b.I32(1).I32(int32_t(F)).I32(1).I32(1);
    b.F32(0).F32(0).F32(0).F32(1); // rotation key
    b.F32(1).F32(2).F32(3); // position key
    b.I32(int32_t(clipLength));
    auto clips = [&](int first, int count) {
        for (int i = first; i < first + count; ++i) {
            Bytes r;
            r.Zeros(std::max<uint32_t>(clipLength, 22));
            if (i == 0 || i == 300 || i == 600) {
                r.PutF32(0, float(i) + 1.0f).PutF32(4, 1.5f).PutF32(8, -1.0f).PutF32(12, 0.5f).PutI32(16, 7);
                r.b[20] = 1;
                r.b[21] = 1; // walks ahead
            }
            r.b.resize(clipLength);
            b.b.insert(b.b.end(), r.b.begin(), r.b.end());
        }
    };
    clips(0, 256);
    b.Text(trackName, 64).Text("ignored", 64);
    b.I32(0).I32(0); // position key per frame
    b.I32(0).I32(0); // rotation key per frame
    b.Zeros(36).U8(5).F32(9).F32(9).F32(9).F32(8).F32(8).F32(8);
    b.U8(1).U8(0); // move key flags
    b.F32(2.5f).F32(0); // move key speed
    b.U8(3).U8(4); // frame tags
    b.U8(0).U8(6); // frame sounds
    b.F32(0).F32(1.25f); // move key value
    clips(256, 256);
    b.Zeros(256);
    clips(512, 1536);
    b.U8(0).U8(1); // frame 1 has a text
    b.I32(5).Text("hello", 5);
    return b;
}

} // namespace

using AnimFileTest = PersonFixture;

TEST_F(AnimFileTest, ReaderFollowsTheFileOrder)
{
    const Bytes b = AnmBytes(44);
    std::unique_ptr<AnimationFileSet> set(ParseAnimationFile(b.b.data(), b.b.size(), "fixture.anm"));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->trackCount, 1u);
    EXPECT_EQ(set->frameCount, 2u);
    EXPECT_FLOAT_EQ(set->rotationKeys[0].w, 1.0f);
    EXPECT_FLOAT_EQ(set->positionKeys[0].z, 3.0f);
    for (int clip : { 0, 300, 600 }) {
        SCOPED_TRACE(clip);
        const AnimClip& c = set->clips[clip];
        EXPECT_EQ(c.exists, 1);
        EXPECT_FLOAT_EQ(c.startFrame, float(clip) + 1.0f);
        EXPECT_FLOAT_EQ(c.speed, 0.5f);
        EXPECT_EQ(c.nextClip, 7);
        EXPECT_EQ(ClipWalksAhead(c), 1);
    }
    EXPECT_EQ(set->clips[1].exists, 0);
    EXPECT_STREQ(set->tracks[0].name, "tag_origin");
    EXPECT_EQ(set->tracks[0].valid, 1);
    EXPECT_EQ(set->trackExtras[0].flag, 5);
    EXPECT_FLOAT_EQ(set->trackExtras[0].last.x, 9.0f);
    EXPECT_FLOAT_EQ(set->trackExtras[0].fourth.x, 8.0f);
    EXPECT_EQ(set->rootTrack, 0);
    EXPECT_EQ(set->moveKeyFlags[0], 1);
    EXPECT_FLOAT_EQ(set->moveKeySpeed[0], 2.5f);
    EXPECT_EQ(set->frameTags[1], 4);
    EXPECT_EQ(set->frameSounds[1], 6);
    EXPECT_FLOAT_EQ(set->moveKeyValue[1], 1.25f);
    EXPECT_EQ(set->FrameText(0), nullptr);
    ASSERT_NE(set->FrameText(1), nullptr);
    EXPECT_STREQ(set->FrameText(1), "hello");
}

TEST_F(AnimFileTest, ClipRecordLengthsAreBounded)
{
    // A shorter record fills the clip's first bytes; a longer one fills the clip and skips the rest.
    const Bytes shortRecords = AnmBytes(21);
    std::unique_ptr<AnimationFileSet> a(ParseAnimationFile(shortRecords.b.data(), shortRecords.b.size(), "s.anm"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->clips[300].exists, 1);
    EXPECT_EQ(ClipWalksAhead(a->clips[300]), 0);
    const Bytes longRecords = AnmBytes(60);
    std::unique_ptr<AnimationFileSet> b(ParseAnimationFile(longRecords.b.data(), longRecords.b.size(), "l.anm"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->clips[600].exists, 1);
    EXPECT_EQ(b->clips[600].nextClip, 7);
    EXPECT_STREQ(b->FrameText(1), "hello");
}

TEST_F(AnimFileTest, DamagedFilesAreRefused)
{
    const std::vector<uint8_t> good = AnmBytes(44).b;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    for (size_t cut : { size_t(3), size_t(40), size_t(5000), good.size() / 2, good.size() - 3 })
        cases.push_back({ "truncated", std::vector<uint8_t>(good.begin(), good.begin() + long(cut)) });
    Bytes zeroLength = AnmBytes(44);
    zeroLength.PutI32(16 + 16 + 12, 0);
    cases.push_back({ "clip record length 0", zeroLength.b });
    for (size_t field : { size_t(0), size_t(4), size_t(8), size_t(12) }) {
        Bytes huge = AnmBytes(44);
        huge.PutI32(field, 0x40000000);
        cases.push_back({ "count beyond the file", huge.b });
    }
    Bytes longText = AnmBytes(44);
    longText.PutI32(longText.b.size() - 9, 6);
    cases.push_back({ "text past the end", longText.b });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<AnimationFileSet> set(ParseAnimationFile(c.bytes.data(), c.bytes.size(), "bad.anm"));
        EXPECT_EQ(set, nullptr);
    }
    EXPECT_NE(LogText().find("damaged animation file"), std::string::npos);
}

TEST_F(AnimFileTest, SetsAreFoundBySharedNameAndBoundToTheSkeleton)
{
    Write("models/a.msh", meshgen::Write(PersonMesh()));
    // The sample set without its hand track: a bone of the mesh that the set does not animate.
    persongen::AnmFile set = persongen::SampleBaseSet();
    std::erase_if(set.tracks, [](const persongen::AnmTrack& t) { return t.name == "Bip01 R Hand"; });
    Write("models/animation/base/03.anm", persongen::WriteAnm(set));
    const int32_t mesh = LoadMesh("models/a.msh", 0);
    ASSERT_GE(mesh, 0);
    for (int i = 0; i < 2; ++i) {
        Person* p = AllocPerson(i);
        p->meshIndex = mesh;
        p->lodCount = 1;
        p->lodMeshes[0] = mesh;
    }
    // No animation path in the mesh: the default folder with the file number.
    EXPECT_EQ(LoadAnimation(mesh, 3, 0, 0), 0);
    EXPECT_EQ(LoadAnimation(mesh, 3, 0, 1), 0);
    EXPECT_EQ(AnimationCount, 1);
    EXPECT_STREQ(Animations[0]->name, "models/animation/base/03.anm");
    EXPECT_EQ(Models[0]->lodTrackMap[0][0], 0); // "Bip01" is the set's first track
    EXPECT_EQ(Models[0]->lodTrackMap[0][2], -1); // the set has no hand track
    EXPECT_EQ(Models[0]->lodBoneMap[0][1], 1);
    EXPECT_EQ(Animations[0]->rootTrack, 4);
    // A missing file: -1, and the mesh's own bones drive the tracks.
    EXPECT_EQ(LoadAnimation(mesh, 4, 0, 1), -1);
    EXPECT_EQ(Models[1]->lodTrackMap[0][2], 2);
    EXPECT_EQ(AnimationCount, 1);
}
