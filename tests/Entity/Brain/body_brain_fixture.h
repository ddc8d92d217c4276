// A person made by code (the three-bone chain mesh at slot 0 with "Bip01 Head" on top, posed by hand) and an entity
// without abilities that holds it: the brains are tested on it one by one.
#pragma once

#include "Entity/CEntity.h"
#include "Entity/EventQueue.h"
#include "Entity/SimClock.h"
#include "chain_mesh.h"
#include "core/xml_tree.h"
#include "person_fixture.h"
#include "persons/person_files.h"
#include "persons/person_motion.h"

#include <cstring>
#include <memory>

class BrainFixture : public PersonFixture {
protected:
    void SetUp() override
    {
        PersonFixture::SetUp();
        Write("models/chain.msh", meshgen::Write(HeadChain()));
        Person* p = AllocPerson(0);
        std::strcpy(p->meshPath, "models/chain.msh");
        ASSERT_EQ(CreatePerson("models/chain.msh", vector3(100, 0, 50), 0.0f, false, 0, false, false, false, -1), 0);
        m_person = Models[0];
        ASSERT_NE(m_person->personMotion, nullptr);
        PoseChainUpright();
        m_entity = std::make_unique<CEntity>();
        m_entity->SetPerson(m_person, 0);
        GetEventQueue()->Clear();
    }
    void TearDown() override
    {
        m_entity.reset();
        GetEventQueue()->Clear();
        DestroyEventQueue();
        DestroySimClock();
        PersonFixture::TearDown();
    }
    // The chain with "Bip01 Head" as its last bone.
    static meshgen::MeshFile HeadChain()
    {
        meshgen::MeshFile m = ChainMesh();
        m.bones[2].name = "Bip01 Head";
        return m;
    }
    // Bone b stands 10 x b above the person's feet.
    void PoseChainUpright()
    {
        for (int b = 0; b < 3; ++b)
            gfx::MatrixTranslation(&m_person->personMotion->m_pBoneModel[b], 0.0f, 10.0f * float(b), 0.0f);
    }
    // A simulation tick of dt seconds.
    static void Advance(float dt)
    {
        SimClock& clock = GetSimClock();
        clock.prevTime = clock.time;
        clock.frameStep = dt;
        clock.time += dt;
    }
    // Damage on a bone (-1: none) as the damage brain passes it on.
    static CDamageEvent Damage(int bone, float amount)
    {
        CDamageEvent e;
        e.data.amount = amount;
        e.data.hitPart = uint32_t(bone);
        return e;
    }

    Person* m_person = nullptr;
    std::unique_ptr<CEntity> m_entity;
};
