// Named particle emitters of the level: scripts create them under names of their own, attach them to Nak models,
// tools or persons and change their particles; the factory feeds their emitter slots every step and keeps them in
// the saved game (".pesav"). Game tick only; no locks.
#pragma once

#include "core/EntityMgr.h"
#include "platform/gfx/math/vector_math.h"

#include <iosfwd>
#include <map>
#include <string>
#include <vector>

// One named emitter and the emitter slot it drives.
struct ParticleEmitter {
    ParticleEmitter();
    // Values of a freshly loaded slot (-1: none) for an emitter attached as given.
    ParticleEmitter(int slot, int kind, int index, bool active);

    // Attaches to a carrier: kind 1 Nak model, 2 tool, 3 person; the index, or -1 (nothing changed) for another kind
    // or an index outside the carrier's table.
    int Attach(int kind, int index, bool active);
    // Detaches and stops the slot's emission; the factory deletes the emitter more than 10 s later.
    void RequestRemoval();
    // One step of dt seconds: follows the carrier and writes the slot.
    void Update(float dt);

    template <class Archive> void serialize(Archive& ar, unsigned int version);
    template <class Archive> void SerializeFields(Archive& ar);

    std::string emitterFile;
    int32_t slot = -1;
    int32_t attachKind = -1; // -1 unbound, 1 Nak model, 2 tool, 3 person
    int32_t attachIndex = -1;
    uint8_t active = 0;
    gfx::Vector3 relPos; // in the carrier's space (cm)
    gfx::Vector3 relDir { 0.0f, 1.0f, 0.0f };
    float particleSize = 0.0f;
    gfx::Vector3 volumeSize;
    float particleLifeTime = 0.0f;
    uint8_t onlyPosUpdate = 0; // follows the carrier's position only; relDir stays unturned
    uint8_t removalPending = 0;
    float removalTimer = 0.0f; // seconds since the removal request
    float startAlpha = 0.0f; // 0..255
    float endAlpha = 0.0f;
    gfx::Vector3 globalPos; // world position while unbound (cm)
    float reserved = 0.0f; // kept in the saved game, read by nothing
    gfx::Vector3 initialVelocity; // the slot's velocity when made; kept in the saved game
    float autoUnbindTime = 0.0f; // seconds of active time before the emitter detaches itself; 0 never
    float elapsed = 0.0f; // seconds of active time
};

class ParticleEmittersFactory : public UpdatableEntity {
public:
    ParticleEmittersFactory();
    ~ParticleEmittersFactory() override;
    ParticleEmittersFactory(const ParticleEmittersFactory&) = delete;
    ParticleEmittersFactory& operator=(const ParticleEmittersFactory&) = delete;

    // One step of dt seconds over the emitters in name order: deletes the ones detached more than 10 s ago and
    // updates the others.
    void update(float dt) override;
    // Deletes every named emitter (the emitter slots are left alone).
    void Clear();
    // The saved-game part: false when the stream could not be written or read; a refused file leaves the factory
    // empty.
    bool Save(std::ostream& stream) const;
    bool Load(std::istream& stream);
    // Reads a saved state as Load does and keeps nothing of it: true when Load would take it.
    static bool CheckSaved(std::istream& stream);

    // Every operation takes the emitter's name first; an empty name or one not in the map gives false (the float
    // getters 0.0) and changes nothing.
    [[nodiscard]] bool HasEmitter(const std::string& name) const;
    // Loads the emitter description file into a new slot and keeps an inactive, unbound emitter under the name;
    // false for a name in use or a file that does not load.
    bool CreateEmitter(const std::string& name, const std::string& file);
    // Attaches the emitter to a carrier: kind 1 Nak model, 2 tool, 3 person, with its index.
    bool BindToObject(const std::string& name, int kind, int index, bool active = false);
    // Detaches the emitter and removes its name at once; the emitter stops and is deleted later.
    bool Unbind(const std::string& name);
    [[nodiscard]] bool IsActive(const std::string& name) const;
    bool Activate(const std::string& name, bool on);
    bool SetOnlyPosUpdate(const std::string& name, bool on);
    bool GetRelPos(const std::string& name, gfx::Vector3& out) const;
    bool SetRelPos(const std::string& name, const gfx::Vector3& v);
    bool GetGlobalPos(const std::string& name, gfx::Vector3& out) const;
    bool SetGlobalPos(const std::string& name, const gfx::Vector3& v);
    bool GetDir(const std::string& name, gfx::Vector3& out) const;
    bool SetDir(const std::string& name, const gfx::Vector3& v);
    [[nodiscard]] float GetAutoUnbindTime(const std::string& name) const;
    bool SetAutoUnbindTime(const std::string& name, float seconds);
    [[nodiscard]] float GetSize(const std::string& name) const;
    bool SetSize(const std::string& name, float size);
    [[nodiscard]] float GetLifeTime(const std::string& name) const;
    bool SetLifeTime(const std::string& name, float seconds);
    [[nodiscard]] float GetStartAlpha(const std::string& name) const;
    bool SetStartAlpha(const std::string& name, float alpha);
    [[nodiscard]] float GetEndAlpha(const std::string& name) const;
    bool SetEndAlpha(const std::string& name, float alpha);
    bool GetVolumeSize(const std::string& name, gfx::Vector3& out) const;
    bool SetVolumeSize(const std::string& name, const gfx::Vector3& size);

    // The named emitter; null for an unknown name.
    [[nodiscard]] const ParticleEmitter* Find(const std::string& name) const;
    // Emitters detached by Unbind that wait for deletion.
    [[nodiscard]] size_t DetachedCount() const { return m_detached.size(); }

private:
    ParticleEmitter* Lookup(const std::string& name) const;

    std::map<std::string, ParticleEmitter*> m_emitters;
    // Unbind takes the name at once, but the emitter still stops and is deleted (its slot freed) like one that
    // detached itself: without this list its record and slot would never be given back.
    std::vector<ParticleEmitter*> m_detached;
};
