// The weapon configuration store: named float values that scripts register, read, change and keep in a text
// file of "name value" lines. One instance for the whole run; thread of the game tick, like every script.
#pragma once

#include <map>
#include <string>

class WeaponCfg {
public:
    // Registers the seven default names with the value 1.
    WeaponCfg();

    // Empties the values and reads the file's "name value" pairs (a later pair of a name wins). False, with a
    // log line and the values unchanged, for a name outside the data folders, a missing file or a damaged one
    // (a name without a number after it, or a number that does not parse).
    bool LoadFile(const std::string& fileName);
    // LoadFile of the current file name; false with a log line while it is empty.
    bool Load();
    // Writes every value in name order, one line each, replacing the file. False, with a log line, for a name
    // outside the data folders or a failed write (the previous file then stays as it was), and when an entry
    // whose name cannot be read back (empty, or holding blanks) had to be left out.
    bool SaveFile(const std::string& fileName);
    // SaveFile of the current file name; false with a log line while it is empty.
    bool Save();

    // False when the name exists (its value stays); otherwise adds it.
    bool RegisterValue(const std::string& name, float value);
    // The value; -1 with a warning for a name that is not registered.
    float GetValue(const std::string& name) const;
    // Nothing but a warning for a name that is not registered.
    void SetValue(const std::string& name, float value);
    // Adds the amount and returns the new value; -1 with a warning for a name that is not registered.
    float IncValue(const std::string& name, float amount);

    const std::string& CurrentFileName() const { return m_fileName; }
    void SetCurrentFileName(const std::string& name) { m_fileName = name; }
    const std::map<std::string, float>& Values() const { return m_values; }

private:
    std::map<std::string, float> m_values;
    std::string m_fileName;
};

// The store the script functions reach; built before main and kept across levels.
extern WeaponCfg WeaponConfig;
