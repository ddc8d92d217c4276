// The part files of a saved game, their order of writing and of reading.
#include "LUA/whole_game_save.h"

#include "Entity/CEntityManager.h"
#include "Entity/Misc/AIObjectManager.h"
#include "Entity/Misc/ai_services.h"
#include "LUA/HeroStateAbilities.h"
#include "LUA/ScriptFactory.h"
#include "PhysX/Physics.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/guarded_archive.h"
#include "core/saved_games.h"
#include "effects/ParticleEmittersFactory.h"
#include "gui/ScripInterfaceManager.h"
#include "persons/console_vars.h"

#include <boost/archive/binary_oarchive.hpp>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

namespace {

struct PartNames {
    std::string ai, scripts, emitters, gui, hero, physics, xml, vehicles, entities;
};

PartNames MakePartNames(const std::string& saveName)
{
    const std::string base = saveName.size() >= 4 ? saveName.substr(0, saveName.size() - 4) : saveName;
    return { base + ".aiobjsav", base + ".sfsav", base + ".pesav", base + ".sisav", base + ".mhsav", base + ".phsave",
        base + ".xml", base + ".vhsav", base + ".emsav" };
}

bool WriteVehicles(std::ostream& out)
{
    try {
        boost::archive::binary_oarchive ar(out);
        if (game.m_pPhysics)
            for (const Vehicle& v : game.m_pPhysics->Vehicles)
                if (!v.SaveVehicles(ar))
                    return false;
    } catch (const std::exception& e) {
        LOG_ERROR("The vehicles could not be written (%s)", e.what());
        return false;
    }
    return bool(out.flush());
}

bool ReadVehicles(std::istream& in)
{
    try {
        GuardedInputArchive ar(in, StreamBytesLeft(in));
        if (game.m_pPhysics)
            for (Vehicle& v : game.m_pPhysics->Vehicles)
                if (!v.LoadVehicles(ar))
                    return false;
    } catch (const std::exception& e) {
        LOG_ERROR("The saved vehicles are damaged or cut off (%s)", e.what());
        return false;
    }
    return true;
}

bool ReadFile(const std::string& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    bytes = s.str();
    return bool(in) || in.eof();
}

// Reads one part through its owner; a missing file refuses the load.
bool LoadPart(const std::string& path, const std::function<bool(std::istream&)>& reader)
{
    std::string bytes;
    if (!ReadFile(path, bytes)) {
        LOG_ERROR("The saved-game part \"%s\" is missing; the load stops", path.c_str());
        return false;
    }
    std::istringstream in(bytes);
    if (!reader(in)) {
        LOG_ERROR("The saved-game part \"%s\" was refused; the load stops", path.c_str());
        return false;
    }
    return true;
}

bool PartExists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// The part reads without fault through `check`, which fills nothing the running game sees.
bool PartReads(const std::string& path, const std::function<bool(std::istream&)>& check)
{
    std::string bytes;
    if (!ReadFile(path, bytes))
        return false;
    std::istringstream in(bytes);
    return check(in);
}

// Every part the load will read is there, and the scripts', physics (with its scene file), entities', emitters',
// GUI and hero parts read without fault.
bool CheckParts(const PartNames& n)
{
    const auto refuse = [](const std::string& path, const char* why) {
        LOG_ERROR("The saved-game part \"%s\" is %s; the saved game is not loaded and the running level keeps its "
                  "own state",
            path.c_str(), why);
        return false;
    };
    const std::pair<bool, const std::string*> parts[] = {
        { game.m_pAIObjects != nullptr, &n.ai },
        { game.m_pScriptFactory != nullptr, &n.scripts },
        { game.m_pPhysics != nullptr || !game.m_released, &n.physics },
        { game.m_pPhysics != nullptr || !game.m_released, &n.xml },
        { game.m_pEM != nullptr, &n.entities },
        { game.m_pParticleEmitters != nullptr, &n.emitters },
        { game.m_pInterfaceMgr != nullptr, &n.gui },
        { game.m_pHeroState != nullptr, &n.hero },
        { true, &n.vehicles },
    };
    for (const auto& [read, path] : parts)
        if (read && !PartExists(*path))
            return refuse(*path, "missing");
    if (game.m_pScriptFactory && !PartReads(n.scripts, ScriptFactory::CheckSaved))
        return refuse(n.scripts, "damaged");
    if ((game.m_pPhysics || !game.m_released)
        && !PartReads(n.physics, [&n](std::istream& in) { return Physics::CheckSaved(in, n.xml); }))
        return refuse(n.physics, "damaged");
    if (game.m_pEM && !PartReads(n.entities, CEntityManager::CheckSaved))
        return refuse(n.entities, "damaged");
    if (game.m_pParticleEmitters && !PartReads(n.emitters, ParticleEmittersFactory::CheckSaved))
        return refuse(n.emitters, "damaged");
    if (game.m_pInterfaceMgr && !PartReads(n.gui, ScripInterfaceManager::CheckSaved))
        return refuse(n.gui, "damaged");
    if (game.m_pHeroState && !PartReads(n.hero, HeroStateAbilities::CheckSaved))
        return refuse(n.hero, "damaged");
    return true;
}

} // namespace

