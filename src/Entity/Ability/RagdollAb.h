// The ragdoll switch ability (slot 6 of NPC entities): keeps the person's ragdoll kinematic on the animated
// skeleton while the NPC lives, so that the body parts take hits and forces.
#pragma once

#include "Entity/CAbility.h"

#include <cstdint>

class CRagdollAb : public CAbility {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    CRagdollAb();

    // Starts the ragdoll once the person's built ragdoll can start, then every tick makes the parts
    // kinematic again and moves them to the animated bones.
    void Update() override;
    // Releases the owner's ragdoll and starts it anew, kinematic (script: a person enabled).
    void CreateRagdoll();
    // Releases the owner's ragdoll (script: a person disabled).
    void DestroyRagdoll();
    // Starts the ragdoll of a person slot, kinematic; nothing for -1 (saved-game reader).
    void CreateRagdollForSlot(int slot);

    bool IsActive() const { return m_active; }
    int GetPersonSlot() const { return m_personSlot; }
    void SetActive(bool active) { m_active = active; }
    void SetPersonSlot(int slot) { m_personSlot = slot; }

private:
    bool m_active = false;
    int m_personSlot = -1;
};

namespace phys {
class Actor;
struct ContactPair;
} // namespace phys
// The impact test of a ragdoll part touching `other`: a dying body's part that hits static level geometry
// hard enough plays an impact sound; answers 0.
int RagdollImpactTest(phys::Actor* part, phys::Actor* other, phys::ContactPair& pair, uint32_t events);
