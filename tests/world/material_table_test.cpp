// The game material table read from "txt\materialnum.txt" and "txt\total.txt", and the game material a map
// material gets through its texture name.
#include "map_fixture.h"
#include "map_writer.h"

using MaterialTableTest = MapFixture;

// A keyword line writes to the material opened by the last accepted number line, so one text can
// check good, early and refused definitions together.
TEST_F(MaterialTableTest, DefinitionsAndKeywordsOfMaterialNum)
{
    // The blanks after "metal" must not become part of the name, since the lookup below asks for
    // the bare word. NONSENSE is an unrecognised keyword in the middle of the file, and the
    // definition of 7 after it must still be read.
    WriteText("txt/materialnum.txt",
        "SHOOT_EMT1 before_any.emt\r\n"
        "5 metal  \r\n"
        "SHOOT_EMT1 spark.emt\r\n"
        "STEP_SOUND stone\r\n"
        "PHYS_PARAMS 0.2\r\n"
        "3DPART bits\r\n"
        "NONSENSE 1 2\r\n"
        "7 stone\r\n"
        "GRANATA_EMT2 boom.emt\r\n"
        "PHYS_PARAMS 0.1 0.3 0.4\r\n"
        "64 tooBig\r\n"
        "SHOOT_EMT2 lost.emt\r\n"
        "-1 negative\r\n");
    Materials.LoadMaterialNum();
    EXPECT_EQ(Materials.FindByName("metal"), 5);
    EXPECT_EQ(Materials.FindByName("stone"), 7);
    EXPECT_EQ(Materials.FindByName("Metal"), -1); // names are case-sensitive
    // Number 64 is past the last slot and -1 is below the first, so neither name is registered and
    // the lookup gives the same -1 as for a name that was never written.
    EXPECT_EQ(Materials.FindByName("tooBig"), -1);
    EXPECT_EQ(Materials.FindByName("negative"), -1);
    EXPECT_STREQ(GameMaterial[5].shotEmitter1, "spark.emt");
    EXPECT_STREQ(GameMaterial[5].particle3D, "bits");
    // STEP_SOUND names stone, defined further down: the second pass finds it.
    EXPECT_EQ(GameMaterial[5].stepSoundMaterial, 7);
    // Material 7 has no STEP_SOUND line, so it steps with its own number.
    EXPECT_EQ(GameMaterial[7].stepSoundMaterial, 7);
    // One number: restitution only.
    EXPECT_FLOAT_EQ(GameMaterial[5].restitution, 0.2f);
    EXPECT_FLOAT_EQ(GameMaterial[5].staticFriction, 1.0f);
    EXPECT_FLOAT_EQ(GameMaterial[5].dynamicFriction, 1.0f);
    // The third number of PHYS_PARAMS is the dynamic friction.
    EXPECT_FLOAT_EQ(GameMaterial[7].dynamicFriction, 0.4f);
    EXPECT_STREQ(GameMaterial[7].grenadeEmitter2, "boom.emt");
    EXPECT_EQ(GameMaterial[5].defined, 1);
    EXPECT_EQ(GameMaterialNames[5].number, 5);
    EXPECT_STREQ(GameMaterialNames[5].name, "metal");
    // Keywords before any definition and after a refused number touch nothing.
    for (const GameMaterialRecord& m : GameMaterial) {
        // A refused number must also end the current material. If 7 stayed open after "64 tooBig",
        // lost.emt would land in its record.
        EXPECT_STRNE(m.shotEmitter1, "before_any.emt");
        EXPECT_STRNE(m.shotEmitter2, "lost.emt");
    }
    EXPECT_NE(m_log.Text().find("material number 64 is outside 0..63"), std::string::npos);
    EXPECT_EQ(Materials.GetNameEntry(64), nullptr);
    EXPECT_EQ(Materials.GetNameEntry(-1), nullptr);
}

TEST_F(MaterialTableTest, TotalSectionsAssignTexturesWhateverTheSlashesAndCase)
{
    WriteText("txt/materialnum.txt", "1 stone\n2 metal\n3 a_name_that_is_longer_than_28_chars\n");
    // A line holding a material name opens a section, and the texture lines below it belong to
    // that material until a closing line that starts with an underscore. orphan.dds stands before
    // any section and after_section.dds between two, so neither gets a material.
    WriteText("txt/total.txt",
        "orphan.dds\n"
        "stone\n"
        "Textures/Wall_01.dds\n"
        "x\n"
        "_stone_end________________________\n"
        "after_section.dds\n"
        "metal\n"
        "textures/pipe.dds\n"
        "_metal\n"
        "after_short_close.dds\n");
    // The names have to be known first, because a texture is stored under the number of its
    // section's material: 1 for stone, 2 for metal.
    Materials.LoadMaterialNum();
    Materials.LoadTotal();
    EXPECT_EQ(Materials.FindByTexture("textures\\wall_01.dds"), 1);
    EXPECT_EQ(Materials.FindByTexture("TEXTURES/WALL_01.DDS"), 1);
    EXPECT_EQ(Materials.FindByTexture("x"), -1); // shorter than 2 characters
    EXPECT_EQ(Materials.FindByTexture("orphan.dds"), -1);
    EXPECT_EQ(Materials.FindByTexture("after_section.dds"), -1);
    EXPECT_EQ(Materials.FindByTexture("textures/pipe.dds"), 2);
    // "_metal": a word of 28 characters or less is not cut, and it closes the section.
    EXPECT_EQ(Materials.FindByTexture("after_short_close.dds"), -1);
    EXPECT_EQ(Materials.FindByTexture(""), -1);
    // A later assignment replaces an equal key.
    Materials.AddTexture("metal", "TEXTURES\\WALL_01.DDS");
    EXPECT_EQ(Materials.FindByTexture("textures/wall_01.dds"), 2);
    // An unknown material name leaves the existing entry alone: pipe.dds stays with 2 and does not
    // drop to -1.
    Materials.AddTexture("unknown", "textures/pipe.dds");
    EXPECT_EQ(Materials.FindByTexture("textures/pipe.dds"), 2);
}

