/*
 * Checks the tables of loaded textures: small pictures are written to disk and requested by name,
 * and the returned slot, its texture and the log are examined. CreateMdlTexture, CreateMapTexture
 * and CreateEnvCubeTexture return an index into a global table, or -1 on refusal, and binding,
 * eviction and release then work on such indices. A picture has to be on disk before it is
 * requested. Globals such as GameTime, TextureQuality and RenderTargetsEnabled steer the calls
 * that follow. Many checks expect an exact slot number, so the tests rely on starting with empty
 * tables.
 */
#include "core/frame_timing.h"
#include "platform/gfx/d3dx_tex.h"
#include "platform/gfx/recording.h"
#include "render/console_vars.h"
#include "render_fixture.h"

#include <cstring>
#include <thread>

using namespace gfx;

// Adds nothing of its own: the device, the data folder and the picture helpers come from
// RenderFixture.
class TextureTables : public RenderFixture { };

TEST_F(TextureTables, FindOrLoadReturnsTheExistingSlotForEverySpellingOfTheName)
{
    WriteImage("textures/wall.dds", Solid(8, 8, 0xFF808080));
    WriteImage("textures/long.tga", Solid(4, 4, 0xFF102030), ImageFileFormat::Bmp); // a BMP under a TGA name
    const int32_t first = CreateMdlTexture("textures/wall.dds", 0, 0, 0, FMT_UNKNOWN, false, false, 0, false);
    ASSERT_GE(first, 0);
    EXPECT_NE(MdlTextures[first].texture, nullptr);
    // The last six arguments differ from the first load and the slot is still found, so the mip,
    // format and flag values take no part in the match. The name is compared after case,
    // backslashes and doubled separators have been evened out.
    for (const char* name : { "Textures\\Wall.DDS", "textures//wall.dds", "TEXTURES\\\\WALL.dds" })
        EXPECT_EQ(CreateMdlTexture(name, 0, 0, 5, FMT_DXT5, true, true, 2, true), first) << name;
    EXPECT_FALSE(MdlTextures[first].pinned); // a found slot is returned untouched
    // Another kind of load of the same file takes a slot of its own.
    const int32_t normal = CreateMdlTexture("textures/wall.dds", 1, 2.0f, 1, FMT_UNKNOWN, false, false, 0, false);
    EXPECT_NE(normal, first);
    EXPECT_GE(normal, 0);
    // A four-letter extension is cut to three before lookup and load.
    const int32_t cut = CreateMdlTexture("textures/long.tgax", 0, 0, 0, FMT_UNKNOWN, false, false, 0, false);
    ASSERT_GE(cut, 0);
    EXPECT_STREQ(MdlTextures[cut].name, "textures/long.tga");
    // The slot stores the shortened name, so asking with the true three-letter extension finds it
    // instead of loading the file twice.
    EXPECT_EQ(CreateMdlTexture("textures/long.tga", 0, 0, 0, FMT_UNKNOWN, false, false, 0, false), cut);
}

TEST_F(TextureTables, DdsAndDdcCompanionsTakePrecedence)
{
    WriteImage("textures/rock.ddc", Solid(4, 4, 0xFF00FF00, ImageFormat::X8R8G8B8));
    WriteImage("textures/rock.dds", Solid(8, 8, 0xFFFF0000, ImageFormat::DXT5));
    WriteImage("textures/rock.bmp", Solid(16, 16, 0xFF0000FF), ImageFileFormat::Bmp);
    const int32_t index = CreateMdlTexture("textures/rock.bmp", 0, 0, 0, FMT_UNKNOWN, false, false, 0, false);
    ASSERT_GE(index, 0);
    // The slot carries the name of the file that was chosen, not of the one requested. With all
    // three present the .ddc wins, ahead of the .dds as well as the .bmp.
    EXPECT_STREQ(MdlTextures[index].name, "textures/rock.ddc");
    EXPECT_EQ(Level0(MdlTextures[index].texture).format, FMT_DXT5);
    // White is not twice the mean of the green, red or blue picture, so this value does not come
    // from the pixels. It is the same neutral value that a null texture gives.
    EXPECT_EQ(MdlTextures[index].averageColor, 0xFFFFFFFFu);
}

