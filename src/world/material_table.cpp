/*
 * Fills the global table of game materials from two text files and answers lookups by material
 * name or texture path. LoadMaterialNum reads the definitions and settings into GameMaterial and
 * GameMaterialNames and records each name in a map. LoadTotal then walks sections headed by those
 * names and assigns the textures listed in them, so it finds nothing to assign unless the
 * definitions were loaded first. Texture lookups end in a material number, which indexes both
 * global arrays.
 */
#include "world/material_table.h"

#include "core/LogMgr.h"
#include "core/c_locale.h"
#include "core/file_system.h"
#include "render/resource_paths.h"

#include <cstdio>
#include <cstring>

GameMaterialRecord GameMaterial[kGameMaterialCount];
GameMaterialName GameMaterialNames[kGameMaterialCount];
MaterialTable Materials;

namespace {

constexpr const char* kMaterialNumFile = "txt\\materialnum.txt";
constexpr const char* kTotalFile = "txt\\total.txt";
// Closing lines are "_" + name + "_end________________________" (a suffix of 28 characters).
constexpr size_t kEndSuffixLength = 28;

// Trailing blanks, tabs and line ends go.
void TrimRight(char* line)
{
    // Compared as unsigned so that bytes above 127, negative where char is signed, are kept as
    // letters and not cut off as blanks.
    size_t n = std::strlen(line);
    while (n > 0 && (unsigned char)line[n - 1] <= ' ')
        line[--n] = 0;
}

void CopyValue(char (&dst)[128], const char* src)
{
    // A value longer than 127 characters is cut, and the result is always terminated.
    std::snprintf(dst, sizeof dst, "%s", src);
}

// The first whitespace-delimited word after the keyword, or false when the line is not "keyword word".
bool ReadKeyword(const char* line, const char* keyword, std::string& value)
{
    const size_t k = std::strlen(keyword);
    if (std::strncmp(line, keyword, k) != 0)
        return false;
    const char* p = line + k;
    // The blank is required so that a longer word beginning with the keyword is not taken for it.
    if (*p != ' ' && *p != '\t')
        return false;
    while (*p == ' ' || *p == '\t')
        ++p;
    const char* end = p;
    while (*end && (unsigned char)*end > ' ')
        ++end;
    if (end == p)
        return false;
    value.assign(p, end);
    return true;
}

// Storing and searching both go through this key, so the two spellings of a path meet in one
// entry.
std::string TextureKey(const std::string& name)
{
    std::string key = name;
    ToBackslashPath(key);
    return key;
}

} // namespace

void MaterialTable::Reset()
{
    m_textures.clear();
    m_names.clear();
    for (int i = 0; i < kGameMaterialCount; ++i) {
        GameMaterial[i] = GameMaterialRecord();
        GameMaterialNames[i] = GameMaterialName();
    }
}

int MaterialTable::FindByName(const std::string& name) const
{
    auto it = m_names.find(name);
    return it == m_names.end() ? -1 : it->second;
}

int MaterialTable::FindByTexture(const std::string& textureName) const
{
    if (textureName.empty())
        return -1;
    auto it = m_textures.find(TextureKey(textureName));
    return it == m_textures.end() ? -1 : it->second;
}

void MaterialTable::AddTexture(const std::string& materialName, const std::string& textureName)
{
    const int n = FindByName(materialName);
    if (n < 0)
        return;
    // A texture listed under several materials ends up with the last one assigned.
    m_textures[TextureKey(textureName)] = n;
}

const GameMaterialName* MaterialTable::GetNameEntry(int n) const
{
    if (n < 0 || n >= kGameMaterialCount)
        return nullptr;
    return &GameMaterialNames[n];
}

