#include "core/key_value.h"

#include "platform/os/paths.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace {

void Trim(std::string& s)
{
    const char* blanks = " \t\r";
    const size_t first = s.find_first_not_of(blanks);
    if (first == std::string::npos) {
        s.clear();
        return;
    }
    s.erase(s.find_last_not_of(blanks) + 1);
    s.erase(0, first);
}

// A text counts as a number when its first character that is not a blank, sign, point or comma is a digit.
bool LooksNumeric(const std::string& text)
{
    if (text.empty() || text.find("0x") != std::string::npos)
        return false;
    for (char c : text) {
        if (c == ' ' || c == '-' || c == '+' || c == '.' || c == ',')
            continue;
        return c >= '0' && c <= '9';
    }
    return false;
}

// The whole text must be the number: one optional sign, nothing before or after.
template <typename T> bool StrictConvert(const std::string& text, T& value)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin < end && *begin == '+') {
        ++begin;
        if (begin < end && (*begin == '-' || *begin == '+'))
            return false;
    }
    if (begin == end)
        return false;
    T parsed {};
    auto [ptr, ec] = std::from_chars(begin, end, parsed);
    if (ec != std::errc() || ptr != end)
        return false;
    value = parsed;
    return true;
}

std::vector<std::string> Tokens(const std::string& text)
{
    std::vector<std::string> tokens;
    std::string current;
    for (char c : text) {
        if (c == ' ' || c == ',') {
            if (!current.empty())
                tokens.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        tokens.push_back(std::move(current));
    return tokens;
}

} // namespace

namespace {

// Hands each (section, key, value) of the text's lines to add in order; nextChar gives the characters, EOF at the end.
template <class NextChar, class Add>
void ForEachConfigLine(NextChar nextChar, const char* separators, bool trim, Add add)
{
    const std::string seps = separators ? separators : "";
    std::string section;
    std::string line;
    auto handle = [&](std::string& text) {
        // Lines end at a line feed; a carriage return before it is dropped (text mode).
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        if (text.empty() || text[0] == '#' || text[0] == '@')
            return;
        if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
            section = text.substr(1, text.size() - 2);
            add(section, nullptr, nullptr);
            return;
        }
        const size_t sep = seps.empty() ? std::string::npos : text.find_first_of(seps);
        if (sep == std::string::npos)
            return;
        std::string key = text.substr(0, sep);
        const size_t valueStart = text.find_first_not_of(seps, sep);
        std::string value = valueStart == std::string::npos ? std::string() : text.substr(valueStart);
        if (trim) {
            Trim(key);
            Trim(value);
        }
        add(section, &key, &value);
    };
    int c;
    while ((c = nextChar()) != EOF) {
        if (c == '\n') {
            handle(line);
            line.clear();
        } else {
            line += char(c);
        }
    }
    if (!line.empty())
        handle(line);
}

// Reads the file's lines and hands each (section, key, value) to add in file order; false when it does not open.
template <class Add> bool ReadConfigLines(const std::string& path, const char* separators, bool trim, Add add)
{
    // Only ever read: a write-protected file must still load.
    FILE* f = os::OpenFile(path, "rb");
    if (!f)
        return false;
    ForEachConfigLine([f] { return std::fgetc(f); }, separators, trim, add);
    std::fclose(f);
    return true;
}

} // namespace

void ParseConfigFile(ConfigSections& sections, const std::string& path, const char* separators, bool trim)
{
    sections.clear();
    sections[""];
    ReadConfigLines(path, separators, trim, [&](const std::string& section, std::string* key, std::string* value) {
        ConfigSection& s = sections[section];
        if (key)
            s.emplace(std::move(*key), std::move(*value)); // the first value of a key stays
    });
}

void ParseConfigText(ConfigSections& sections, const std::string& text, const char* separators, bool trim)
{
    sections.clear();
    sections[""];
    std::size_t at = 0;
    ForEachConfigLine([&] { return at < text.size() ? int(static_cast<unsigned char>(text[at++])) : EOF; }, separators,
        trim,
        [&](const std::string& section, std::string* key, std::string* value) {
            ConfigSection& s = sections[section];
            if (key)
                s.emplace(std::move(*key), std::move(*value)); // the first value of a key stays
        });
}

bool ParseConfigFileAll(ConfigMultiSections& sections, const std::string& path, const char* separators, bool trim)
{
    sections.clear();
    sections[""];
    return ReadConfigLines(
        path, separators, trim, [&](const std::string& section, std::string* key, std::string* value) {
            ConfigMultiSection& s = sections[section];
            if (key)
                s.emplace(std::move(*key), std::move(*value)); // equal keys stay in file order
        });
}

float StringToFloat(const std::string& text, float defaultValue)
{
    float value = defaultValue;
    if (!LooksNumeric(text) || !StrictConvert(text, value))
        return defaultValue;
    return value;
}

int StringToInt(const std::string& text, int defaultValue)
{
    int value = defaultValue;
    if (!LooksNumeric(text) || !StrictConvert(text, value))
        return defaultValue;
    return value;
}

FloatPair StringToFloat2(const std::string& text)
{
    const std::vector<std::string> tokens = Tokens(text);
    if (tokens.size() != 2)
        return {};
    return { StringToFloat(tokens[0], 0.0f), StringToFloat(tokens[1], 0.0f) };
}

vector3 StringToVec3(const std::string& text)
{
    const std::vector<std::string> tokens = Tokens(text);
    if (tokens.size() != 3)
        return vector3(0.0f, 0.0f, 0.0f);
    return vector3(StringToFloat(tokens[0], 0.0f), StringToFloat(tokens[1], 0.0f), StringToFloat(tokens[2], 0.0f));
}

void SplitList(const std::string& name, const std::string& text, std::vector<std::string>& out)
{
    out.clear();
    if (name.empty() || text.empty())
        return;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start) {
            std::string token = text.substr(start, end - start);
            Trim(token);
            out.push_back(std::move(token));
        }
        start = end + 1;
    }
}
