// The tool modes' files: the map build settings file and the sky presets, the animation file builder and
// compactor (read back by the game's animation loader), the recursive file listing and the texture converter.
#include "anm_writer.h"
#include "core/LogMgr.h"
#include "devtools/anim_tools.h"
#include "devtools/file_listing.h"
#include "devtools/texture_tools.h"
#include "devtools/tool_paths.h"
#include "devtools/tool_settings.h"
#include "msh_writer.h"
#include "persons/anim_files.h"
#include "platform/gfx/d3dx_tex.h"
#include "platform/gfx/device.h"
#include "platform/gfx/dxt.h"
#include "platform/gfx/image_file.h"
#include "platform/os/os.h"
#include "platform/os/paths.h"
#include "scoped_test_log.h"
#include "test_support.h"
#include "tool_folder.h"
#include "world/console_vars.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

using namespace devtools;

namespace {

// Runs the tool functions on small inputs made in code and compares the globals and files they
// leave with values worked out by hand. The file tests go through Write, Read and m_dir of the
// ToolFolder fixture, so the relative paths given to a tool and the paths checked afterwards name
// the same files. Settings, presets and the file listing come back in globals, so a test sets or
// loads them before it relies on them. Animation output is parsed again with ParseAnimationFile,
// and converted textures are decoded again, so the checks cover content as well as existence.
int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

std::vector<uint8_t> Bytes(const std::string& s)
{
    // Copies the characters as they are, so "\r\n" and "\n" reach the file unchanged and no
    // terminating zero is added.
    return { s.begin(), s.end() };
}

// The settings file, byte by byte: fov 90.5, distance 2000, 3 passes, portals 0, warnings 0 (the unaligned
// int32 at 13 holds 0x01020304 here to show every byte), soft shadows 0, preset 2, antialiasing 3, quality 1,
// ambient occlusion 1, min AO colour 80, fog start 35, no radiosity pass 1.
std::vector<uint8_t> SettingsFixture()
{
    // Numbers are little-endian and packed without padding: floats at 0 and 4, passes at 8,
    // portals in the byte at 12, warnings at 13, soft shadows in the byte at 17, preset at 18,
    // antialiasing and quality in the bytes at 22 and 23, then four int32 values from 24 to the
    // end at 40. The other tests patch and check bytes by these offsets, so a change of layout has
    // to be carried over to them.
    return { 0x00, 0x00, 0xB5, 0x42, /* 90.5 */ 0x00, 0x00, 0xFA, 0x44, /* 2000 */ 0x03, 0x00, 0x00, 0x00, 0x00, 0x04,
        0x03, 0x02, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x00, 0x00, 0x50, 0x00, 0x00, 0x00,
        0x23, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00 };
}

TEST_F(ToolFolder, SettingsFileIsReadFieldByFieldAndWrittenBackByteForByte)
{
    const std::vector<uint8_t> fixture = SettingsFixture();
    ASSERT_EQ(fixture.size(), kMapBuildSettingsSize);
    Write("saves/config_map_build.cfg", fixture);
    ASSERT_TRUE(LoadMapBuildSettings());
    EXPECT_FLOAT_EQ(RadiosityFov, 90.5f);
    EXPECT_FLOAT_EQ(RadiosityDistance, 2000.0f);
    EXPECT_EQ(RadiosityPassCount, 3);
    EXPECT_EQ(PortalsEnabled, 0);
    EXPECT_EQ(EnableBuildWarnings, 0x01020304);
    EXPECT_EQ(SoftShadows, 0);
    EXPECT_EQ(AmbientPresetIndex, 2);
    EXPECT_EQ(LightmapAntialiasing, 3);
    EXPECT_EQ(LightmapQuality, 1);
    EXPECT_EQ(BuildAmbientOcclusion, 1);
    EXPECT_EQ(MinAoColour, 80);
    EXPECT_EQ(AoFogStart, 35);
    EXPECT_EQ(NoRadiosityPass, 1);

    // The fixture's own file has to go first, otherwise the comparison below could pass on the old
    // bytes without anything having been saved. The path index is refreshed because the file was
    // removed behind its back.
    ASSERT_TRUE(os::RemoveFile(m_dir / "saves/config_map_build.cfg"));
    os::RefreshPathIndex();
    ASSERT_TRUE(SaveMapBuildSettings());
    EXPECT_EQ(Read("saves/config_map_build.cfg"), fixture);
    // The build takes its part of the settings.
    const MapBuildSettings s = CurrentMapBuildSettings();
    EXPECT_EQ(s.LightmapAntialiasing, 3);
    EXPECT_EQ(s.LightmapQuality, 1);
    EXPECT_EQ(s.BuildAmbientOcclusion, 1);
    EXPECT_EQ(s.NoRadiosityPass, 1);
}

TEST_F(ToolFolder, DamagedSettingsFileIsRefusedWithOneLineAndChangesNothing)
{
    // Each case starts again from the good fixture and spoils one thing, so a refusal can be put
    // down to that one change.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    std::vector<uint8_t> b = SettingsFixture();
    b.pop_back();
    cases.push_back({ "truncated", b });
    b = SettingsFixture();
    b.push_back(0);
    cases.push_back({ "one byte too many", b });
    b = SettingsFixture();
    // Byte 22 is the antialiasing choice. The fixture's 3 loads and 4 is refused, which makes 3
    // the last valid index.
    b[22] = 4;
    cases.push_back({ "antialiasing past its list", b });
    b = SettingsFixture();
    b[23] = 3;
    cases.push_back({ "quality past its list", b });
    b = SettingsFixture();
    // Bytes 0 to 3 become 00 00 C0 7F, which read as a little-endian float is 0x7FC00000, a NaN. A
    // plain range check written as "below minimum or above maximum" would let it through, since
    // comparisons with NaN are false.
    b[2] = 0xC0;
    b[3] = 0x7F; // NaN field of view
    cases.push_back({ "fov not a number", b });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A log for each case, so that the count of one below belongs to this file alone.
        ScopedTestLog log;
        Write("saves/config_map_build.cfg", c.bytes);
        EXPECT_FALSE(LoadMapBuildSettings());
        EXPECT_EQ(Count(log.Text(), "damaged settings file"), 1);
        // These are the values from before the load, not the file's 90.5, 3, 3 and 0x01020304. In
        // the quality case, for instance, the field of view and pass count in the file are good,
        // so a loader that stored fields while still checking later ones would fail here.
        EXPECT_FLOAT_EQ(RadiosityFov, 120.0f);
        EXPECT_EQ(RadiosityPassCount, 2);
        EXPECT_EQ(LightmapAntialiasing, 0);
        EXPECT_EQ(EnableBuildWarnings, 1);
    }
    // A missing file also makes the load return false, but it is an ordinary state and must not be
    // reported as damage.
    ScopedTestLog log;
    ASSERT_TRUE(os::RemoveFile(m_dir / "saves/config_map_build.cfg"));
    os::RefreshPathIndex();
    EXPECT_FALSE(LoadMapBuildSettings());
    EXPECT_EQ(Count(log.Text(), "damaged"), 0);
}