bool SaveSerializedEntities(const std::string& saveName)
{
    const PartNames n = MakePartNames(saveName);
    // Each part is built in memory; the files are written only when every part was made.
    std::vector<std::pair<std::string, std::string>> files;
    auto part = [&](const std::string& name, const std::function<bool(std::ostream&)>& writer) {
        std::ostringstream out(std::ios::binary);
        if (!writer(out) || !out) {
            LOG_ERROR("The saved-game part \"%s\" could not be made; the save is refused", name.c_str());
            return false;
        }
        files.emplace_back(name, out.str());
        return true;
    };
    if (game.m_pAIObjects && !part(n.ai, [](std::ostream& o) { return game.m_pAIObjects->Save(o); }))
        return false;
    StartupLog("scriptFactory save");
    if (game.m_pScriptFactory && !part(n.scripts, [](std::ostream& o) { return game.m_pScriptFactory->Save(o); }))
        return false;
    StartupLog("peFactory save");
    if (game.m_pParticleEmitters
        && !part(n.emitters, [](std::ostream& o) { return game.m_pParticleEmitters->Save(o); }))
        return false;
    StartupLog("siMgr save");
    if (game.m_pInterfaceMgr && !part(n.gui, [](std::ostream& o) {
            game.m_pInterfaceMgr->save(o);
            return bool(o);
        }))
        return false;
    StartupLog("mheroState save");
    if (game.m_pHeroState && !part(n.hero, [](std::ostream& o) { return game.m_pHeroState->Save(o); }))
        return false;
    StartupLog("physics save");
    if (game.m_pPhysics) {
        // The physics manager writes its XML file itself, beside a temporary name that is renamed with the rest.
        const std::string xmlTemp = n.xml + ".part";
        if (!part(n.physics, [&](std::ostream& o) { return game.m_pPhysics->save(o, xmlTemp); }))
            return false;
        std::string xml;
        if (!ReadFile(xmlTemp, xml)) {
            LOG_ERROR("The saved-game part \"%s\" could not be made; the save is refused", n.xml.c_str());
            return false;
        }
        std::remove(xmlTemp.c_str());
        files.emplace_back(n.xml, xml);
    }
    StartupLog("vehicles save");
    if (!part(n.vehicles, WriteVehicles))
        return false;
    StartupLog(" Entity manager save");
    if (game.m_pEM && !part(n.entities, [](std::ostream& o) { return game.m_pEM->Save(o); }))
        return false;
    StartupLog("ofs.close");
    for (const auto& [name, bytes] : files)
        if (!WriteFileReplacing(name, bytes.data(), bytes.size()))
            return false;
    return true;
}

bool LoadSerializedEntities(const std::string& saveName, bool withHero)
{
    const PartNames n = MakePartNames(saveName);
    // The parts that can be read on their own are read first, while the running level is still whole: the
    // loads below replace its entities and its physics, and a part refused after them would leave it half
    // replaced.
    if (!CheckParts(n))
        return false;
    HeroHandsDisabled = 0;
    if (game.m_pEM)
        game.m_pEM->Reset();
    const auto load = [&](const std::string& path, const std::function<bool(std::istream&)>& reader) {
        if (LoadPart(path, reader))
            return true;
        LOG_ERROR("The saved game \"%s\" is loaded only in part: the parts read before \"%s\" have replaced the "
                  "running level's",
            saveName.c_str(), path.c_str());
        return false;
    };
    if (game.m_pAIObjects && !load(n.ai, [](std::istream& i) { return game.m_pAIObjects->Load(i); }))
        return false;
    if (game.m_pScriptFactory && !load(n.scripts, [](std::istream& i) { return game.m_pScriptFactory->Load(i); }))
        return false;
    DestroyPatrolPaths();
    RebuildPatrolPaths();
    if (!game.m_released)
        game.resetPhysics(); // only a running game manager has level physics to rebuild
    if (game.m_pPhysics && !load(n.physics, [&](std::istream& i) { return game.m_pPhysics->load(i, n.xml); }))
        return false;
    if (game.m_pEM && !load(n.entities, [](std::istream& i) { return game.m_pEM->Load(i); }))
        return false;
    if (game.m_pParticleEmitters
        && !load(n.emitters, [](std::istream& i) { return game.m_pParticleEmitters->Load(i); }))
        return false;
    if (game.m_pInterfaceMgr && !load(n.gui, [](std::istream& i) { return game.m_pInterfaceMgr->load(i); }))
        return false;
    if (withHero && game.m_pHeroState && !load(n.hero, [](std::istream& i) { return game.m_pHeroState->Load(i); }))
        return false;
    StartupLog("vehicles load");
    return load(n.vehicles, ReadVehicles);
}

bool CheckSerializedEntities(const std::string& saveName, bool runningLevel)
{
    const PartNames n = MakePartNames(saveName);
    // The vehicles' part is written with every level state; the others only while their owner exists.
    if (!PartExists(n.vehicles)) {
        LOG_ERROR("The saved-game part \"%s\" is missing", n.vehicles.c_str());
        return false;
    }
    // The parts that read on their own, whatever level runs: checked before a load replaces anything.
    const std::pair<const std::string*, bool (*)(std::istream&)> parts[] = {
        { &n.scripts, ScriptFactory::CheckSaved },
        { &n.emitters, ParticleEmittersFactory::CheckSaved },
        { &n.gui, ScripInterfaceManager::CheckSaved },
        { &n.hero, HeroStateAbilities::CheckSaved },
    };
    for (const auto& [path, check] : parts)
        if (PartExists(*path) && !PartReads(*path, check))
            return false; // logged by the part's check
    if (!runningLevel)
        return true;
    // Read over the running level's persons and physics, as its load will: checked whole before a load of the
    // running level replaces anything.
    const bool physics = game.m_pPhysics != nullptr || !game.m_released;
    if (physics && PartExists(n.physics)
        && !PartReads(n.physics, [&n](std::istream& in) { return Physics::CheckSaved(in, n.xml); })) {
        LOG_ERROR("The saved-game part \"%s\" is damaged; the saved game is not loaded", n.physics.c_str());
        return false;
    }
    if (game.m_pEM && PartExists(n.entities) && !PartReads(n.entities, CEntityManager::CheckSaved))
        return false; // logged by the part's check
    return true;
}
