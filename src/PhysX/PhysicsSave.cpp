// Saving and loading the physics of a game: the bodies in a binary archive, the dynamic actors and joints
// of the scene in an XML collection, and the re-binding of the restored actors to their bodies.
#include "PhysX/PhysicsSave.h"

#include "PhysX/ContactReport.h"
#include "PhysX/GameDynamicBody.h"
#include "PhysX/Physics.h"
#include "core/LogMgr.h"
#include "core/guarded_archive.h"
#include "persons/mesh_table.h"
#include "platform/physics/scene_collection.h"
#include "render/mesh.h"
#include "world/nak_model_table.h"

#include <algorithm>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/base_object.hpp>
#include <boost/serialization/split_free.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>
#include <zlib.h>

namespace {

constexpr int kCastDynamicBody = 2;
constexpr int kTypeNak = 1;
constexpr int kTypeTool = 2;
constexpr int kTypeNakPart = 6;

bool SavedType(int t)
{
    return t == kTypeNak || t == kTypeTool || t == kTypeNakPart;
}

uint32_t Checksum(const void* data, size_t size)
{
    return uint32_t(crc32(crc32(0L, Z_NULL, 0), static_cast<const Bytef*>(data), uInt(size)));
}

// What the archive makes while Physics::load reads it, each recorded as its load starts: the serialization
// library frees nothing it made when the read fails (a half-read object is not even among the pointers it
// offers to free). Each body's object is copied into the body and freed once the whole archive is read (a later
// pointer to the same object must still find it alive); on a failed read the bodies go as well.
struct ArchiveObjects {
    std::vector<GameDynamicBody*> bodies;
    std::vector<GameObject*> objects;
    std::vector<GameObject*> claimed; // objects already copied into a body
};
ArchiveObjects* g_loading = nullptr;

// The user-properties texts handed to the collection stay alive for the run.
std::list<std::string> g_userProperties;

} // namespace

// Reaches the body's own fields for the archive.
struct BodyArchiveAccess {
    static GameObject& object(GameDynamicBody& b) { return b.m_object; }
    static phys::Actor* actor(const GameDynamicBody& b) { return b.m_actor; }
};

BOOST_SERIALIZATION_SPLIT_FREE(phys::Vec3)
BOOST_SERIALIZATION_SPLIT_FREE(GameDynamicBody)

