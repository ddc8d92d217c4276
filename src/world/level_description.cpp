/*
 * Turns the text of a level description into console variables and the shared LevelLoader state.
 * The constructor splits the text into lines, and the typed look-ups share one search, Find, which
 * also moves a cursor that a later look-up can start from. The Evaluate functions call these
 * look-ups key by key and scale, cap or combine the results before storing them. The order of
 * calls matters for the ambient colour: its search starts at the cursor left by the preceding
 * look-up. A look-up that reads no value leaves the caller's variable alone, which is how defaults
 * work here.
 */
#include "world/level_description.h"

#include "Entity/Ability/RpgAb.h"
#include "core/LogMgr.h"
#include "core/config.h"
#include "core/console_vars.h"
#include "effects/console_vars.h"
#include "render/console_vars.h"
#include "sound/music.h"
#include "weapons/console_vars.h"
#include "weapons/hero_weapons.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

LevelLoaderState LevelLoader;

namespace {

constexpr size_t kLineBuffer = 1024;

// Copies a string value into a fixed buffer's worth of characters (the rest of a longer value is dropped).
std::string Capped(const std::string& s, size_t capacity)
{
    // Keeps at most capacity - 1 characters, leaving room for a terminating zero: a capacity of
    // 256 keeps 255.
    return s.size() < capacity ? s : s.substr(0, capacity - 1);
}

} // namespace

LevelDescription::LevelDescription(std::string text)
{
    // As a 1024-byte line buffer reads it: up to and with the line feed, at most 1023 characters at a time.
    size_t pos = 0;
    size_t fileLine = 1;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        const size_t lineEnd = end == std::string::npos ? text.size() : end + 1;
        end = std::min(lineEnd, pos + kLineBuffer - 1);
        // A line cut into several pieces is noted once, because fileLine advances only when its
        // last piece is taken. A line of 2500 characters becomes pieces of 1023, 1023 and 454; the
        // test on end holds for the first two, and the check of back() drops the second entry.
        if (end < lineEnd && (m_longLines.empty() || m_longLines.back() != fileLine))
            m_longLines.push_back(fileLine);
        m_lines.push_back(text.substr(pos, end - pos));
        if (end == lineEnd)
            ++fileLine;
        pos = end;
    }
}

// Walks the lines from the start or from the cursor and hands match the text behind the key. When
// match refuses a line, the search goes on, so one unsuitable line does not hide a later good one.
// With lastWins the walk continues to the end, and match overwrites the value at each hit that has
// one.
template <typename Match> bool LevelDescription::Find(const char* key, bool rewind, bool lastWins, Match match)
{
    const size_t keyLength = std::strlen(key);
    size_t from = rewind ? 0 : m_cursor;
    bool found = false;
    for (size_t i = from; i < m_lines.size(); ++i) {
        const std::string& line = m_lines[i];
        // The key must stand at the very start of the line, and only as a prefix: "FOG" also hits
        // "FOG_START 10". The numeric look-ups then refuse that line, since "_START 10" does not
        // parse as a number.
        if (line.compare(0, keyLength, key) != 0)
            continue;
        if (!match(line.c_str() + keyLength))
            continue;
        found = true;
        // The cursor points behind the hit, so a following search from here does not see the same
        // line again.
        m_cursor = i + 1;
        if (!lastWins)
            return true;
    }
    if (!found && !lastWins)
        m_cursor = m_lines.size(); // the file was read to its end
    if (lastWins)
        m_cursor = m_lines.size();
    return found;
}

bool LevelDescription::FindInt(const char* key, int32_t* value)
{
    return Find(key, true, false, [&](const char* rest) {
        int v = 0;
        const int n = std::sscanf(rest, " %d", &v);
        if (n == 1)
            *value = v;
        // sscanf gives EOF when only blanks follow the key: the line counts as found, but value
        // keeps the caller's default. A result of 0 means other text follows, and the search
        // continues.
        return n == 1 || n == EOF;
    });
}

