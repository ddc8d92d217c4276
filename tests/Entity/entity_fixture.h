// Person records, description files in a temporary working folder and recording abilities and brains for
// the entity tests.
#pragma once

#include "Entity/Ability/RpgAb.h"
#include "Entity/Brain/CBrain.h"
#include "Entity/CAbility.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/CEvent.h"
#include "core/GameMgr.h"
#include "core/file_system.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "test_support.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace entity_test {

// A person that the AI drives (relation class 10), enabled, at the position.
inline std::unique_ptr<Person> MakePerson(const char* file, float x = 0.0f, bool enabled = true)
{
    auto person = std::make_unique<Person>();
    std::strncpy(person->name, file, sizeof(person->name) - 1);
    person->relationClass = 10;
    person->enabled = enabled ? 1 : 0;
    person->inUse = 1;
    person->position = vector3(x, 0.0f, 0.0f);
    return person;
}

// The main hero alone in the game: person 0 ("persons/hero.per") of a one-person entity set that `game` runs.
// Models[0], PersonCount and game.m_pEM are emptied again when it goes (MainHeroIndex stays 0).
struct LoneHero {
    LoneHero()
        : person(MakePerson("persons/hero.per"))
    {
        Models[0] = person.get();
        PersonCount = 1;
        MainHeroIndex = 0;
        entities = std::make_unique<CEntityManager>(PersonCount);
        entities->Attach(Models);
        game.m_pEM = entities.get();
    }
    ~LoneHero()
    {
        game.m_pEM = nullptr;
        entities.reset();
        Models[0] = nullptr;
        PersonCount = 0;
    }
    LoneHero(const LoneHero&) = delete;
    LoneHero& operator=(const LoneHero&) = delete;

    // The player's RPG ability; null when the entity set made none.
    [[nodiscard]] CRpgAb* Rpg() const
    {
        CEntity* player = entities->GetPlayer();
        return player ? dynamic_cast<CRpgAb*>(player->GetAbility(kRpgSlot)) : nullptr;
    }

    std::unique_ptr<Person> person;
    std::unique_ptr<CEntityManager> entities;
};

// Files written into a fresh folder that is the working folder during the test; the person table is
// emptied and the file system (which remembers missing names) made again before and after.
class DataFolder {
public:
    DataFolder()
        : m_cwd(m_dir.path())
    {
        ClearPersonTable();
        DestroyFileSystem();
    }
    ~DataFolder()
    {
        ClearPersonTable();
        DestroyFileSystem();
    }
    void Write(const std::string& name, const std::string& text) const
    {
        testing_support::WriteFile(m_dir / name, text);
    }
    static void ClearPersonTable()
    {
        for (Person*& p : Models)
            p = nullptr;
        PersonCount = 0;
        MainHeroIndex = -1;
    }

private:
    testing_support::TempDir m_dir;
    testing_support::ScopedCurrentDir m_cwd;
};

// Appends "<name>:<tag>" to a shared journal on every call.
struct Journal {
    std::vector<std::string> lines;
    void Add(const std::string& line) { lines.push_back(line); }
};

class ProbeAbility : public CAbility {
public:
    ProbeAbility(Journal* journal, std::string tag)
        : CAbility("ProbeAbility")
        , m_journal(journal)
        , m_tag(std::move(tag))
    { }
    void Update() override { m_journal->Add(m_tag); }

private:
    Journal* m_journal;
    std::string m_tag;
};

// A brain of any type that records the events it is offered and answers `consume`.
class ProbeBrain : public CBrain {
public:
    ProbeBrain(int type, Journal* journal, std::string tag, bool consume = false)
        : CBrain(type, "ProbeBrain")
        , m_journal(journal)
        , m_tag(std::move(tag))
        , m_consume(consume)
    { }
    void Update() override { m_journal->Add(m_tag + ":update"); }
    bool OnEvent(CEvent* event) override
    {
        m_journal->Add(m_tag + ":" + std::to_string(event->type));
        return m_consume;
    }

private:
    Journal* m_journal;
    std::string m_tag;
    bool m_consume;
};

} // namespace entity_test
