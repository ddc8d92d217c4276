// Script functions of the named particle emitters and of rigid debris emitters. Each hands the call to the
// game's emitter factory; an empty name, a name the factory does not know or a missing factory gives false
// (0.0 for the float getters, (0, 0, 0) for the volume size).
#include "LUA/api_nak.h"
#include "LUA/bind/bind.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/math_helpers.h"
#include "effects/ParticleEmittersFactory.h"
#include "effects/RigidEmittersFactory.h"

#include <algorithm>
#include <string>

namespace {

// Gate for the functions that take an emitter name. They test the returned pointer before using
// it, so a refused call logs once here and then gives its failure value. With both the name and
// the factory missing, the warning speaks of the name.
ParticleEmittersFactory* Emitters(const std::string& name)
{
    if (name.empty() || !game.m_pParticleEmitters) {
        LOG_WARNING("particle emitter script call without %s", name.empty() ? "a name" : "an emitter factory");
        return nullptr;
    }
    return game.m_pParticleEmitters;
}

// Limit for times and sizes: -3 becomes 0, and values from 0 up pass unchanged.
float NotNegative(float v)
{
    return v < 0.0f ? 0.0f : v;
}
// Limit for alpha on a 0 to 255 scale: 300 becomes 255 and -5 becomes 0.
float AlphaRange(float v)
{
    return std::clamp(v, 0.0f, 255.0f);
}

// Takes a definition and not an emitter's name, so it does not pass through Emitters. Without a
// rigid emitter factory it does nothing and logs nothing.
void createREmitter(const std::string& definition, const vector3& position, const vector3& velocity)
{
    if (game.m_pRigidEmitters)
        game.m_pRigidEmitters->CreateEmitter(definition, position, velocity);
}

bool createPEmitter(const std::string& name, const std::string& file)
{
    ParticleEmittersFactory* f = Emitters(name);
    // A name already in use is refused, so creating twice leaves the first emitter as it is. The
    // null test must stay in front of HasEmitter.
    if (!f || file.empty() || f->HasEmitter(name))
        return false;
    return f->CreateEmitter(name, file); // the factory logs a file that does not load
}

bool bindPEToObject(const std::string& name, int32_t kind, int32_t index)
{
    ParticleEmittersFactory* f = Emitters(name);
    // The null test guards the call; a true here is the factory's own answer. The other one-line
    // functions work the same way.
    return f && f->BindToObject(name, kind, index);
}
bool unbindPE(const std::string& name)
{
    ParticleEmittersFactory* f = Emitters(name);
    return f && f->Unbind(name);
}
bool isPEActive(const std::string& name)
{
    ParticleEmittersFactory* f = Emitters(name);
    return f && f->IsActive(name);
}
bool activatePE(const std::string& name, bool on)
{
    ParticleEmittersFactory* f = Emitters(name);
    return f && f->Activate(name, on);
}
// The one-argument form of activatePE. It is a function of its own because the binding takes a
// function pointer, which carries no default arguments.
bool activatePEOn(const std::string& name)
{
    return activatePE(name, true);
}
bool setOnlyPosUpdate(const std::string& name, bool on)
{
    ParticleEmittersFactory* f = Emitters(name);
    return f && f->SetOnlyPosUpdate(name, on);
}

// The vector getters fill the script's vector3; the setters read it.
template <bool (ParticleEmittersFactory::*Get)(const std::string&, gfx::Vector3&) const>
bool GetVector(const std::string& name, vector3& v)
{
    ParticleEmittersFactory* f = Emitters(name);
    // The script's vector3 binds directly to the factory's gfx::Vector3 reference, so the result
    // lands in the script's object without a copy.
    return f && (f->*Get)(name, v);
}
// The factory method is a template argument, so every instance is an ordinary function with a
// plain signature, which is what the registration needs.
template <bool (ParticleEmittersFactory::*Set)(const std::string&, const gfx::Vector3&)>
bool SetVector(const std::string& name, const vector3& v)
{
    ParticleEmittersFactory* f = Emitters(name);
    return f && (f->*Set)(name, v);
}
// A missing emitter reads as 0.0, the same number as a real zero; scripts that must know the
// difference can ask isPEActive or look for the warning.
template <float (ParticleEmittersFactory::*Get)(const std::string&) const> float GetFloat(const std::string& name)
{
    ParticleEmittersFactory* f = Emitters(name);
    return f ? (f->*Get)(name) : 0.0f;
}
// Limit runs before the factory sees the value: setPStartAlpha with 300 passes 255 on.
template <bool (ParticleEmittersFactory::*Set)(const std::string&, float), float (*Limit)(float)>
bool SetFloat(const std::string& name, float value)
{
    ParticleEmittersFactory* f = Emitters(name);
    return f && (f->*Set)(name, Limit(value));
}

// Returns the size by value, where the GetVector functions fill an argument. A failed read
// discards `size` and gives zeros.
vector3 getPEVolumeSize(const std::string& name)
{
    vector3 size;
    if (ParticleEmittersFactory* f = Emitters(name); !f || !f->GetVolumeSize(name, size))
        return {};
    return size;
}

using PEF = ParticleEmittersFactory;

} // namespace

// activatePE is registered twice, with a switch and without, and the number of arguments in the
// script's call picks one. A setter's range is chosen here, by the limit named next to its method.
void RegisterNakEmitterFunctions(luab::Module& m)
{
    m.def("createREmitter", createREmitter)
        .def("createPEmitter", createPEmitter)
        .def("bindPEToObject", bindPEToObject)
        .def("unbindPE", unbindPE)
        .def("isPEActive", isPEActive)
        .def("activatePE", activatePE)
        .def("activatePE", activatePEOn)
        .def("setOnlyPosUpdate", setOnlyPosUpdate)
        .def("getPERelPos", GetVector<&PEF::GetRelPos>)
        .def("setPERelPos", SetVector<&PEF::SetRelPos>)
        .def("getPEGlobalPos", GetVector<&PEF::GetGlobalPos>)
        .def("setPEGlobalPos", SetVector<&PEF::SetGlobalPos>)
        .def("getPEDir", GetVector<&PEF::GetDir>)
        .def("setPEDir", SetVector<&PEF::SetDir>)
        .def("getPEAutoUnbindTime", GetFloat<&PEF::GetAutoUnbindTime>)
        .def("setPEAutoUnbindTime", SetFloat<&PEF::SetAutoUnbindTime, NotNegative>)
        .def("getPSize", GetFloat<&PEF::GetSize>)
        .def("setPSize", SetFloat<&PEF::SetSize, NotNegative>)
        .def("getPLifeTime", GetFloat<&PEF::GetLifeTime>)
        .def("setPLifeTime", SetFloat<&PEF::SetLifeTime, NotNegative>)
        .def("getPStartAlpha", GetFloat<&PEF::GetStartAlpha>)
        .def("getPEndAlpha", GetFloat<&PEF::GetEndAlpha>)
        .def("setPStartAlpha", SetFloat<&PEF::SetStartAlpha, AlphaRange>)
        .def("setPEndAlpha", SetFloat<&PEF::SetEndAlpha, AlphaRange>)
        .def("setPEVolumeSize", SetVector<&PEF::SetVolumeSize>)
        .def("getPEVolumeSize", getPEVolumeSize);
}
