/*
 * Caches, per mesh slot, the body values read from the XML settings file beside a model. A lookup
 * compares the file name kept in the entry with that of the mesh now in the slot, and builds a new
 * entry when they differ. A missing settings file leaves the defaults, and that entry is kept too,
 * so the file is not tried again until the model changes or the cache is cleared. Either event
 * destroys the old entry, so a returned pointer should not be held for long.
 */
#include "PhysX/MeshBodyInfo.h"

#include "Entity/CVar.h"
#include "core/LogMgr.h"
#include "core/xml_tree.h"
#include "persons/mesh_table.h"

#include <array>
#include <cstdlib>
#include <memory>

namespace {

std::array<std::unique_ptr<MeshBodyInfo>, kMeshSlots> g_infos;

// Values without a token keep what `out` already held, so a missing attribute or a short list
// leaves the defaults in place.
void ReadFloats(const XmlAttribute* a, float* out, int n)
{
    if (!a)
        return;
    std::vector<CVar> tokens;
    a->SplitValue(tokens);
    for (int i = 0; i < n && i < int(tokens.size()); ++i)
        out[i] = tokens[size_t(i)].floatValue;
}

void FillFromSettings(MeshBodyInfo& info)
{
    std::unique_ptr<XmlNode> root = LoadXmlFile(ModelSettingsFile(info.modelFile.c_str()));
    if (!root)
        return;
    if (const XmlAttribute* a = root->FindAttribute("mass"))
        info.mass = float(std::atof(a->value.c_str()));
    if (const XmlAttribute* a = root->FindAttribute("impact_class"))
        info.impactClass = std::atoi(a->value.c_str());
    ReadFloats(root->FindAttribute("carry_offset"), info.carryOffset, 3);
    ReadFloats(root->FindAttribute("carry_angles"), info.carryAngles, 3);
    for (float& a : info.carryAngles)
        a *= 0.017453292f;
    for (const auto& child : root->children) {
        if (child->name == "part") {
            MeshPart part;
            const XmlAttribute* file = child->FindAttribute("mesh");
            if (file && !file->value.empty())
                part.partMesh = LoadMesh(file->value.c_str(), 0);
            if (file && part.partMesh < 0)
                LOG_WARNING("part mesh [%s] of [%s] not loaded", file->value.c_str(), info.modelFile.c_str());
            ReadFloats(child->FindAttribute("offset"), part.offset, 3);
            ReadFloats(child->FindAttribute("angles"), part.angles, 3);
            const XmlAttribute* main = child->FindAttribute("main");
            // The size is taken before the push, so it is the index this part is about to get.
            // With several parts marked main, the last one wins.
            if (main && std::atoi(main->value.c_str()) != 0)
                info.mainPart = int32_t(info.parts.size());
            info.parts.push_back(part);
        } else if (child->name == "collider") {
            const XmlAttribute* slot = child->FindAttribute("slot");
            const int i = slot ? std::atoi(slot->value.c_str()) : -1;
            if (i < 0 || i >= kMeshColliderCount)
                continue;
            ColliderBinding& c = info.colliders[i];
            if (const XmlAttribute* a = child->FindAttribute("bone"))
                c.bone = std::atoi(a->value.c_str());
            // Without a "bone" attribute the bone stays -1 and the collider is not bound; bone 0
            // counts as bound.
            c.boneBound = c.bone >= 0 ? 1 : 0;
            if (const XmlAttribute* a = child->FindAttribute("trigger"))
                c.trigger = std::atoi(a->value.c_str()) != 0 ? 1 : 0;
        }
    }
}

} // namespace

std::string ModelSettingsFile(const char* modelFile)
{
    std::string name = modelFile ? modelFile : "";
    const size_t dot = name.find('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return name + ".xml";
}

MeshBodyInfo* GetMeshBodyInfo(int mesh)
{
    const Mesh* m = GetMesh(mesh);
    if (!m)
        return nullptr;
    std::unique_ptr<MeshBodyInfo>& slot = g_infos[size_t(mesh)];
    if (!slot || slot->modelFile != m->fileName) {
        slot = std::make_unique<MeshBodyInfo>();
        slot->modelFile = m->fileName;
        FillFromSettings(*slot);
    }
    return slot.get();
}

void ClearMeshBodyInfo()
{
    for (auto& p : g_infos)
        p.reset();
}
