/*
 * Turns the attributes of an XML element into commands grouped by animation frame and carries them
 * out when playback passes those frames. The constructor picks a kind from the attribute's name
 * and splits its value into tokens, but does not judge whether the tokens suffice. Fire selects
 * the frames inside a half-open range and passes their commands to Run, which checks the token
 * count, the owner and the owner's person before choosing a handler. The handlers rely on those
 * checks and use the person directly, so SetOwner has to precede Fire. Frames relative to a clip
 * must go through ShiftFrames first.
 */
#include "Entity/Ability/AnimCommand/AnimCommand.h"

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/BrainAb.h"
#include "Entity/Brain/CBrain.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/CEvent.h"
#include "Entity/Misc/speaker_sources.h"
#include "LUA/anim_scripts.h"
#include "PhysX/GameDynamicBody.h"
#include "PhysX/Physics.h"
#include "core/key_value.h"
#include "core/xml_tree.h"
#include "persons/face_morphs.h"
#include "persons/mesh_table.h"
#include "persons/person.h"
#include "persons/person_motion.h"
#include "persons/person_sounds.h"
#include "render/mesh.h"
#include "sound/sound.h"
#include "weapons/tool_loading.h"
#include "weapons/tool_names.h"
#include "world/ground_queries.h"
#include "world/material_table.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace {

// The words in the order they are tried; the first one found anywhere in the name decides.
struct KindWord {
    const char* word;
    int kind;
    int needs; // tokens, the frame included
};
// Order matters only for a name that holds two of the words: "scriptfootstep" becomes a script
// command because "script" stands earlier. The last number counts the frame token too, so the 4 of
// "playsound" means frame, sound name, range and volume.
constexpr KindWord kKindWords[] = {
    { "playsound", CAnimCommand::kPlaySound, 4 },
    { "playeventsound", CAnimCommand::kPlayEventSound, 4 },
    { "playloopedsound", CAnimCommand::kPlayLoopedSound, 4 },
    { "activatetool", CAnimCommand::kActivateTool, 3 },
    { "script", CAnimCommand::kScript, 2 },
    { "footstep", CAnimCommand::kFootstep, 1 },
    { "attachmesh", CAnimCommand::kAttachMesh, 3 },
    { "detachmesh", CAnimCommand::kDetachMesh, 2 },
    { "throwphysmesh", CAnimCommand::kThrowPhysMesh, 9 },
    { "playmorf", CAnimCommand::kPlayMorf, 3 },
};

int TokensNeeded(int kind)
{
    for (const KindWord& w : kKindWords)
        if (w.kind == kind)
            return w.needs;
    // One more than a command can hold, so Run refuses a kind that has no row in the table.
    return CAnimCommand::kMaxTokens + 1;
}

// Changes the ASCII letters A to Z and leaves other bytes alone, whatever the locale, so
// multi-byte text passes through intact.
std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

float Float(const std::string& text, float defaultValue)
{
    return StringToFloat(text, defaultValue);
}

const Mesh* BaseMesh(const Person& p)
{
    return GetMesh(p.meshIndex);
}

// A bone of the base mesh that the person's per-bone tables can hold; -1 otherwise.
int TableBone(const Person& p, const std::string& name)
{
    const int bone = FindMeshBone(name.c_str(), BaseMesh(p));
    return bone >= 0 && bone < kPersonBoneTableSize ? bone : -1;
}

// Gives the origin when there is no entity or person, which is why the distance test in
// PlayEventSound checks the player's person first.
vector3 PositionOf(const CEntity* entity)
{
    const Person* p = entity ? entity->GetPerson() : nullptr;
    return p ? p->position : vector3();
}

} // namespace

int CAnimCommand::KindOfName(const std::string& lowerName)
{
    for (const KindWord& w : kKindWords)
        if (lowerName.find(w.word) != std::string::npos)
            return w.kind;
    return -1;
}

