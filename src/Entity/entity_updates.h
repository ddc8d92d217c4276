// Per-frame entity work of the game tick's visibility job.
#pragma once

class CEntityManager;

// CEntity::PostUpdate and a ping event for every active entity, in index order.
void PostUpdateActiveEntities(CEntityManager& em);
