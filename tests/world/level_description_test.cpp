/*
 * Pins down how a level's text description is searched and turned into game settings. The first
 * tests use tables of cases on LevelDescription, which keeps a reading position, so one search can
 * depend on the search before it. The later ones pass whole descriptions to the EvaluateLevel
 * functions, which leave their results in globals and in LevelLoader, where the tests read them
 * back. Those globals outlive a description, so several are preset before a call.
 */
#include "core/config.h"
#include "core/console_vars.h"
#include "effects/console_vars.h"
#include "sound/music.h"
#include "weapons/console_vars.h"
#include "world/level_description.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace {

enum class Kind { Int, Float, Hex, String };

// A key can be found without a value being written, so the two are checked apart: the line MOON
// alone gives true and "-".
struct LookUp {
    const char* name;
    std::string text;
    const char* key;
    Kind kind;
    bool found;
    std::string value; // as text; "-" when no value is written
};

// Turns the result into text so that one table can hold all four kinds. The parameter found
// receives the actual answer; c.found is the expected one and is not read here.
std::string LookUpValue(const LookUp& c, bool* found)
{
    LevelDescription d(c.text);
    switch (c.kind) {
    case Kind::Int: {
        // A sentinel that no case uses as a value: if it survives the call, nothing was written
        // and the text becomes "-".
        int32_t v = -12345;
        *found = d.FindInt(c.key, &v);
        return v == -12345 ? "-" : std::to_string(v);
    }
    case Kind::Float: {
        float v = -12345.0f;
        *found = d.FindFloat(c.key, &v);
        char b[32];
        std::snprintf(b, sizeof b, "%g", double(v));
        return v == -12345.0f ? "-" : b;
    }
    case Kind::Hex: {
        uint32_t v = 0xDEADBEEF;
        *found = d.FindHex(c.key, &v);
        char b[32];
        std::snprintf(b, sizeof b, "%x", v);
        return v == 0xDEADBEEF ? "-" : b;
    }
    case Kind::String: {
        std::string v = "-";
        *found = d.FindString(c.key, &v);
        return v;
    }
    }
    return {};
}

// An int key must be a whole word, while a string key matches as a prefix and the value starts
// right behind it. So HDR passes over HDR_COEFF, but SKY_TONE_TEX accepts SKY_TONE_TEX_SIZE and
// yields _SIZE.
TEST(LevelDescription, KeyLookUps)
{
    // Fills the first piece exactly, so MOON opens the second and counts as standing in the first
    // column. With one x less, the first piece ends in M, the second starts with OON, and the key
    // is missed.
    const std::string longPrefix(1023, 'x');
    const LookUp cases[] = {
        { "int value", "MOON 1\n", "MOON", Kind::Int, true, "1" },
        { "first line wins", "MOON 1\nMOON 2\n", "MOON", Kind::Int, true, "1" },
        { "key alone counts as found", "MOON\nMOON 2\n", "MOON", Kind::Int, true, "-" },
        { "key alone at the file end", "MOON", "MOON", Kind::Int, true, "-" },
        { "longer key is not an int value", "HDR_COEFF 2\nHDR 0\n", "HDR", Kind::Int, true, "0" },
        { "no longer key matches an int", "MOONLIGHT 5\n", "MOON", Kind::Int, false, "-" },
        { "case-sensitive", "moon 1\n", "MOON", Kind::Int, false, "-" },
        { "first column only", " MOON 1\n", "MOON", Kind::Int, false, "-" },
        { "text after the value ignored", "WIND 3 strong\n", "WIND", Kind::Int, true, "3" },
        { "float", "SUNRAYS_LEN 25\n", "SUNRAYS_LEN", Kind::Float, true, "25" },
        { "hex with 0x", "OVERLAY_COLOR 0xff8000\n", "OVERLAY_COLOR", Kind::Hex, true, "ff8000" },
        { "hex without 0x", "AMBIENT ff303030\n", "AMBIENT", Kind::Hex, true, "ff303030" },
        { "string prefix takes a longer key", "SKY_TONE_TEX_SIZE 50\n", "SKY_TONE_TEX", Kind::String, true, "_SIZE" },
        { "MUSIC2 before MUSIC gives 2", "MUSIC2 amb.ogg\nMUSIC m.ogg\n", "MUSIC", Kind::String, true, "2" },
        { "string is the first word", "MUSIC a.ogg b.ogg\n", "MUSIC", Kind::String, true, "a.ogg" },
        { "string key without value is absent", "SCENED\n", "SCENED", Kind::String, false, "-" },
        { "line read in 1023-character pieces", longPrefix + "MOON 7\n", "MOON", Kind::Int, true, "7" },
        { "piece boundary one early", longPrefix.substr(1) + "MOON 7\n", "MOON", Kind::Int, false, "-" },
        { "carriage returns are blanks", "MOON 4\r\n", "MOON", Kind::Int, true, "4" },
    };
    for (const LookUp& c : cases) {
        SCOPED_TRACE(c.name);
        bool found = false;
        const std::string value = LookUpValue(c, &found);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(value, c.value);
    }
}

