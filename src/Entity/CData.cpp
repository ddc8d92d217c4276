/*
 * Turns the children of a description's "Data" node into typed records and keeps them grouped by
 * type number. The two registrations at the top let the data factory pick a record class by
 * element name. Each record's constructor then copies the attributes it knows, and CDataContainer
 * stores and owns the result.
 */
#include "Entity/CData.h"

#include "Entity/CFactory.h"
#include "core/xml_tree.h"

#include <cstdlib>

namespace {

const CFactoryRegistration<CData> g_fatality(
    GetDataFactory(), "fatality", &CreateFromDescription<CData, CData_Fatality>);
const CFactoryRegistration<CData> g_npcFatality(
    GetDataFactory(), "npc_fatality", &CreateFromDescription<CData, CData_NPCFatality>);

// Absent attributes leave the field as it is.
void ReadText(const XmlNode* node, const char* key, std::string& field)
{
    if (const XmlAttribute* attribute = node ? node->FindAttribute(key) : nullptr)
        field = attribute->value;
}
void ReadFloat(const XmlNode* node, const char* key, float& field)
{
    // Text that is not a number gives 0 and replaces the default; only an absent attribute keeps
    // it.
    if (const XmlAttribute* attribute = node ? node->FindAttribute(key) : nullptr)
        field = float(std::atof(attribute->value.c_str()));
}
void ReadInt(const XmlNode* node, const char* key, int& field)
{
    // Base 10 is fixed, so "010" reads as 10, and reading stops at the first non-digit: "12abc"
    // gives 12.
    if (const XmlAttribute* attribute = node ? node->FindAttribute(key) : nullptr)
        field = int(std::strtol(attribute->value.c_str(), nullptr, 10));
}

} // namespace

CData_Fatality::CData_Fatality(XmlNode* node)
{
    ReadText(node, "marker", marker);
    ReadText(node, "tool_name", toolName);
    ReadFloat(node, "distance", distance);
    ReadText(node, "id_self_anim", selfAnimation);
    ReadInt(node, "id_player_anim", playerAnimation);
    ReadFloat(node, "angle_incr", angleIncrement);
    ReadFloat(node, "player_dir_incr", playerDirIncrement);
    ReadFloat(node, "angle", angle);
    ReadText(node, "bone_name", boneName);
    ReadFloat(node, "view_angle", viewAngle);
}

CData_NPCFatality::CData_NPCFatality(XmlNode* node)
{
    ReadText(node, "marker", marker);
    ReadFloat(node, "distance", distance);
    ReadText(node, "id_self_anim", selfAnimation);
    ReadInt(node, "id_player_anim", playerAnimation);
}

CDataContainer::~CDataContainer()
{
    for (auto& [type, records] : m_records)
        for (CData* record : records)
            delete record;
}

// Records are appended, so loading twice into one container would double them; CEntity::ReloadData
// makes a fresh container each time.
void CDataContainer::Load(XmlNode* description)
{
    const XmlNode* data = description ? description->FindByPath("Data") : nullptr;
    if (!data)
        return;
    // A name the factory does not make a record for is skipped. A "fatality" element ends up under
    // type 1, "npc_fatality" under type 2.
    for (const auto& child : data->children)
        if (CData* record = GetDataFactory().Create(child->name, child.get()))
            m_records[record->GetType()].push_back(record);
}

// The result points into this container, so it must not be kept across CEntity::ReloadData, which
// replaces the container.
const std::vector<CData*>* CDataContainer::Find(int type) const
{
    const auto it = m_records.find(type);
    return it == m_records.end() ? nullptr : &it->second;
}
