// AI objects placed in the level.
#pragma once

class AIObjectManager {
public:
    AIObjectManager();
    ~AIObjectManager();
    void Update(float dt);
};

namespace phys {
class Actor;
}
// Tells every mine trap AI object that `actor` is being removed.
void AIMineTrapsActorRemoved(const phys::Actor* actor);
