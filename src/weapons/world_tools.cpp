/*
 * Keeps the table of tools that lie in the world, gives them physics bodies and draws those that
 * have none. A new entry is built in the slot behind the last counted one: the slot is cleared and
 * its tool file loaded, the body is made and placed, and only then does NumTools grow, so a
 * failure on the way leaves the slot to the next attempt. DrawTools passes over entries that have
 * an actor. Hiding an entry gives up its body, and showing it again builds a new one from the
 * stored position and angles.
 */
#include "weapons/world_tools.h"

#include "PhysX/GameDynamicBody.h"
#include "PhysX/PhysXUtils.h"
#include "PhysX/Physics.h"
#include "core/LogMgr.h"
#include "core/game_rand.h"
#include "persons/console_vars.h"
#include "persons/hero_frame.h"
#include "persons/person.h"
#include "persons/person_ragdoll.h"
#include "persons/persons.h"
#include "render/mesh.h"
#include "weapons/console_vars.h"
#include "weapons/hero_weapons.h"
#include "weapons/scene_drawing.h"
#include "weapons/tool_desc.h"
#include "weapons/tool_tables.h"
#include "weapons/trigger_weapons.h"
#include "world/culling.h"
#include "world/game_flags.h"
#include "world/nak_model_table.h"

#include <cstdio>
#include <cstring>

Tool Tools[kMaxWorldTools];
int32_t NumTools = 0;
int32_t ActiveTool = -1;

namespace {

constexpr uint16_t kToolCollisionGroup = 14;
constexpr size_t kNakItemStore = 912; // 32 pairs {tool id, count} in the Nak model record
constexpr int kNakItemPairs = 32;
constexpr float kUnitScale[3] = { 1.0f, 1.0f, 1.0f };

bool InTable(int tool)
{
    return tool >= 0 && tool < NumTools;
}

// A uniform draw in [0, 1] of the game's generator.
float Uniform()
{
    return float(GameRand()) / float(kGameRandMax);
}

// Zeroes the record at NumTools, names and loads the tool file of `toolId`: the record's index, or -1 (an
// invalid entry is flagged, never counted).
int PrepareEntry(int toolId)
{
    // When the table is full NumTools is one past the last slot, so this test has to come before
    // the clearing.
    if (NumTools >= kMaxWorldTools) {
        LOG_ERROR("World tools: the table is full (%d entries)", kMaxWorldTools);
        return -1;
    }
    const int index = NumTools;
    Tool& e = Tools[index];
    // Wipes what an earlier failed attempt left in the slot. It also sets onNakModel to 0, so
    // CreateToolBody does not tie the tools of AddTool and DropNakTools to a carrier.
    std::memset(&e, 0, sizeof e);
    if (toolId <= 0 || toolId > 9999) {
        LOG_ERROR("World tools: tool id %d has no tool file name", toolId);
        e.invalid = 1;
        return -1;
    }
    // The id is padded to four digits, so 57 gives tools/tool_0057.tol. The entry then keeps the
    // id the loader returns, not the one passed in.
    std::snprintf(e.path, sizeof e.path, "tools/tool_%04d.tol", toolId);
    e.toolId = LoadToolFile(e.path, false);
    const ToolDesc* d = GetToolDesc(e.toolId);
    if (e.toolId <= 0 || d == nullptr || d->loaded == 0 || d->modelSlot == -1) {
        LOG_ERROR("World tools: %s cannot be placed (not loaded or without model)", e.path);
        e.invalid = 1;
        return -1;
    }
    return index;
}

void StorePosition(Tool& e, const vector3& p)
{
    e.position[0] = p.x;
    e.position[1] = p.y;
    e.position[2] = p.z;
}

// Pair i starts at byte 912 + 8 * i, the id first and the count four bytes later, so the last pair
// is at 1160. A negative count passes here, which is why DropNakTools checks each pair again.
bool HasNakItems(const NakModel& m)
{
    for (int i = 0; i < kNakItemPairs; ++i)
        if (m.get<int32_t>(kNakItemStore + 8 * size_t(i)) != 0
            && m.get<int32_t>(kNakItemStore + 8 * size_t(i) + 4) != 0)
            return true;
    return false;
}

phys::Actor* NakActor(int n)
{
    Physics* physics = Physics::current();
    GameDynamicBody* body = physics ? physics->findNakDynamicBody(unsigned(n)) : nullptr;
    return body ? body->getActor() : nullptr;
}

} // namespace

