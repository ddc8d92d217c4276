// Game objects and the dynamic bodies that carry them: Nak models, tools, Nak parts and break pieces.
#pragma once

#include "platform/physics/physics.h"

#include <cstdint>
#include <string>

class GameDynamicBody;

// What a game body stands for; the user data of its actor (actor groups 2 and 3).
struct GameObject {
    int32_t objType = 0; // 1 Nak model, 2 tool, 6 Nak part, ...
    int32_t objIndex = 0; // index in the table of its kind
    int32_t meshIndex = -1;
    int32_t contactEvents = 0; // events of the last contact report
    int32_t material = 0; // game material
    float scale[3] = { 1, 1, 1 };
    std::string name;
    uint8_t flag = 0;
    int32_t extra[3] = { 0, 0, 0 };
    GameDynamicBody* body = nullptr; // the body, null when it has none
};

class GameDynamicBody {
public:
    virtual ~GameDynamicBody();

    phys::Actor* getActor() const { return m_actor; }
    GameObject* getGameObject() { return &m_object; }

    // Contact handling of a reported pair (impacts, damage, sounds).
    void onContactNotify(phys::Actor* other, phys::ContactPair& pair, uint32_t events);

    // Kinds 0, 1 and 2 create the joint of `desc` in the manager's scene; null for another kind, a null
    // description, or without a manager or scene.
    static phys::Joint* createJoint(int kind, const phys::JointDesc* desc);

protected:
    phys::Actor* m_actor = nullptr;
    GameObject m_object;
};

// Trigger handler of two dynamic bodies (actor groups 2 and 2).
void DynamicBodyTriggerHandler(phys::Shape& triggerShape, phys::Shape& otherShape, uint32_t status);