TEST_F(MaterialTableTest, MissingFilesChangeNothing)
{
    Materials.LoadMaterialNum();
    Materials.LoadTotal();
    // UNKNOWN is not built in; it exists only when materialnum.txt defines it.
    EXPECT_EQ(Materials.FindByName("UNKNOWN"), -1);
    EXPECT_FLOAT_EQ(GameMaterial[0].restitution, 0.5f);
    // A number of -1 marks a name entry that no definition has filled.
    EXPECT_EQ(GameMaterialNames[0].number, -1);
}

TEST_F(MaterialTableTest, MapMaterialsFindTheirGameMaterialOrFallBack)
{
    // Three textured materials: one listed in total.txt, two not; with and without a material named UNKNOWN.
    mapfile::MapFile map;
    mapfile::Object o;
    o.positions = { { 0, 0, 0 }, { 0, 0, 1 }, { 1, 0, 0 } };
    o.coords.assign(3, { 0, 0, 0, 0 });
    for (uint16_t i = 0; i < 3; ++i) {
        // One polygon per material, each with its normal along +Y, so that every material lies
        // under a floor, the untextured one included.
        mapfile::Polygon p;
        p.material = i;
        p.normal[1] = 1;
        o.polygons.push_back(p);
    }
    map.objects.push_back(o);
    map.boxMax[0] = map.boxMax[1] = map.boxMax[2] = 1;
    map.materials = { mapfile::MakeMaterial("Textures/Brick.BMP"), mapfile::MakeMaterial("textures/none.bmp"),
        mapfile::MakeMaterial("textures/plain.bmp", false) };
    Write("maps/m.map", mapfile::WriteMap(map));

    struct Case {
        const char* materialNum;
        // Expected numbers for a texture in total.txt and for one that is not. The unlisted one
        // takes the number of UNKNOWN, 9 in the second case, or 63, the last slot, when no such
        // name is defined.
        int listed, unlisted;
    } cases[] = {
        { "4 brick\n", 4, 63 },
        { "4 brick\n9 UNKNOWN\n", 4, 9 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.materialNum);
        // Each case starts from an empty table. Nothing here calls the two table loaders: loading
        // the map fills the tables, so both texts must be written before Load.
        Materials.Reset();
        WriteText("txt/materialnum.txt", c.materialNum);
        WriteText("txt/total.txt", "brick\ntextures\\brick.bmp\n_brick_end________________________\n");
        ASSERT_TRUE(Load("maps/m.map"));
        const LevelMap& m = LevelMaps[0];
        EXPECT_EQ(m.materials[0].Byte(mapmat::kGameMaterial), c.listed);
        EXPECT_EQ(m.materials[1].Byte(mapmat::kGameMaterial), c.unlisted);
        // An untextured material under a floor keeps the floor mark 1.
        EXPECT_EQ(m.materials[2].Byte(mapmat::kGameMaterial), 1);
        // Giving a number to a map material also marks that game material as used.
        EXPECT_EQ(GameMaterial[c.listed].used, 1);
    }
    // A collision map's materials take the main map's numbers by equal texture name (ignoring case).
    map.materials = { mapfile::MakeMaterial("TEXTURES/BRICK.bmp"), mapfile::MakeMaterial("textures/other.bmp"),
        mapfile::MakeMaterial("textures/plain.bmp", false) };
    Write("maps/c.map", mapfile::WriteMap(map));
    // Load clears only the slot it fills, so slot 0 still holds the main map of the last case,
    // whose brick texture has number 4.
    ASSERT_TRUE(Load("maps/c.map", 2));
    InitMapMaterials(&LevelMaps[2]);
    EXPECT_EQ(LevelMaps[2].materials[0].Byte(mapmat::kGameMaterial), 4);
    // other.bmp matches no texture of the main map and gets 0; the UNKNOWN fallback, 9 in the
    // table now loaded, is not applied to a collision map.
    EXPECT_EQ(LevelMaps[2].materials[1].Byte(mapmat::kGameMaterial), 0);
}

TEST_F(MaterialTableTest, TheShippedTablesAssignTheSampleTextures)
{
    // The shipped texts are copied into the test's own folder, which is the current directory the
    // loaders read from.
    const std::string repo = testing_support::RepoDataDir();
    WriteText("txt/materialnum.txt", testing_support::ReadFile(repo + "/txt/materialnum.txt"));
    WriteText("txt/total.txt", testing_support::ReadFile(repo + "/txt/total.txt"));
    Materials.LoadMaterialNum();
    Materials.LoadTotal();
    EXPECT_EQ(Materials.FindByName("UNKNOWN"), 0);
    const int stone = Materials.FindByName("stone");
    const int brick = Materials.FindByName("brick");
    // Above 0 rules out both -1 for a missing name and 0 for UNKNOWN. Stopping here also keeps a
    // -1 from indexing GameMaterial below.
    ASSERT_GT(stone, 0);
    ASSERT_GT(brick, 0);
    EXPECT_EQ(Materials.FindByTexture("textures/sample/floor.bmp"), stone);
    EXPECT_EQ(Materials.FindByTexture("textures/sample/wall.bmp"), brick);
    EXPECT_EQ(GameMaterial[brick].stepSoundMaterial, stone);
}
