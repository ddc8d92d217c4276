// Owner of the script objects of a level.
#pragma once

class ScriptFactory {
public:
    ScriptFactory();
    ~ScriptFactory();
    void Update(float dt);
};