bool LevelDescription::FindFloat(const char* key, float* value)
{
    return Find(key, true, false, [&](const char* rest) {
        float v = 0;
        const int n = std::sscanf(rest, " %f", &v);
        if (n == 1)
            *value = v;
        return n == 1 || n == EOF;
    });
}

bool LevelDescription::FindHex(const char* key, uint32_t* value)
{
    return Find(key, true, false, [&](const char* rest) {
        unsigned v = 0;
        const int n = std::sscanf(rest, " %x", &v);
        if (n == 1)
            *value = v;
        return n == 1 || n == EOF;
    });
}

bool LevelDescription::FindFloat2(const char* key, float* first, float* second)
{
    return Find(key, true, false, [&](const char* rest) {
        float a = 0, b = 0;
        const int n = std::sscanf(rest, " %f %f", &a, &b);
        if (n == 2) {
            *first = a;
            *second = b;
        }
        // A line with just one number gives 1 and is passed over, so both targets are written
        // together or not at all.
        return n == 2 || n == EOF;
    });
}

bool LevelDescription::FindString(const char* key, std::string* value)
{
    // Find accepts a bare key and stops there, so this flag separates "found with text" from
    // "found empty". The cursor still ends up behind the bare line, although the result is false.
    bool hasValue = false;
    const bool found = Find(key, true, false, [&](const char* rest) {
        char v[kLineBuffer] = {};
        const int n = std::sscanf(rest, " %1023s", v);
        if (n == 1) {
            *value = v;
            hasValue = true;
        }
        return n == 1 || n == EOF;
    });
    return found && hasValue;
}

bool LevelDescription::FindLastHexFromHere(const char* key, uint32_t* value)
{
    // Does not rewind, so the result depends on the look-up made just before. A later line without
    // a value leaves the colour read from an earlier one in place.
    return Find(key, false, true, [&](const char* rest) {
        unsigned v = 0;
        const int n = std::sscanf(rest, " %x", &v);
        if (n == 1)
            *value = v;
        return n == 1 || n == EOF;
    });
}

bool LevelDescription::ListAfter(const char* key, std::vector<Triple>* lines)
{
    const size_t keyLength = std::strlen(key);
    for (size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].compare(0, keyLength, key) != 0)
            continue;
        // Lines that do not start with three integers are skipped rather than ending the list, so
        // triples are collected down to the last line. They are appended; the caller's vector is
        // not cleared.
        for (size_t j = i + 1; j < m_lines.size(); ++j) {
            Triple t;
            if (std::sscanf(m_lines[j].c_str(), "%d %d %d", &t.a, &t.b, &t.c) == 3)
                lines->push_back(t);
        }
        m_cursor = m_lines.size();
        return true;
    }
    m_cursor = m_lines.size();
    return false;
}

std::string LevelPathValue(const std::string& value, bool dropFirst)
{
    std::string path = dropFirst && !value.empty() ? value.substr(1) : value;
    // Cut after the file name's own extension: a dot in a folder name ("./levels", "v1.2/") does not count.
    const size_t slash = path.find_last_of("/\\");
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.find('.', nameStart);
    if (dot == std::string::npos)
        return std::string();
    // Keeps the first dot of the file name and up to three characters after it. With dropFirst,
    // "\textures\sky.dds" becomes "textures\sky.dds": the name starts at 9, the dot is at 12, and
    // 16 characters remain.
    return path.substr(0, std::min(path.size(), dot + 4));
}