TEST_F(TextureTables, MissingAndDamagedFiles)
{
    EXPECT_EQ(CreateMdlTexture(nullptr, 0, 0, 0, FMT_UNKNOWN, false, false, 0, false), -1);
    // The log line below shows the name in lower case: it is normalised before the file is looked
    // for.
    EXPECT_EQ(CreateMdlTexture("Textures/None.dds", 0, 0, 0, FMT_UNKNOWN, false, false, 0, false), -1);
    EXPECT_TRUE(LogHasSequence({ "CreateMdlTexture failed", "textures/none.dds" }));
    EXPECT_EQ(CreateMdlTexture("textures/noextension", 0, 0, 0, FMT_UNKNOWN, false, false, 0, false), -1);
    EXPECT_TRUE(LogHasSequence({ "CreateMdlTexture failed", "textures/noextension" }));
    EXPECT_FALSE(MdlTextures[0].texture || MdlTextures[0].loaded || MdlTextures[0].lazy); // still free

    testing_support::WriteFile(m_data / "textures/broken.dds", std::string("DDS garbage"));
    // The file was written straight to disk, so the path index is refreshed before the loader
    // looks the name up.
    os::RefreshPathIndex();
    // A damaged file differs from a missing one: it gets a slot, marked loaded but without a
    // texture. A valid index is therefore no proof that there is something to draw.
    const int32_t broken = CreateMdlTexture("textures/broken.dds", 0, 0, 0, FMT_UNKNOWN, false, false, 0, false);
    ASSERT_EQ(broken, 0);
    EXPECT_EQ(MdlTextures[0].texture, nullptr);
    EXPECT_TRUE(MdlTextures[0].loaded);
    // A failed slot is never matched: the next request loads into the next free slot.
    EXPECT_EQ(CreateMdlTexture("textures/broken.dds", 0, 0, 0, FMT_UNKNOWN, false, false, 0, false), 1);
    SetMdlTexture(0, broken); // binding it unbinds the stage, no crash
    SetMdlTexture(0, 5000); // a bad index is logged and ignored
}

TEST_F(TextureTables, ReleasedSlotIsReusedAndLowersTheCount)
{
    for (int i = 0; i < 10; ++i)
        WriteImage("t/" + std::to_string(i) + ".dds", Solid(4, 4, 0xFF000000u + uint32_t(i)));
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(
            CreateMdlTexture(("t/" + std::to_string(i) + ".dds").c_str(), 0, 0, 0, FMT_UNKNOWN, false, false, 0, false),
            i);
    EXPECT_EQ(MdlTextureCount, 10);
    ReleaseMdlTexture(3);
    // An index of -1, which a refused load returns, can be passed on to the release and does
    // nothing.
    ReleaseMdlTexture(-1);
    // The walk stops at the free slot 3, so the texture of slot 7 is loaded again there.
    EXPECT_EQ(CreateMdlTexture("t/7.dds", 0, 0, 0, FMT_UNKNOWN, false, false, 0, false), 3);
    // The count is not the number of live textures. Slots 4 to 9 were never released, yet after
    // slot 3 is filled again it reads 3 + 1 = 4.
    EXPECT_EQ(MdlTextureCount, 4);
}

TEST_F(TextureTables, NumberedSequenceFillsConsecutiveSlots)
{
    for (const char* n : { "000", "001", "002" })
        WriteImage(std::string("textures/water/water") + n + ".dds", Solid(4, 4, 0xFF0000FF));
    // One request for the file ending in 000 also loads 001 and 002 into the slots right after it,
    // and ends where no 003 exists. The first slot carries the length, 3, and the followers carry
    // 0, which tells them apart from the start of a sequence.
    const int32_t first = CreateMdlTexture("textures/water/water000.dds", 0, 0, 0, FMT_UNKNOWN, false, false, 0, false);
    ASSERT_EQ(first, 0);
    EXPECT_EQ(MdlTextures[0].frameCount, 3);
    for (int k = 1; k < 3; ++k) {
        EXPECT_EQ(MdlTextures[k].frameCount, 0);
        EXPECT_NE(MdlTextures[k].texture, nullptr);
    }
    EXPECT_EQ(MdlTextures[3].texture, nullptr);
    EXPECT_EQ(MdlTextureCount, 3);
}

