// The weapon configuration store and its text file.
#include "LUA/WeaponCfg.h"

#include "core/LogMgr.h"
#include "core/file_system.h"
#include "platform/os/paths.h"

#include <cctype>
#include <charconv>
#include <locale>
#include <sstream>
#include <string_view>

WeaponCfg WeaponConfig;

namespace {

constexpr const char* kDefaultNames[] = { "min_attack_radius", "max_attack_radius", "projectile_speed",
    "rnd_projectile_speed", "scatter", "projectile_energy", "rnd_projectile_energy" };

void Fail(int level, const std::string& text, int line)
{
    LogWrite(level, text, __FILE__, line, true);
}

// The value of a registered name; null, with a warning, for another name.
template <class Map> auto Registered(Map& values, const std::string& name) -> decltype(&values.begin()->second)
{
    const auto it = values.find(name);
    if (it == values.end()) {
        Fail(kLogWarning, "Weapon config with name " + name + " is not found", __LINE__);
        return nullptr;
    }
    return &it->second;
}

bool IsBlank(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The next blank-separated token of text from `at`; empty at the end.
std::string_view NextToken(std::string_view text, size_t& at)
{
    while (at < text.size() && IsBlank(text[at]))
        ++at;
    const size_t from = at;
    while (at < text.size() && !IsBlank(text[at]))
        ++at;
    return text.substr(from, at - from);
}

// A whole token as a float ("C" number syntax, as the file is written; "inf" and "nan" too).
bool ParseFloat(std::string_view token, float& value)
{
    if (!token.empty() && token.front() == '+')
        token.remove_prefix(1);
    const char* end = token.data() + token.size();
    const auto [ptr, ec] = std::from_chars(token.data(), end, value);
    return ec == std::errc() && ptr == end;
}

// A name that reads back as the same single token.
bool NameSurvivesFile(const std::string& name)
{
    if (name.empty())
        return false;
    for (char c : name)
        if (IsBlank(c))
            return false;
    return true;
}

} // namespace

WeaponCfg::WeaponCfg()
{
    for (const char* name : kDefaultNames)
        m_values.emplace(name, 1.0f);
}

bool WeaponCfg::LoadFile(const std::string& fileName)
{
    if (NameLeavesDataFolders(fileName)) {
        Fail(kLogError, "weapon config [" + fileName + "] lies outside the game's folders: not loaded", __LINE__);
        return false;
    }
    // A file saved by a script (on disk) wins over one of the same name in the packs.
    FileSystem* fs = GetFileSystem();
    FsFile* f = fs ? fs->Open(fileName, true) : nullptr;
    if (!f && fs)
        f = fs->Open(fileName);
    if (!f) {
        Fail(kLogError, "weapon config [" + fileName + "] cannot be opened", __LINE__);
        return false;
    }
    const std::string text(reinterpret_cast<const char*>(f->data), f->size);
    fs->Close(f);

    // Read into a new map first: a damaged file leaves the values as they were.
    std::map<std::string, float> values;
    size_t at = 0;
    for (;;) {
        const std::string_view name = NextToken(text, at);
        if (name.empty())
            break;
        const std::string_view number = NextToken(text, at);
        float value = 0.0f;
        if (!ParseFloat(number, value)) {
            Fail(kLogError,
                "weapon config [" + fileName + "] is damaged: no number after [" + std::string(name) + "]; not loaded",
                __LINE__);
            return false;
        }
        values[std::string(name)] = value;
    }
    m_values = std::move(values);
    return true;
}

bool WeaponCfg::Load()
{
    if (m_fileName.empty()) {
        Fail(kLogError, "You trying to load weapon config, but filename is unknown", __LINE__);
        return false;
    }
    return LoadFile(m_fileName);
}

bool WeaponCfg::SaveFile(const std::string& fileName)
{
    // A script writes only in the user data folder, never over the game's own data.
    if (NameLeavesDataFolders(fileName) || !NameInUserDataFolder(fileName)) {
        Fail(kLogError, "weapon config [" + fileName + "] lies outside the user data folder: not saved", __LINE__);
        return false;
    }
    std::ostringstream out;
    out.imbue(std::locale::classic());
    bool complete = true;
    for (const auto& [name, value] : m_values) {
        // Such a name would come back as other names, or shift every pair after it.
        if (!NameSurvivesFile(name)) {
            Fail(kLogError, "weapon config [" + name + "] cannot be written: its name is empty or holds blanks",
                __LINE__);
            complete = false;
            continue;
        }
        out << name << ' ' << value << '\n';
    }
    const std::string text = out.str();
    if (!os::ReplaceFileContents(os::NormalizeSlashes(fileName), text.data(), text.size())) {
        Fail(kLogError, "weapon config [" + fileName + "] cannot be written", __LINE__);
        return false;
    }
    os::RefreshPathIndex(); // a new file must be found by the next load, whatever case it is named in
    return complete;
}

bool WeaponCfg::Save()
{
    if (m_fileName.empty()) {
        Fail(kLogError, "You trying to save weapon config, but filename is unknown", __LINE__);
        return false;
    }
    return SaveFile(m_fileName);
}

bool WeaponCfg::RegisterValue(const std::string& name, float value)
{
    return m_values.emplace(name, value).second;
}

float WeaponCfg::GetValue(const std::string& name) const
{
    const float* v = Registered(m_values, name);
    return v ? *v : -1.0f;
}

void WeaponCfg::SetValue(const std::string& name, float value)
{
    if (float* v = Registered(m_values, name))
        *v = value;
}

float WeaponCfg::IncValue(const std::string& name, float amount)
{
    float* v = Registered(m_values, name);
    if (!v)
        return -1.0f;
    *v += amount;
    return *v;
}
