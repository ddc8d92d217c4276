// AI objects placed in the level.
#pragma once

class AIObjectManager {
public:
    AIObjectManager();
    ~AIObjectManager();
    void Update(float dt);
};
