// The texts of the tool descriptions ("txt/tools.txt") and the tool names ("tools/tools_mapping.txt").
#include "core/LogMgr.h"
#include "core/file_system.h"
#include "core/key_value.h"
#include "render/resource_paths.h"
#include "weapons/level_start.h"
#include "weapons/tool_desc.h"
#include "weapons/tool_names.h"

#include <algorithm>
#include <climits>
#include <vector>

// Fills the text-driven fields of a loaded tool description and keeps the two-way lookup between
// tool names and ids. The text reader scans line by line with small cursor helpers, each moving
// the caller's pointer so that the next read continues behind it. The name lookups depend on the
// mapping having been loaded first; until then they find nothing.
std::map<std::string, int> ToolNameMap;

namespace {

constexpr size_t kTextLineLength = 5000;

bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

void SkipBlanks(const char16_t*& p)
{
    while (*p && IsBlank(*p))
        ++p;
}

// A "%d" read: blanks, an optional sign, at least one digit. Values beyond int32 saturate.
bool ScanInt(const char16_t*& p, int* out)
{
    // The caller's pointer moves past the blanks even when no number follows; it passes the sign
    // and digits only on success.
    SkipBlanks(p);
    const char16_t* q = p;
    const bool negative = *q == u'-';
    if (*q == u'-' || *q == u'+')
        ++q;
    if (*q < u'0' || *q > u'9')
        return false;
    int64_t v = 0;
    // Capping at 2147483648, one above INT32_MAX, keeps long digit runs from overflowing and still
    // lets a negated value reach INT32_MIN exactly; the clamp below brings a positive one down to
    // 2147483647.
    for (; *q >= u'0' && *q <= u'9'; ++q)
        v = std::min<int64_t>(v * 10 + (*q - u'0'), int64_t(INT32_MAX) + 1);
    v = negative ? -v : v;
    *out = int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    p = q;
    return true;
}

// A "%s" read: blanks, then at least one other character.
bool ScanWord(const char16_t*& p)
{
    SkipBlanks(p);
    if (!*p)
        return false;
    while (*p && !IsBlank(*p))
        ++p;
    return true;
}

// The text after the second space of the line into a 128-character field (127 kept, zero-filled); nothing
// when the line has no second space.
void StoreText(const char16_t* line, char16_t (&field)[128])
{
    const char16_t* p = line;
    // Only plain spaces count, and two in a row count as two: "name 1 Long Bow" stores "Long Bow".
    // The field is untouched until both are found.
    for (int spaces = 0; spaces < 2; ++p) {
        if (!*p)
            return;
        if (*p == u' ')
            ++spaces;
    }
    std::fill(std::begin(field), std::end(field), u'\0');
    for (size_t i = 0; i < 127 && p[i] && p[i] != u'\r' && p[i] != u'\n'; ++i)
        field[i] = p[i];
}

} // namespace

void LoadToolTexts(int id)
{
    ToolDesc* d = GetToolDesc(id);
    if (!d)
        return;
    // Cleared before the file is opened, so a missing file or block leaves empty texts and zeros
    // instead of the previous contents.
    std::fill(std::begin(d->name), std::end(d->name), u'\0');
    std::fill(std::begin(d->description), std::end(d->description), u'\0');
    d->animationNumber = 0;
    d->soundBank = 0;
    d->textFlag = 0;

    FileSystem* fs = GetFileSystem();
    FsFile* f = fs ? fs->Open("txt/tools.txt") : nullptr;
    if (!f)
        return;
    // Left in place, the mark would be neither blank nor digit, and a header on the first line
    // would fail to scan.
    f->Seek(2, 0); // the byte-order mark
    std::vector<char16_t> line(kTextLineLength + 1);
    bool inBlock = false;
    while (f->GetLineW(line.data(), line.size())) {
        const char16_t* p = line.data();
        int number = 0;
        if (!inBlock) {
            // The block starts at the first line whose leading number is the id; its entries
            // follow from the next line.
            inBlock = ScanInt(p, &number) && number == id;
            continue;
        }
        if (!ScanWord(p) || !ScanInt(p, &number))
            break; // an empty line, or the next tool's header
        int value = 0;
        if (number == 1)
            StoreText(line.data(), d->name);
        else if (number == 2)
            StoreText(line.data(), d->description);
        else if (number >= 3 && number <= 6)
            continue;
        else if (number == 7 || number == 9 || number == 10) {
            // An unreadable value keeps the zero set at the start.
            if (!ScanInt(p, &value))
                continue;
            if (number == 7)
                d->soundBank = value;
            else if (number == 9)
                d->animationNumber = value;
            else
                d->textFlag = uint8_t(value);
        } else {
            break;
        }
    }
    fs->Close(f);
}

void LoadToolsMapping()
{
    ToolNameMap.clear();
    ConfigSections sections;
    ParseConfigFile(sections, "tools/tools_mapping.txt", "\t:=", true);
    for (const auto& [section, keys] : sections) {
        if (section.empty())
            continue; // lines before the first section header
        for (const auto& [key, value] : keys) {
            if (key.empty() || key.find('#') != std::string::npos || key.find("//") != std::string::npos)
                continue;
            std::vector<std::string> items;
            SplitList(key, value, items);
            const int id = items.empty() ? -1 : ParseToolId(items[0], -1);
            if (id == -1)
                continue;
            // Only -1 is dropped silently above; other bad ids are logged.
            if (id < 0 || id >= kToolIdCount) {
                LOG_WARNING("Tools mapping: \"%s\" names tool %d, outside 0..9999; left out", key.c_str(), id);
                continue;
            }
            std::string name = key;
            NormalizePath(name);
            // Keys that normalize to the same name share one entry, and the last one visited wins.
            ToolNameMap[name] = id;
        }
    }
}

int ToolIdFromName(const std::string& name)
{
    if (name.empty())
        return -1;
    // The name is compared as given, so callers must pass it already normalized.
    const auto it = ToolNameMap.find(name);
    return it == ToolNameMap.end() ? -1 : it->second;
}

std::string ToolNameFromId(int id)
{
    // The map is ordered by name, so an id with several names yields the alphabetically first.
    for (const auto& [name, mapped] : ToolNameMap)
        if (mapped == id)
            return name;
    return {};
}
