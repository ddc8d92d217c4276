// The slot brain: what it reads of its description, which part each slot shows as its health drops, which
// hits count, and what a change of part brings (group switch, reaction, cut piece, blood trail).
#include "Entity/Ability/RpgAb.h"
#include "Entity/Brain/brain_registry.h"
#include "Entity/Brain/slot_brain.h"
#include "body_brain_fixture.h"
#include "persons/person_parts.h"
#include "render/detached_parts.h"

#include <gtest/gtest.h>

namespace {

constexpr int kRoot = 0, kPelvis = 1, kHead = 2; // the chain mesh's bones

XmlNode* Add(XmlNode* parent, const char* name, std::initializer_list<std::pair<const char*, const char*>> attributes)
{
    XmlNode* node = parent->AddChild(name);
    for (const auto& [key, value] : attributes)
        node->AddAttribute(key, value);
    return node;
}

class SlotBrainTest : public BrainFixture {
protected:
    void SetUp() override
    {
        BrainFixture::SetUp();
        for (const char* name : { "models/whole.msh", "models/hurt.msh", "models/piece.msh" })
            Write(name, meshgen::Write(HeadChain()));
    }
    void TearDown() override
    {
        m_brain.reset();
        ReleaseDetachedParts();
        BrainFixture::TearDown();
    }
    // <soldier><BrainAb><Slot>: a head slot listing its bone twice (intact above half health, hurt below,
    // cut at the hurt part) and a pelvis slot whose only part does not load.
    XmlNode* Description()
    {
        m_tree = std::make_unique<XmlNode>("soldier");
        XmlNode* slot = Add(m_tree->AddChild("BrainAb"), "Slot", {});
        XmlNode* head = Add(slot, "head", { { "hp", "100" } });
        Add(head, "damage_bones", { { "a", "Bip01 Head" }, { "b", "Bip01 Head" } });
        Add(head, "whole", { { "hp_min", "50" }, { "hp_max", "100" }, { "model", "models/whole.msh" } });
        XmlNode* hurt = Add(head, "hurt",
            { { "hp_min", "0" }, { "hp_max", "50" }, { "model", "models/hurt.msh" }, { "mapping", "wounded" },
                { "animation", "stagger" } });
        XmlNode* ragdoll = Add(hurt, "ragdoll", { { "model", "models/piece.msh" } });
        Add(ragdoll, "relink", { { "a", "Bip01 Head" } });
        Add(ragdoll, "duplicate", { { "a", "Bip01 Pelvis" }, { "b", "Bip01 Nothing" } });
        Add(hurt, "gibs", { { "bone", "Bip01 Head" }, { "emit", "bones" }, { "pos", "1 2" }, { "dir", "0 1 0" } });
        Add(hurt, "decal", { { "bone", "Bip01 Head" }, { "len", "0.5" }, { "size", "0.4 0.2" } });
        XmlNode* pelvis = Add(slot, "pelvis", {});
        Add(pelvis, "damage_bones", { { "x", "Bip01 Pelvis" } });
        Add(pelvis, "broken", { { "model", "models/missing.msh" } });
        return slot;
    }
    CSlotBrain& MakeBrain()
    {
        m_brain.reset(static_cast<CSlotBrain*>(CreateSlotBrain(Description())));
        m_brain->SetOwner(m_entity.get());
        return *m_brain;
    }
    int MeshOf(const char* name) const { return LoadMesh(name, 1); }
    const int* Shown() const { return m_person->personMotion->m_shownParts; }

    std::unique_ptr<XmlNode> m_tree;
    std::unique_ptr<CSlotBrain> m_brain;
};

} // namespace

TEST_F(SlotBrainTest, ReadsSlotsPartsAndTheirEffects)
{
    const CSlotBrain& brain = MakeBrain();
    EXPECT_EQ(brain.GetType(), kSlotBrainType);
    EXPECT_EQ(brain.GetDescriptionPath(), "BrainAb/Slot");
    ASSERT_EQ(brain.GetSlots().size(), 2u);
    const CSlotBrain::TSlot& headSlot = brain.GetSlots()[0];
    EXPECT_EQ(headSlot.hp, 100);
    EXPECT_EQ(headSlot.damageBones, (std::vector<std::string> { "Bip01 Head", "Bip01 Head" }));
    ASSERT_EQ(headSlot.parts.size(), 2u);
    const CSlotBrain::TPart& hurt = headSlot.parts[1];
    EXPECT_EQ(hurt.hpMin, 0);
    EXPECT_EQ(hurt.hpMax, 50);
    EXPECT_EQ(hurt.mapping, "wounded");
    EXPECT_EQ(hurt.animation, "stagger");
    EXPECT_EQ(hurt.ragdoll.model, "models/piece.msh");
    EXPECT_EQ(hurt.ragdoll.relink, (std::vector<std::string> { "Bip01 Head" }));
    EXPECT_EQ(hurt.ragdoll.duplicate.size(), 2u);
    EXPECT_EQ(hurt.gibs.emit, "bones");
    EXPECT_EQ(hurt.gibs.pos, vector3()); // two numbers are not a point
    EXPECT_EQ(hurt.gibs.dir, vector3(0.0f, 1.0f, 0.0f));
    EXPECT_FLOAT_EQ(hurt.decal.len, 0.5f);
    EXPECT_FLOAT_EQ(hurt.decal.size, 0.4f);
    EXPECT_FLOAT_EQ(hurt.decal.sizeRange, 0.2f);
    // Defaults: a slot without "hp" has 100; a part without a range covers 0..100; the decal's own values.
    const CSlotBrain::TSlot& pelvis = brain.GetSlots()[1];
    EXPECT_EQ(pelvis.hpMax, 100);
    EXPECT_EQ(pelvis.parts[0].hpMin, 0);
    EXPECT_EQ(pelvis.parts[0].hpMax, 100);
    EXPECT_FLOAT_EQ(headSlot.parts[0].decal.len, 0.15f);
    EXPECT_FLOAT_EQ(headSlot.parts[0].decal.size, 0.2f);

    // A health that is not a number gives 0.
    XmlNode element("Slot");
    Add(&element, "s", { { "hp", "lots" } });
    CSlotBrain bad(&element);
    EXPECT_EQ(bad.GetSlots()[0].hpMax, 0);
}

