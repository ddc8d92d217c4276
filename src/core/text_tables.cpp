/*
 * Looks up single texts in numbered tables, reads whole UTF-16 files into lists of lines, and
 * loads flag presets. Table lookups go through the shared FileSystem, while whole files and
 * presets are opened through the os layer. A lookup scans line by line, parses the leading number
 * of each, and copies the rest through a character filter into the caller's buffer. The preset
 * loader writes into global flag tables and uses one atomic flag to hand out starting tools a
 * single time per run.
 */
#include "core/text_tables.h"

#include "core/file_system.h"
#include "persons/persons.h"
#include "platform/os/os.h"
#include "platform/os/paths.h"
#include "weapons/person_tools.h"
#include "world/game_flags.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr size_t kTableLineLength = 10000;
constexpr long kMaxUnicodeFileUnits = 131070;
constexpr size_t kUnicodeLinePiece = 65536;
constexpr int kFlagLineLength = 5000;

// Set by the first LoadGameFlags, so later level loads refresh the flags without handing out the
// tools again.
std::atomic<bool> g_startToolsGiven { false };

bool IsWideSpace(char16_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The leading decimal number of a line, as "%d" reads it (leading white space, then an optional sign).
bool LeadingNumber(const char16_t* line, int& number)
{
    const char16_t* p = line;
    while (*p && IsWideSpace(*p))
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    if (*p < '0' || *p > '9')
        return false;
    int64_t value = 0;
    // Once the value reaches 2^32 further digits are consumed but not added, which keeps the int64
    // from overflowing and still leaves it large enough to be clamped below.
    for (; *p >= '0' && *p <= '9'; ++p)
        if (value < int64_t(1) << 32)
            value = value * 10 + (*p - '0');
    value = negative ? -value : value;
    number = value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : int(value);
    return true;
}

char16_t PlainCharacter(char16_t c)
{
    switch (c) {
    case 0x00AB: // guillemets
    case 0x00BB:
        return u'"';
    case 0x2013: // en dash
        return u'-';
    case 0x2026: // ellipsis
        return u'.';
    default:
        return c;
    }
}

bool HasBom(const uint8_t* data, size_t size)
{
    return size >= 2 && data[0] == 0xFF && data[1] == 0xFE;
}

// Entries the file doesn't mention keep their earlier values, since the table isn't cleared first.
void ReadFlagFile(const char* path, int32_t* table)
{
    FILE* f = os::OpenFile(path, "rt");
    if (!f)
        return;
    char line[kFlagLineLength];
    while (std::fgets(line, sizeof line, f)) {
        int index = 0, value = 0;
        // The index is checked before the write because it comes straight from the file; a line
        // with only one number fails the count of 2.
        if (std::sscanf(line, "%d %d", &index, &value) == 2 && index >= 0 && index < kGameFlagCount)
            table[index] = value;
    }
    std::fclose(f);
}

} // namespace

void textFromUniFile(const std::string& path, int entryNumber, char16_t* out)
{
    if (!out)
        return;
    // Terminated before anything can fail, so every early return below leaves an empty text.
    out[0] = 0;
    FileSystem* fs = GetFileSystem();
    if (!fs)
        return;
    FsFile* file = fs->Open(path, true);
    if (!file)
        return;
    // Tables are written with a byte-order mark; one saved without it still reads from its first line.
    if (HasBom(file->Data(), file->size))
        file->Seek(2, 0);
    std::vector<char16_t> line(kTableLineLength);
    while (file->GetLineW(line.data(), line.size())) {
        int number = 0;
        if (!LeadingNumber(line.data(), number) || number != entryNumber)
            continue;
        // The text begins after the first space: in "12 Hello" the space is at 2 and start becomes
        // 3. A start of 0 means no space was found, which gives an empty text.
        size_t start = 0;
        for (size_t i = 1; line[i] && line[i] != '\r' && line[i] != '\n'; ++i) {
            if (line[i] == ' ') {
                start = i + 1;
                break;
            }
        }
        size_t n = 0;
        if (start) {
            // Stops at 4095 units to keep room for the terminator; longer texts are cut.
            for (size_t i = start; line[i] && line[i] != '\r' && line[i] != '\n' && n < kUniTextLength - 1; ++i)
                out[n++] = PlainCharacter(line[i]);
        }
        out[n] = 0;
        // The first matching line wins, so a later duplicate of the number is not reached.
        break;
    }
    fs->Close(file);
}

bool ReadUnicodeTextFile(const std::string& path, std::vector<std::u16string>& out)
{
    if (NameLeavesDataFolders(path))
        return false;
    FILE* f = os::OpenFile(path, "rb");
    if (!f)
        return false;
    const long size = os::StreamLength(f);
    // Two bytes are set aside for the byte-order mark, so a file of 2 or 3 bytes counts as empty.
    const long units = size < 2 ? 0 : (size - 2) / 2;
    if (units <= 0 || units > kMaxUnicodeFileUnits) {
        std::fclose(f);
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);

    // Read in Unicode text mode: carriage return and line feed become one line feed,
    // and a line longer than the reader's buffer comes in pieces.
    std::u16string line;
    // Stepping by whole units with i + 1 < got ignores an odd last byte.
    for (size_t i = HasBom(bytes.data(), got) ? 2 : 0; i + 1 < got; i += 2) {
        const char16_t c = char16_t(bytes[i] | bytes[i + 1] << 8);
        // Both bytes of the next unit are compared, since a low byte of 0x0A alone could belong to
        // another character such as U+010A. A carriage return without a line feed is kept.
        if (c == '\r' && i + 3 < got && bytes[i + 2] == '\n' && bytes[i + 3] == 0)
            continue;
        line += c;
        if (c == '\n' || line.size() == kUnicodeLinePiece - 1) {
            out.push_back(std::move(line));
            line.clear();
        }
    }
    // The last line may lack a line feed, and it is delivered without one.
    if (!line.empty())
        out.push_back(std::move(line));
    return true;
}

void LoadGameFlags()
{
    ReadFlagFile("flags/local.txt", LocalFlags);
    ReadFlagFile("flags/global.txt", LevelCounters);
    // exchange sets the flag and returns its old value in one step, so two overlapping calls can't
    // both pass. The flag stays set even if the tools file fails to open.
    if (g_startToolsGiven.exchange(true))
        return;
    FILE* f = os::OpenFile("flags/quib_tools.txt", "rt");
    if (!f)
        return;
    char line[kFlagLineLength];
    while (std::fgets(line, sizeof line, f)) {
        int tool = 0, count = 0;
        if (std::sscanf(line, "%d %d", &tool, &count) == 2 && tool != -1 && count != -1)
            AddPersonTool(MainHeroIndex, tool, count);
    }
    std::fclose(f);
}

void ResetGameFlagsLoadedForTests()
{
    g_startToolsGiven = false;
}