TEST_F(ToolFolder, PresetsGiveNamesAndPackedColoursAndAmbientOcclusionRunsWithoutSoftShadows)
{
    // The text mixes what the reader has to cope with: a comment line, an empty line and a "note"
    // line between the colour values, and both kinds of line ending. The first three colour values
    // of a preset make the top colour, the next three the bottom one.
    Write("txt/radiosity.txt",
        Bytes("; sky presets\r\n1 Day sky\r\nred 200\r\ngreen 220\r\nnote -1\r\nblue 255\r\nred 40\r\n"
              "\r\ngreen 40\r\nblue 60\r\n12 Dusk\r\nr 1\ng 2\nb 3\nr 4\ng 5\nb 6\n"));
    LoadRadiosityPresets();
    ASSERT_EQ(AmbientPresets.size(), 2u);
    EXPECT_EQ(AmbientPresets[0].name, "Day sky");
    // Packed as 0x00RRGGBB: 200, 220 and 255 are C8, DC and FF. The "note -1" between green and
    // blue takes no colour's place.
    EXPECT_EQ(AmbientPresets[0].top, 0x00C8DCFFu);
    EXPECT_EQ(AmbientPresets[0].bottom, 0x0028283Cu);
    // The name starts at the third character of its line, whatever the number's length: "1 Day
    // sky" gives "Day sky", while "12 Dusk" keeps the space.
    EXPECT_EQ(AmbientPresets[1].name, " Dusk");
    EXPECT_EQ(AmbientPresets[1].top, 0x00010203u);

    // The setup call below also saves the settings, and this test has not written anything into
    // that folder yet.
    ASSERT_TRUE(os::CreateDirs(m_dir / "saves"));
    BuildAmbientOcclusion = 1;
    SoftShadows = 1;
    RadiosityPassCount = 3;
    // The arguments are preset, antialiasing and quality; they turn up in the saved bytes 18, 22
    // and 23.
    ApplyRadiositySetup(1, 2, 1);
    EXPECT_EQ(SkyTopColour, 0x00010203u);
    EXPECT_EQ(SkyBottomColour, 0x00040506u);
    // With ambient occlusion on, the build runs without soft shadows and with a single pass. That
    // holds for the globals only: the file checked below keeps the user's 1 and 3, so the forced
    // values must not reach the save.
    EXPECT_EQ(SoftShadows, 0);
    EXPECT_EQ(RadiosityPassCount, 1);
    const std::vector<uint8_t> saved = Read("saves/config_map_build.cfg");
    ASSERT_EQ(saved.size(), 40u);
    EXPECT_EQ(saved[17], 1); // soft shadows as the user left them
    EXPECT_EQ(saved[8], 3);
    EXPECT_EQ(saved[18], 1);
    EXPECT_EQ(saved[22], 2);
    EXPECT_EQ(saved[23], 1);

    // Without a preset file there are no presets, and no chosen preset gives black sky colours.
    ASSERT_TRUE(os::RemoveFile(m_dir / "txt/radiosity.txt"));
    os::RefreshPathIndex();
    LoadRadiosityPresets();
    EXPECT_TRUE(AmbientPresets.empty());
    ApplyRadiositySetup(-1, 0, 0);
    EXPECT_EQ(SkyTopColour, 0u);
}

