// The table of entities, one per person slot.
#pragma once

#include <cstdint>

struct Person;
class CEntity;

class CEntityManager {
public:
    explicit CEntityManager(int personCount);
    ~CEntityManager();
    // Attaches the person table (one entity per person).
    void Attach(Person** models);
    // Runs the ability slots selected by the bit mask on every active entity.
    void Update(uint32_t abilityMask);
    int GetActiveCount();
    CEntity* GetActiveEntity(int i);
    void ReloadRpgParams();
};