CAnimCommand::CAnimCommand(const XmlNode* element)
{
    if (!element)
        return;
    for (const auto& attribute : element->attributes) {
        TCommand command;
        // Classified before the value is read, so an unrelated attribute adds neither a command
        // nor a frame.
        command.kind = KindOfName(Lower(attribute->name));
        if (command.kind < 0)
            continue;
        // The whole value is lower-cased, names and script text included, and split at whitespace,
        // so a single token cannot contain a blank.
        std::istringstream words(Lower(attribute->value));
        std::string token;
        while (words >> token) {
            // Words past the ninth are dropped; without this stop they would be written beyond the
            // token array.
            if (command.tokenCount == kMaxTokens)
                break;
            command.tokens[command.tokenCount++] = token;
        }
        // An empty value is filed under frame 0 with no tokens. It stays harmless because each
        // kind in the table needs at least one token, so Run skips it.
        const int frame = command.tokenCount ? StringToInt(command.tokens[0], 0) : 0;
        auto it = m_frames.begin();
        // Commands for the same frame share one entry. With values starting 12, 5 and 12, the list
        // holds frame 12 with two commands and then frame 5; it is not sorted by frame.
        while (it != m_frames.end() && it->frame != frame)
            ++it;
        if (it == m_frames.end()) {
            m_frames.push_back(TFrame { frame, {} });
            it = m_frames.end() - 1;
        }
        it->commands.push_back(std::move(command));
    }
}

void CAnimCommand::ShiftFrames(int offset)
{
    // Offsets add up over repeated calls, so a clip's start must be added just once.
    for (TFrame& f : m_frames)
        f.frame += offset;
}

void CAnimCommand::Fire(float from, float to)
{
    if (from > to)
        std::swap(from, to);
    if (std::fabs(from - to) < 2.3841858e-7f) // 2^-22
        return;
    for (const TFrame& f : m_frames) {
        const float frame = float(f.frame);
        // The lower bound is included and the upper one is not, so adjoining ranges fire a frame
        // once: with 10 to 12 and then 12 to 14, frame 12 runs in the second call only.
        if (from <= frame && frame < to)
            for (const TCommand& c : f.commands)
                Run(c);
    }
}

void CAnimCommand::Run(const TCommand& c)
{
    // This is the guard for the handlers below, which index tokens and dereference the person
    // without testing again.
    if (c.tokenCount < TokensNeeded(c.kind) || !m_owner || !m_owner->GetPerson())
        return;
    switch (c.kind) {
    case kPlaySound:
        PlaySound(c, false);
        break;
    case kPlayEventSound:
        PlayEventSound(c);
        break;
    case kPlayLoopedSound:
        PlaySound(c, true);
        break;
    case kActivateTool:
        ActivateTool(c);
        break;
    case kFootstep:
        Footstep(c);
        break;
    case kScript:
        OnScript(c);
        break;
    case kAttachMesh:
        AttachMesh(c);
        break;
    case kDetachMesh:
        DetachMesh(c);
        break;
    case kThrowPhysMesh:
        ThrowPhysMesh(c);
        break;
    case kPlayMorf:
        PlayMorf(c);
        break;
    default:
        break;
    }
}

void CAnimCommand::PlaySound(const TCommand& c, bool looped)
{
    Person& p = *m_owner->GetPerson();
    auto* animation = m_owner->GetAbility<CAnimationAb>(kAnimationSlot);
    // Without this test a command passed on every cycle of a looping animation would stop and
    // restart its own sound.
    if (looped && animation) {
        const SoundSource* current = animation->GetLoopedSound();
        if (current && c.tokens[1] == current->name)
            return; // the loop already runs
    }
    SoundSource* s = CreateSoundSource(c.tokens[1], 1, 1, 0);
    if (!s)
        return;
    // Attaching stops the previous loop, so it comes before Play. The optional fifth token names
    // the bone that the sound follows; otherwise it follows the person's position.
    if (looped && animation)
        animation->AttachLoopedSound(s, c.tokenCount > 4 ? c.tokens[4].c_str() : nullptr);
    s->SetPositionAndRange(&p.position.x, 0.0f, Float(c.tokens[2], 100.0f), Float(c.tokens[3], 1.0f));
    s->Play(looped ? 1 : 0, looped ? 0 : 1, 0, 0);
    s->SetOwner(m_owner->GetPersonSlot(), 0);
    auto* brains = m_owner->GetAbility<CBrainAb>(kBrainSlot);
    // A source is registered with the speaker brain only if the owner has one; the sound plays
    // either way.
    if (CBrain* speaker = brains ? brains->FindBrain(kSpeakerBrainType) : nullptr)
        AddSpeakerPlayingSource(speaker, s);
}

