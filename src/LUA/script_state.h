// The script functions of the runtime's own state: variables, global flags, script sounds, script binding,
// the running script's owner, exec result and update frequency. Functions that act on the running script
// answer their failure value when there is none (before the first run, or once it was deleted).
#pragma once

#include <cstdint>

struct vector3;

bool regVarGlobal(const char* name, float value);
bool regVarGlobal1(const char* name); // the one-argument forms use 0 as the value
float getVarGlobal(const char* name);
bool setVarGlobal(const char* name, float value);
bool setVarGlobal1(const char* name);
bool incVarGlobal(const char* name, float amount);
bool incVarGlobal1(const char* name);
bool regVar(const char* name, float value);
bool regVar1(const char* name);
float getVar(const char* name);
bool setVar(const char* name, float value);
bool setVar1(const char* name);
bool incVar(const char* name, float amount);
bool incVar1(const char* name);

// LevelCounters[index]; -1 for an index that, taken as unsigned, is above 2047.
int32_t getGlobalFlag(int32_t index);
// 1 after storing; -1 (nothing stored) for an index outside 0..2047.
int32_t setGlobalFlag(int32_t index, int32_t value);

bool addScriptSound(const char* name, const char* file, float minDistance, float maxDistance, const vector3& position);
bool playScriptSound(const char* name, int32_t looped, int32_t fromStart, const vector3& position);
bool stopScriptSound(const char* name);
bool enableScriptSoundSlowMo(const char* name); // true, nothing else
bool disableScriptSoundSlowMo(const char* name); // false, nothing else

// Binds the script file to every Nak model whose mesh file is objectName (owner type 1 only); the count.
int bindScriptToAnyGameObject(int ownerType, const char* objectName, const char* scriptFile);

int32_t getScriptOwnerType();
int32_t getScriptOwnerID();
int32_t setScriptExecResult(int32_t result);
int32_t setScriptExecResult2(int32_t result, float waitTime);
void setScriptUpdateFreq(uint8_t frequency);
// Runs the file once in the shared state; a failure is reported with the file name, owner type 0 and id 0.
void dofileres(const char* file);
