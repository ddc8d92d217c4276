#include "core/console.h"

#include "LUA/console_vars.h"
#include "core/console_vars.h"
#include "persons/console_vars.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

ConsoleEntry ConsoleTable[kConsoleTableSize];
uint32_t ConsoleEntryCount = 0;
char ConsoleLines[kConsoleLineCount][kConsoleLineLength];
int32_t ConsoleOpen = 0;
int32_t ConsoleHistoryIndex = 0;
int32_t ConsoleAddTool = 0;

namespace {

// Entries are given back only by ResetConsoleForTests, so the table fills from the front without
// gaps.
ConsoleEntry* FreeEntry()
{
    for (ConsoleEntry& entry : ConsoleTable)
        if (!entry.used)
            return &entry;
    return nullptr;
}

void FillEntry(ConsoleEntry& entry, const char* name, uint8_t type, void* address, ConsoleCommand callback)
{
    entry.used = 1;
    entry.type = type;
    entry.variable = address;
    entry.callback = callback;
    std::memset(entry.name, 0, sizeof(entry.name));
    // A name longer than 63 characters is cut to fit, and a null name becomes an empty one.
    std::snprintf(entry.name, sizeof(entry.name), "%s", name ? name : "");
    uint32_t index = uint32_t(&entry - ConsoleTable);
    // Correct as a count because slots are filled in order: filling index 4 makes it 5.
    ConsoleEntryCount = index + 1;
}

ConsoleEntry* FindEntry(const char* word)
{
    size_t length = std::strlen(word);
    for (uint32_t i = 0; i < ConsoleEntryCount && i < kConsoleTableSize; ++i) {
        ConsoleEntry& entry = ConsoleTable[i];
        // The whole name has to match, but case doesn't matter. If a name is registered twice, the
        // earlier entry is the one found.
        if (entry.used && std::strlen(entry.name) == length && strcasecmp(entry.name, word) == 0)
            return &entry;
    }
    return nullptr;
}

// A float cut toward zero, kept inside the int32 range (a NaN reads as 0).
int32_t TruncateToInt(float value)
{
    if (!(value == value))
        return 0;
    // The largest float below 2^31. Converting a float outside the int32 range is undefined, so
    // this value and everything above it give INT32_MAX instead.
    if (value >= 2147483520.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(value);
}

} // namespace

void ConsoleRegisterVariable(const char* name, uint8_t type, void* address)
{
    if (ConsoleEntry* entry = FreeEntry())
        FillEntry(*entry, name, type, address, nullptr);
}

void ConsoleRegisterCommand(const char* name, ConsoleCommand callback)
{
    if (ConsoleEntry* entry = FreeEntry())
        FillEntry(*entry, name, 0, nullptr, callback);
}

// The type must describe what the address really points to, since it decides how many bytes are
// read. A null address or an unknown type reads as 0.
int32_t ConsoleReadInt(const void* address, int type)
{
    if (!address)
        return 0;
    switch (type) {
    case kConsoleInt:
    case kConsoleHex: {
        int32_t v;
        std::memcpy(&v, address, 4);
        return v;
    }
    case kConsoleUint16: {
        uint16_t v;
        std::memcpy(&v, address, 2);
        return v;
    }
    case kConsoleByte:
        return *static_cast<const uint8_t*>(address);
    case kConsoleFloat: {
        float v;
        std::memcpy(&v, address, 4);
        return TruncateToInt(v);
    }
    default:
        return 0;
    }
}

float ConsoleReadFloat(const void* address, int type)
{
    if (type == kConsoleFloat && address) {
        float v;
        std::memcpy(&v, address, 4);
        return v;
    }
    // Large integers are rounded here, as a float holds whole numbers exactly only up to 2^24.
    return float(ConsoleReadInt(address, type));
}

void ConsoleWriteInt(int32_t value, void* address, int type)
{
    if (!address)
        return;
    switch (type) {
    case kConsoleInt:
    case kConsoleHex:
        std::memcpy(address, &value, 4);
        break;
    case kConsoleUint16: {
        // Only the low 16 bits are kept, so 65537 is stored as 1; in the byte case below, 300 is
        // stored as 44.
        uint16_t v = uint16_t(value);
        std::memcpy(address, &v, 2);
        break;
    }
    case kConsoleByte:
        *static_cast<uint8_t*>(address) = uint8_t(value);
        break;
    case kConsoleFloat: {
        // The value is taken as unsigned.
        float v = float(uint32_t(value));
        std::memcpy(address, &v, 4);
        break;
    }
    default:
        break;
    }
}

void ConsoleWriteFloat(float value, void* address, int type)
{
    if (!address)
        return;
    switch (type) {
    case kConsoleFloat:
        std::memcpy(address, &value, 4);
        break;
    case kConsoleInt:
    case kConsoleHex:
    case kConsoleUint16:
    case kConsoleByte:
        // The fraction is dropped before the integer write, so 2.9 is stored as 2.
        ConsoleWriteInt(TruncateToInt(value), address, type);
        break;
    default:
        break;
    }
}

void ConsoleScroll()
{
    for (int i = kConsoleLineCount - 1; i > 0; --i)
        std::memcpy(ConsoleLines[i], ConsoleLines[i - 1], kConsoleLineLength);
    std::memset(ConsoleLines[0], 0, kConsoleLineLength);
}

bool ConsoleExecute()
{
    const char* line = ConsoleLines[1];
    char word[kConsoleLineLength] = {};
    unsigned hexValue = 0;
    int intValue = -1;
    float floatValue = 0.0f;
    // The width of 255 leaves room for the terminator in word. An empty or blank line has no word
    // and ends here.
    if (std::sscanf(line, "%255s", word) != 1)
        return false;
    // The argument is read in three ways because the entry's type isn't known yet. For "name 2.5"
    // they give 2, 2 and 2.5, and a float entry then stores 2.5. With no argument each keeps its
    // starting value, so intValue stays -1 and the variable is printed.
    std::sscanf(line, "%*s %x", &hexValue);
    std::sscanf(line, "%*s %d", &intValue);
    std::sscanf(line, "%*s %f", &floatValue);

    ConsoleEntry* entry = FindEntry(word);
    if (!entry)
        return false;

    if (entry->variable) {
        if (intValue == -1) {
            // Print; a typed -1 therefore prints too.
            if (entry->type == kConsoleFloat)
                std::snprintf(ConsoleLines[0], kConsoleLineLength, "%s %f", entry->name,
                    double(ConsoleReadFloat(entry->variable, entry->type)));
            else if (entry->type == kConsoleHex)
                std::snprintf(ConsoleLines[0], kConsoleLineLength, "%s 0x%x", entry->name,
                    unsigned(ConsoleReadInt(entry->variable, entry->type)));
            else
                std::snprintf(ConsoleLines[0], kConsoleLineLength, "%s %d", entry->name,
                    ConsoleReadInt(entry->variable, entry->type));
            ConsoleScroll();
        } else {
            if (entry->type == kConsoleHex)
                ConsoleWriteInt(int32_t(hexValue), entry->variable, entry->type);
            else if (entry->type == kConsoleFloat)
                ConsoleWriteFloat(floatValue, entry->variable, entry->type);
            else
                ConsoleWriteInt(intValue, entry->variable, entry->type);
            if (ConsoleAddTool != 0) {
                StartTimedEffect(ConsoleAddTool);
                // Cleared so that one request starts only one effect.
                ConsoleAddTool = 0;
            }
            // Worked out again after every assignment, as the variable just set may be the
            // percentage itself; 150 gives a speed of 1.5.
            GameSpeed = float(GameSpeedPercent) * 0.01f;
        }
    }
    if (entry->callback) {
        // The argument text keeps its leading blank: "cmd a b" passes " a b", and a line without a
        // blank passes an empty string. The callback's result is not used.
        const char* blank = std::strchr(line, ' ');
        entry->callback(entry->name, blank ? std::string(blank) : std::string());
    }
    return true;
}

void ConsoleKeyInput(char character)
{
    // Done for every key, backspace included: while SlowMotion is off, the free camera's position
    // follows the current camera.
    if (!SlowMotion)
        std::memcpy(FreeCameraPosition, CameraPosition, sizeof(FreeCameraPosition));
    char* input = ConsoleLines[0];
    // The bounded length keeps the writes below inside the line even if it has no terminator.
    size_t length = strnlen(input, kConsoleLineLength - 1);
    if (character == '\b') {
        if (length > 0)
            input[length - 1] = 0;
        return;
    }
    if (character == '\r') {
        if (length == 0)
            return;
        ConsoleScroll();
        if (!ConsoleExecute()) {
            std::snprintf(ConsoleLines[0], kConsoleLineLength, "%s", "Unknown command");
            ConsoleScroll();
        }
        return;
    }
    // The last accepted character goes to index 249 and its terminator to 250, inside the 256-byte
    // line.
    if (length >= size_t(kConsoleInputLimit))
        return;
    input[length] = character;
    input[length + 1] = 0;
}

void ConsoleRecallHistory()
{
    if (ConsoleHistoryIndex > kConsoleLineCount - 1 || ConsoleHistoryIndex < 0)
        ConsoleHistoryIndex = 1;
    // Reaching an empty line sends the index back to the newest output, and the input line is left
    // alone on this call.
    if (ConsoleLines[ConsoleHistoryIndex][0] == 0) {
        ConsoleHistoryIndex = 1;
        return;
    }
    // Index 0 is the input line itself, and memcpy must not be given overlapping memory.
    if (ConsoleHistoryIndex != 0)
        std::memcpy(ConsoleLines[0], ConsoleLines[ConsoleHistoryIndex], kConsoleLineLength);
}

void ResetConsoleForTests()
{
    for (ConsoleEntry& entry : ConsoleTable)
        entry = ConsoleEntry {};
    ConsoleEntryCount = 0;
    std::memset(ConsoleLines, 0, sizeof(ConsoleLines));
    ConsoleOpen = 0;
    ConsoleHistoryIndex = 0;
    ConsoleAddTool = 0;
}