// A numbered mesh file: two bones ("Bip01" and a per-file bone), `frames` frames with a key each, the first
// bone's rotation key of the last frame left out (-1).
meshgen::MeshFile ClipMesh(uint32_t frames, float tag, const std::string& secondBone = "Bip01 Spine")
{
    // The box supplies a valid mesh to start from; its keys, rigid vertices and weights are
    // cleared because the bones are replaced here.
    meshgen::MeshFile m = meshgen::SampleBox();
    m.frameCount = frames;
    m.rotationKeys.clear();
    m.positionKeys.clear();
    m.bones.resize(2);
    m.bones[0].name = "Bip01";
    m.bones[0].attachTranslation = { 1, 2, 3 };
    m.bones[1].name = secondBone;
    m.bones[1].parent = "Bip01";
    for (auto& b : m.bones) {
        b.rigidVertices.clear();
        b.rotationKeys.clear();
        b.positionKeys.clear();
    }
    m.weights.clear();
    for (uint32_t f = 0; f < frames; ++f) {
        for (size_t b = 0; b < 2; ++b) {
            // Keys are stored frame by frame with the two bones alternating, so bone b in frame f
            // has key 2 * f + b. The builder test works out its expected indices from this.
            m.bones[b].rotationKeys.push_back(uint32_t(m.rotationKeys.size()));
            m.bones[b].positionKeys.push_back(uint32_t(m.positionKeys.size()));
            m.rotationKeys.push_back({ 0, 0, 0, 1 });
            // The position names its own origin: x is the file's tag, y the frame and z the bone.
            // A key reached through a wrong index therefore shows where it came from.
            m.positionKeys.push_back({ tag, float(f), float(b) });
        }
    }
    // Just the index is dropped. The key itself stays in the pool, so a mesh still has 2 * frames
    // rotation keys.
    m.bones[0].rotationKeys.back() = 0xFFFFFFFFu;
    return m;
}