TEST_F(TextureTables, SequenceStopsAtAUsedSlot)
{
    WriteImage("a/x.dds", Solid(4, 4, 0xFF000000));
    WriteImage("a/f000.dds", Solid(4, 4, 0xFF000000));
    WriteImage("a/f001.dds", Solid(4, 4, 0xFF000000));
    ASSERT_EQ(CreateMdlTexture("a/x.dds", 0, 0, 0, FMT_UNKNOWN, false, false, 0, false), 0);
    ReleaseMdlTexture(0);
    ASSERT_EQ(CreateMdlTexture("a/x.dds", 0, 0, 0, FMT_UNKNOWN, false, false, 0, false), 0);
    // Slot 1 is free but put a lazy request there first, so the second frame finds it used.
    WriteImage("a/lazy.dds", Solid(4, 4, 0xFF000000));
    // A lazy request has no texture yet, but it still occupies its slot.
    ASSERT_EQ(CreateMdlTexture("a/lazy.dds", 0, 0, 0, FMT_UNKNOWN, false, true, 0, false), 1);
    // Frees the slot just before the lazy one, so the sequence starts at 0 and its second frame
    // needs slot 1. That frame is not placed elsewhere, because frames have to be consecutive; the
    // length stays 1.
    ReleaseMdlTexture(0);
    const int32_t first = CreateMdlTexture("a/f000.dds", 0, 0, 0, FMT_UNKNOWN, false, false, 0, false);
    ASSERT_EQ(first, 0);
    EXPECT_EQ(MdlTextures[0].frameCount, 1);
    EXPECT_TRUE(LogHasSequence({ "CreateAnimMdlTexture failed, Slot used", "a/f001.dds", "1" }));
}

TEST_F(TextureTables, FullTableFailsInsteadOfWritingPastItsEnd)
{
    WriteImage("textures/one.dds", Solid(4, 4, 0xFF000000));
    // A slot counts as free when it has no texture and is neither loaded nor lazy, so the loaded
    // flag alone is enough to take it. The file itself is good, which leaves the full table as the
    // reason for the -1.
    for (MdlTexture& slot : MdlTextures)
        slot.loaded = true; // every slot failed: none free, none matching
    EXPECT_EQ(CreateMdlTexture("textures/one.dds", 0, 0, 0, FMT_UNKNOWN, false, false, 0, false), -1);
    EXPECT_TRUE(LogHasSequence({ "CreateMdlTexture failed", "textures/one.dds" }));
}

TEST_F(TextureTables, LazySlotLoadsOnBindAndIsEvictedAfterThirtySecondsIdle)
{
    WriteImage("textures/n_mp.dds", Solid(8, 8, 0xFF8080FF, ImageFormat::DXT5, 0));
    GameTime = 100.0f;
    // The seventh argument asks for a lazy slot: the name is recorded now and the file is read at
    // the first bind.
    const int32_t index = CreateMdlTexture("textures/n_mp.dds", 0, 0, 0, FMT_FROM_FILE, false, true, 0, false);
    ASSERT_EQ(index, 0);
    EXPECT_TRUE(MdlTextures[0].lazy);
    EXPECT_FALSE(MdlTextures[0].loaded);
    EXPECT_EQ(MdlTextures[0].texture, nullptr);
    // A pending lazy slot takes part in lookups.
    EXPECT_EQ(CreateMdlTexture("textures/n_mp.dds", 0, 0, 0, FMT_FROM_FILE, false, true, 0, false), 0);

    // Binding slot 0 to stage 2 loads the file and starts the idle time at the current GameTime,
    // 100.
    SetMdlTexture(2, 0);
    ASSERT_NE(MdlTextures[0].texture, nullptr);
    EXPECT_TRUE(MdlTextures[0].loaded);
    EXPECT_EQ(Level0(MdlTextures[0].texture).format, FMT_DXT5);
    BaseTexture* bound = nullptr;
    m_device->GetTexture(2, &bound);
    EXPECT_EQ(bound, MdlTextures[0].texture);
    // GetTexture adds a reference for the caller, which has to be given back or the texture would
    // outlive its eviction.
    if (bound)
        bound->Release();

    // The idle time must exceed the limit: 130 - 100 = 30 keeps the texture, and 30.5 drops it.
    GameTime = 130.0f; // exactly 30 s idle
    EvictOldestMdlTexture();
    EXPECT_TRUE(MdlTextures[0].loaded);
    GameTime = 130.5f;
    EvictOldestMdlTexture();
    EXPECT_FALSE(MdlTextures[0].loaded);
    EXPECT_EQ(MdlTextures[0].texture, nullptr);
    // Eviction takes the texture and leaves the name and the lazy state, so the lookup still finds
    // slot 0 and the next bind loads the file again.
    EXPECT_EQ(CreateMdlTexture("textures/n_mp.dds", 0, 0, 0, FMT_FROM_FILE, false, true, 0, false), 0);
    SetMdlTexture(0, 0);
    EXPECT_TRUE(MdlTextures[0].loaded);
}

