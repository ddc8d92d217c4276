// What scripts reach of the runtime's own state: variables, global flags, script sounds, script binding and
// the running script's owner, exec result and update frequency.
#include "LUA/bind/bind.h"
#include "LUA/script_api.h"
#include "LUA/script_state.h"
#include "LUA/script_values.h"

// Binds the state functions to the names scripts call them by, adding them all to the one module
// passed in. Renaming an entry here breaks the scripts that use it, while the C++ name behind it
// can change freely.
void RegisterScriptStateFunctions(luab::Module& m)
{
    // A name defined twice is an overload: the C++ functions ending in 1 take only the variable's
    // name, so setVar("a") and setVar("a", 5) reach different functions.
    m.def("regVarGlobal", &regVarGlobal)
        .def("regVarGlobal", &regVarGlobal1)
        .def("getVarGlobal", &getVarGlobal)
        .def("setVarGlobal", &setVarGlobal)
        .def("setVarGlobal", &setVarGlobal1)
        .def("incVarGlobal", &incVarGlobal)
        .def("incVarGlobal", &incVarGlobal1)
        .def("regVar", &regVar)
        .def("regVar", &regVar1)
        .def("getVar", &getVar)
        .def("setVar", &setVar)
        .def("setVar", &setVar1)
        .def("incVar", &incVar)
        .def("incVar", &incVar1);
    m.def("getGlobalFlag", &getGlobalFlag).def("setGlobalFlag", &setGlobalFlag);
    m.def("addScriptSound", &addScriptSound)
        .def("playScriptSound", &playScriptSound)
        .def("stopScriptSound", &stopScriptSound)
        .def("enableScriptSoundSlowMo", &enableScriptSoundSlowMo)
        .def("disableScriptSoundSlowMo", &disableScriptSoundSlowMo);
    m.def("bindScriptToAnyGameObject", &bindScriptToAnyGameObject);
    // Both forms of setScriptExecResult share a name too; the second also takes the wait time.
    m.def("getScriptOwnerType", &getScriptOwnerType)
        .def("getScriptOwnerID", &getScriptOwnerID)
        .def("setScriptExecResult", &setScriptExecResult)
        .def("setScriptExecResult", &setScriptExecResult2)
        .def("setScriptUpdateFreq", &setScriptUpdateFreq)
        .def("dofileres", &dofileres);
}