// Sets f or i to the default before most look-ups, because a missing key leaves the variable as it
// was and a value from the previous key would otherwise leak in. Targets written only inside an
// if, such as the water texture path and the map corners, keep their former contents when the key
// is missing.
void EvaluateLevelSettings(LevelDescription& d)
{
    LevelLoaderState& s = LevelLoader;
    std::string text;
    int32_t i = 0;
    float f = 0.0f;

    s.loadingMusic = d.FindString("LOADING_MUSIC", &text) ? Capped(text, 256) : std::string();
    // The presence of the key counts, not its number.
    if (d.FindInt("NO_LOAD_INFO", &i))
        s.noLoadInfo = 1;
    i = 0;
    d.FindInt("MOON", &i);
    Moon = uint8_t(i);
    s.viewMapPicture = d.FindString("VIEWMAP", &text) ? Capped(LevelPathValue(text), 256) : std::string();
    // Only the flag is reset; loadingPicture may still hold an earlier path, so the flag tells
    // whether it applies.
    s.loadingPicturePresent = 0;
    if (d.FindString("SCREEN", &text) && !LevelPathValue(text).empty()) {
        s.loadingPicture = Capped(LevelPathValue(text), 256);
        s.loadingPicturePresent = 1;
    }
    s.skyToneTexturePresent = 0;
    // Unlike SCREEN, this path keeps its first character.
    if (d.FindString("SKY_TONE_TEX", &text) && !LevelPathValue(text, false).empty()) {
        s.skyToneTexture = Capped(LevelPathValue(text, false), 128);
        s.skyToneTexturePresent = 1;
        s.skyToneTextureSlot = -1; // the renderer loads it
    }
    f = 100.0f;
    d.FindFloat("SKY_TONE_TEX_SIZE", &f);
    // The file gives a percentage: the default 100 becomes 1.0.
    SkyToneTexSize = f * 0.01f;
    f = 0.0f;
    d.FindFloat("SKY_TONE_TEX_ROT", &f);
    SkyToneTexRot = f;
    s.colorCorrectOn = 0;
    s.colorCorrectTexture.clear();
    if (d.FindString("COLOR_CORRECT_TEX", &text)) {
        // The texture itself is loaded by the post-effect chain when it is built.
        s.colorCorrectTexture = Capped(text, 256);
        s.colorCorrectOn = 1;
    }
    ColorCorrect = s.colorCorrectOn;
    if (d.FindString("WATER_TEX_PATH", &text))
        s.waterTexturePath = Capped(text, 256);
    f = 0.75f;
    d.FindFloat("WATER_TEX_ANIM_SPD", &f);
    s.waterAnimSpeed = f * 0.01f;
    // A height map turned into a normal map at load unless the level says its file is used unchanged.
    i = 0;
    d.FindInt("WATER_TEX_NORMALMAP", &i);
    s.waterTextureFlag = i == 0 ? 1 : 0;
    i = 0;
    d.FindInt("WIND", &i);
    s.wind = uint8_t(i);
    if (d.FindInt("HELPTXT", &i))
        s.helpTextLine = i;
    // Starting from HdrMode makes a bare "HDR" line act like a missing one. A level can switch HDR
    // off with 0, but any other number selects HdrMode, not the number itself.
    i = HdrMode;
    if (d.FindInt("HDR", &i))
        HdrEnabled = i == 0 ? 0 : HdrMode;
    else
        HdrEnabled = HdrMode;
    s.postHdr = HdrEnabled;
    struct FloatKey {
        const char* key;
        float fallback;
        float* target;
    };
    const FloatKey hdrKeys[] = { { "HDR_COEFF", 1.0f, &HdrCoeff }, { "HDR_MAX", 2.5f, &HdrMax },
        { "HDR_MIN", 0.01f, &HdrMin }, { "HDR_UP", 1.0f, &HdrUp } };
    for (const FloatKey& k : hdrKeys) {
        f = k.fallback;
        d.FindFloat(k.key, &f);
        *k.target = f;
    }
    f = 1.5f;
    d.FindFloat("HDR_GLOW", &f);
    s.glow = f;
    HdrGlow = f;
    d.FindFloat("HDR_MDL_GLOW", &f); // defaults to the glow value
    HdrMdlGlow = f;
    const FloatKey lightKeys[] = { { "HDR_ENV_GLOW", 1.35f, &HdrEnvGlow }, { "HDR_SPEC", 0.3f, &HdrSpec },
        { "DEF_SUN_MULT", 2.0f, &DefSunMult }, { "DEF_LIGHT_MULT", 2.0f, &DefLightMult },
        { "MH_AMBIENT_MUL", 100.0f, &MhAmbientMul } };
    for (const FloatKey& k : lightKeys) {
        f = k.fallback;
        d.FindFloat(k.key, &f);
        *k.target = f;
    }
    int32_t overlay = 0;
    d.FindInt("OVERLAY", &overlay);
    uint32_t overlayColour = 0;
    d.FindHex("OVERLAY_COLOR", &overlayColour);
    if (overlay != 0) {
        Overlay = 1;
        // The colour is read as RRGGBB: FF8000 gives 1.0, about 0.502 and 0.0. With the overlay
        // off, the three components are left untouched.
        OverlayR = float((overlayColour >> 16) & 0xFF) / 255.0f;
        OverlayG = float((overlayColour >> 8) & 0xFF) / 255.0f;
        OverlayB = float(overlayColour & 0xFF) / 255.0f;
    } else {
        Overlay = 0;
    }
    f = 0.5f;
    d.FindFloat("FOG_MASK_SIZE", &f);
    FogMaskSize = f * 0.01f;
    float a = 0, b = 0;
    if (d.FindFloat2("MAP3DCOORDLEFTTOP", &a, &b)) {
        // The 3D corners are stored with both signs flipped, so "100 -50" becomes -100 and 50; the
        // 2D corners are stored as read.
        s.map3dLeftTop[0] = -a;
        s.map3dLeftTop[1] = -b;
    }
    if (d.FindFloat2("MAP2DCOORDLEFTTOP", &a, &b)) {
        s.map2dLeftTop[0] = a;
        s.map2dLeftTop[1] = b;
    }
    if (d.FindFloat2("MAP3DCOORDRIGHTBOTTOM", &a, &b)) {
        s.map3dRightBottom[0] = -a;
        s.map3dRightBottom[1] = -b;
    }
    if (d.FindFloat2("MAP2DCOORDRIGHTBOTTOM", &a, &b)) {
        s.map2dRightBottom[0] = a;
        s.map2dRightBottom[1] = b;
    }
    i = 0;
    d.FindInt("RAIN", &i);
    RainMode = i;
    i = 0;
    // Must come after RAIN, since a non-zero SNOW replaces its mode with 2. "SNOW 0" leaves the
    // RAIN value in force.
    if (d.FindInt("SNOW", &i) && i != 0)
        RainMode = 2;
    i = 1;
    d.FindInt("GRASS", &i);
    GrassEnabled = i;
    i = 5;
    d.FindInt("GRASS_DENSITY", &i);
    s.grassDensity = i;
    VegetationDensity = i;
    const FloatKey lastKeys[] = { { "LIGHT_MULT", 1.0f, &s.lightMult }, { "LIGHT_ADD", 0.0f, &s.lightAdd },
        { "LIGHT_CUTOFF", 0.3f, &LevelLightCutoff }, { "LIGHT_DISABLE_DIST", 5000.0f, &LightDisableDist },
        { "LIGHT_DISABLE_SPEC", 1500.0f, &LightDisableSpec }, { "ZCLIP", 0.0f, &ZClip } };
    for (const FloatKey& k : lastKeys) {
        f = k.fallback;
        d.FindFloat(k.key, &f);
        *k.target = f;
    }
    i = 0;
    d.FindInt("SUNRAYS", &i);
    SunRays = uint8_t(i);
    f = 1.0f;
    d.FindFloat("SUNRAYS_FORCE", &f);
    SunRaysForce = f * 0.0001f;
    f = 0.025f;
    d.FindFloat("SUNRAYS_LEN", &f);
    SunRaysLen = f * 0.001f;
}

