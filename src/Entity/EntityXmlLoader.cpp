/*
 * Gives active entities a further description taken from the scene's own folder. The folder is cut
 * from the scene path once, then each entity's person supplies the file name to read there.
 */
#include "Entity/EntityXmlLoader.h"

#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "core/xml_tree.h"
#include "persons/person.h"

#include <cstring>
#include <string>

EntityXmlLoader& EntityXmlLoader::Instance()
{
    static EntityXmlLoader loader;
    return loader;
}

void EntityXmlLoader::LoadAll(CEntityManager* manager, const char* sceneFilePath)
{
    if (!manager || !sceneFilePath)
        return;
    const std::string scene(sceneFilePath);
    size_t cut = scene.rfind('/');
    if (cut == std::string::npos)
        cut = scene.rfind('\\');
    // The cut keeps the separator: "maps/a/b.scn" gives "maps/a/", and a bare file name gives an
    // empty folder. A backslash counts only when the path has no forward slash.
    const std::string folder = cut == std::string::npos ? std::string() : scene.substr(0, cut + 1);
    for (int n = 0; n < manager->GetActiveCount(); ++n) {
        CEntity* entity = manager->GetActiveEntity(n);
        const Person* person = entity ? entity->GetPerson() : nullptr;
        if (!person)
            continue;
        // The name may fill its array without a terminator, so the array size bounds the scan.
        const std::string file(
            person->sceneDescription, strnlen(person->sceneDescription, sizeof(person->sceneDescription)));
        if (file.empty())
            continue;
        // The tree is freed right after Load, which gets only a borrowed pointer.
        if (std::unique_ptr<XmlNode> description = LoadXmlFile(folder + file))
            entity->Load(description.get());
    }
}
