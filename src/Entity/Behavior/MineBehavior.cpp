// The mine: it only stands, looping its stay animation.
#include "Entity/Behavior/behavior_registry.h"
#include "Entity/Behavior/flyer_behaviors.h"

CBehavior* CreateMineFromDescription(XmlNode*)
{
    return new CMineBehavior();
}

CMineBehavior::CMineBehavior()
    : CStayBehavior(kMineBehaviorType, "CMineBehavior")
{ }