TEST_F(TextureTables, ReleaseAllKeepsPinnedSlots)
{
    for (int i = 0; i < 7; ++i)
        WriteImage("p/" + std::to_string(i) + ".dds", Solid(4, 4, 0xFF000000));
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(CreateMdlTexture(("p/" + std::to_string(i) + ".dds").c_str(), 0, 0, 0, FMT_UNKNOWN, false, false, 0,
                      i == 2 || i == 5),
            i);
    ASSERT_EQ(CreateMdlTexture("p/6.dds", 0, 0, 0, FMT_UNKNOWN, false, true, 0, false), 6); // lazy, never bound
    InterfaceTextures[0] = 3;
    InterfaceTextures[1] = 2;
    // The result is not the number of slots released, which is five (0, 1, 3, 4 and 6). It matches
    // the new count, one past the last pinned slot: 5 + 1 = 6.
    EXPECT_EQ(ReleaseAllTextures(), 6);
    EXPECT_EQ(MdlTextureCount, 6);
    EXPECT_NE(MdlTextures[2].texture, nullptr);
    EXPECT_NE(MdlTextures[5].texture, nullptr);
    EXPECT_EQ(MdlTextures[3].texture, nullptr);
    EXPECT_FALSE(MdlTextures[6].lazy);
    // Interface entries hold slot indices, so one that pointed at a released slot is reset to -1,
    // while the entry for pinned slot 2 stays valid.
    EXPECT_EQ(InterfaceTextures[0], -1);
    EXPECT_EQ(InterfaceTextures[1], 2);
    ReleaseMdlTexture(2); // pinned: nothing
    EXPECT_NE(MdlTextures[2].texture, nullptr);
}

TEST_F(TextureTables, NormalMapFromHeightMapKeepsTheAlphaWhenAsked)
{
    WriteImage("h/flat.dds", Solid(8, 8, 0x4D5A5A5A)); // alpha 77 over a flat height
    const int32_t index = CreateMdlTexture("h/flat.dds", 1, 4.0f, 1, FMT_UNKNOWN, true, false, 0, false);
    ASSERT_GE(index, 0);
    EXPECT_EQ(MdlTextures[index].frameCount, 1);
    Image image;
    ASSERT_TRUE(ReadTextureImage(MdlTextures[index].texture, image));
    // Row 3, column 3 of an 8-pixel-wide image with 4 bytes per pixel, stored blue first: byte
    // 108. A flat height has no slope whatever the scale, so the normal points straight out: x and
    // y sit at the middle, about 128, and z in the blue byte is 255. The alpha 0x4D comes through
    // as 77.
    const uint8_t* p = image.Data(0, 0) + (3 * 8 + 3) * 4;
    EXPECT_NEAR(p[2], 128, 1);
    EXPECT_NEAR(p[1], 128, 1);
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(p[3], 77);
}

TEST_F(TextureTables, DetailTextureFadesToGrey)
{
    WriteImage("d/detail.dds", Solid(8, 8, 0xFFFF0000, ImageFormat::A8R8G8B8, 0));
    Ref<Texture> gray;
    ASSERT_EQ(m_device->CreateTexture(8, 8, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, gray.put(), nullptr), GFX_OK);
    WriteTextureImage(gray.get(), Solid(8, 8, 0xFF808080));
    // The global takes over the reference from the local Ref; without detach the texture would be
    // released when the test ends while GrayTexture still pointed at it.
    GrayTexture = gray.detach();
    const int32_t index
        = CreateMdlTexture("d/detail.dds", 0, 0, kMipLevelsDetail, FMT_A8R8G8B8, false, false, 0, false);
    ASSERT_GE(index, 0);
    Image image;
    ASSERT_TRUE(ReadTextureImage(MdlTextures[index].texture, image));
    // The full chain of an 8 x 8 picture is 8, 4, 2 and 1.
    ASSERT_EQ(image.Levels(), 4u);
    EXPECT_EQ(image.Data(0, 1)[2], 255); // level 1 keeps its red
    EXPECT_EQ(image.Data(0, 2)[2], 128); // levels 2 and 3 are grey
    // Byte 0 is blue, which is 0 in the red source, so 128 here can only come from the grey
    // texture.
    EXPECT_EQ(image.Data(0, 3)[0], 128);
}