void SetTranslationMatrix(gfx::Matrix* out, const vector3& v)
{
    gfx::MatrixTranslation(out, v.x, v.y, v.z);
}

int GetToolCount()
{
    return NumTools;
}

bool SetToolActor(int tool, phys::Actor* actor)
{
    if (!InTable(tool))
        return false;
    // The previous actor is not released here. Passing null hands the tool back to DrawTools,
    // which draws entries without an actor.
    Tools[tool].actor = actor;
    return true;
}

bool ToolLiesInWorld(int tool)
{
    return InTable(tool) && Tools[tool].invalid == 0 && Tools[tool].hidden != 1;
}

// The values are written into the mesh, which tools of the same model share, so they are set right
// before the draw and the mode is cleared right after it. Clearing leaves the frame and the amount
// as they were.
void ApplyToolDrawValues(int tool, int meshIndex)
{
    Mesh* mesh = GetMesh(meshIndex);
    if (!InTable(tool) || mesh == nullptr)
        return;
    mesh->specialShaderMode = Tools[tool].drawFlag;
    mesh->specialTextureFrame = Tools[tool].drawValue;
    mesh->specialModeValue = Tools[tool].drawAmount;
}

void ClearToolDrawValues(int meshIndex)
{
    if (Mesh* mesh = GetMesh(meshIndex))
        mesh->specialShaderMode = 0;
}

void SetWorldToolAmmo(int index, int ammo)
{
    if (InTable(index))
        Tools[index].ammoA = uint32_t(ammo);
}

phys::Actor* CreateToolBody(int tool, const float scale[3])
{
    // The bound is the table's capacity and not NumTools, because AddTool and DropNakTools call
    // this for a slot they have not counted yet.
    if (tool < 0 || tool >= kMaxWorldTools)
        return nullptr;
    Tool& e = Tools[tool];
    const ToolDesc* d = GetToolDesc(e.toolId);
    Physics* physics = Physics::current();
    if (d == nullptr || d->modelSlot == -1 || physics == nullptr)
        return nullptr;
    gfx::Matrix rotation, translation;
    gfx::MatrixRotationYawPitchRoll(&rotation, e.angles[1], e.angles[0], e.angles[2]);
    SetTranslationMatrix(&translation, vector3(e.position[0], e.position[1], e.position[2]));
    // With row vectors the tool is first turned about its own origin and then moved; the other
    // order would swing its position about the world's origin.
    const gfx::Matrix world = rotation * translation;
    std::memcpy(e.world, &world.m[0][0], sizeof e.world);
    auto* body = new GameDynamicBody();
    const phys::Vec3 position(e.position[0], e.position[1], e.position[2]);
    if (!body->createFromMesh(d->modelSlot, scale, position, world, kToolCollisionGroup, true)) {
        // Until the body joins m_gameDynBodies below it belongs to this function, so a failed
        // creation has to delete it.
        delete body;
        return nullptr;
    }
    GameObject* object = body->getGameObject();
    // The body refers to its entry by index, so an entry must keep its slot in Tools for as long
    // as its body exists.
    object->objType = 2;
    object->objIndex = tool;
    object->meshIndex = d->modelSlot;
    physics->m_gameDynBodies.push_back(body);
    phys::Actor* actor = body->getActor();
    SetActorCCDSkeleton(actor, CreateActorCCDSkeleton(actor));
    // The stored pose is inverse(carrier) * tool, so carrier * attachPose gives the tool's world
    // pose back wherever the carrier goes. Kinematic keeps gravity and impacts from moving the
    // tool off its carrier, and without collision it cannot push against it. If the carrier has no
    // body or no shape, the tool stays a free body.
    if (e.onNakModel && e.nakIndex >= 0 && e.nakIndex < NakModelCount) {
        phys::Actor* carrier = NakActor(e.nakIndex);
        if (carrier != nullptr && carrier->getNbShapes() > 0) {
            // The body follows the first shape of the carrier (the body's per-frame step moves it there).
            object->attachPose = carrier->getShapes()[0]->getGlobalPose().inverseRT() * actor->getGlobalPose();
            object->attachActor = carrier;
            object->attachNak = e.nakIndex;
            actor->raiseBodyFlag(phys::kBodyKinematic);
            actor->raiseActorFlag(phys::kActorDisableCollision);
        }
    }
    e.actor = actor;
    return actor;
}

