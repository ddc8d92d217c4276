// The physics manager owned by the game manager.
#pragma once

class Physics {
public:
    Physics();
    ~Physics();
    void update(float dt);
    void simulate(float dt);
    void fetchResults();
    void updateControllers();
    void drawCounters(float dt);
};
