// The overlays of the in-game 2D layer: the dead screen, the four hit-direction indicators and the use hint.
#include "Entity/Ability/RpgAb.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/config.h"
#include "core/frame_timing.h"
#include "menu/Hud.h"
#include "menu/console_vars.h"
#include "menu/frame_layer.h"
#include "menu/menu_sprites.h"
#include "persons/console_vars.h"
#include "persons/hero_position.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "render/sprites.h"
#include "render/texture_tables.h"
#include "world/triggers.h"

#include <cmath>

// Indexed by screen edge, as DrawHitDirections places them: 0 left, 1 top, 2 right, 3 bottom.
HitDirectionEntry HitDirections[4];

namespace {

constexpr int kDeadScreenSlot = 14;
constexpr int kDeadScreenSprite = 401;
constexpr int kFirstHitSprite = 43;
constexpr float kHitShowTime = 3.0f;
constexpr const char* kDeadScreenFile = "textures/Interface/deadScreen.dds";
bool g_deadScreenTried = false;

gfx::Texture* SlotTexture(int32_t slot)
{
    if (slot < 0 || slot >= kInterfaceTextureSlots)
        return nullptr;
    const MdlTexture* t = GetMdlTexture(InterfaceTextures[slot]);
    return t ? t->texture : nullptr;
}

// In widescreen mode the area is a 16:9 band centred on the screen: 1024 x 768 gives a height of
// 576 and a top of 96.
void PlayArea(float* height, float* top)
{
    if (WideScreen) {
        *height = ScreenWidth * 0.5625f;
        *top = (ScreenHeight - ScreenWidth * 0.5625f) / 2;
    } else {
        *height = ScreenHeight;
        *top = 0;
    }
}

} // namespace

void DrawDeadScreen()
{
    CEntity* hero = game.m_pEM ? game.m_pEM->GetPlayer() : nullptr;
    const auto* rpg = hero ? dynamic_cast<const CRpgAb*>(hero->GetAbility(kRpgSlot)) : nullptr;
    if (!rpg || !rpg->IsDead()) {
        // A living or absent hero arms the picture request again for the next death.
        g_deadScreenTried = false;
        return;
    }
    // A missing picture is asked for once per death, not every frame.
    if (InterfaceTextures[kDeadScreenSlot] == -1 && !g_deadScreenTried) {
        g_deadScreenTried = true;
        InterfaceTextures[kDeadScreenSlot]
            = CreateMdlTexture(kDeadScreenFile, 0, 0.0f, 0, gfx::FMT_UNKNOWN, false, false, 0, false);
        SetMenuSprite(kDeadScreenSprite, kDeadScreenSlot, 0, 0, 1024, 786);
    }
    Hud* hud = Hud::Get();
    if (!hud)
        return;
    // The fade runs (and at its end opens the menu) even while the picture is missing.
    const uint32_t colour = hud->GetDeathFadeColor();
    // The picture is laid out on a 1024 x 768 base; the height factor is 1 / 768.
    if (gfx::Texture* texture = SlotTexture(kDeadScreenSlot))
        DrawSprite(texture, 0, 0, &MenuSprites[kDeadScreenSprite].x, 1, 0, colour, ScreenWidth / 1024.0f,
            ScreenHeight * 0.0013020834f, 0, 0, false);
}

