// The movement ability (slot 3): the entity's character controller. Not built yet.
#pragma once

#include "Entity/CAbility.h"

namespace phys {
class Actor;
}

class CMoverAb : public CAbility {
public:
    CMoverAb();

    // Creates the character controller from the parameter ability; false when none was made.
    bool CreateController();
    // The controller exists.
    bool HasController() const;
    // The controller's actor in the physics scene; null without a controller.
    phys::Actor* GetControllerActor() const;
    // Tells the controller that level geometry changed.
    void ReportSceneChanged();
};
