// Game objects and the dynamic bodies that carry them: Nak models, tools, Nak parts and break pieces.
#pragma once

#include "PhysX/Impacts.h"
#include "core/EntityMgr.h"
#include "platform/gfx/math/vector_math.h"
#include "platform/physics/physics.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class GameDynamicBody;

// What a game body stands for; the user data of its actor (actor groups 2 and 3).
struct GameObject {
    int32_t objType = 0; // 1 Nak model, 2 tool, 6 Nak model on a path, 7 debris
    int32_t objIndex = 0; // index in the table of its kind
    int32_t meshIndex = -1;
    int32_t contactEvents = 0; // events of the last contact report
    int32_t material = 0; // game material
    float scale[3] = { 1, 1, 1 };
    GameDynamicBody* body = nullptr; // the body, null when it has none
    std::string name;
    uint8_t flag = 0;
    int32_t attachNak = -1; // Nak model whose actor a tool or piece follows
    phys::Mat34 attachPose; // pose relative to the first shape of attachActor
    phys::Actor* attachActor = nullptr;
    int32_t extra[3] = { 0, 0, 0 };
};

class GameDynamicBody : public DrawableEntity, public SelfRemovableEntity {
public:
    GameDynamicBody();
    ~GameDynamicBody() override;
    GameDynamicBody(const GameDynamicBody&) = delete;
    GameDynamicBody& operator=(const GameDynamicBody&) = delete;

    // The per-frame step: follows the actor with the game-side object, counts the life time down.
    void draw(float dt) override;
    // True once the body is no longer persistent and its life time has run out.
    bool isFinished() override { return finished(); }
    bool finished() const { return !m_persistent && m_lifeTime < 0.0f; }
    // True when the actor's centre of mass has left the main map's box through its minimum corner.
    bool checkOut();
    // The actor's world bounds in centimetres (min xyz, max xyz).
    void getWorldBounds(float out[6]) const;
    // Wakes the sleeping dynamic bodies that overlap this body's bounds.
    void wakeTouchingBodies();
    // Binds an actor restored from a saved game to this body and its game object.
    void setActor(phys::Actor* actor);

    phys::Actor* getActor() const { return m_actor; }
    GameObject* getGameObject() { return &m_object; }
    const GameObject* getGameObject() const { return &m_object; }

    // The dynamic body of a mesh (debris, thrown objects, tools) at position (centimetres) with the upper 3x3
    // of rotation, all shapes in collisionGroup. False (nothing enrolled) for mesh -1, no valid description
    // or a refused actor; the caller deletes the body then.
    bool createFromMesh(int mesh, const float scale[3], const phys::Vec3& position, const gfx::Matrix& rotation,
        uint16_t collisionGroup, bool ccd);
    // The static or dynamic body of Nak model n. With fill the description is built from the model and the
    // actor goes into the Nak body row; otherwise desc is used as it is. False for a bad index, a model not
    // loaded or without mesh, no valid description or a refused actor.
    bool createFromNak(int n, int hwIndex, bool isStatic, phys::ActorDesc& desc, bool kinematic, bool fill);
    // Reads crack sound and crack collision from a model's settings file; defaults when it cannot be read.
    void readSettings(const std::string& fileName);
    // Pairs the actor's shapes with the model's bone-bound colliders (kinematic Nak models only); true when
    // any shape was paired.
    bool attachPartRecords();

    // Contact handling of a reported pair (impacts, damage, sounds).
    void onContactNotify(phys::Actor* other, phys::ContactPair& pair, uint32_t events);
    // The impact test over the pair's contact points; sound, AI noise and damage of the impact found.
    void handleImpact(phys::Actor* other, phys::ContactPair& pair, uint32_t events);
    // True while impacts of this body are not taken (a Nak model's impact is pending).
    bool impactIgnored() const;
    void playImpactEffect();
    // Damage of an impact of squared speed s2 (none against a free dynamic body).
    void applyImpactDamage(phys::Actor* other, phys::ContactPair& pair, uint32_t events, float s2);
    // Asks for the break-up of a Nak body (nothing for a body with bone-bound parts).
    void requestBreak(const phys::Vec3& vector);

    // Remembers, in the body's own frame, where the lights of Nak model n sit now (its main light and its
    // extra light slots that name a valid world light), so that drawing moves them with the body.
    void bindNakLights(int n);
    // Moves the remembered lights to the actor's `pose`.
    void moveNakLights(int n, const phys::Mat34& pose);

    // Kinds 0, 1 and 2 create the joint of `desc` in the manager's scene; null for another kind, a null
    // description, or without a manager or scene.
    static phys::Joint* createJoint(int kind, const phys::JointDesc* desc);

    uint32_t m_reserved0 = 0;
    uint8_t m_static = 0; // the static actor of a Nak model: never stepped
    uint8_t m_persistent = 1; // while set the body never finishes
    float m_lifeTime = 0; // seconds left
    float m_lifeTimeTotal = 0; // life time given at creation
    uint8_t m_groupSwitchPending = 1; // debris: leaves the debris group after one second
    uint8_t m_hasPartRecords = 0; // shapes carry bone-bound part records
    phys::Mat34 m_pose; // pose of a Nak body's first bone-bound shape
    float m_reserved1[3] = { 0, 0, 0 };
    int32_t m_impactClass = 0;
    std::string m_crackSound;
    uint8_t m_cracksCollision = 1;
    float m_bounds[6] = { 3.4028235e38f, 3.4028235e38f, 3.4028235e38f, -3.4028235e38f, -3.4028235e38f, -3.4028235e38f };
    uint32_t m_reserved2[2] = { 0, 0 };
    uint8_t m_canDamage = 1;
    uint8_t m_handleImpacts = 1;
    phys::Vec3 m_hitVector;
    phys::Vec3 m_gravity; // the body's own gravity vector (metres per second squared), set by scripts
    uint8_t m_restored = 0; // read from a saved game; the next draw clears it

protected:
    friend struct BodyArchiveAccess;
    phys::Actor* m_actor = nullptr;
    GameObject m_object;
    std::vector<std::unique_ptr<BodyPartRecord>> m_partRecords; // user data of bone-bound shapes
    struct CarriedLight {
        int32_t index = -1; // in the world light list
        bool main = false; // the model's own light, placed by its offset and angles
        gfx::Vector3 localPosition; // centimetres, in the body's frame
        gfx::Vector3 localDirection;
    };
    std::vector<CarriedLight> m_lights;
};

// Trigger handler of two dynamic bodies (actor groups 2 and 2).
void DynamicBodyTriggerHandler(phys::Shape& triggerShape, phys::Shape& otherShape, uint32_t status);

// Script functions: the damage switch of a Nak model's body (nothing for an index out of range or without a
// body), and the translation of the body's stored pose in centimetres ((0, 0, 0) without a body).
void SetDynamicCanDamage(int nak, bool value);
phys::Vec3 GetDynamicBodyRootColliderPos(int nak);

// Draws mesh `meshIndex` with `scale` at an actor pose (metres); bounds in centimetres.
void DrawMeshAtPose(int meshIndex, const float scale[3], const phys::Mat34& pose, const float bounds[6]);