void EvaluateLevelFog(LevelDescription& d)
{
    uint32_t ambient = uint32_t(AmbientColor);
    // Has to be the first look-up here: the ones below rewind and move the cursor, which would
    // change where AMBIENT is searched.
    if (d.FindLastHexFromHere("AMBIENT", &ambient))
        AmbientColor = int32_t(ambient);
    int32_t fog = FogEnabled;
    d.FindInt("FOG", &fog);
    FogEnabled = uint8_t(fog);
    // The current values serve as defaults, so a level without these keys keeps the fog range
    // already set.
    d.FindFloat("FOG_START", &FogStart);
    d.FindFloat("FOG_END", &FogEnd);
    d.FindHex("FOG_COLOR", &LevelLoader.fogColour);
    if (RendererMode != 0) {
        // Reversed distances are put in order, for example 900 and 200 become 200 and 900. An end
        // of -1 is exempt and stays in FogEnd.
        if (FogStart > FogEnd && FogEnd != -1.0f)
            std::swap(FogStart, FogEnd);
        // FogDef takes over the level's fog setting before FogEnabled is cleared below. The colour
        // is zeroed only if both are still 0 after this step.
        if (FogEnabled != 0 && FogDef == 0)
            FogDef = FogEnabled;
        if (FogEnabled == 0 && FogDef == 0)
            LevelLoader.fogColour = 0;
        FogEnabled = 0;
        LevelLoader.fogSecondColour = 0;
    }
}