TEST_F(TextureTables, BumpDifferenceTexture)
{
    WriteImage("b/h.dds", Solid(4, 4, 0xFF000010));
    PixelShaderLevel = 11;
    RenderTargetsEnabled = 0;
    // The special mip value selects this kind of texture, and it is refused while render targets
    // are off. The same request succeeds below once the switch alone has changed.
    EXPECT_EQ(CreateMdlTexture("b/h.dds", 0, 0, kMipLevelsBumpDifference, FMT_UNKNOWN, false, false, 0, false), -1);
    EXPECT_TRUE(LogHasSequence({ "CreateMdlTexture failed", "b/h.dds" }));
    RenderTargetsEnabled = 1;
    const int32_t index
        = CreateMdlTexture("b/h.dds", 0, 0, kMipLevelsBumpDifference, FMT_UNKNOWN, false, false, 0, false);
    ASSERT_GE(index, 0);
    EXPECT_EQ(Level0(MdlTextures[index].texture).format, FMT_V8U8);
}

TEST(BumpDifference, EncodesNeighbourDifferencesWithoutReadingPastTheImage)
{
    // 3 x 2 heights in byte 0 of each 4-byte pixel.
    const uint8_t heights[6] = { 10, 5, 200, 0, 7, 9 };
    // The unused bytes are filled with 0xEE, so reading a channel other than byte 0 would show up
    // in the differences.
    std::vector<uint8_t> src(6 * 4, 0xEE);
    for (int i = 0; i < 6; ++i)
        src[i * 4] = heights[i];
    std::vector<uint8_t> v8u8(3 * 2 * 2), xrgb(3 * 2 * 4);
    EncodeBumpDifference(src.data(), 12, 3, 2, true, v8u8.data(), 6);
    EncodeBumpDifference(src.data(), 12, 3, 2, false, xrgb.data(), 12);
    // Each value is the height minus the next one in memory, so the end of row 0 is compared with
    // the start of row 1: 200 - 0. The last pixel has no successor and gets 0. Results wrap to a
    // byte: 5 - 200 = -195 is stored as 61.
    const uint8_t expectDu[6] = { 5, uint8_t(5 - 200), uint8_t(200 - 0), uint8_t(0 - 7), uint8_t(7 - 9), 0 };
    // Height minus the one a row below: 10 - 0 in the first column. The bottom row has nothing
    // below it and gets 0.
    const uint8_t expectDv[6] = { 10, uint8_t(5 - 7), uint8_t(200 - 9), 0, 0, 0 };
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(v8u8[i * 2], expectDu[i]) << i;
        EXPECT_EQ(v8u8[i * 2 + 1], expectDv[i]) << i;
        EXPECT_EQ(xrgb[i * 4], expectDu[i]) << i;
        EXPECT_EQ(xrgb[i * 4 + 1], expectDv[i]) << i;
        EXPECT_EQ(xrgb[i * 4 + 2], 0);
        EXPECT_EQ(xrgb[i * 4 + 3], 0);
    }
}

TEST_F(TextureTables, AverageColourIsTwiceTheMeanOfTheLastLevel)
{
    EXPECT_EQ(ComputeTextureAverageColor(nullptr, false), 0xFFFFFFFFu);
    Ref<Texture> grey, small;
    // Zero levels asks for the full chain, so the last level is a single pixel.
    ASSERT_EQ(m_device->CreateTexture(4, 4, 0, 0, FMT_X8R8G8B8, POOL_MANAGED, grey.put(), nullptr), GFX_OK);
    Image chain = Solid(4, 4, 0xFF808080, ImageFormat::X8R8G8B8, 0);
    ASSERT_TRUE(WriteTextureImage(grey.get(), chain));
    EXPECT_EQ(ComputeTextureAverageColor(grey.get(), false), 0xFFFFFFFFu); // 256 clamps to 255
    // With one level the last level is the 2 x 2 picture itself. Its mean 10 20 30 (hex) doubles
    // to 20 40 60, and the result is opaque although the source alpha is 0.
    ASSERT_EQ(m_device->CreateTexture(2, 2, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, small.put(), nullptr), GFX_OK);
    ASSERT_TRUE(WriteTextureImage(small.get(), Solid(2, 2, 0x00102030)));
    EXPECT_EQ(ComputeTextureAverageColor(small.get(), false), 0xFF204060u);
}

