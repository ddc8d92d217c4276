// The entities that shots and hits are told about: the player's and the one of a person index.
#pragma once

#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "core/GameMgr.h"
#include "persons/persons.h"

// The player's entity; null without entity manager or player.
inline CEntity* ShotPlayerEntity()
{
    return game.m_pEM ? game.m_pEM->GetPlayer() : nullptr;
}

// The entity of a person index: the player's for the main hero; null for none.
inline CEntity* ShotPersonEntity(int person)
{
    if (!game.m_pEM)
        return nullptr;
    return person == MainHeroIndex ? game.m_pEM->GetPlayer() : game.m_pEM->GetEntity(person);
}

// The entity a shot's damage comes from: the player's for the hero persons; null for none (-1).
inline CEntity* ShotShooterEntity(int shooter)
{
    if (shooter < 0)
        return nullptr;
    if (shooter == HeroAuxIndex)
        return ShotPlayerEntity();
    return ShotPersonEntity(shooter);
}
