// The script API's registration: what the one Lua state is filled with when it is created.
#pragma once

struct lua_State;
namespace luab {
class Module;
}

// The four registration functions, called in this order on a new state (after the standard libraries).
void RegisterEngineFunctions(lua_State* L);
void RegisterPhysXScriptFunctions(lua_State* L);
void RegisterUserClass2Functions(lua_State* L);
void RegisterEntityScriptFunctions(lua_State* L);

// The groups that RegisterEngineFunctions puts into the global table.
void RegisterScriptValueClasses(luab::Module& m); // value classes and enumerations
void RegisterScriptStateFunctions(luab::Module& m); // variables, global flags, script sounds, script binding
void RegisterRuntimeFunctions(luab::Module& m); // runtime, input, triggers, logging, hero ammunition
void RegisterForwardedFunctions(luab::Module& m); // the frame's own functions and those served elsewhere
void RegisterNakModelFunctions(luab::Module& m); // Nak models, their emitters, actors, rays and shots
void RegisterInterfaceFunctions(luab::Module& m); // interface elements, mouse state, aim colours
void RegisterPersonFunctions(luab::Module& m); // persons and the main hero
void RegisterDamageZoneFunctions(luab::Module& m); // timed gas and radiation zones
void RegisterSceneFunctions(luab::Module& m); // scene tables, zones, triggers, look-at and way points
void RegisterAIObjectFunctions(luab::Module& m); // AI doors and interactive objects