TEST_F(SlotBrainTest, ShowsThePartOfTheHealthLeftAndAppliesAChangeOnce)
{
    auto* rpg = new CRpgAb();
    m_entity->SetAbility(kRpgSlot, rpg);
    CSlotBrain& brain = MakeBrain();
    brain.Update();
    ASSERT_TRUE(brain.IsInitialised());
    const PersonMotion& motion = *m_person->personMotion;
    const int whole = MeshOf("models/whole.msh"), hurt = MeshOf("models/hurt.msh");
    // The loaded parts are registered in order; the one that does not load is left out.
    EXPECT_EQ(motion.m_partMeshes[0], whole);
    EXPECT_EQ(motion.m_partMeshes[1], hurt);
    EXPECT_EQ(motion.m_partMeshes[2], -1);
    EXPECT_EQ(motion.m_partsAssigned, 1);
    EXPECT_EQ(Shown()[0], whole);
    EXPECT_EQ(Shown()[1], -1); // the pelvis slot has nothing to show
    EXPECT_FALSE(IsPersonPartSevered(0, 1));

    struct Step {
        float damage; // on the head, which lists its bone twice
        int hpAfter;
        int shown;
        bool reaction; // the change of part asks for "stagger"
    } steps[] = {
        { 25.0f, 50, whole, false }, // 50 %: the shared boundary goes to the earlier part
        { 1.0f, 48, hurt, true }, { 10.0f, 28, hurt, false }, // no change: nothing is applied again
        { 100.0f, 0, hurt, false }, // health stops at 0, which the hurt part covers
    };
    for (const Step& s : steps) {
        TSufferDesc suffer;
        brain.OnDamage(Damage(kHead, s.damage), &suffer);
        EXPECT_EQ(brain.GetSlots()[0].hp, s.hpAfter) << s.damage;
        EXPECT_EQ(Shown()[0], s.shown) << s.damage;
        EXPECT_EQ(suffer.name == "stagger" && suffer.react == 5, s.reaction) << s.damage;
    }
    // The hurt part switched the groups and cut one piece off the body, once: the head, which the living
    // body no longer draws.
    EXPECT_TRUE(IsPersonPartSevered(0, 1));
    EXPECT_FALSE(IsPersonPartSevered(0, 2));
    EXPECT_EQ(rpg->GetBattleWeaponGroup(), "wounded");
    EXPECT_EQ(rpg->GetNormalWeaponGroup(), "wounded");
    EXPECT_EQ(rpg->GetWeaponGroup(), "wounded");
    EXPECT_EQ(DetachedParts.size(), 1u);
    brain.Update();
    EXPECT_EQ(DetachedParts.size(), 1u);
    EXPECT_EQ(brain.GetSlots()[0].currentPart, hurt);
}

TEST_F(SlotBrainTest, OnlyHitsOnListedBonesCount)
{
    CSlotBrain& brain = MakeBrain();
    // Hits without a bone (poison, blasts, script kills) or with a bone the mesh lacks touch no slot.
    for (int bone : { -1, 3, 99, kRoot })
        brain.OnDamage(Damage(bone, 30.0f), nullptr);
    EXPECT_EQ(brain.GetSlots()[0].hp, 100);
    EXPECT_EQ(brain.GetSlots()[1].hp, 100);
    // Before the part meshes are registered a hit lowers the health but shows nothing.
    brain.OnDamage(Damage(kPelvis, 30.0f), nullptr);
    EXPECT_EQ(brain.GetSlots()[1].hp, 70);
    EXPECT_EQ(brain.GetSlots()[1].lastHitBone, kPelvis);
    EXPECT_EQ(brain.GetSlots()[0].hp, 100);
    EXPECT_EQ(brain.GetSlots()[1].currentPart, -1);
    EXPECT_EQ(Shown()[0], -1);
}

TEST_F(SlotBrainTest, AShownPartLeavesABloodTrailAsThePersonMoves)
{
    CSlotBrain& brain = MakeBrain();
    brain.Update();
    brain.OnDamage(Damage(kHead, 30.0f), nullptr); // the hurt part, whose decal is 0.5 m apart
    auto last = [&] { return brain.GetSlots()[0].parts[1].decal.lastPosition; };
    EXPECT_EQ(last(), vector3(100.0f, 20.0f, 50.0f)); // the head bone over the person's feet
    struct Move {
        float x;
        float expectedX;
    } moves[] = {
        { 100.0f, 100.0f }, // standing still: no second decal
        { 149.0f, 100.0f }, // 49 cm
        { 130.0f, 100.0f }, // back again
        { 151.0f, 151.0f }, // 51 cm from the last decal
        { 151.0f, 151.0f },
    };
    for (const Move& m : moves) {
        m_person->position.x = m.x;
        brain.Update();
        EXPECT_FLOAT_EQ(last().x, m.expectedX) << m.x;
    }
    // Height alone never counts.
    m_person->position.y = 500.0f;
    brain.Update();
    EXPECT_FLOAT_EQ(last().y, 20.0f);
}
