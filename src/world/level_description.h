// The level description: a text file of "KEY value" lines below "levels", looked up key by key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The lines of a description as the game reads them: at most 1023 characters at a time, so a longer line
// comes back in pieces. Every look-up but the ambient one starts again at the first line.
class LevelDescription {
public:
    explicit LevelDescription(std::string text);

    // The first line that begins with key and either has a value of the type after it or nothing at all.
    // True when such a line was found; the value is written only when one was read.
    bool FindInt(const char* key, int32_t* value);
    bool FindFloat(const char* key, float* value);
    bool FindHex(const char* key, uint32_t* value);
    bool FindFloat2(const char* key, float* first, float* second);
    // The first run of non-blank characters after the key. A line with nothing after the key counts as absent.
    // A string key also matches a longer key that begins with it (the rest of that key becomes the value).
    bool FindString(const char* key, std::string* value);
    // Searches only the lines after the last line found (none when the last look-up found nothing); the last
    // match wins.
    bool FindLastHexFromHere(const char* key, uint32_t* value);
    // The "%d %d %d" lines after the first line beginning with key; false when there is no such line.
    struct Triple {
        int32_t a = 0, b = 0, c = 0;
    };
    bool ListAfter(const char* key, std::vector<Triple>* lines);

    size_t LineCount() const { return m_lines.size(); }
    // Numbers (from 1) of the file's lines that are longer than the line buffer and come back in pieces.
    const std::vector<size_t>& LongLines() const { return m_longLines; }

private:
    template <typename Match> bool Find(const char* key, bool rewind, bool lastWins, Match match);

    std::vector<std::string> m_lines;
    std::vector<size_t> m_longLines;
    size_t m_cursor = 0;
};

// A path value of the description (VIEWMAP, SCREEN, the maps, SCENED): its first character dropped, then cut
// three characters after the file name's extension dot. Empty (treated as absent) without a dot in the file name.
std::string LevelPathValue(const std::string& value, bool dropFirst = true);

// Settings the loader keeps for the loading screen, the map screen and the other subsystems.
struct LevelLoaderState {
    std::string loadingMusic;
    uint8_t noLoadInfo = 0;
    std::string viewMapPicture; // up to 255 characters
    std::string loadingPicture;
    uint8_t loadingPicturePresent = 0;
    std::string skyToneTexture; // up to 127 characters
    uint8_t skyToneTexturePresent = 0;
    int32_t skyToneTextureSlot = -1;
    std::string colorCorrectTexture;
    int32_t colorCorrectSlot = -1;
    uint8_t colorCorrectOn = 0;
    std::string waterTexturePath = "textures/water/water000.dds";
    float waterAnimSpeed = 0.0075f;
    uint8_t waterTextureFlag = 0;
    uint8_t wind = 0;
    int32_t helpTextLine = -1;
    uint8_t postHdr = 0;
    float glow = 1.5f;
    float lightMult = 1.0f, lightAdd = 0.0f;
    float map3dLeftTop[2] = {}, map2dLeftTop[2] = {}, map3dRightBottom[2] = {}, map2dRightBottom[2] = {};
    int32_t grassDensity = 5;
    float fogColourScale = 0.0f;
    uint32_t fogColour = 0;
    uint32_t fogSecondColour = 0;
    int32_t levelNameLine = 0;
    uint8_t environmentPresent = 0;
    std::string collideMap1, collideMap2, environmentMap, mainMap, sceneFile;
    // The hero's weapon slots from the description's weapon list: group, index, present and reserves.
    struct WeaponSlot {
        uint8_t present = 0;
        int32_t reserve1 = 0, reserve2 = 0;
    };
    WeaponSlot weaponSlots[10][10] = {};
};
extern LevelLoaderState LevelLoader;

// Keys LOADING_MUSIC to SUNRAYS_LEN, in their order, into the console variables and the loader state.
void EvaluateLevelSettings(LevelDescription& d);
// SCENED's lookup result decides where AMBIENT is searched: call right after FindString("SCENED").
// AMBIENT, FOG, FOG_START, FOG_END, FOG_COLOR and the fog rules of the shader renderer.
void EvaluateLevelFog(LevelDescription& d);
// MUSIC, MUSIC2, LEVELNAME and, when weaponsAllowed, the weapon list.
void EvaluateLevelMusicAndWeapons(LevelDescription& d, bool weaponsAllowed);