void MaterialTable::LoadMaterialNum()
{
    FsFile* file = GetFileSystem()->Open(kMaterialNumFile, true);
    if (!file)
        return;
    int current = -1; // kept across both passes
    char line[1024];
    for (int pass = 0; pass < 2; ++pass) {
        file->Seek(0, 0);
        while (file->GetLine(line, sizeof line)) {
            TrimRight(line);
            int number = 0;
            char name[1024] = {};
            int numberEnd = 0;
            // %n stores how many characters the number took and is not counted in the result: "12
            // metal" gives fields = 2 and numberEnd = 2, so the character looked at next is the
            // blank.
            const int fields = std::sscanf(line, "%d%n %1023s", &number, &numberEnd, name);
            // A line that begins with a number defines a material, but only when the number stands alone:
            // read as plain "%d %s", the keyword line "3DPART x" would define material 3 named "DPART".
            const char after = fields >= 1 ? line[numberEnd] : 0;
            if (fields >= 1 && (after == 0 || after == ' ' || after == '\t')) {
                // The tables hold 0..63; a line with another number is refused rather than written past them.
                if (number < 0 || number >= kGameMaterialCount) {
                    LOG_WARNING("%s: material number %d is outside 0..63, line ignored", kMaterialNumFile, number);
                    // With no current material, the settings that follow a refused number are
                    // skipped and do not land on the material before it.
                    current = -1;
                    continue;
                }
                CopyValue(GameMaterialNames[number].name, name);
                GameMaterialNames[number].number = number;
                GameMaterial[number].stepSoundMaterial = uint8_t(number);
                GameMaterial[number].defined = 1;
                // The key is taken from the stored name, possibly cut, so that LoadTotal finds the
                // entry again when it passes that same name to AddTexture.
                const std::string key(GameMaterialNames[number].name);
                // emplace does not replace an existing entry, so the old one is erased first; when
                // two numbers share a name, the later line wins.
                m_names.erase(key);
                m_names.emplace(key, number);
                current = number;
                continue;
            }
            if (current < 0)
                continue;
            GameMaterialRecord& m = GameMaterial[current];
            std::string value;
            if (ReadKeyword(line, "SHOOT_EMT1", value))
                CopyValue(m.shotEmitter1, value.c_str());
            else if (ReadKeyword(line, "SHOOT_EMT2", value))
                CopyValue(m.shotEmitter2, value.c_str());
            else if (ReadKeyword(line, "GRANATA_EMT1", value))
                CopyValue(m.grenadeEmitter1, value.c_str());
            else if (ReadKeyword(line, "GRANATA_EMT2", value))
                CopyValue(m.grenadeEmitter2, value.c_str());
            else if (ReadKeyword(line, "3DPART", value))
                CopyValue(m.particle3D, value.c_str());
            else if (ReadKeyword(line, "STEP_SOUND", value)) {
                const int step = FindByName(value);
                if (step != -1)
                    m.stepSoundMaterial = uint8_t(step);
            } else if (std::strncmp(line, "PHYS_PARAMS", 11) == 0) {
                // As "%f %f %f": the values read up to the first that does not parse; the others stay.
                float* targets[3] = { &m.restitution, &m.staticFriction, &m.dynamicFriction };
                const char* p = line + 11;
                for (float* target : targets) {
                    char* end = nullptr;
                    const double v = CLocaleStrtod(p, &end);
                    // Nothing more could be parsed. "PHYS_PARAMS 0.3 0.8" sets restitution and
                    // staticFriction, and dynamicFriction keeps its value.
                    if (end == p)
                        break;
                    *target = float(v);
                    p = end;
                }
            }
        }
    }
    GetFileSystem()->Close(file);
}

void MaterialTable::LoadTotal()
{
    FsFile* file = GetFileSystem()->Open(kTotalFile, true);
    if (!file)
        return;
    int current = -1;
    std::string word;
    char line[1024];
    while (file->GetLine(line, sizeof line)) {
        TrimRight(line);
        if (std::strlen(line) < 2)
            continue;
        if (line[0] == '_') {
            char buf[1024] = {};
            if (std::sscanf(line, "_%1023s", buf) == 1)
                word = buf;
        }
        // Cuts the suffix off a closing line. For a material "stone" the scan drops the leading
        // underscore and leaves 5 + 28 = 33 characters, and the cut brings back "stone".
        if (word.size() > kEndSuffixLength)
            word.resize(word.size() - kEndSuffixLength);
        const int section = FindByName(line);
        // A line that is exactly a material name opens its section. Otherwise a closing line with
        // a known name ends the open section, and what remains inside a section is taken as a
        // texture name.
        if (section != -1) {
            current = section;
        } else if (FindByName(word) != -1) {
            current = -1;
            word.clear();
        } else if (current != -1) {
            AddTexture(GameMaterialNames[current].name, line);
        }
    }
    GetFileSystem()->Close(file);
}
