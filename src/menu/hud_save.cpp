// The HUD's part of the hero state in a saved game: a binary archive of its own with the death fade time, the
// life bar's alpha, the last hit points, a reserved value, the blur pulse, the PDA's record and the
// hidden-icon flag. Read whole before anything is applied.
#include "core/LogMgr.h"
#include "core/guarded_archive.h"
#include "menu/Hud.h"
#include "menu/PDA.h"

#include <boost/archive/binary_oarchive.hpp>
#include <cmath>
#include <exception>
#include <stdexcept>

bool Hud::SavePart(std::ostream& out)
{
    try {
        boost::archive::binary_oarchive ar(out);
        Hud* hud = Get();
        float deathFade = hud ? hud->m_deathFadeTime : 0.0f, lifeAlpha = hud ? hud->m_lifeAlpha : 0.0f;
        float lastHp = hud ? hud->m_lastHp : 0.0f, reserved = hud ? hud->m_reserved : 0.0f;
        float blurPulse = hud ? hud->m_blurPulse : 0.0f;
        uint8_t hiddenIcon = hud ? uint8_t(hud->m_drawHiddenIcon) : 1;
        ar << deathFade << lifeAlpha << lastHp << reserved << blurPulse;
        if (hud && hud->m_pda)
            hud->m_pda->SaveTo(ar);
        else
            CPDA::SaveAbsent(ar);
        ar << hiddenIcon;
    } catch (const std::exception& e) {
        LOG_ERROR("Hud::SavePart: the HUD's part could not be written (%s)", e.what());
        return false;
    }
    return bool(out);
}

bool Hud::CheckPart(std::istream& in)
{
    try {
        GuardedInputArchive ar(in, StreamBytesLeft(in));
        float values[5] = {};
        uint8_t hiddenIcon = 1;
        for (float& v : values)
            ar >> v;
        for (float v : values)
            if (!std::isfinite(v))
                throw std::runtime_error("a value that is not a number");
        CPDA::SkipRecord(ar);
        ar >> hiddenIcon;
    } catch (const std::exception& e) {
        LOG_ERROR("Hud::LoadPart: the HUD's part of the saved game is damaged (%s)", e.what());
        return false;
    }
    return true;
}

bool Hud::LoadPart(std::istream& in)
{
    Hud* hud = Get();
    try {
        GuardedInputArchive ar(in, StreamBytesLeft(in));
        float deathFade = 0, lifeAlpha = 0, lastHp = 0, reserved = 0, blurPulse = 0;
        uint8_t hiddenIcon = 1;
        ar >> deathFade >> lifeAlpha >> lastHp >> reserved >> blurPulse;
        for (float v : { deathFade, lifeAlpha, lastHp, reserved, blurPulse })
            if (!std::isfinite(v))
                throw std::runtime_error("a value that is not a number");
        // The PDA checks its record whole before it takes it.
        if (hud && hud->m_pda)
            hud->m_pda->LoadFrom(ar);
        else
            CPDA::SkipRecord(ar);
        ar >> hiddenIcon;
        if (hud) {
            hud->m_deathFadeTime = deathFade;
            hud->m_lifeAlpha = lifeAlpha;
            hud->m_lastHp = lastHp;
            hud->m_reserved = reserved;
            hud->m_blurPulse = blurPulse;
            hud->m_drawHiddenIcon = hiddenIcon != 0;
        }
    } catch (const std::exception& e) {
        LOG_ERROR("Hud::LoadPart: the HUD's part of the saved game is damaged (%s)", e.what());
        return false;
    }
    return true;
}