namespace boost::serialization {

template <class A> void save(A& ar, const phys::Vec3& v, unsigned)
{
    ar << v.x << v.y << v.z;
}
template <class A> void load(A& ar, phys::Vec3& v, unsigned)
{
    ar >> v.x >> v.y >> v.z;
}

template <class A> void serialize(A& ar, AttachedMesh& m, unsigned)
{
    ar& m.targetNak& m.meshNak& m.shapeIndex& m.offset& m.rotation& m.scale;
}

template <class A> void serialize(A& ar, GameObject& o, unsigned)
{
    if constexpr (A::is_loading::value)
        if (g_loading)
            g_loading->objects.push_back(&o);
    ar& o.objType& o.objIndex& o.meshIndex& o.contactEvents& o.material;
    ar& o.scale[0] & o.scale[1] & o.scale[2];
    ar& o.name& o.flag;
    ar& o.extra[0] & o.extra[1] & o.extra[2];
    ar& o.attachNak;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            ar& o.attachPose.M.m[i][j];
    ar& o.attachPose.t.x& o.attachPose.t.y& o.attachPose.t.z;
}

// The entity bases store no fields; the archive holds their class entries only.
template <class A> void serialize(A&, SelfRemovableEntity&, unsigned) { }
template <class A> void serialize(A&, DrawableEntity&, unsigned) { }

template <class A> void save(A& ar, const GameDynamicBody& cb, unsigned)
{
    auto& b = const_cast<GameDynamicBody&>(cb);
    ar << base_object<SelfRemovableEntity>(b) << base_object<DrawableEntity>(b);
    ar << b.m_static << b.m_persistent << b.m_lifeTime << b.m_lifeTimeTotal << b.m_canDamage << b.m_handleImpacts;
    GameObject* object = &BodyArchiveAccess::object(b);
    ar << object;
    ar << b.m_groupSwitchPending << b.m_impactClass << b.m_crackSound << b.m_cracksCollision;
    if (object->objType == kTypeTool) {
        const Mesh* mesh = GetMesh(object->meshIndex);
        const uint8_t loaded = mesh && mesh->loaded ? 1 : 0;
        ar << loaded;
        if (loaded)
            ar << std::string(mesh->fileName);
    }
}

template <class A> void load(A& ar, GameDynamicBody& b, unsigned)
{
    if (g_loading)
        g_loading->bodies.push_back(&b);
    ar >> base_object<SelfRemovableEntity>(b) >> base_object<DrawableEntity>(b);
    ar >> b.m_static >> b.m_persistent >> b.m_lifeTime >> b.m_lifeTimeTotal >> b.m_canDamage >> b.m_handleImpacts;
    GameObject* object = nullptr;
    ar >> object;
    if (!object)
        boost::serialization::throw_exception(
            boost::archive::archive_exception(boost::archive::archive_exception::input_stream_error));
    // Every body owns its object: one object named by two bodies is damage.
    if (!g_loading
        || std::find(g_loading->claimed.begin(), g_loading->claimed.end(), object) != g_loading->claimed.end())
        boost::serialization::throw_exception(
            boost::archive::archive_exception(boost::archive::archive_exception::input_stream_error));
    g_loading->claimed.push_back(object);
    GameObject& own = BodyArchiveAccess::object(b);
    own = *object;
    own.body = &b;
    own.attachActor = nullptr;
    ar >> b.m_groupSwitchPending >> b.m_impactClass >> b.m_crackSound >> b.m_cracksCollision;
    if (own.objType == kTypeTool) {
        uint8_t loaded = 0;
        ar >> loaded;
        own.meshIndex = -1;
        if (loaded) {
            std::string file;
            ar >> file;
            own.meshIndex = LoadMesh(file.c_str(), 0);
        }
    }
}

} // namespace boost::serialization

namespace {

bool NakIsStaticForPhysics(int n)
{
    if (!NakModels || n < 0 || n >= NakModelCount)
        return false;
    NakModel& nak = NakModels[n];
    const Mesh* mesh = GetMesh(nak.meshIndex());
    const int kind = mesh ? mesh->objectType : -1;
    return nak.get<uint8_t>(1744) != 0 || kind == 0 || kind == 1;
}

// The notify object of the scene collection: user-properties texts on saving, re-binding on restoring.
class SceneNotify final : public phys::CollectionNotify {
public:
    // The text of an actor that is saved; empty for the others.
    static std::string textOf(phys::Actor& actor)
    {
        if (actor.getGroup() != kActorGroupDynamic || !actor.isDynamic() || !actor.userData)
            return std::string();
        const auto* object = static_cast<const GameObject*>(actor.userData);
        if (!SavedType(object->objType))
            return std::string();
        char text[96];
        std::snprintf(text, sizeof text, "_castType_%d_objType_%d_objIndex_%d", kCastDynamicBody, object->objType,
            object->objIndex);
        return text;
    }

    void onActorCreated(phys::Actor& actor, const char* userProperties) override
    {
        int cast = 0, type = 0, index = 0;
        if (!userProperties || !ParseKey(userProperties, "_castType_", cast)
            || !ParseKey(userProperties, "_objType_", type) || !ParseKey(userProperties, "_objIndex_", index))
            return;
        Physics* physics = Physics::current();
        if (cast != kCastDynamicBody || !physics)
            return;
        GameDynamicBody* body = nullptr;
        if (type == kTypeNak || type == kTypeNakPart)
            body = index >= 0 ? physics->findNakDynamicBody(unsigned(index)) : nullptr;
        else if (type == kTypeTool)
            body = physics->findToolDynamicBody(index);
        // A body keeps the actor it has (a static one re-created from its Nak model): two actors pointing at one
        // body would leave one of them pointing at nothing once the body goes.
        if (body && body->getActor()) {
            LOG_ERROR("physics scene: a second actor for the body of %s %d is left unbound",
                type == kTypeTool ? "tool" : "Nak model", index);
            return;
        }
        if (body)
            body->setActor(&actor);
    }

