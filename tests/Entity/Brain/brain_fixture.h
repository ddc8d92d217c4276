// Persons without models under a real entity manager, the player in slot 0, for the brain tests; the clock
// starts at 0 and the event queue is empty.
#pragma once

#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/EventQueue.h"
#include "Entity/SimClock.h"
#include "core/GameMgr.h"
#include "entity_fixture.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <vector>

namespace brain_test {

class PersonsFixture : public ::testing::Test {
protected:
    // The persons of the files in slots 0, 1, ...; slot 0 is the player.
    void Populate(std::initializer_list<const char*> files)
    {
        for (const char* file : files)
            m_persons.push_back(entity_test::MakePerson(file));
        m_persons[0]->partyMember = 1;
        for (size_t i = 0; i < m_persons.size(); ++i)
            Models[i] = m_persons[i].get();
        PersonCount = int(m_persons.size());
        MainHeroIndex = 0;
        m_em = std::make_unique<CEntityManager>(PersonCount);
        m_em->Attach(Models);
        game.m_pEM = m_em.get();
        GetSimClock() = SimClock();
        GetEventQueue()->Clear();
    }
    void TearDown() override
    {
        GetEventQueue()->Clear();
        game.m_pEM = nullptr;
        m_em.reset();
        DestroySimClock();
    }
    CEntity& E(int slot) { return *m_em->GetEntity(slot); }

    entity_test::DataFolder m_data;
    std::vector<std::unique_ptr<Person>> m_persons;
    std::unique_ptr<CEntityManager> m_em;
};

} // namespace brain_test