TEST_F(TextureTables, MapTexturesFindOrLoadAndReduceWithQuality)
{
    WriteImage("maps/floor.dds", Solid(8, 8, 0xFF404040, ImageFormat::X8R8G8B8, 0));
    EXPECT_EQ(CreateMapTexture("maps/nodot", FMT_UNKNOWN, 0, 0, 0, false, false), -1);
    EXPECT_TRUE(LogHasSequence({ "CreateMapTexture failed", "maps/nodot" }));
    const int32_t index = CreateMapTexture("maps/floor.dds", FMT_UNKNOWN, 0, 0, 0, false, false);
    ASSERT_EQ(index, 0);
    EXPECT_EQ(Level0(MapTextures[0]->texture).width, 8u);
    EXPECT_EQ(CreateMapTexture("MAPS/FLOOR.DDS", FMT_UNKNOWN, 0, 0, 0, false, false), 0);

    TextureQuality = 3; // 8 >> 3 = 1, kept at 2
    for (bool drop : { false, true }) {
        SCOPED_TRACE(drop ? "drop top mips" : "reload compressed");
        // The earlier load has to go first, or the lookup would return it at its old size and the
        // new quality would never be applied.
        ReleaseAllTextures();
        const int32_t reduced = CreateMapTexture("maps/floor.dds", FMT_UNKNOWN, 0, 0, 0, drop, false);
        ASSERT_EQ(reduced, 0);
        ASSERT_NE(MapTextures[0]->texture, nullptr);
        EXPECT_EQ(Level0(MapTextures[0]->texture).width, 2u);
        EXPECT_EQ(Level0(MapTextures[0]->texture).height, 2u);
        // Dropping top mips keeps the file's own format, whereas the reload converts the picture
        // to DXT1. Both end at the same 2 x 2 size.
        EXPECT_EQ(Level0(MapTextures[0]->texture).format, drop ? FMT_X8R8G8B8 : FMT_DXT1);
    }
}

TEST_F(TextureTables, MapTextureBindingAndMipDebugView)
{
    WriteImage("maps/tall.dds", Solid(4, 1024, 0xFF404040, ImageFormat::DXT1, 1));
    WriteImage("textures/mip_map0.dds", Solid(8, 8, 0xFFFF0000, ImageFormat::DXT1));
    WriteImage("textures/mip_map1.dds", Solid(8, 8, 0xFF00FF00, ImageFormat::DXT1));
    WriteImage("textures/mip_map2.dds", Solid(8, 8, 0xFF0000FF, ImageFormat::DXT1));
    const int32_t index = CreateMapTexture("maps/tall.dds", FMT_UNKNOWN, 0, 0, 0, false, false);
    ASSERT_EQ(index, 0);
    Recorder* recorder = GetRecorder(m_device.get());
    // Clears what the load recorded, so the empty list below proves that binding -1 makes no
    // device call.
    recorder->Clear();
    SetMapTexture(1, -1);
    EXPECT_TRUE(recorder->Lines().empty());
    SetMapTexture(1, index);
    BaseTexture* bound = nullptr;
    m_device->GetTexture(1, &bound);
    EXPECT_EQ(bound, MapTextures[0]->texture);
    if (bound)
        bound->Release();
    DrawMipmap = 1;
    SetMapTexture(1, index);
    // Switched off before the ASSERT, which leaves the test on failure and would otherwise leave
    // the debug view on.
    DrawMipmap = 0;
    ASSERT_NE(MipDebugTextures[1], -1);
    // The request named stage 1, but the debug picture is found on stage 0. MipDebugTextures holds
    // indices into MdlTextures, with -1 for none.
    m_device->GetTexture(0, &bound);
    EXPECT_EQ(bound, MdlTextures[MipDebugTextures[1]].texture);
    if (bound)
        bound->Release();
}