void CAnimCommand::PlayEventSound(const TCommand& c)
{
    if (c.tokenCount > 4) {
        // A limit that is not a number limits nothing.
        const float limit = StringToFloat(c.tokens[4], -1.0f);
        CEntityManager* manager = m_owner->GetManager();
        CEntity* player = manager ? manager->GetPlayer() : nullptr;
        // The limit is scaled by 100 before the comparison, so a token of 5 silences the line
        // beyond 500 world units. Without a player or the player's person, no distance applies and
        // the line is spoken.
        if (limit >= 0.0f && player && player->GetPerson()
            && PositionOf(m_owner).distance(PositionOf(player)) > limit * 100.0f)
            return;
    }
    CSpeakerEvent event;
    TSpeakerDesc line;
    line.line = c.tokens[1];
    line.force = true;
    event.SetData(line);
    event.sender = m_owner;
    event.target = m_owner;
    // The event lives on the stack and is delivered at once, with the owner as both sender and
    // target.
    m_owner->OnEvent(&event);
}

void CAnimCommand::ActivateTool(const TCommand& c)
{
    const int count = StringToInt(c.tokens[2], 0);
    if (c.tokens[1].empty() || count == -1)
        return;
    const int id = LoadTool(ToolIdFromName(c.tokens[1]), false);
    if (id == -1)
        return;
    Person& p = *m_owner->GetPerson();
    const int slot = m_owner->GetPersonSlot();
    int unused = 0, oldFolder = -1, newFolder = -1;
    // The old tool's folder has to be read before toolId is overwritten below, since it decides
    // whether sounds must be reloaded.
    if (!GetToolAnimationValues(p.toolState.toolId, &unused, &oldFolder))
        oldFolder = -1;
    p.toolState.toolId = id;
    p.toolState.toolCount = count;
    p.toolState.reservedA = -1;
    p.toolState.reservedB = 0;
    if (const Mesh* base = BaseMesh(p)) {
        const int hand = base->named.rightHand;
        // Clears whatever mesh hung on the right hand. The range test is needed because the mesh
        // may have more bones than the person's table.
        if (hand >= 0 && hand < kPersonBoneTableSize)
            p.boneAttachedMesh[hand] = -1;
    }
    // Sounds are loaded only when the new tool has a folder and it differs from the old one; two
    // tools sharing a folder skip the load.
    if (GetToolAnimationValues(id, &unused, &newFolder) && newFolder != -1 && newFolder != oldFolder)
        LoadPersonWeaponSounds(slot, newFolder);
    // The two extra vectors are taken only when all six numbers are present, that is with all nine
    // tokens; a partial set is ignored.
    if (c.tokenCount == kMaxTokens) {
        const vector3 first(Float(c.tokens[3], 0.0f), Float(c.tokens[4], 0.0f), Float(c.tokens[5], 0.0f));
        const vector3 second(Float(c.tokens[6], 0.0f), Float(c.tokens[7], 0.0f), Float(c.tokens[8], 0.0f));
        persSetAdditionToolParam(slot, first, second);
    }
}

void CAnimCommand::Footstep(const TCommand& c)
{
    Person& p = *m_owner->GetPerson();
    const int slot = m_owner->GetPersonSlot();
    // Volume is the third token, defaulting to 1; the second token is not read.
    const float volume = c.tokenCount > 2 ? Float(c.tokens[2], 1.0f) : 1.0f;
    const uint8_t material = GetMaterialBelow(p.position);
    // Each lookup feeds the next as an index: ground material, step group, voice, sample. A value
    // out of range at any stage means a silent step.
    if (material >= kGameMaterialCount)
        return;
    const uint8_t group = GameMaterial[material].stepSoundMaterial;
    if (group >= 64 || slot < 0 || slot >= kSoundPersonCount)
        return;
    const int voice = GetVoiceIfSoundOn(PersonSoundTable[slot].steps[group][0]);
    const SoundSample* sample = GetSoundSample(voice);
    if (voice == -1 || !sample)
        return;
    SoundSource* s = CreateSoundSource(sample->name, 1, 1, 0);
    if (!s)
        return;
    s->SetPositionAndRange(&p.position.x, 0.0f, 2000.0f, volume);
    s->Play(0, 1, 0, 0);
    s->SetOwner(slot, 0);
}