int AddTool(int toolId, const vector3& position, const vector3& scalePercent)
{
    const int index = PrepareEntry(toolId);
    if (index < 0)
        return -1;
    Tool& e = Tools[index];
    StorePosition(e, position);
    if (RagdollsEnabled == 1) {
        const float scale[3] = { scalePercent.x * 0.01f, scalePercent.y * 0.01f, scalePercent.z * 0.01f };
        phys::Actor* actor = CreateToolBody(index, scale);
        if (actor == nullptr)
            return -1;
        phys::Vec3 metres;
        actor->setGlobalPosition(ToPhysXUnits(metres, phys::Vec3(position.x, position.y, position.z)));
    }
    // Without physics the tool lies where it was put, without a body; DrawTools draws it.
    e.hidden = 0;
    e.count = 1;
    ++NumTools;
    return index;
}

int CreateTool(const char* toolName, const float position[3], const float scale[3])
{
    if (toolName == nullptr || position == nullptr || scale == nullptr)
        return -1;
    const int id = ToolIdFromName(toolName);
    if (id < 0)
        return -1;
    // AddTool takes percent: a factor of 1.5 is passed as 150 and multiplied by 0.01 there.
    return AddTool(id, vector3(position[0], position[1], position[2]),
        vector3(scale[0] * 100.0f, scale[1] * 100.0f, scale[2] * 100.0f));
}

int DropNakTools(int nak)
{
    if (NakModels == nullptr || nak < 0 || nak >= NakModelCount || NumTools >= kMaxWorldTools)
        return 0;
    const NakModel& m = NakModels[nak];
    if (!HasNakItems(m))
        return 0;
    phys::Actor* carrier = RagdollsEnabled == 1 ? NakActor(nak) : nullptr;
    if (carrier == nullptr)
        return 0; // the tools are placed by the model's body: without one nothing drops
    const phys::Mat34 pose = carrier->getGlobalPose();
    int added = 0;
    for (int i = 0; i < kNakItemPairs; ++i) {
        const int32_t id = m.get<int32_t>(kNakItemStore + 8 * size_t(i));
        const int32_t count = m.get<int32_t>(kNakItemStore + 8 * size_t(i) + 4);
        if (id == 0 || count <= 0)
            continue;
        // i % 3 picks the axis and i / 3 - 1 the step along it, so the pairs spread out around the
        // carrier: pair 0 lands at x = -25, pair 3 at the centre and pair 7 at y = +15. These are
        // centimetres in the carrier's frame, hence the factor 0.01 before its pose is applied.
        const float q = float(i / 3), step = q - 1.0f;
        phys::Vec3 offset(0.0f, 0.0f, 0.0f);
        if (i % 3 == 0)
            offset.x = 25.0f * step;
        else if (i % 3 == 1)
            offset.y = 15.0f * step;
        else
            offset.z = 25.0f * step;
        const phys::Vec3 place = pose.transform(offset * 0.01f);
        for (int32_t c = 0; c < count; ++c) {
            if (NumTools >= kMaxWorldTools)
                return added;
            const int index = PrepareEntry(id);
            if (index < 0)
                break; // the same id fails every time
            Tool& e = Tools[index];
            // All units of a pair start at one place, and the random velocities drive them apart:
            // -10 to 10 on each axis, with a spin of 0 to 2. A draw of 0.25 gives 10 - 5 = 5.
            const phys::Vec3 linear(10.0f - 20.0f * Uniform(), 10.0f - 20.0f * Uniform(), 10.0f - 20.0f * Uniform());
            const phys::Vec3 angular(2.0f * Uniform(), 2.0f * Uniform(), 2.0f * Uniform());
            phys::Actor* actor = CreateToolBody(index, kUnitScale);
            if (actor == nullptr)
                continue;
            // The cleared record put the new body at the origin, so it is moved to its place here;
            // the entry gets the same place in centimetres, 1.5 becoming 150.
            actor->setGlobalPosition(place);
            StorePosition(e, vector3(place.x * 100.0f, place.y * 100.0f, place.z * 100.0f));
            e.hidden = 0;
            e.count = 1;
            actor->setLinearVelocity(linear);
            actor->setAngularVelocity(angular);
            ++NumTools;
            ++added;
        }
    }
    return added;
}

