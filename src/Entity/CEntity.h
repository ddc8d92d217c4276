// An entity: the holder of up to ten abilities of one person, created from the person's description.
#pragma once

#include "Entity/CAbility.h"

#include <memory>
#include <string>

namespace boost::archive {
class text_oarchive;
}
class EntityInArchive;
class CDataContainer;
class CEntityManager;
class CEvent;
class XmlNode;
struct Person;

class CEntity {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    // Takes the person record at slot `personSlot` under entity control, reads its description and, for an
    // enabled person, creates, initialises and loads its abilities.
    CEntity(Person* person, int personSlot);
    // An empty entity: no person, no abilities, no manager (what a script makes for itself).
    CEntity();
    virtual ~CEntity();
    CEntity(const CEntity&) = delete;
    CEntity& operator=(const CEntity&) = delete;

    // Creates the abilities of the person's set whose slots are still empty.
    void CreateAbilities();
    // Initialises every ability not initialised yet, then ReloadDescription.
    void InitAbilities();
    // Derives path and name again and applies the kept description tree (no file is read).
    void ReloadDescription();
    // Applies a tree: every ability in slot order (the brain holder only for the player's entity), the data
    // records, then the root's "group". Nothing for null.
    void Load(XmlNode* description);
    // A new data container read from the tree.
    void ReloadData(XmlNode* description);
    void Enable();
    void Disable();
    // Runs the abilities of the mask unless the entity is farther than "aidistance" from the player.
    void Update(unsigned mask);
    void UpdateAbilities(unsigned mask);
    void PostUpdate();
    // Offers the event to the brains and then to the running behaviour; dropped without an enabled
    // behaviour holder.
    void OnEvent(CEvent* event);
    bool IsBehaviorEnabled() const;
    // Deletes the ability of a slot (0..9; others ignored).
    void DeleteAbility(int slot);
    // After a saved game is read: the manager, the person record and the description again; false (nothing
    // changed) when the stored person slot holds no person.
    bool Relink();
    // After a saved game is read: animation and inventory abilities re-loaded from the tree, then the data.
    void RestoreAfterLoad(XmlNode* description);
    // The entity's ability block in a saved game's entities file: every ability but the inventory. The reader
    // gives each ability read its owner; it throws the archive's exception for a damaged block.
    void SaveAbilities(boost::archive::text_oarchive& ar);
    void LoadAbilities(EntityInArchive& ar);
    // After a saved game's entities are all in place: every ability read gets its owner, every behaviour read
    // its entities.
    void RelinkLoaded();

    // Description path and name derived from the person record (the description name wins when set).
    void GetDescriptionPath(std::string& path, std::string& name) const;

    Person* GetPerson() const { return m_person; }
    // Points the entity at another person record and slot (the main hero's weapon change).
    void SetPerson(Person* person, int slot)
    {
        m_person = person;
        m_personSlot = slot;
    }
    int GetPersonSlot() const { return m_personSlot; }
    // The hostility group number; -1 when unset.
    int GetGroup() const { return m_group; }
    void SetGroup(int group) { m_group = group; }
    const std::string& GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    const std::string& GetDescriptionPath() const { return m_descriptionPath; }
    void SetDescriptionPath(const std::string& path) { m_descriptionPath = path; }
    CEntityManager* GetManager() const { return m_manager; }
    void SetManager(CEntityManager* manager) { m_manager = manager; }
    CDataContainer* GetData() const { return m_data.get(); }
    XmlNode* GetDescription() const { return m_description.get(); }
    // The ability of a slot; null for an empty slot or a slot outside 0..9.
    CAbility* GetAbility(int slot) const;
    template <class T> T* GetAbility(int slot) const { return static_cast<T*>(GetAbility(slot)); }
    bool IsPersonVisible() const { return m_personVisible; }
    bool IsPlayer() const { return m_player; }
    void SetPlayer(bool player) { m_player = player; }
    bool IsEnabled() const { return m_enabled; }

    // Stores an ability in a slot (0..9) and gives it its owner; whatever the slot held is deleted.
    void SetAbility(int slot, CAbility* ability);

private:
    CAbility* m_abilities[kAbilitySlotCount] = {};
    Person* m_person = nullptr;
    int m_personSlot = -1;
    int m_group = -1;
    std::string m_name;
    std::string m_descriptionPath;
    CEntityManager* m_manager = nullptr;
    std::unique_ptr<CDataContainer> m_data;
    std::unique_ptr<XmlNode> m_description;
    bool m_personVisible = false;
    bool m_player = false;
    bool m_enabled = false;
};