void EvaluateLevelMusicAndWeapons(LevelDescription& d, bool weaponsAllowed)
{
    std::string text;
    const std::string music = d.FindString("MUSIC", &text) ? Capped(text, kMusicNameCapacity) : std::string();
    // Zeroing the whole array first leaves no tail of a longer earlier name behind the new one.
    std::memset(LevelMusicName, 0, sizeof LevelMusicName);
    std::memcpy(LevelMusicName, music.data(), music.size());
    const std::string ambient = d.FindString("MUSIC2", &text) ? Capped(text, kMusicNameCapacity) : std::string();
    std::memset(LevelAmbientName, 0, sizeof LevelAmbientName);
    std::memcpy(LevelAmbientName, ambient.data(), ambient.size());
    d.FindInt("LEVELNAME", &LevelLoader.levelNameLine);
    if (!weaponsAllowed)
        return;
    std::vector<LevelDescription::Triple> list;
    const bool hasList = d.ListAfter("WEAPONS", &list);
    std::vector<LevelWeaponEntry> weapons;
    for (const LevelDescription::Triple& t : list)
        weapons.push_back({ t.a, t.b, t.c });
    // A WEAPONS line with no triples after it still counts as a list, so the last argument is then
    // true only through InfiniteBullets.
    ApplyLevelWeaponList(weapons.data(), int(weapons.size()), !hasList || InfiniteBullets != 0);
    for (const LevelDescription::Triple& t : list) {
        if (t.a < 9900 || t.a > 9998)
            continue;
        // The last two digits of the number select the slot: 9923 gives group 2, index 3. The
        // range check above keeps both indices within 0 to 9.
        LevelLoaderState::WeaponSlot& slot = LevelLoader.weaponSlots[(t.a - 9900) / 10][(t.a - 9900) % 10];
        slot.present = 1;
        slot.reserve1 = t.b;
        slot.reserve2 = t.c;
    }
    // Runs after the list loop so that these reserves replace the listed ones when InfiniteBullets
    // is set.
    if (!hasList || InfiniteBullets != 0) {
        // Every slot present with full reserves (the hero's slots take them up to each group's slot count).
        for (auto& group : LevelLoader.weaponSlots)
            for (LevelLoaderState::WeaponSlot& slot : group)
                slot = { 1, 999, 99 };
    }
}