TEST_F(ToolFolder, BuiltAnimationFileIsReadByTheGamesLoader)
{
    Write("models/anim/000.msh", meshgen::Write(ClipMesh(30, 0)));
    Write("models/anim/05.msh", meshgen::Write(ClipMesh(20, 5, "Other")));
    // Slot 7: the two-digit name wins over the one-digit one.
    Write("models/anim/07.msh", meshgen::Write(ClipMesh(4, 7)));
    // Nine frames and tag 77 would show up if this file were taken: the total, the clip ends and
    // the x of slot 7's keys would all differ.
    Write("models/anim/7.msh", meshgen::Write(ClipMesh(9, 77)));
    Write("models/anim/notes.txt", Bytes("not a mesh"));
    ASSERT_TRUE(BuildAnimationFile(m_dir / "models/anim"));

    const std::vector<uint8_t> bytes = Read("models/anim/full.anm");
    std::unique_ptr<AnimationFileSet> set(ParseAnimationFile(bytes.data(), bytes.size(), "full.anm"));
    ASSERT_TRUE(set);
    // 30 + 20 + 4 frames, the clips laid one after the other in slot order.
    EXPECT_EQ(set->frameCount, 54u);
    // The bone "Other" of slot 5's file gets no track of its own, though its keys are still
    // counted in the pools below.
    EXPECT_EQ(set->trackCount, 2u);
    EXPECT_EQ(set->rotationKeyCount, 2u * 54);
    EXPECT_EQ(set->positionKeyCount, 2u * 54);
    // Ends are inclusive: slot 5 starts at 30 and has 20 frames, so it ends at 49. Each clip is
    // repeated 128 slots higher with the same frames, but not at 256.
    const struct {
        int slot;
        float first, last;
    } slots[] = { { 0, 0, 29 }, { 5, 30, 49 }, { 7, 50, 53 }, { 128, 0, 29 }, { 133, 30, 49 }, { 135, 50, 53 } };
    for (const auto& s : slots) {
        SCOPED_TRACE(s.slot);
        const AnimClip& c = set->clips[s.slot];
        EXPECT_EQ(c.exists, 1);
        EXPECT_FLOAT_EQ(c.startFrame, s.first);
        EXPECT_FLOAT_EQ(c.endFrame, s.last);
        EXPECT_FLOAT_EQ(c.holdFrame, -1.0f);
        EXPECT_FLOAT_EQ(c.speed, 1.0f);
    }
    EXPECT_EQ(set->clips[1].exists, 0);
    EXPECT_EQ(set->clips[256].exists, 0);

    // The lookup ignores case: the track is stored as "Bip01".
    const int bip = FindAnimationBone("bip01", set.get());
    const int spine = FindAnimationBone("Bip01 Spine", set.get());
    ASSERT_EQ(bip, 0);
    ASSERT_EQ(spine, 1);
    EXPECT_FLOAT_EQ(set->tracks[bip].attachTranslation.y, 2.0f);
    // Frame 31 is frame 1 of slot 5's file: its keys follow the first file's 60.
    const uint32_t pos = set->tracks[bip].positionKeyIndices[31];
    // Checked before it is used as an index, as a "no key" value would read far outside the array.
    ASSERT_LT(pos, set->positionKeyCount);
    EXPECT_FLOAT_EQ(set->positionKeys[pos].x, 5.0f);
    EXPECT_FLOAT_EQ(set->positionKeys[pos].y, 1.0f);
    // Slot 0's file brought 30 * 2 = 60 keys, and frame 1 of bone 0 is key 2 in its own file,
    // which makes 62.
    EXPECT_EQ(set->tracks[bip].rotationKeyIndices[31], 60u + 2);
    // "No key" stays "no key" in later files too.
    EXPECT_EQ(set->tracks[bip].rotationKeyIndices[49], 0xFFFFFFFFu);
    // Slot 5's file has no "Bip01 Spine": its frames have no keys for that bone.
    EXPECT_EQ(set->tracks[spine].positionKeyIndices[35], 0xFFFFFFFFu);
    // Frame 51 is frame 1 of slot 7's file. The 50 frames before it brought 100 keys, and bone 1
    // in frame 1 adds 3, giving 103.
    EXPECT_EQ(set->tracks[spine].positionKeyIndices[51], 50u * 2 + 2 * 1 + 1);
    EXPECT_FLOAT_EQ(set->positionKeys[set->tracks[spine].positionKeyIndices[51]].x, 7.0f);

    // A damaged numbered file stops the build and leaves the earlier output as it was.
    std::vector<uint8_t> cut = meshgen::Write(ClipMesh(3, 0));
    cut.resize(200); // the header and part of the vertex data
    Write("models/anim/010.msh", cut);
    EXPECT_FALSE(BuildAnimationFile(m_dir / "models/anim"));
    EXPECT_EQ(Read("models/anim/full.anm"), bytes);
}