    void onError(bool isError, const char* text) override
    {
        std::printf(isError ? "NxuStream ERROR: %s\r\n" : "NxuStream WARNING: %s\r\n", text ? text : "");
    }

    static bool ParseKey(const char* text, const char* key, int& out)
    {
        const char* at = std::strstr(text, key);
        if (!at)
            return false;
        at += std::strlen(key);
        char* end = nullptr;
        const long v = std::strtol(at, &end, 10);
        if (end == at)
            return false;
        out = int(v);
        return true;
    }
};

SceneNotify g_notify;

bool ReadWholeFile(const std::string& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool WriteWholeFile(const std::string& path, const std::string& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    written = std::fflush(file) == 0 && written;
    return std::fclose(file) == 0 && written;
}

// Writes the scene's saved actors and joints to a temporary beside fileName; its name and the checksum of what
// was written. False (nothing left behind) when it could not be written.
bool WriteSceneTemporary(phys::Scene* scene, const std::string& fileName, std::string& temporary, uint32_t& sum)
{
    if (!scene)
        return false;
    phys::SceneCollectionPtr collection = phys::CreateCollection();
    std::unordered_set<const phys::Actor*> saved;
    for (uint32_t i = 0; i < scene->getNbActors(); ++i) {
        phys::Actor& actor = *scene->getActors()[i];
        std::string text = SceneNotify::textOf(actor);
        if (text.empty())
            continue;
        g_userProperties.push_back(text);
        phys::AddActor(*collection, actor, g_userProperties.back().c_str());
        saved.insert(&actor);
    }
    // A joint is kept when each end is the world, a saved actor or an actor found again by its name. An end that is
    // none of these (a rope's link, which its owner builds) cannot come back: such a joint would fail at the load,
    // or hold its other end to the world.
    const auto restorable
        = [&saved](const phys::Actor* a) { return !a || saved.count(a) != 0 || !a->getName().empty(); };
    std::vector<phys::Joint*> joints;
    scene->resetJointIterator();
    while (phys::Joint* j = scene->getNextJoint()) {
        phys::Actor* a = nullptr;
        phys::Actor* b = nullptr;
        j->getActors(&a, &b);
        if ((a && a->getGroup() == kActorGroupRagdoll) || (b && b->getGroup() == kActorGroupRagdoll))
            continue;
        if (!restorable(a) || !restorable(b))
            continue;
        joints.push_back(j);
    }
    for (auto it = joints.rbegin(); it != joints.rend(); ++it)
        phys::AddJoint(*collection, **it);
    temporary = fileName + ".tmp";
    std::string bytes;
    if (!phys::SaveCollection(*collection, temporary, phys::CollectionFileType::Xml, &g_notify)
        || !ReadWholeFile(temporary, bytes)) {
        std::remove(temporary.c_str());
        LOG_ERROR("physics scene [%s] could not be written", fileName.c_str());
        return false;
    }
    sum = Checksum(bytes.data(), bytes.size());
    return true;
}

// The archive of the manager's bodies, closed by the checksum of the scene file written with it and followed by
// the checksum of all of it.
std::string ArchiveBytes(Physics& physics, uint32_t sceneSum)
{
    std::ostringstream bytes;
    {
        boost::archive::binary_oarchive ar(bytes);
        std::vector<GameDynamicBody*> saved;
        for (GameDynamicBody* b : physics.m_gameDynBodies)
            if (b && SavedType(b->getGameObject()->objType))
                saved.push_back(b);
        ar << saved;
        for (GameDynamicBody* b : saved) {
            const uint8_t hasActor = b->getActor() ? 1 : 0;
            ar << hasActor;
            if (!hasActor)
                continue;
            const GameObject& o = *b->getGameObject();
            const uint8_t isStatic = o.objType == kTypeNak && NakIsStaticForPhysics(o.objIndex) ? 1 : 0;
            const int32_t index = o.objIndex;
            ar << isStatic << index;
        }
        ar << physics.m_attachedMeshes;
        ar << sceneSum;
    }
    std::string archive = bytes.str();
    const uint32_t sum = Checksum(archive.data(), archive.size());
    archive.append(reinterpret_cast<const char*>(&sum), sizeof sum);
    return archive;
}

// Which body an actor's text binds it to: 'n' and the Nak model for Nak models and their parts, 't' and the tool
// for tools; 0 for a text that binds to no body.
std::pair<char, int> BindingOf(const char* text)
{
    int cast = 0, type = 0, index = 0;
    if (!text || !SceneNotify::ParseKey(text, "_castType_", cast) || !SceneNotify::ParseKey(text, "_objType_", type)
        || !SceneNotify::ParseKey(text, "_objIndex_", index) || cast != kCastDynamicBody)
        return { 0, 0 };
    if (type == kTypeNak || type == kTypeNakPart)
        return { 'n', index };
    if (type == kTypeTool)
        return { 't', index };
    return { 0, 0 };
}

// Reads the scene file saved with an archive: null, with a log line, when it is missing, is not the file the
// archive was saved with, cannot be read, or binds two actors to one body.
phys::SceneCollectionPtr LoadSavedScene(const std::string& fileName, uint32_t sum)
{
    std::string bytes;
    if (!ReadWholeFile(fileName, bytes)) {
        LOG_ERROR("physics scene [%s] not found", fileName.c_str());
        return nullptr;
    }
    if (Checksum(bytes.data(), bytes.size()) != sum) {
        LOG_ERROR("physics scene [%s] is damaged or belongs to another save", fileName.c_str());
        return nullptr;
    }
    phys::SceneCollectionPtr collection = phys::LoadCollection(fileName, phys::CollectionFileType::Xml, &g_notify);
    if (!collection) {
        LOG_ERROR("physics scene [%s] could not be read", fileName.c_str());
        return nullptr;
    }
    std::set<std::pair<char, int>> bound;
    for (uint32_t i = 0; i < phys::GetActorCount(*collection); ++i) {
        const std::pair<char, int> binding = BindingOf(phys::GetActorUserProperties(*collection, i));
        if (binding.first && !bound.insert(binding).second) {
            LOG_ERROR("physics scene [%s] binds two actors to one body", fileName.c_str());
            return nullptr;
        }
    }
    return collection;
}

bool InstantiateSavedScene(const phys::SceneCollection& collection)
{
    Physics* physics = Physics::current();
    if (!physics || !physics->m_physSDK || !physics->m_scene)
        return false;
    return phys::InstantiateCollection(collection, *physics->m_physSDK, *physics->m_scene, nullptr, &g_notify);
}

} // namespace

bool SavePhysXScene(phys::Scene* scene, const std::string& fileName)
{
    std::string temporary;
    uint32_t sum = 0;
    if (!WriteSceneTemporary(scene, fileName, temporary, sum))
        return false;
    if (std::rename(temporary.c_str(), fileName.c_str()) != 0) {
        std::remove(temporary.c_str());
        LOG_ERROR("physics scene [%s] could not be replaced", fileName.c_str());
        return false;
    }
    return true;
}

bool LoadPhysXScene(const std::string& fileName, int fileType)
{
    Physics* physics = Physics::current();
    if (!physics || !physics->m_physSDK || !physics->m_scene)
        return false;
    phys::SceneCollectionPtr collection = phys::LoadCollection(fileName, phys::CollectionFileType(fileType), &g_notify);
    return collection && InstantiateSavedScene(*collection);
}

bool Physics::save(std::ostream& out, const std::string& xmlName)
{
    std::string temporary;
    uint32_t sceneSum = 0;
    if (!WriteSceneTemporary(m_scene, xmlName, temporary, sceneSum))
        return false;
    const std::string archive = ArchiveBytes(*this, sceneSum);
    out.write(archive.data(), std::streamsize(archive.size()));
    if (!out || std::rename(temporary.c_str(), xmlName.c_str()) != 0) {
        std::remove(temporary.c_str());
        LOG_ERROR("physics save could not be written");
        return false;
    }
    return true;
}

namespace {

// What a physics save's archive holds, and every body its read made (the caller frees them when it refuses).
struct SavedPhysics {
    std::vector<GameDynamicBody*> bodies;
    std::vector<uint8_t> hasActor, isStatic;
    std::vector<int32_t> indices;
    std::vector<AttachedMesh> attached;
    uint32_t sceneSum = 0;
    std::vector<GameDynamicBody*> made;
};

// Reads a physics save through its checksum and archive: false, with a log line, when it is damaged (the bodies the
// read made are then in `out.made`).
bool ReadPhysicsSave(std::istream& in, SavedPhysics& out)
{
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    uint32_t sum = 0;
    if (all.size() < sizeof sum) {
        LOG_ERROR("physics save is damaged: %u bytes", unsigned(all.size()));
        return false;
    }
    std::memcpy(&sum, all.data() + all.size() - sizeof sum, sizeof sum);
    const std::string archive = all.substr(0, all.size() - sizeof sum);
    if (Checksum(archive.data(), archive.size()) != sum) {
        LOG_ERROR("physics save is damaged: its checksum does not match");
        return false;
    }
    ArchiveObjects made;
    g_loading = &made;
    bool read = false;
    try {
        std::istringstream stream(archive);
        GuardedInputArchive ar(stream, archive.size());
        ar >> out.bodies;
        for (size_t i = 0; i < out.bodies.size(); ++i) {
            uint8_t has = 0, st = 0;
            int32_t index = 0;
            ar >> has;
            if (has)
                ar >> st >> index;
            out.hasActor.push_back(has);
            out.isStatic.push_back(st);
            out.indices.push_back(index);
        }
        ar >> out.attached;
        // Saves of builds that did not yet close the archive with the scene file's checksum end here.
        ar >> out.sceneSum;
        read = true;
    } catch (const std::exception& e) {
        LOG_ERROR("physics save is damaged or from another build: %s", e.what());
    }
    g_loading = nullptr;
    for (GameObject* o : made.objects)
        delete o;
    out.made = made.bodies;
    if (!read)
        return false;
    // A body listed twice would be owned twice.
    const std::set<GameDynamicBody*> distinct(out.bodies.begin(), out.bodies.end());
    if (distinct.count(nullptr) || distinct.size() != out.bodies.size()) {
        LOG_ERROR("physics save is damaged: a body is missing or listed twice");
        return false;
    }
    return true;
}

// Frees the bodies a read made and nothing kept: nothing of the running level is theirs to let go of (a tool
// body's destructor would clear the running tool's actor).
void FreeReadBodies(const std::vector<GameDynamicBody*>& made)
{
    for (GameDynamicBody* b : made) {
        BodyArchiveAccess::object(*b).objType = 0;
        delete b;
    }
}

} // namespace

bool Physics::CheckSaved(std::istream& in, const std::string& xmlName)
{
    SavedPhysics saved;
    const bool read = ReadPhysicsSave(in, saved);
    FreeReadBodies(saved.made);
    return read && LoadSavedScene(xmlName, saved.sceneSum) != nullptr;
}

bool Physics::load(std::istream& in, const std::string& xmlName)
{
    LogWrite(2, "Physics::load", __FILE__, __LINE__);
    LogWrite(2, "ia >> m_gameDynBodies;", __FILE__, __LINE__);
    SavedPhysics saved;
    // Every body the archive made, the one cut half-way included, goes when the pair is refused.
    auto refuse = [&saved] {
        FreeReadBodies(saved.made);
        return false;
    };
    if (!ReadPhysicsSave(in, saved))
        return refuse();
    // The scene file must be the one saved with the archive: without it the bodies would come back without
    // their actors.
    const phys::SceneCollectionPtr scene = LoadSavedScene(xmlName, saved.sceneSum);
    if (!scene)
        return refuse();

    for (size_t i = 0; i < saved.bodies.size(); ++i) {
        GameDynamicBody* b = saved.bodies[i];
        GameObject& o = *b->getGameObject();
        o.objIndex = saved.hasActor[i] ? saved.indices[i] : o.objIndex;
        b->m_restored = 1;
        if (saved.isStatic[i]) {
            phys::ActorDesc desc;
            b->createFromNak(o.objIndex, 0, true, desc, false, true);
        }
    }
    m_gameDynBodies = saved.bodies;

    LogWrite(2, "LoadPhysXScene()", __FILE__, __LINE__);
    InstantiateSavedScene(*scene);
    LogWrite(2, "postLoadUpdateGameDynBodies()", __FILE__, __LINE__);
    postLoadUpdateGameDynBodies();
    for (const AttachedMesh& m : saved.attached)
        addAttachedMesh(m);
    LogWrite(2, "Physics::load end", __FILE__, __LINE__);
    for (GameDynamicBody* b : m_gameDynBodies) {
        GameObject& o = *b->getGameObject();
        if (o.attachNak == -1)
            continue;
        GameDynamicBody* target = o.attachNak >= 0 ? findNakDynamicBody(unsigned(o.attachNak)) : nullptr;
        if (target && target->getActor() && target->getActor()->getNbShapes() > 0)
            o.attachActor = target->getActor();
    }
    m_stepArmed = 0;
    return true;
}

void Physics::postLoadUpdateGameDynBodies()
{
    for (GameDynamicBody* b : m_gameDynBodies)
        if (b && b->getActor())
            b->attachPartRecords();
}

bool SavePhysicsFiles(Physics& physics, const std::string& archivePath, const std::string& xmlPath)
{
    // Both files go to temporaries first; only when both are written do they replace the pair, and when the
    // second replacement fails the first is put back, so a failed save leaves the previous pair as it was.
    std::string sceneTemporary;
    uint32_t sceneSum = 0;
    if (!WriteSceneTemporary(physics.m_scene, xmlPath, sceneTemporary, sceneSum))
        return false;
    const std::string archiveTemporary = archivePath + ".tmp";
    const std::string previousScene = xmlPath + ".prev";
    std::error_code error;
    const bool hadScene = std::filesystem::is_regular_file(xmlPath, error);
    bool saved = WriteWholeFile(archiveTemporary, ArchiveBytes(physics, sceneSum))
        && (!hadScene
            || std::filesystem::copy_file(
                xmlPath, previousScene, std::filesystem::copy_options::overwrite_existing, error))
        && std::rename(sceneTemporary.c_str(), xmlPath.c_str()) == 0;
    if (saved && std::rename(archiveTemporary.c_str(), archivePath.c_str()) != 0) {
        saved = false;
        if (hadScene)
            std::rename(previousScene.c_str(), xmlPath.c_str());
        else
            std::remove(xmlPath.c_str());
    }
    std::remove(sceneTemporary.c_str());
    std::remove(archiveTemporary.c_str());
    std::remove(previousScene.c_str());
    if (!saved)
        LOG_ERROR("physics save [%s] could not be written", archivePath.c_str());
    return saved;
}

bool LoadPhysicsFiles(Physics& physics, const std::string& archivePath, const std::string& xmlPath)
{
    std::ifstream in(archivePath, std::ios::binary);
    if (!in) {
        LOG_ERROR("physics save [%s] not found", archivePath.c_str());
        return false;
    }
    return physics.load(in, xmlPath);
}
