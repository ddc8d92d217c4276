// The main registration: the engine's functions, classes and enumerations put into a new state's globals.
#include "LUA/bind/bind.h"
#include "LUA/script_api.h"

void RegisterEngineFunctions(lua_State* L)
{
    luab::Module m(L);
    RegisterScriptValueClasses(m);
    RegisterScriptStateFunctions(m);
    RegisterRuntimeFunctions(m);
    RegisterForwardedFunctions(m);
    RegisterNakModelFunctions(m);
    RegisterInterfaceFunctions(m);
    RegisterPersonFunctions(m);
    RegisterDamageZoneFunctions(m);
    RegisterSceneFunctions(m);
    RegisterAIObjectFunctions(m);
}