TEST_F(ToolFolder, CompactorDropsUnusedFramesAndKeysAndKeepsTheRestInStep)
{
    // 40 frames, one key of each kind per frame; slot 0 covers 0..9 and slot 3 covers 20..29.
    persongen::AnmFile a;
    a.frameCount = 40;
    persongen::AnmTrack t;
    t.name = "Bip01";
    for (uint32_t f = 0; f < 40; ++f) {
        t.positionKeys.push_back(f);
        // The rotation indices run backwards, but the key reached still carries its frame's
        // number: frame 5 uses key 34, whose z is 39 - 34 = 5. Renumbering keys by frame instead
        // of following the indices would be noticed.
        t.rotationKeys.push_back(39 - f);
        a.positionKeys.push_back({ float(f), 0, 0 });
        a.rotationKeys.push_back({ 0, 0, float(39 - f), 1 }); // the key of frame 39 - f
    }
    // Frame 25 was the one user of key 39 - 25 = 14, so that key has to disappear although its
    // frame is kept.
    t.rotationKeys[25] = 0xFFFFFFFFu;
    a.tracks.push_back(t);
    a.clips[0] = { 0, 9, -1, 1, 0 };
    // The fractional start needs frame 20 kept as well. Start, end and hold frame all move down by
    // the ten dropped frames 10 to 19, and the fraction survives: 20.5 becomes 10.5.
    a.clips[3] = { 20.5f, 29, 24, 1, 0 };
    a.frameTags.assign(40, 0);
    // Tags and texts belong to frames and must move with them: 22 to 12 and, below, 25 to 15.
    a.frameTags[22] = 9;
    a.frameTexts[25] = "step";
    Write("models/animation/a.anm", persongen::WriteAnm(a));
    ASSERT_TRUE(CompactAnimationFile(m_dir / "models/animation/a.anm"));

    const std::vector<uint8_t> bytes = Read("models/animation/a.anm");
    std::unique_ptr<AnimationFileSet> set(ParseAnimationFile(bytes.data(), bytes.size(), "a.anm"));
    ASSERT_TRUE(set);
    EXPECT_EQ(set->frameCount, 20u);
    EXPECT_FLOAT_EQ(set->clips[0].endFrame, 9.0f);
    EXPECT_FLOAT_EQ(set->clips[3].startFrame, 10.5f);
    EXPECT_FLOAT_EQ(set->clips[3].endFrame, 19.0f);
    EXPECT_FLOAT_EQ(set->clips[3].holdFrame, 14.0f);
    EXPECT_EQ(set->frameTags[12], 9);
    ASSERT_NE(set->FrameText(15), nullptr);
    EXPECT_STREQ(set->FrameText(15), "step");
    EXPECT_EQ(set->positionKeyCount, 20u);
    EXPECT_EQ(set->rotationKeyCount, 19u); // frame 25's rotation key was used by nothing else
    const BoneTrack& track = set->tracks[0];
    for (uint32_t f = 0; f < 20; ++f) {
        SCOPED_TRACE(f);
        // The frame's number before compacting: 0 to 9 stay, and from 10 on ten dropped frames are
        // added back, so new frame 15 is old frame 25.
        const uint32_t old = f < 10 ? f : f + 10;
        ASSERT_LT(track.positionKeyIndices[f], 20u);
        EXPECT_FLOAT_EQ(set->positionKeys[track.positionKeyIndices[f]].x, float(old));
        if (old == 25) {
            EXPECT_EQ(track.rotationKeyIndices[f], 0xFFFFFFFFu);
            continue;
        }
        ASSERT_LT(track.rotationKeyIndices[f], 19u);
        EXPECT_FLOAT_EQ(set->rotationKeys[track.rotationKeyIndices[f]].z, float(old));
    }

    // A damaged file is refused and stays as it was.
    std::vector<uint8_t> cut = bytes;
    cut.resize(cut.size() - 100);
    Write("models/animation/b.anm", cut);
    EXPECT_FALSE(CompactAnimationFile(m_dir / "models/animation/b.anm"));
    EXPECT_EQ(Read("models/animation/b.anm"), cut);
}

