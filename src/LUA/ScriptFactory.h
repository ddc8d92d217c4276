// Owner of the script objects of a level.
#pragma once

#include <string>

class ScriptFactory {
public:
    ScriptFactory();
    ~ScriptFactory();
    void Update(float dt);
    // Adds a script of that name from the file, inactive; nothing happens when it cannot.
    void CreateScript(const std::string& name, const std::string& file, int ownerType, int ownerId);
    // Deletes the script of that name, if any.
    void RemoveScript(const std::string& name);
    // Sets the active flag of the named script, if any.
    void SetScriptActive(const std::string& name, bool active);
};