void ApplyToolEffects(int tool)
{
    if (!InTable(tool))
        return;
    // An index out of range skips that one effect and the loop goes on. The effects run in order,
    // so when two set the same flag the later one wins.
    const Tool& e = Tools[tool];
    for (int k = 0; k < kToolEffectCount; ++k) {
        const int32_t index = e.effectIndex[k], value = e.effectValue[k];
        switch (e.effectKind[k]) {
        case 1:
            if (index >= 0 && index < kGameFlagCount)
                LocalFlags[index] = value;
            break;
        case 2:
            if (index >= 0 && index < kGameFlagCount)
                LevelCounters[index] = value;
            break;
        case 3:
            if (index >= 0 && index < PersonCount) {
                if (Person* p = GetPerson(index)) {
                    p->attitudeToHero = value;
                    SharePersonGroupValue(index);
                }
            }
            break;
        default:
            break;
        }
    }
}

void DrawTools()
{
    ActiveTool = -1;
    const Person* hero = GetPerson(MainHeroIndex);
    for (int t = 0; t < NumTools; ++t) {
        const Tool& e = Tools[t];
        if (e.invalid || e.taken || e.hidden || e.actor != nullptr)
            continue;
        // A fixed sphere stands in for the model's size: it reaches from the stored position to
        // 200 centimetres above it, whatever the model or its offset.
        const float centre[3] = { e.position[0], e.position[1] + 100.0f, e.position[2] };
        if (!IsSphereVisible(centre, 100.0f))
            continue;
        if (hero != nullptr && hero->pickupTool == t)
            continue;
        const ToolDesc* d = GetToolDesc(e.toolId);
        Mesh* mesh = d ? GetMesh(d->modelSlot) : nullptr;
        if (mesh == nullptr || d->modelSlot == 0)
            continue;
        gfx::Matrix rz, rx, ry, move;
        // The tool turns about z, then x, then y, and is moved last. The description's rotation
        // and offset are added for drawing, while CreateToolBody uses the entry's own values
        // alone.
        gfx::MatrixRotationZ(&rz, d->rotation[2] + e.angles[2]);
        gfx::MatrixRotationX(&rx, d->rotation[0] + e.angles[0]);
        gfx::MatrixRotationY(&ry, d->rotation[1] + e.angles[1]);
        SetTranslationMatrix(&move,
            vector3(e.position[0] + d->modelOffset[0], e.position[1] + d->modelOffset[1],
                e.position[2] + d->modelOffset[2]));
        const gfx::Matrix world = rz * rx * ry * move;
        mesh->world = world;
        mesh->worldPosition = gfx::Vector3(world._41, world._42, world._43);
        gfx::Matrix back;
        gfx::MatrixTranslation(&back, -world._41, -world._42, -world._43);
        gfx::MatrixMultiply(&mesh->worldRotation, &back, &world);
        mesh->ResetToRestPose();
        ApplyToolDrawValues(t, d->modelSlot);
        DrawMesh(mesh, false, false, true);
        ClearToolDrawValues(d->modelSlot);
    }
}

bool SetWorldToolShown(int32_t tool, int32_t shown)
{
    if (!InTable(tool))
        return false;
    Tool& e = Tools[tool];
    // Requiring hidden to be 1 keeps a repeated show from giving the entry a second body. If no
    // body can be made the tool is shown all the same, and DrawTools draws it.
    if (shown == 1 && e.hidden == 1) {
        CreateToolBody(tool, kUnitScale);
    } else if (shown == 0 && e.hidden == 0 && e.actor != nullptr) {
        if (Physics* physics = Physics::current())
            physics->releaseDynamicBody(e.actor);
        // A pointer left here would refer to a released actor, and DrawTools would skip the entry
        // once it is shown again.
        e.actor = nullptr;
    }
    e.hidden = shown == 0 ? 1 : 0;
    return true;
}