void CAnimCommand::OnScript(const TCommand& c)
{
    // Tests the owner itself because OnScript is public and can be called without Run.
    RunAnimCommandScript(c.tokens[1], m_owner ? m_owner->GetPersonSlot() : -1);
}

void CAnimCommand::AttachMesh(const TCommand& c)
{
    Person& p = *m_owner->GetPerson();
    const int bone = TableBone(p, c.tokens[1]);
    if (bone == -1)
        return;
    // A failed load leaves the mesh already on the bone in place.
    const int mesh = LoadMesh(c.tokens[2].c_str(), 0);
    if (mesh != -1)
        p.boneAttachedMesh[bone] = mesh;
}

void CAnimCommand::DetachMesh(const TCommand& c)
{
    Person& p = *m_owner->GetPerson();
    const int bone = TableBone(p, c.tokens[1]);
    if (bone != -1)
        p.boneAttachedMesh[bone] = -1;
}

void CAnimCommand::ThrowPhysMesh(const TCommand& c)
{
    Person& p = *m_owner->GetPerson();
    const int bone = TableBone(p, c.tokens[1]);
    PersonMotion* motion = p.personMotion;
    Physics* physics = Physics::current();
    // The bone must currently carry a mesh, and its index must also fit the motion's bone buffer,
    // whose size is separate from the person's table.
    if (bone == -1 || p.boneAttachedMesh[bone] == -1 || !motion || !physics || !motion->m_pBoneModel
        || bone >= motion->BufferBones())
        return;
    gfx::Matrix w = motion->m_pBoneModel[bone];
    // Bone matrices are relative to the person; adding the position to the translation row makes
    // this one a world matrix.
    w._41 += p.position.x;
    w._42 += p.position.y;
    w._43 += p.position.z;
    auto* body = new GameDynamicBody();
    const float scale[3] = { 1.0f, 1.0f, 1.0f };
    if (!body->createFromMesh(p.boneAttachedMesh[bone], scale, phys::Vec3(w._41, w._42, w._43), w, 2, false)) {
        // The body is still owned here, so a failed creation must free it; after the push_back
        // below, the physics list holds it.
        delete body;
        return;
    }
    float t[kMaxTokens];
    for (int n = 2; n < kMaxTokens; ++n)
        t[n] = Float(c.tokens[n], 0.0f);
    // Force and torque are given in the person's own axes and turned by yaw into world axes. At a
    // yaw of 90 degrees, a force of (1, 0, 0) becomes (0, 0, -1).
    const float cs = std::cos(p.yaw), sn = std::sin(p.yaw);
    phys::Actor* actor = body->getActor();
    actor->addForce(phys::Vec3(cs * t[2] + sn * t[4], t[3], -sn * t[2] + cs * t[4]), phys::ForceMode::Impulse, true);
    actor->addTorque(phys::Vec3(cs * t[5] + sn * t[7], t[6], -sn * t[5] + cs * t[7]), phys::ForceMode::Impulse, true);
    // Only a positive last token gives the body a limited life; zero or less leaves the lifetime
    // fields as they were.
    if (t[8] > 0.0f) {
        body->m_persistent = 0;
        body->m_lifeTime = t[8];
        body->m_lifeTimeTotal = t[8];
    }
    physics->m_gameDynBodies.push_back(body);
    actor->setGroup(2);
}

void CAnimCommand::PlayMorf(const TCommand& c)
{
    StartPersonMorph(m_owner->GetPersonSlot(), std::atoi(c.tokens[1].c_str()), float(std::atof(c.tokens[2].c_str())),
        std::atoi(c.tokens[3].c_str()) != 0);
}
