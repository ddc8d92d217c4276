// A rigged person for the animation tests: a mesh written by the mesh writer whose "tag_origin" bone walks
// 2 units along z per frame, loaded through the mesh table, and an entity built from a description file.
#pragma once

#include "Entity/Brain/CBrain.h"
#include "Entity/CEntity.h"
#include "Entity/CEvent.h"
#include "core/LogMgr.h"
#include "core/file_system.h"
#include "msh_writer.h"
#include "persons/mesh_table.h"
#include "persons/person.h"
#include "persons/person_motion.h"
#include "persons/persons.h"
#include "platform/os/paths.h"
#include "render/mesh.h"
#include "test_support.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace anim_test {

// Frames 0..129. Clips: 9 walk 0..40 looping at 0; 13 0..40 looping at 20; 50 a turn 50..52 (the root turns
// 30 degrees at 51 and 205 at 52); 5 at 120..129.
inline meshgen::MeshFile RigMesh()
{
    meshgen::MeshFile m;
    m.positions = { { 0, 0, 0 }, { 0, 10, 0 }, { 0, 20, 0 } };
    m.normals = { { 1, 0, 0 }, { 1, 0, 0 }, { 1, 0, 0 } };
    m.tangents = m.binormals = m.normals;
    m.uvs = { { 0, 0 }, { 1, 0 }, { 0, 1 } };
    m.indices = { 0, 1, 2 };
    meshgen::Subset s;
    s.indices = m.indices;
    m.subsets = { s };
    m.frameCount = 130;
    auto yRotation = [](float degrees) {
        const float h = degrees * 0.017453292f * 0.5f;
        return meshgen::Quat { 0.0f, std::sin(h), 0.0f, std::cos(h) };
    };
    m.rotationKeys = { { 0, 0, 0, 1 }, yRotation(30.0f), yRotation(205.0f) };
    for (uint32_t f = 0; f < m.frameCount; ++f)
        m.positionKeys.push_back({ 0.0f, 0.0f, 2.0f * float(f) });
    const char* names[4] = { "Bip01", "tag_origin", "Bip01 Head", "Bip01 R Hand" };
    for (int b = 0; b < 4; ++b) {
        meshgen::Bone bone;
        bone.name = names[b];
        bone.parent = b >= 2 ? "Bip01" : "Scene Root";
        for (uint32_t f = 0; f < m.frameCount; ++f) {
            bone.positionKeys.push_back(b == 1 ? f : 0u);
            bone.rotationKeys.push_back(b == 1 && f == 51 ? 1u : b == 1 && f == 52 ? 2u : 0u);
        }
        m.bones.push_back(bone);
    }
    for (uint16_t v = 0; v < 3; ++v)
        m.weights.push_back({ v, { { 0, 1.0f } } });
    m.clips = { { 9, meshgen::Clip { 0.0f, 40.0f, 0.0f, 30.0f, 9 } },
        { 13, meshgen::Clip { 0.0f, 40.0f, 20.0f, 30.0f, 13 } },
        { 50, meshgen::Clip { 50.0f, 52.0f, -1.0f, 30.0f, 0 } },
        { 5, meshgen::Clip { 120.0f, 129.0f, -1.0f, 30.0f, 0 } } };
    return m;
}

// A working folder with a private log; person slot 0 holds the rig with a motion controller and an entity
// made from "rig.xml".
class RigFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_cwd = std::make_unique<testing_support::ScopedCurrentDir>(m_dir.path());
        DestroyFileSystem();
        GetFileSystem()->UsePacks() = 0;
        m_log = std::make_unique<LogMgr>(m_dir / "anim_log.html");
        m_previousLog = LogMgr::ReplaceInstanceForTests(m_log.get());
        ClearTables();
        testing_support::WriteFile(m_dir / "rig.msh", meshgen::Write(RigMesh()));
        os::RefreshPathIndex();
    }
    void TearDown() override
    {
        m_entities.clear();
        ClearTables();
        LogMgr::ReplaceInstanceForTests(m_previousLog);
        m_log.reset();
        DestroyFileSystem();
        m_cwd.reset();
    }
    static void ClearTables()
    {
        ReleasePersons();
        std::set<Mesh*> meshes(std::begin(Meshes), std::end(Meshes));
        for (Mesh* m : meshes)
            delete m;
        ResetPersonTables();
        MainHeroIndex = -1;
        HeroAuxIndex = -1;
    }
    void Write(const std::string& name, const std::string& text) const
    {
        testing_support::WriteFile(m_dir / name, text);
        os::RefreshPathIndex();
    }
    // A person of the rig in the slot, described by "<name>.xml", with its motion controller.
    Person& AddRigRecord(int slot, const std::string& name, const vector3& position = vector3())
    {
        Person* p = AllocPerson(slot);
        std::strncpy(p->name, (name + ".per").c_str(), sizeof(p->name) - 1);
        p->relationClass = 10;
        p->enabled = p->inUse = p->draw = 1;
        p->position = position;
        p->meshIndex = LoadMesh("rig.msh", 0);
        EXPECT_NE(p->meshIndex, -1);
        PersonCount = std::max(PersonCount, slot + 1);
        CreatePersonMotion(slot);
        return *p;
    }
    // The main hero: the rig in the slot described by "hero.xml", a party member of relation class 0.
    Person& AddRigHero(int slot, const vector3& position)
    {
        Person& hero = AddRigRecord(slot, "hero", position);
        hero.relationClass = 0;
        hero.partyMember = 1;
        MainHeroIndex = slot;
        return hero;
    }
    // The same with its entity.
    CEntity& AddRigPerson(int slot, const std::string& name, const vector3& position = vector3())
    {
        Person& p = AddRigRecord(slot, name, position);
        m_entities.push_back(std::make_unique<CEntity>(&p, slot));
        return *m_entities.back();
    }
    std::string LogText() const { return testing_support::ReadFile(m_dir / "anim_log.html"); }

    testing_support::TempDir m_dir;
    std::unique_ptr<testing_support::ScopedCurrentDir> m_cwd;
    std::unique_ptr<LogMgr> m_log;
    LogMgr* m_previousLog = nullptr;
    std::vector<std::unique_ptr<CEntity>> m_entities;
};

// A speaker brain that keeps the lines it is told.
class LineBrain : public CBrain {
public:
    explicit LineBrain(std::vector<std::string>* lines)
        : CBrain(kSpeakerBrainType, "LineBrain")
        , m_lines(lines)
    { }
    bool OnEvent(CEvent* event) override
    {
        if (event->type != kSpeakerEvent)
            return false;
        m_lines->push_back(static_cast<TSpeakerDesc*>(event->GetData())->line);
        return true;
    }

private:
    std::vector<std::string>* m_lines;
};

} // namespace anim_test
