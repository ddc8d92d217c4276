// A level of Nak models with joint records for the AI-object tests, put in place of the real tables.
#pragma once

#include "core/math_helpers.h"
#include "world/joint_nak_setup.h"
#include "world/nak_model_table.h"

#include <cstring>
#include <vector>

// A level of `count` Nak models with joint records, put in place of the real tables for one test.
class NakLevel {
public:
    explicit NakLevel(int count)
        : m_models(size_t(count))
        , m_joints(size_t(count))
    {
        NakModels = m_models.data();
        NakModelCount = count;
        Joint_Nak_Setup = m_joints.data();
    }
    ~NakLevel()
    {
        NakModels = nullptr;
        NakModelCount = 0;
        Joint_Nak_Setup = nullptr;
    }
    void Place(int n, const char* name, const vector3& at)
    {
        std::strncpy(reinterpret_cast<char*>(m_models[size_t(n)].bytes + nakoff::kModelName), name, 319);
        m_models[size_t(n)].setPosition(at);
    }
    NakModel& Model(int n) { return m_models[size_t(n)]; }
    void Link(int n, int partner, uint8_t kind, bool inUse = true)
    {
        JointNakSetup& j = m_joints[size_t(n)];
        j.bytes[0] = inUse ? 1 : 0;
        j.setPartner(0, partner);
        j.bytes[640] = kind;
    }

private:
    std::vector<NakModel> m_models;
    std::vector<JointNakSetup> m_joints;
};
