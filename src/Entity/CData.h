// Typed data records of an entity, read from the "Data" node of its description (finisher settings).
#pragma once

#include <map>
#include <string>
#include <vector>

class XmlNode;

class CData {
public:
    CData() = default;
    CData(const CData&) = delete;
    CData& operator=(const CData&) = delete;
    virtual ~CData() = default;
    virtual int GetType() const { return 0; }
};

// A finisher of the player on this NPC (element "fatality").
class CData_Fatality : public CData {
public:
    explicit CData_Fatality(XmlNode* description);
    int GetType() const override { return 1; }

    std::string marker; // animation marker the NPC's clip must carry; empty: none needed
    std::string toolName; // item that must be selected on the hero's belt
    float distance = 0.0f;
    std::string selfAnimation;
    int playerAnimation = 0;
    float angleIncrement = 0.0f; // degrees
    float angle = 0.0f; // degrees
    std::string boneName;
    float viewAngle = 0.0f; // degrees
    float playerDirIncrement = 0.0f;
};

// A finisher of this NPC on the player (element "npc_fatality").
class CData_NPCFatality : public CData {
public:
    explicit CData_NPCFatality(XmlNode* description);
    int GetType() const override { return 2; }

    std::string marker;
    float distance = 0.0f; // metres
    std::string selfAnimation;
    int playerAnimation = 0;
};

// The records of one entity by type, each type's records in document order. Owns them.
class CDataContainer {
public:
    CDataContainer() = default;
    CDataContainer(const CDataContainer&) = delete;
    CDataContainer& operator=(const CDataContainer&) = delete;
    ~CDataContainer();

    // Adds one record per child of "Data" whose element name is registered; nothing for null.
    void Load(XmlNode* description);
    // The records of a type; null when there are none.
    const std::vector<CData*>* Find(int type) const;

private:
    std::map<int, std::vector<CData*>> m_records;
};