TEST_F(TextureTables, EnvironmentCubes)
{
    Image cube;
    ASSERT_TRUE(cube.Create(ImageType::CubeTexture, ImageFormat::X8R8G8B8, 8, 8, 1, 1));
    WriteImage("env/sky.dds", cube);
    WriteImage("env/sky.bmp", Solid(8, 8, 0xFF000000), ImageFileFormat::Bmp);
    EXPECT_EQ(CreateEnvCubeTexture(nullptr, 0), -1);
    EXPECT_EQ(CreateEnvCubeTexture("", 0), -1);
    EXPECT_EQ(CreateEnvCubeTexture("env/none.dds", 0), -1);
    const int32_t index = CreateEnvCubeTexture("env/sky.bmp", 0); // its DDS companion is loaded
    ASSERT_EQ(index, 0);
    // Unlike the model table, this one keeps the requested name even though the .dds was loaded,
    // so the repeated .bmp request matches it.
    EXPECT_STREQ(EnvCubeTextures[0].name, "env/sky.bmp");
    EXPECT_EQ(CreateEnvCubeTexture("ENV/SKY.BMP", 0), 0);
    // A plain picture is not a cube: -1 and the entry stays free.
    WriteImage("env/flat.bmp", Solid(8, 8, 0xFF000000), ImageFileFormat::Bmp);
    EXPECT_EQ(CreateEnvCubeTexture("env/flat.bmp", 0), -1);
    EXPECT_EQ(EnvCubeTextures[1].name[0], '\0');
}

// The load thread fills the table while the main thread binds and evicts lazy slots.
TEST_F(TextureTables, LoadThreadFillsWhileMainThreadBinds)
{
    for (int i = 0; i < 40; ++i)
        WriteImage("m/" + std::to_string(i) + ".dds", Solid(4, 4, 0xFF000000u + uint32_t(i)));
    // The lazy slots 0 to 7 are in place before the thread starts, so the loader's textures land
    // from slot 8 on.
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(
            CreateMdlTexture(("m/" + std::to_string(i) + ".dds").c_str(), 0, 0, 0, FMT_UNKNOWN, false, true, 0, false),
            i);
    std::vector<int32_t> loaded(40, -2);
    // Each index is written to its own vector element and read after the join, so the results need
    // no lock. Nothing between here and the join may leave the test early, since destroying a
    // running thread object ends the program.
    std::thread loader([&] {
        for (int i = 8; i < 40; ++i)
            loaded[i] = CreateMdlTexture(
                ("m/" + std::to_string(i) + ".dds").c_str(), 0, 0, 0, FMT_UNKNOWN, false, false, 0, false);
    });
    for (int n = 0; n < 400; ++n) {
        GameTime = float(n);
        // Every lazy slot comes round again after 8 seconds, well within the 30-second limit,
        // while both calls use the table that the loader is filling.
        SetMdlTexture(0, n % 8);
        EvictOldestMdlTexture();
    }
    loader.join();
    for (int i = 8; i < 40; ++i) {
        // Catches the initial -2 and a failed -1 before either is used as an index.
        ASSERT_GE(loaded[i], 8) << i;
        EXPECT_STREQ(MdlTextures[loaded[i]].name, ("m/" + std::to_string(i) + ".dds").c_str());
        EXPECT_NE(MdlTextures[loaded[i]].texture, nullptr);
    }
}

TEST_F(TextureTables, RenderTargetRequestMakesAnUnscaledTargetTexture)
{
    WriteImage("rt/screen.bmp", Solid(16, 8, 0xFF123456), ImageFileFormat::Bmp);
    // The DXT1 format and the size reduction of 3 are both overridden. A compressed format cannot
    // be a render target, so the result is A8R8G8B8 at the full width of 16, with one level.
    // Direct3D also requires the default pool for render targets.
    const int32_t index
        = CreateMdlTexture("rt/screen.bmp", 0, 0, kMipLevelsRenderTarget, FMT_DXT1, false, false, 3, false);
    ASSERT_GE(index, 0);
    const SurfaceDesc desc = Level0(MdlTextures[index].texture);
    EXPECT_EQ(desc.format, FMT_A8R8G8B8);
    EXPECT_EQ(desc.width, 16u);
    EXPECT_EQ(desc.usage & USAGE_RENDERTARGET, uint32_t(USAGE_RENDERTARGET));
    EXPECT_EQ(desc.pool, POOL_DEFAULT);
    EXPECT_EQ(MdlTextures[index].texture->GetLevelCount(), 1u);
    EXPECT_TRUE(MdlTextures[index].renderTarget);
}
