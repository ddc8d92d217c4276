#include "LUA/lua_runtime.h"
#include "PhysX/Physics.h"
#include "core/GameMgr.h"
#include "core/config.h"
#include "map_fixture.h"
#include "persons/persons.h"
#include "render/mesh.h"
#include "world/level_portals.h"
#include "world/load3d.h"
#include "world/nak_model_table.h"
#include "world/pvolumes.h"
#include "world/trigger_table.h"

#include <gtest/gtest.h>
#include <lua.hpp>

namespace {

class NakApiTest : public MapFixture {
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        m_savedPhysics = PhysXOption;
        PhysXOption = 1;
        UseRepositoryData();
        ASSERT_TRUE(LoadLevel("levels/sample/sample.txt", 1));
        L = GetLuaState();
        ASSERT_NE(L, nullptr);
    }
    void TearDown() override
    {
        game.release();
        ReleasePersons();
        PhysXOption = m_savedPhysics;
        MapFixture::TearDown();
    }
    lua_State* L = nullptr;
    uint8_t m_savedPhysics = 0;
};

TEST_F(NakApiTest, Dump)
{
    printf("naks %d portals %zu pvol %zu trig %zu\n", NakModelCount, LevelPortals.size(), PVolumes.size(), Triggers.size());
    for (int i = 0; i < NakModelCount; ++i) {
        NakModel& r = NakModels[i];
        const Mesh* mesh = GetMesh(r.meshIndex());
        phys::Actor* a = Physics::current() ? Physics::current()->NakBodyRows[i].actor : nullptr;
        printf("%d act %d draw %d mesh %d kind %d bones %u health %f max %f actor %p dyn %d kin %d pos %f %f %f\n", i, r.active(), r.drawFlag(), r.meshIndex(),
            mesh ? mesh->objectType : -9, mesh ? mesh->boneCount : 0, r.get<float>(2188), r.get<float>(8908), (void*)a,
            a ? a->isDynamic() : -1, a ? a->readBodyFlag(128) : -1, r.position().x, r.position().y, r.position().z);
    }
}

} // namespace
