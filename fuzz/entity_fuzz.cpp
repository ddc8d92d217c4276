// Entity description files through the entity manager's attach, as a level start applies them: the first input
// byte picks whether the person is the main hero and whether the bytes are its own description or the
// scene-local one beside the scene file; the rest is the XML.
#include "Entity/CEntityManager.h"
#include "core/file_system.h"
#include "fuzz_support.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "platform/os/paths.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrivateWorkDir();
    GetFileSystem()->UsePacks() = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t flags = data[0];
    const bool local = flags & 2;
    std::remove("persons/f.xml");
    std::remove("levels/f/local.xml");
    if (!fuzz::WriteFile(local ? "levels/f/local.xml" : "persons/f.xml", data + 1, size - 1))
        return 0;
    os::RefreshPathIndex();
    auto person = std::make_unique<Person>();
    std::strcpy(person->name, "persons/f.per");
    std::strcpy(person->sceneDescription, "local.xml");
    person->relationClass = 10;
    person->enabled = 1;
    person->inUse = 1;
    person->partyMember = flags & 1;
    Models[0] = person.get();
    PersonCount = 1;
    MainHeroIndex = (flags & 1) ? 0 : -1;
    {
        CEntityManager manager(PersonCount);
        manager.Attach(Models, "levels/f/f.scn");
    }
    Models[0] = nullptr;
    PersonCount = 0;
    MainHeroIndex = -1;
    return 0;
}