TEST_F(ToolFolder, ListingGivesEveryFolderFilesWhereTheFolderIsMet)
{
    for (const char* f :
        { "a/1.txt", "a/b/2.txt", "a/b/c/3.txt", "a/b/4.txt", "a/z.txt", "a/.hidden/5.txt", "a/.git/6.txt" })
        Write(f, Bytes("12345"));
    // An entry left from an earlier listing; the second argument 1 must clear it.
    FoundFiles.push_back({ "stale", 1 });
    FoundFileCount = 0;
    ListFilesRecursive("a/*.*", 1);
    std::vector<std::string> paths;
    for (const FoundFile& f : FoundFiles)
        paths.push_back(f.path);
    // Folder "b" is listed between "1.txt" and "z.txt", where its name comes up, and "c" likewise
    // after "4.txt". Folders whose names begin with a dot are passed over with their content.
    EXPECT_EQ(paths, (std::vector<std::string> { "a/1.txt", "a/b/2.txt", "a/b/4.txt", "a/b/c/3.txt", "a/z.txt" }));
    EXPECT_EQ(FoundFileCount, 5);
    EXPECT_EQ(FoundFiles[0].size, 5);

    // Without clearing the files are appended; a pattern that matches nothing changes nothing.
    ListFilesRecursive("a/b/c/*.txt", 0);
    ListFilesRecursive("nowhere/*.*", 0);
    // Appending does not look for duplicates: "a/b/c/3.txt" is now in the list twice, at 3 and at
    // 5.
    ASSERT_EQ(FoundFiles.size(), 6u);
    EXPECT_EQ(FoundFiles[5].path, "a/b/c/3.txt");
    EXPECT_EQ(FoundFileCount, 6);
}

TEST(ToolPaths, InsideFolder)
{
    testing_support::TempDir dir;
    EXPECT_TRUE(IsInsideFolder(dir / "maps/a.map", dir.path()));
    // The ".." is resolved before comparing, so stepping out of "x" stays inside, while the next
    // path begins with the folder's text and still ends up outside.
    EXPECT_TRUE(IsInsideFolder(dir / "x/../maps", dir.path()));
    EXPECT_FALSE(IsInsideFolder(dir / "../elsewhere/a.bmp", dir.path()));
    EXPECT_FALSE(IsInsideFolder("/etc/passwd", dir.path()));
}

class Converter : public ToolFolder {
protected:
    void SetUp() override
    {
        ToolFolder::SetUp();
        // The recording backend gives the converter a real device interface to work with without
        // needing a graphics card.
        m_adapter = gfx::Ref<gfx::Adapter>(gfx::CreateAdapter(gfx::Backend::Recording));
        ASSERT_TRUE(m_adapter);
        gfx::PresentParameters pp;
        pp.backBufferWidth = 64;
        pp.backBufferHeight = 64;
        ASSERT_EQ(m_adapter->CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, 0, &pp, m_device.put()), gfx::GFX_OK);
    }
    void TearDown() override
    {
        // The device was created by the adapter, so it is let go first.
        m_device.reset();
        m_adapter.reset();
        ToolFolder::TearDown();
    }
    // A 16 x 8 bitmap in four flat colours.
    std::vector<uint8_t> Bitmap()
    {
        gfx::Image image;
        EXPECT_TRUE(image.Create(gfx::ImageType::Texture, gfx::ImageFormat::X8R8G8B8, 16, 8, 1, 1));
        auto* px = reinterpret_cast<uint32_t*>(image.Data(0, 0));
        // Red and green on the left, blue and white on the right. The borders lie at x = 8 and y =
        // 4, multiples of the 4 x 4 DXT block, so no block of the top level mixes two colours.
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 16; ++x)
                px[y * 16 + x] = x < 8 ? (y < 4 ? 0xFFFF0000u : 0xFF00FF00u) : (y < 4 ? 0xFF0000FFu : 0xFFFFFFFFu);
        std::vector<uint8_t> out;
        EXPECT_TRUE(gfx::EncodeBmp(image, out));
        return out;
    }
    gfx::Ref<gfx::Adapter> m_adapter;
    gfx::Ref<gfx::Device> m_device;
};

