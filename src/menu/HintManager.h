// On-screen hints.
#pragma once

class HintManager {
public:
    HintManager();
    ~HintManager();
    void update(float dt);
};
