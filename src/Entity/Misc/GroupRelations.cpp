#include "Entity/Misc/group_relations.h"
#include "Entity/Misc/person_aim.h"
#include "Entity/Misc/person_orders.h"
#include "core/file_system.h"
#include "core/screen_fade.h"
#include "persons/hero_frame.h"
#include "persons/person.h"
#include "persons/persons.h"

#include <cstdlib>
#include <string>

namespace {

constexpr int kGroupFileColumns = 45; // relations a line of the file gives
constexpr size_t kGroupLineBytes = 5000;
constexpr int32_t kWorstRelation = -3;
constexpr int32_t kIgnoringEffectTool = 818; // while the hero's timed effect is this tool nobody minds him

int32_t g_relations[kGroupRelationSize][kGroupRelationSize] = {};

bool ValidGroup(int32_t group)
{
    return group >= 0 && group < kGroupRelationSize;
}

// The matrix entry of two persons' groups; null for a missing person or a group outside the matrix.
int32_t* Entry(int32_t a, int32_t b)
{
    const Person* pa = GetPerson(a);
    const Person* pb = GetPerson(b);
    if (!pa || !pb || !ValidGroup(pa->group) || !ValidGroup(pb->group))
        return nullptr;
    return &g_relations[pa->group][pb->group];
}

bool HeroIgnored()
{
    return ScriptCameraActive != 0 || HeroTimedEffect == kIgnoringEffectTool || ScreenFade.mode == 2;
}

// Fills the row from a line: a leading number (ignored), then up to 45 relations; the rest stays.
void ReadRow(const char* line, int32_t* row)
{
    char* end = nullptr;
    std::strtol(line, &end, 10);
    if (end == line)
        return;
    for (int column = 0; column < kGroupFileColumns; ++column) {
        const char* at = end;
        const long value = std::strtol(at, &end, 10);
        if (end == at)
            return;
        row[column] = int32_t(value);
    }
}

} // namespace

bool LoadGroupRelations()
{
    FileSystem* files = GetFileSystem();
    FsFile* file = files ? files->Open("txt/group.txt") : nullptr;
    if (!file)
        return false;
    // Lines end at '\n' and hold at most 4999 bytes (a longer line goes on as the next one); an empty line
    // counts as a row too.
    std::string line;
    size_t at = 0;
    for (int row = 0; row < kGroupRelationSize && at < file->size; ++row) {
        line.clear();
        while (at < file->size && line.size() + 1 < kGroupLineBytes) {
            const char c = char(file->Data()[at++]);
            line += c;
            if (c == '\n')
                break;
        }
        ReadRow(line.c_str(), g_relations[row]);
    }
    files->Close(file);
    return true;
}

int32_t GetGroupRelation(int32_t groupA, int32_t groupB)
{
    return ValidGroup(groupA) && ValidGroup(groupB) ? g_relations[groupA][groupB] : 0;
}

int32_t PersGetRelation(int32_t a, int32_t b)
{
    const Person* pa = GetPerson(a);
    const Person* pb = GetPerson(b);
    if (a == -1 || b == -1 || !pa || !pb)
        return 0;
    if (a == MainHeroIndex)
        return b == MainHeroIndex || HeroIgnored() ? 0 : pb->attitudeToHero;
    if (b == MainHeroIndex)
        return HeroIgnored() ? 0 : pa->attitudeToHero;
    if (pa->group == pb->group)
        return 1;
    return GetGroupRelation(pa->group, pb->group);
}

void PersWorsenRelation(int victim, int attacker)
{
    const Person* pa = GetPerson(victim);
    const Person* pb = GetPerson(attacker);
    int32_t* entry = Entry(victim, attacker);
    if (!entry || pa->group == pb->group || *entry > 0)
        return;
    *entry = *entry - 1 < kWorstRelation ? kWorstRelation : *entry - 1;
}

void PersSetGroupRelation(int32_t a, int32_t b, int32_t value)
{
    if (int32_t* entry = Entry(a, b))
        *entry = value;
}