// Picks the edge for a hit from the given place: 1 in front, 3 behind, otherwise 0 or 2 for the
// sides.
int HitDirectionEntryFor(const vector3& source)
{
    const vector3 origin = HeroPosition;
    vector3 d(source.x - origin.x, source.y - origin.y, source.z - origin.z);
    // A source exactly at the hero leaves the vector at zero and avoids the division; the cosine
    // is then 0 and the side test decides.
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (length > 0) {
        d.x /= length;
        d.y /= length;
        d.z /= length;
    }
    // The cosine between the hero's facing and the source. With yaw 0, a source straight along z
    // gives 1 and counts as front; one at equal x and z gives about 0.71 and goes on to the side
    // test.
    const float c = d.x * std::sin(HeroYaw) + d.z * std::cos(HeroYaw);
    if (c > 0.75f)
        return 1;
    if (c < 0)
        return 3;
    // The plane through the eye, the hero and the look-at point splits left from right.
    const vector3 eye(CameraPosition[0], CameraPosition[1], CameraPosition[2]);
    const vector3 target(CameraLookAt[0], CameraLookAt[1], CameraLookAt[2]);
    const vector3 u(origin.x - eye.x, origin.y - eye.y, origin.z - eye.z);
    const vector3 v(target.x - eye.x, target.y - eye.y, target.z - eye.z);
    vector3 n(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x);
    const float nl = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (nl > 0) {
        n.x /= nl;
        n.y /= nl;
        n.z /= nl;
    }
    // The signed distance from the plane. If eye, hero and look-at point lie on one line, the
    // normal is zero and the result is entry 0.
    const float side = n.x * (source.x - eye.x) + n.y * (source.y - eye.y) + n.z * (source.z - eye.z);
    return side < 0 ? 2 : 0;
}

void ShowHitDirection(int person, const vector3* point)
{
    if (person == -1 && !point)
        return;
    // When the hero is the source there is no direction to show, so all four light up, even if a
    // point was given. Starting 1.5 in the past, they begin at half strength and last half as
    // long.
    if (person == MainHeroIndex && person != -1) {
        for (HitDirectionEntry& e : HitDirections) {
            e.active = 1;
            e.start = GameTime - 1.5f;
        }
        return;
    }
    vector3 source;
    // A given point takes precedence over the person's position.
    if (point) {
        source = *point;
    } else if (person >= 0 && person < kMaxPersons && Models[person]) {
        source = Models[person]->position;
    } else {
        LOG_ERROR("ShowHitDirection: no person %d", person);
        return;
    }
    HitDirectionEntry& e = HitDirections[HitDirectionEntryFor(source)];
    e.active = 1;
    e.start = GameTime;
}

void DrawHitDirections()
{
    float height, top;
    PlayArea(&height, &top);
    for (int k = 0; k < 4; ++k) {
        HitDirectionEntry& e = HitDirections[k];
        if (!e.active)
            continue;
        if (e.start > GameTime)
            e.start = GameTime; // the clock was reset (new game, load)
        if (GameTime - e.start > kHitShowTime) {
            e.active = 0;
            continue;
        }
        // The four sprites follow each other in the same order as the entries.
        const MenuSprite& s = MenuSprites[kFirstHitSprite + k];
        gfx::Texture* texture = SlotTexture(s.slot);
        if (!texture)
            continue;
        // Fades linearly with age: at 0.75 of the 3 units, 0.75 * 255 = 191.25 becomes 191.
        const uint32_t a = uint32_t((1.0f - (GameTime - e.start) / kHitShowTime) * 255.0f) & 0xFF;
        const uint32_t colour = a << 24 | a << 16 | a << 8 | a;
        const bool side = k == 0 || k == 2;
        // The side sprites are stretched to the height of the play area, the top and bottom ones
        // to the screen width.
        const float scale = side ? height / 275.0f : ScreenWidth / 275.0f;
        // Entries 0 and 1 start at the left edge and the top of the play area; 2 and 3 are moved
        // back by their scaled thickness of 81 to end at the opposite edge.
        float x = 0, y = top;
        if (k == 2)
            x = ScreenWidth - 81.0f * scale;
        else if (k == 3)
            y = ScreenHeight - 81.0f * scale - top;
        DrawSprite(texture, x, y, &s.x, 1, 0, colour, scale, scale, 0, 0, false);
    }
}

// Draws nothing itself: it only stores the prompt mode in the HUD, whose Update resets it to 0
// while NoHints is set.
void DrawUseHint()
{
    if (UsableVolumeIndex != -1)
        if (Hud* hud = Hud::Get())
            hud->SetPromptMode(11);
}