// In the first case 0x10 lies before the scene line and is passed over, 0x20 is replaced by the
// later match, and 0x30 remains.
TEST(LevelDescription, AmbientIsSearchedAfterSceneLineAndTheLastWins)
{
    struct Case {
        const char* text;
        bool found;
        uint32_t value;
    } cases[] = {
        { "AMBIENT 0x10\nSCENED \\a.scn\nAMBIENT 0x20\nFOG 1\nAMBIENT 0x30\n", true, 0x30 },
        { "AMBIENT 0x10\nSCENED \\a.scn\n", false, 0 },
        { "AMBIENT 0x10\n", false, 0 }, // no scene line: not searched at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LevelDescription d(c.text);
        std::string scene;
        // Called for its effect on the reading position, not for the scene name: the next search
        // starts from there.
        d.FindString("SCENED", &scene);
        uint32_t ambient = 0;
        EXPECT_EQ(d.FindLastHexFromHere("AMBIENT", &ambient), c.found);
        EXPECT_EQ(ambient, c.value);
    }
}

// An extension keeps at most three characters, so .mapXYZ becomes .map while .m stays whole. A
// file name without a dot gives an empty path. dropFirst removes the first character, be it a
// backslash or an x.
TEST(LevelDescription, PathValues)
{
    struct Case {
        const char* value;
        bool dropFirst;
        const char* path;
    } cases[] = {
        { "\\maps\\sample.map", true, "maps\\sample.map" },
        { "\\maps\\sample.mapXYZ", true, "maps\\sample.map" },
        { "\\maps\\a.m", true, "maps\\a.m" },
        { "textures/sky.dds", false, "textures/sky.dds" },
        { "x./levels/l1/a.scn", true, "./levels/l1/a.scn" }, // a dot in a folder does not cut the path
        { "\\v1.2\\a.map", true, "v1.2\\a.map" },
        { "\\maps\\noextension", true, "" },
        { "\\", true, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(LevelPathValue(c.value, c.dropFirst), c.path);
    }
}

// The descriptions are evaluated in turn over the same globals, so a missing key has to write its
// default: Overlay is 1 after the first and must be 0 after the second.
TEST(LevelDescription, SettingsTakeTheirValuesAndDefaults)
{
    // HdrEnabled depends on this mode and the level's HDR value together: mode 1 with HDR 5 gives
    // 1, while mode 0 with HDR 1 and mode 1 with HDR 0 both give 0.
    HdrMode = 1;
    {
        LevelDescription d("RAIN 1\nSNOW 1\nHDR 5\nSKY_TONE_TEX_SIZE 50\nSUNRAYS_LEN 25\nWATER_TEX_NORMALMAP 1\n"
                           "OVERLAY 1\nOVERLAY_COLOR 0xff8000\nMAP3DCOORDLEFTTOP 10 20\nHDR_GLOW 2\n");
        EvaluateLevelSettings(d);
        EXPECT_EQ(RainMode, 2);
        EXPECT_EQ(HdrEnabled, 1);
        // The text holds hundredths here, so 50 becomes 0.5, and thousandths for the length below,
        // so 25 becomes 0.025.
        EXPECT_FLOAT_EQ(SkyToneTexSize, 0.5f);
        EXPECT_FLOAT_EQ(SunRaysLen, 0.025f);
        EXPECT_FLOAT_EQ(SunRaysForce, 0.0001f); // missing: 1.0 scaled
        // The flag is the inverse of the key: 1 in the text gives 0, and both 0 and a missing key
        // give 1.
        EXPECT_EQ(LevelLoader.waterTextureFlag, 0);
        EXPECT_EQ(Overlay, 1);
        // 0xff8000 splits into the bytes ff, 80 and 00, each divided by 255.
        EXPECT_FLOAT_EQ(OverlayR, 1.0f);
        EXPECT_FLOAT_EQ(OverlayG, 128.0f / 255.0f);
        EXPECT_FLOAT_EQ(OverlayB, 0.0f);
        EXPECT_FLOAT_EQ(LevelLoader.map3dLeftTop[0], -10.0f);
        EXPECT_FLOAT_EQ(LevelLoader.map3dLeftTop[1], -20.0f);
        EXPECT_FLOAT_EQ(HdrMdlGlow, 2.0f); // follows HDR_GLOW when absent
    }
    {
        HdrMode = 0;
        LevelDescription d("RAIN 1\nSNOW 0\nHDR 1\n");
        EvaluateLevelSettings(d);
        EXPECT_EQ(RainMode, 1);
        EXPECT_EQ(HdrEnabled, 0); // a level can only switch HDR off
        EXPECT_EQ(LevelLoader.waterTextureFlag, 1); // no key: the texture is a height map
        EXPECT_EQ(Overlay, 0);
        EXPECT_FLOAT_EQ(HdrMax, 2.5f);
        EXPECT_FLOAT_EQ(MhAmbientMul, 100.0f);
    }
    HdrMode = 1;
    LevelDescription off("HDR 0\nWATER_TEX_NORMALMAP 0\n");
    EvaluateLevelSettings(off);
    EXPECT_EQ(HdrEnabled, 0);
    EXPECT_EQ(LevelLoader.waterTextureFlag, 1);
}

// The last two digits of a tool number choose the slot: 9912 fills group 1, index 2, and 9998
// fills group 9, index 8. The two numbers behind it are the reserves. 8800 and the line of words
// add no slot, so two are present.
TEST(LevelDescription, MusicAndWeaponList)
{
    InfiniteBullets = 0;
    LevelLoader = LevelLoaderState();
    LevelDescription d("MUSIC2 amb.ogg\nMUSIC m.ogg\nWEAPONS 1\n9912 30 5\n8800 1 1\n9998 7 8\nnot a line\n");
    EvaluateLevelMusicAndWeapons(d, true);
    EXPECT_STREQ(LevelMusicName, "2");
    EXPECT_STREQ(LevelAmbientName, "amb.ogg");
    EXPECT_EQ(LevelLoader.weaponSlots[1][2].present, 1);
    EXPECT_EQ(LevelLoader.weaponSlots[1][2].reserve1, 30);
    EXPECT_EQ(LevelLoader.weaponSlots[1][2].reserve2, 5);
    EXPECT_EQ(LevelLoader.weaponSlots[9][8].reserve1, 7);
    int present = 0;
    for (auto& g : LevelLoader.weaponSlots)
        for (auto& s : g)
            present += s.present;
    EXPECT_EQ(present, 2);

    // Cleared so that the slot filled above cannot pass for a result of the next call, where false
    // keeps the weapon list from being taken.
    LevelLoader = LevelLoaderState();
    LevelDescription notAllowed("WEAPONS 1\n9912 30 5\n");
    EvaluateLevelMusicAndWeapons(notAllowed, false);
    EXPECT_EQ(LevelLoader.weaponSlots[1][2].present, 0);

    LevelDescription noList("MUSIC m.ogg\n");
    EvaluateLevelMusicAndWeapons(noList, true);
    EXPECT_EQ(LevelLoader.weaponSlots[0][0].reserve1, 999);
    EXPECT_EQ(LevelLoader.weaponSlots[9][9].reserve2, 99);
}

} // namespace

