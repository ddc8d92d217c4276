// The slot brain: body-part slots with their own health. As a slot's health drops the person shows other part
// meshes (intact, wounded, stump); a change of part can cut a ragdoll piece off the body, throw debris from a
// bone, switch the animation group and ask for a reaction animation, and a shown part can leave a trail of
// blood decals. The damage brain hands it every damage event; the brain itself takes no events.
#pragma once

#include "Entity/Brain/CBrain.h"
#include "Entity/CEvent.h"
#include "core/math_helpers.h"

#include <string>
#include <vector>

class XmlNode;

class CSlotBrain : public CBrain {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    struct TRagdoll {
        std::vector<std::string> relink; // bones that move to the cut piece
        std::vector<std::string> duplicate; // bones that exist in both
        std::string model; // the mesh of the piece
    };
    struct TGibs {
        std::string emit; // rigid-emitter definition
        std::string bone;
        vector3 pos; // read and kept; the debris starts at the bone
        vector3 dir;
    };
    struct TDecal {
        std::string bone;
        float size = 0.2f; // metres
        float sizeRange = 0.1f; // metres
        float len = 0.15f; // metres between decals
        vector3 lastPosition { 1.1754944e-38f, 1.1754944e-38f, 1.1754944e-38f };
    };
    struct TPart {
        int hpMin = 0; // percent
        int hpMax = 100;
        std::string model;
        int meshIndex = -1;
        TRagdoll ragdoll;
        TGibs gibs;
        TDecal decal;
        std::string mapping; // animation group name
        std::string animation; // reaction animation name
    };
    struct TSlot {
        int hp = 100;
        int hpMax = 100;
        int currentPart = -1; // mesh index of the part last applied
        int lastHitBone = -1;
        vector3 lastHitPoint;
        vector3 lastHitDirection;
        float lastHitForce = 0.0f;
        std::vector<TPart> parts;
        std::vector<std::string> damageBones;
    };

    CSlotBrain();
    // Reads the slots of the brain's element and remembers where the element sits in its tree.
    explicit CSlotBrain(XmlNode* description);

    // Registers the part meshes with the person's motion controller once it exists, then shows the parts.
    void Update() override;
    // Reads the slots again from the owner's description (after a saved game: full health, no part current).
    void Relink(CEntity* owner) override;

    // Appends one slot per child element of the brain element.
    void Load(const XmlNode* element);
    // A damage event applied to the owner: every slot listing the hit bone loses the damage. A slot's change
    // of part may set the reaction animation into `suffer` (may be null).
    void OnDamage(const CDamageEvent& event, TSufferDesc* suffer);

    bool IsInitialised() const { return m_initialised; }
    const std::vector<TSlot>& GetSlots() const { return m_slots; }
    const std::string& GetDescriptionPath() const { return m_descriptionPath; }

private:
    bool Init();
    void Evaluate(TSufferDesc* suffer);
    void LeaveDecal(TDecal& decal);
    void CutRagdoll(const TRagdoll& ragdoll, const TSlot& slot);
    void SpawnGibs(const TGibs& gibs, const TSlot& slot);

    bool m_initialised = false;
    std::vector<TSlot> m_slots;
    std::string m_descriptionPath;
};
