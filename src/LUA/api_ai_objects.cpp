// Script functions of the AI doors and interactive objects. Each takes a Nak model index (not an object id)
// and acts on the objects of that Nak model.
#include "Entity/Misc/AIObjects.h"
#include "LUA/bind/bind.h"
#include "LUA/script_api.h"

#include <string>
#include <vector>

namespace {

// Lets scripts control AI doors and interactive objects through the index of the Nak model they
// belong to. ObjectsOf asks the manager for the objects of one type and keeps those whose model
// index matches; the other functions build on that list. Setters act on each match, while the door
// state queries look at the first match alone. Without a manager or a match the list is empty, so
// setters do nothing and queries answer false.
std::vector<SpecAIObject*> ObjectsOf(AIObjectType::Type type, uint32_t nak)
{
    std::vector<SpecAIObject*> all, out;
    if (AIObjectManager* manager = GetAIObjectManager())
        manager->GetAll(type, all);
    for (SpecAIObject* object : all) {
        // The type that was asked for decides the cast, so a new type needs its own branch here
        // before it can be passed in.
        const int32_t n = type == AIObjectType::Door ? static_cast<AIObjDoor*>(object)->GetNakIndex()
                                                     : static_cast<AIObjInteractive*>(object)->GetNakIndex();
        // The sign is tested first because -1 converted to unsigned is 4294967295, which would
        // match a script that passes that number.
        if (n >= 0 && uint32_t(n) == nak)
            out.push_back(object);
    }
    return out;
}

template <class F> void ForDoors(uint32_t nak, F f)
{
    for (SpecAIObject* door : ObjectsOf(AIObjectType::Door, nak))
        f(*static_cast<AIObjDoor*>(door));
}

// Only the first door of the Nak model answers.
bool FirstDoorIn(uint32_t nak, int32_t state)
{
    const std::vector<SpecAIObject*> doors = ObjectsOf(AIObjectType::Door, nak);
    // No door at all also gives false, so a false isAIDoorClosed does not mean that a door is
    // open.
    return !doors.empty() && static_cast<AIObjDoor*>(doors.front())->GetState() == state;
}

bool isAIDoorOpened(uint32_t nak)
{
    return FirstDoorIn(nak, AIObjDoor::Open);
}
bool isAIDoorClosed(uint32_t nak)
{
    return FirstDoorIn(nak, AIObjDoor::Closed);
}
bool isAIDoorLocked(uint32_t nak)
{
    return FirstDoorIn(nak, AIObjDoor::Locked);
}
void setAIDoorLock(uint32_t nak, bool lock)
{
    ForDoors(nak, [lock](AIObjDoor& d) { d.SetLocked(lock); });
}
void openAIDoorLeft(uint32_t nak)
{
    ForDoors(nak, [](AIObjDoor& d) { d.OpenTo(1); });
}
void openAIDoorRight(uint32_t nak)
{
    ForDoors(nak, [](AIObjDoor& d) { d.OpenTo(3); });
}
void setAIDoorRadius(uint32_t nak, float r)
{
    ForDoors(nak, [r](AIObjDoor& d) { d.SetRadius(r); });
}
void setAIDoorDetectDist(uint32_t nak, float distance)
{
    ForDoors(nak, [distance](AIObjDoor& d) { d.SetDetectDistance(distance); });
}
void setAIDoorSelfOpened(uint32_t nak, bool on)
{
    ForDoors(nak, [on](AIObjDoor& d) { d.SetSelfOpening(on); });
}
void setAIDoorLockedSound(uint32_t nak, const std::string& path)
{
    // Capturing the path by reference is enough, because ForDoors calls the lambda before it
    // returns.
    ForDoors(nak, [&path](AIObjDoor& d) { d.SetLockedSound(path); });
}
void setAIDoorOpenSound(uint32_t nak, const std::string& path)
{
    ForDoors(nak, [&path](AIObjDoor& d) { d.SetOpenSound(path); });
}
void setAIDoorCloseSound(uint32_t nak, const std::string& path)
{
    ForDoors(nak, [&path](AIObjDoor& d) { d.SetCloseSound(path); });
}
void setAIDoorPortalNumber(uint32_t nak, uint32_t portal)
{
    // This calls AddPortal, unlike the setters above, so a script with several portals calls it
    // once for each.
    ForDoors(nak, [portal](AIObjDoor& d) { d.AddPortal(portal); });
}

void EnableInteractive(uint32_t nak, bool on)
{
    for (SpecAIObject* object : ObjectsOf(AIObjectType::Interactive, nak))
        static_cast<AIObjInteractive*>(object)->SetEnabled(on);
}
void enableInteractiveObject(uint32_t nak)
{
    EnableInteractive(nak, true);
}
void disableInteractiveObject(uint32_t nak)
{
    EnableInteractive(nak, false);
}

} // namespace

void RegisterAIObjectFunctions(luab::Module& m)
{
    // Scripts find the functions by these strings, so renaming one breaks the level scripts that
    // use it.
    m.def("isAIDoorOpened", isAIDoorOpened)
        .def("isAIDoorClosed", isAIDoorClosed)
        .def("isAIDoorLocked", isAIDoorLocked)
        .def("setAIDoorLock", setAIDoorLock)
        .def("openAIDoorLeft", openAIDoorLeft)
        .def("openAIDoorRight", openAIDoorRight)
        .def("setAIDoorRadius", setAIDoorRadius)
        .def("setAIDoorDetectDist", setAIDoorDetectDist)
        .def("setAIDoorSelfOpened", setAIDoorSelfOpened)
        .def("setAIDoorLockedSound", setAIDoorLockedSound)
        .def("setAIDoorOpenSound", setAIDoorOpenSound)
        .def("setAIDoorCloseSound", setAIDoorCloseSound)
        .def("setAIDoorPortalNumber", setAIDoorPortalNumber)
        .def("enableInteractiveObject", enableInteractiveObject)
        .def("disableInteractiveObject", disableInteractiveObject);
}