namespace {

// With renderer 1, a start of 2000 and an end of 500 change places, FOG 1 arrives in FogDef, and
// FogEnabled ends at 0 even if it was 3. An end of -1 is not swapped, and the colour becomes 0
// although the text gives one.
TEST(LevelDescription, FogKeysOverrideTheSceneAndFollowTheShaderRules)
{
    struct Case {
        const char* text;
        uint8_t renderer;
        uint8_t fogBefore, fogDefBefore;
        float start, end;
        uint8_t fog, fogDef;
        uint32_t colour;
    } cases[] = {
        { "SCENED \\a.scn\nFOG 1\nFOG_START 2000\nFOG_END 500\nFOG_COLOR 0xff112233\n", 1, 0, 0, 500, 2000, 0, 1,
            0xff112233 },
        { "SCENED \\a.scn\nFOG_START 2000\nFOG_END -1\nFOG_COLOR 0xff112233\n", 1, 0, 0, 2000, -1, 0, 0, 0 },
        { "SCENED \\a.scn\nFOG_START 2000\nFOG_END 500\nFOG_COLOR 0xff112233\n", 0, 1, 0, 2000, 500, 1, 0,
            0xff112233 }, // the legacy renderer keeps the values as given
        { "SCENED \\a.scn\n", 1, 3, 2, 10, 20, 0, 2, 0x99 }, // no fog keys: the scene's values stay
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RendererMode = c.renderer;
        FogEnabled = c.fogBefore;
        FogDef = c.fogDefBefore;
        // Stand for what the scene set; they differ from the numbers in the texts, so the last
        // case can show that they survive.
        FogStart = 10;
        FogEnd = 20;
        LevelLoader.fogColour = 0x99;
        LevelDescription d(c.text);
        std::string scene;
        d.FindString("SCENED", &scene);
        EvaluateLevelFog(d);
        EXPECT_FLOAT_EQ(FogStart, c.start);
        EXPECT_FLOAT_EQ(FogEnd, c.end);
        EXPECT_EQ(FogEnabled, c.fog);
        EXPECT_EQ(FogDef, c.fogDef);
        EXPECT_EQ(LevelLoader.fogColour, c.colour);
    }
    RendererMode = 0;
}

} // namespace

namespace {

// These fields keep at most 255 characters. Even a name of 900 leaves each line shorter than a
// 1023-character piece, so it is the field that cuts the value and not the line reading.
TEST(LevelDescription, LongValuesAreCutToTheirFields)
{
    struct Case {
        size_t length;
        size_t kept;
    } cases[] = { { 254, 254 }, { 255, 255 }, { 256, 255 }, { 900, 255 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string name(c.length, 'm');
        LevelDescription d("LOADING_MUSIC " + name + "\nSCREEN \\" + name + ".dds\nMUSIC " + name + "\n");
        EvaluateLevelSettings(d);
        EXPECT_EQ(LevelLoader.loadingMusic.size(), c.kept);
        // The leading backslash is dropped but .dds counts: 254 + 4 is already 258, so the picture
        // name is cut to 255 in all four cases.
        EXPECT_EQ(LevelLoader.loadingPicture.size(), std::min<size_t>(c.length + 4, 255));
        EvaluateLevelMusicAndWeapons(d, false);
        EXPECT_EQ(std::string(LevelMusicName).size(), c.kept);
    }
}

} // namespace