TEST_F(Converter, BitmapsBecomeCompressedTexturesAndOnlyConvertedOnesAreDeleted)
{
    const std::vector<uint8_t> bmp = Bitmap();
    Write("textures/set/a.bmp", bmp);
    // The extension is matched without regard to case, and the texture still gets the lower-case
    // ".ddc".
    Write("textures/set/deep/b.BMP", bmp);
    Write("textures/set/c.bmp", bmp);
    Write("textures/set/c.ddc", Bytes("older texture"));
    Write("textures/set/v1.2/d.bmp", bmp); // the first dot is the folder's: not a bitmap name
    // Begins with a bitmap's signature but has no usable header, so it passes a look at the name
    // and the first two bytes and fails in decoding.
    Write("textures/set/e.bmp", Bytes("BM damaged"));
    Write("textures/set/f.txt", Bytes("text"));

    ASSERT_EQ(ConverterTextureFormat, int32_t(gfx::FMT_DXT1));
    ScopedTestLog log;
    // Naming one file converts its whole folder with the subfolders. The result counts just the
    // textures made, here a and deep/b.
    EXPECT_EQ(ConvertTextures(ConverterTextureFormat, "textures/set/a.bmp", m_device.get()), 2);
    EXPECT_EQ(testing_support::ReadFile(m_dir / "files.txt"),
        "DIR: textures/set/*.* CurName: textures/set/a.bmp FileName: a.bmp \n");

    for (const char* name : { "textures/set/a.ddc", "textures/set/deep/b.ddc" }) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> dds = Read(name);
        gfx::Image image;
        gfx::ImageInfo info;
        ASSERT_TRUE(gfx::DecodeImageFile(dds.data(), dds.size(), image, &info));
        EXPECT_EQ(info.fileFormat, gfx::ImageFileFormat::Dds);
        EXPECT_EQ(image.Format(), gfx::ImageFormat::DXT1);
        EXPECT_EQ(image.Width(), 16u);
        EXPECT_EQ(image.Height(), 8u);
        // 16 x 8 down to 1 x 1 is five levels.
        EXPECT_EQ(image.Levels(), gfx::FullMipCount(16, 8));
        // One block is 4 x 4 pixels of four bytes. The red is compared with some room because DXT1
        // is lossy.
        uint8_t rgba[64];
        gfx::DecodeDxtBlock(gfx::ImageFormat::DXT1, image.Data(0, 0), rgba); // the red corner
        EXPECT_GT(rgba[0], 240);
        EXPECT_LT(rgba[1], 16);
    }
    EXPECT_FALSE(os::FileExists(m_dir / "textures/set/a.bmp"));
    EXPECT_FALSE(os::FileExists(m_dir / "textures/set/deep/b.BMP"));
    // An existing texture is not replaced and its bitmap stays; so do the bitmaps that were not converted.
    EXPECT_EQ(testing_support::ReadFile(m_dir / "textures/set/c.ddc"), "older texture");
    EXPECT_TRUE(os::FileExists(m_dir / "textures/set/c.bmp"));
    EXPECT_TRUE(os::FileExists(m_dir / "textures/set/v1.2/d.bmp"));
    EXPECT_FALSE(os::FileExists(m_dir / "textures/set/v1.ddc/d.bmp"));
    EXPECT_TRUE(os::FileExists(m_dir / "textures/set/e.bmp"));
    EXPECT_FALSE(os::FileExists(m_dir / "textures/set/e.ddc"));
    EXPECT_TRUE(os::FileExists(m_dir / "textures/set/f.txt"));
}

TEST_F(Converter, ThirtyTwoBitTexturesKeepEveryPixel)
{
    Write("textures/x.bmp", Bitmap());
    // This time a folder is given instead of a file, and the format comes from the name shown for
    // it, by way of its selection index.
    EXPECT_EQ(
        ConvertTextures(ConverterFormatForSelection(ConverterSelectionForName("32 bit")), "textures", m_device.get()),
        1);
    const std::vector<uint8_t> dds = Read("textures/x.ddc");
    gfx::Image image;
    ASSERT_TRUE(gfx::DecodeImageFile(dds.data(), dds.size(), image));
    ASSERT_EQ(image.Format(), gfx::ImageFormat::A8R8G8B8);
    const auto* px = reinterpret_cast<const uint32_t*>(image.Data(0, 0));
    // The four corners of the 16 x 8 image: a flipped or shifted copy would exchange their
    // colours.
    EXPECT_EQ(px[0], 0xFFFF0000u);
    EXPECT_EQ(px[15], 0xFF0000FFu);
    EXPECT_EQ(px[7 * 16], 0xFF00FF00u);
    EXPECT_EQ(px[7 * 16 + 15], 0xFFFFFFFFu);
    EXPECT_EQ(ConverterFormatForSelection(4), int32_t(gfx::FMT_R5G6B5));
    // Names are matched without regard to case, and an unknown one gives -1.
    EXPECT_EQ(ConverterSelectionForName("dxt5"), 2);
    EXPECT_EQ(ConverterSelectionForName("DXT9"), -1);
}

} // namespace
