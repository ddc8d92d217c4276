// Named particle emitters of the level.
#pragma once

#include "platform/gfx/math/vector_math.h"

#include <string>

class ParticleEmittersFactory {
public:
    ParticleEmittersFactory();
    ~ParticleEmittersFactory();
    // Deletes every named emitter.
    void Clear();

    // Every operation takes the emitter's name first; an empty name or one not in the map gives false (the float
    // getters 0.0) and changes nothing.
    [[nodiscard]] bool HasEmitter(const std::string& name) const;
    // Loads the emitter description file and keeps an unattached emitter under the name.
    bool CreateEmitter(const std::string& name, const std::string& file);
    // Attaches the emitter to a carrier: kind 1 Nak model, 2 tool, 3 person, with its index.
    bool BindToObject(const std::string& name, int kind, int index);
    // Detaches the emitter and removes it from the map.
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
};
