// Script functions of the level's Nak models: where a model stands, moving it through its physics actor, and
// whether it is drawn. Main thread or the thread of the game tick, like every script.
#include "LUA/bind/bind.h"
#include "LUA/script_api.h"
#include "PhysX/Physics.h"
#include "core/LogMgr.h"
#include "core/math_helpers.h"
#include "world/nak_model_table.h"

#include <algorithm>
#include <cmath>

namespace {

// A Nak model index from a script, compared without sign against the table.
NakModel* Nak(uint32_t index)
{
    return NakModels && index < uint32_t(std::max(NakModelCount, 0)) ? &NakModels[index] : nullptr;
}

phys::Actor* NakActor(uint32_t index)
{
    const Physics* physics = Physics::current();
    if (!physics || index >= physics->NakBodyRows.size())
        return nullptr;
    return physics->NakBodyRows[index].actor;
}

bool Finite(const phys::Vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

vector3 getNakPosition(int32_t nak)
{
    const NakModel* n = Nak(uint32_t(nak));
    if (!n)
        return vector3();
    if (const phys::Actor* actor = NakActor(uint32_t(nak))) {
        const phys::Vec3 p = actor->getGlobalPosition();
        return vector3(p.x * 100.0f, p.y * 100.0f, p.z * 100.0f);
    }
    const gfx::Vector3 p = n->position();
    return vector3(p.x, p.y, p.z);
}

// A kinematic actor is moved (it pushes what stands in its way), any other is placed and woken. A non-finite
// position is reported and not applied: a NaN pose would poison the actor and everything that touches it.
int32_t setNakPosition(int32_t nak, const vector3& pos)
{
    if (!Nak(uint32_t(nak)))
        return -1;
    phys::Actor* actor = NakActor(uint32_t(nak));
    if (!actor)
        return 0;
    const phys::Vec3 target(pos.x * 0.01f, pos.y * 0.01f, pos.z * 0.01f);
    const bool kinematic = actor->isDynamic() && actor->readBodyFlag(phys::kBodyKinematic);
    if (kinematic && !Finite(actor->getGlobalPosition()))
        LogWrite(kLogCritical, "setNakPosition !testPos.isFinite()", "LUA\\ObjectControllers", 234, true);
    if (!Finite(target)) {
        LogWrite(kLogCritical, "setNakPosition !nxPos.isFinite()", "LUA\\ObjectControllers", 242, true);
        return 1;
    }
    if (kinematic) {
        actor->moveGlobalPosition(target);
    } else {
        actor->wakeUp(0.4f);
        actor->setGlobalPosition(target);
    }
    return 1;
}

int32_t isNakDraw(int32_t nak)
{
    NakModel* n = Nak(uint32_t(nak));
    return n ? (n->drawFlag() != 0 ? 1 : 0) : -1;
}

} // namespace

void RegisterNakModelFunctions(luab::Module& m)
{
    m.def("getNakPosition", getNakPosition).def("setNakPosition", setNakPosition).def("isNakDraw", isNakDraw);
}
