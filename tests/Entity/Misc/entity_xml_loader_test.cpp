// Scene-local entity descriptions: the folder of the scene path, whichever slash it uses, holds each person's
// own description, which the entity manager's attach hands to the entity.
#include "../entity_fixture.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

TEST(EntityXmlLoaderTest, DescriptionsComeFromTheSceneFolderWhateverItsSlashes)
{
    entity_test::DataFolder data;
    data.Write("persons/guard.xml", R"(<npc><RpgAb HP="10"/></npc>)");
    data.Write("levels/one/guard_local.xml", R"(<x><RpgAb HP="20"/></x>)");
    data.Write("guard_local.xml", R"(<x><RpgAb HP="30"/></x>)");
    struct Case {
        const char* scene;
        const char* local;
        float hp;
    };
    const Case cases[] = {
        { "levels/one/scene.scn", "guard_local.xml", 20.0f },
        { "levels\\one\\scene.scn", "guard_local.xml", 20.0f }, // only backslashes
        { "scene.scn", "guard_local.xml", 30.0f }, // no folder: the working folder
        { "levels/one/scene.scn", "", 10.0f }, // no local description
        { "levels/one/scene.scn", "missing.xml", 10.0f },
    };
    for (const Case& c : cases) {
        auto person = entity_test::MakePerson("persons/guard.per");
        std::strcpy(person->sceneDescription, c.local);
        Models[0] = person.get();
        PersonCount = 1;
        MainHeroIndex = -1;
        {
            CEntityManager manager(PersonCount);
            manager.Attach(Models, c.scene);
            const CEntity* entity = manager.GetEntity(0);
            ASSERT_NE(entity, nullptr) << c.scene;
            const auto* rpg = entity->GetAbility<CRpgAb>(kRpgSlot);
            ASSERT_NE(rpg, nullptr) << c.scene;
            EXPECT_FLOAT_EQ(rpg->GetParamFloat(kRpgHP), c.hp) << c.scene << " " << c.local;
        }
        Models[0] = nullptr;
        PersonCount = 0;
    }
}

} // namespace
