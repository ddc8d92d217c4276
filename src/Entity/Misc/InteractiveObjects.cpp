// Interactive objects: where and how the hero may use them, their description file and the use event.
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Behavior/console_vars.h"
#include "Entity/Behavior/player_behavior_state.h"
#include "Entity/CAbility.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/CEvent.h"
#include "Entity/CVar.h"
#include "Entity/EventQueue.h"
#include "Entity/Misc/AIObjects.h"
#include "Entity/SimClock.h"
#include "PhysX/MeshBodyInfo.h"
#include "PhysX/Physics.h"
#include "core/GameMgr.h"
#include "core/text_tables.h"
#include "core/xml_tree.h"
#include "menu/Hud.h"
#include "menu/PDA.h"
#include "persons/console_vars.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "platform/gfx/math/vector_math.h"
#include "render/debug_draw.h"
#include "weapons/ItemBelt.h"
#include "weapons/tool_names.h"
#include "world/nak_model_table.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace {

constexpr const char* kTextFile = "txt/interactive_objects.txt";
constexpr float kDegrees = 57.29578f;
// The values are the positions in LoadDescription's kKinds table plus one, so the two must be kept
// in the same order.
constexpr int kBetTerminal = 1, kShop = 2, kHackTerminal = 3, kReadable = 4;
constexpr int kPromptPdaClosed = 1, kPromptPdaOpen = 2, kPromptUse = 4, kPromptNeed = 5, kPromptShop = 8;
constexpr int kPromptReading = 9;
constexpr int kHeroToolBase = 9900;

bool IsTerminal(int kind)
{
    return kind == kBetTerminal || kind == kHackTerminal;
}

vector3 Eye()
{
    return { CameraPosition[0], CameraPosition[1], CameraPosition[2] };
}

vector3 Unit(const vector3& v)
{
    gfx::Vector3 u = v;
    gfx::Vec3Normalize(&u, &u);
    return u;
}

// Expects unit vectors. Rounding can push their dot product slightly past 1, where acos would give
// NaN, hence the clamp.
float AngleBetween(const vector3& a, const vector3& b)
{
    return std::acos(std::clamp(gfx::Vec3Dot(&a, &b), -1.0f, 1.0f)) * kDegrees;
}

vector3 Turned(const phys::Mat33& m, const vector3& v)
{
    const phys::Vec3 r = m * phys::Vec3(v.x, v.y, v.z);
    return { r.x, r.y, r.z };
}

// Drops the height so that angles are compared in the horizontal plane.
vector3 Flat(const vector3& v)
{
    return Unit(vector3(v.x, 0.0f, v.z));
}

// The blank-separated tokens of the attribute's value.
std::vector<CVar> Tokens(const XmlNode* node, const char* attribute)
{
    std::vector<CVar> out;
    if (const XmlAttribute* a = node ? node->FindAttribute(attribute) : nullptr)
        a->SplitValue(out);
    return out;
}

const XmlAttribute* Attribute(const XmlNode* root, const char* element, const char* attribute)
{
    const XmlNode* node = root->FindChild(element);
    return node ? node->FindAttribute(attribute) : nullptr;
}

// The line number -1 stands for "no text" and gives an empty string.
std::u16string TextLine(int line)
{
    if (line == -1)
        return {};
    std::vector<char16_t> buffer(kUniTextLength, u'\0');
    textFromUniFile(kTextFile, line, buffer.data());
    return std::u16string(buffer.data());
}

} // namespace

AIObjInteractive::AIObjInteractive()
    : SpecAIObject(AIObjectType::Interactive)
{
    m_updates = true;
}

// Path and position are set before LoadDescription, which derives the XML file from the one and
// adds the other to the use point. The result is true even if the model or its description is
// missing.
bool AIObjInteractive::BindToNak(int n)
{
    m_nakIndex = n;
    if (const NakModel* model = GetNakModel(n)) {
        // The length is capped at 320 bytes, so a name that fills its field without a terminator
        // is not read past that.
        const char* name = reinterpret_cast<const char*>(model->bytes + nakoff::kModelName);
        m_descriptionPath.assign(name, strnlen(name, 320));
        SetName(m_descriptionPath);
        SetPosition(model->position());
    }
    LoadDescription();
    return true;
}

bool AIObjInteractive::LoadDescription()
{
    // The Nak model's name is its model file; the description is the XML file of the same name beside it, as
    // for the model's body settings.
    const std::unique_ptr<XmlNode> root = LoadXmlFile(ModelSettingsFile(m_descriptionPath.c_str()));
    // Without this element nothing else in the file is read, and the fields keep their defaults.
    const XmlNode* use = root ? root->FindChild("use_point") : nullptr;
    if (!use)
        return false;
    for (const CVar& tool : Tokens(use, "tool_name")) {
        std::string name = tool.text;
        // Lower case is needed because CanBeUsedNow compares names exactly, for instance with
        // "noweapon".
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (m_tools.empty())
            m_firstTool = name;
        m_tools.push_back(name);
    }
    if (const XmlAttribute* a = use->FindAttribute("person_angle"))
        m_personAngle = CVar(a).floatValue;
    // Fewer than three numbers leave the use point alone. File units are multiplied by 100: "0.5 0
    // 1" becomes (50, 0, 100). The unrotated value is kept as m_localUsePoint, since FollowBody
    // turns it again by the body's current orientation.
    if (const std::vector<CVar> p = Tokens(use, "use_point"); p.size() > 2) {
        m_localUsePoint = vector3(p[0].floatValue, p[1].floatValue, p[2].floatValue) * 100.0f;
        m_usePoint = m_localUsePoint;
        if (const NakModel* model = GetNakModel(m_nakIndex)) {
            const gfx::Vector3 angles = model->vec3(nakoff::kRotation);
            gfx::Matrix rotation;
            gfx::MatrixRotationYawPitchRoll(&rotation, angles.y, angles.x, angles.z);
            gfx::Vector3 turned;
            gfx::Vec3TransformNormal(&turned, &m_usePoint, &rotation);
            m_usePoint = turned;
        }
        // The offset is turned first and moved second; the other way round the object's position
        // would be rotated as well.
        m_usePoint = m_usePoint + m_position;
    }
    // Each row ties an attribute to a field and its scale. An absent attribute leaves the field as
    // it was; distances are scaled by 100, angles and the signal are taken as written.
    const struct {
        const char* element;
        const char* attribute;
        float* value;
        float scale;
    } floats[] = { { "person_sector", "angle", &m_viewAngle, 1.0f },
        { "person_sector", "maximal_distance", &m_maxDistance, 100.0f },
        { "person_sector", "minimal_distance", &m_minDistance, 100.0f },
        { "object_sector", "rot_angle", &m_rotationAngle, 1.0f },
        { "object_sector", "sector_angle", &m_sectorAngle, 1.0f },
        { "wifi", "signal_to_open", &m_signalThreshold, 1.0f } };
    for (const auto& f : floats)
        if (const XmlAttribute* a = Attribute(root.get(), f.element, f.attribute))
            *f.value = CVar(a).floatValue * f.scale;
    if (const XmlAttribute* a = Attribute(root.get(), "motions", "person_motion"))
        m_personMotion = CVar(a).intValue;
    if (const XmlAttribute* a = Attribute(root.get(), "motions", "object_motion"))
        m_objectMotion = CVar(a).intValue;
    if (const XmlAttribute* a = Attribute(root.get(), "motions", "use_sound"))
        m_useSound = a->value;
    // An empty value counts as absent, so the line number and text stay unchanged.
    if (const XmlAttribute* a = Attribute(root.get(), "help", "need_string"); a && !a->value.empty()) {
        m_needTextLine = CVar(a).intValue;
        m_needText = TextLine(m_needTextLine);
    }
    if (const XmlAttribute* a = Attribute(root.get(), "help", "use_string"); a && !a->value.empty()) {
        m_useTextLine = CVar(a).intValue;
        m_useText = TextLine(m_useTextLine);
    }
    if (const XmlAttribute* a = Attribute(root.get(), "script", "script"))
        m_script = a->value;
    if (const XmlAttribute* a = Attribute(root.get(), "wifi", "type")) {
        static constexpr const char* kKinds[] = { "bet", "shop", "hack", "reading" };
        // "bet" gives 1 and "reading" gives 4; an unknown type leaves the kind unchanged.
        for (int k = 0; k < 4; ++k)
            if (a->value == kKinds[k])
                m_terminalKind = k + 1;
    }
    return true;
}

// Fetches both texts again from their line numbers. An empty result does not replace the text
// already held.
void AIObjInteractive::OnLoaded()
{
    if (m_useTextLine != -1)
        if (std::u16string text = TextLine(m_useTextLine); !text.empty())
            m_useText = text;
    if (m_needTextLine != -1)
        if (std::u16string text = TextLine(m_needTextLine); !text.empty())
            m_needText = text;
}

// The body rows are indexed by the Nak model's index, so an unbound object or one beyond the table
// has no actor. Callers treat null as "no body".
phys::Actor* AIObjInteractive::Actor() const
{
    const Physics* physics = Physics::current();
    if (!physics || m_nakIndex < 0 || size_t(m_nakIndex) >= physics->NakBodyRows.size())
        return nullptr;
    return physics->NakBodyRows[size_t(m_nakIndex)].actor;
}

void AIObjInteractive::FollowBody(phys::Actor* actor)
{
    if (!actor)
        return;
    const gfx::Matrix identity = gfx::Matrix::Identity();
    // An identity matrix counts as not recorded yet. Once another orientation is stored, later
    // calls leave it alone, which gives BodyTurnAngle a fixed reference.
    if (std::memcmp(&m_bodyOrientation, &identity, sizeof identity) == 0)
        NxMat34ToD3DMatrix(m_bodyOrientation, phys::Mat34(actor->getGlobalOrientation(), phys::Vec3()));
    const phys::Vec3 p = actor->getGlobalPosition();
    // Physics positions are multiplied by 100 to reach world units; m_localUsePoint already has
    // that scale and is just turned.
    m_position = vector3(p.x * 100.0f, p.y * 100.0f, p.z * 100.0f);
    m_usePoint = m_position + Turned(actor->getGlobalOrientation(), m_localUsePoint);
}

// The angle at the camera between its line of sight and the direction to the body, in degrees. The
// 0 for a missing body would pass a view limit, but IsAvailable has refused that case by then.
float AIObjInteractive::ViewAngle() const
{
    const phys::Actor* actor = Actor();
    if (!actor)
        return 0.0f;
    const phys::Vec3 p = actor->getGlobalPosition();
    const vector3 eye = Eye();
    const vector3 view = Unit(vector3(CameraLookAt[0], CameraLookAt[1], CameraLookAt[2]) - eye);
    const vector3 to = Unit(vector3(p.x * 100.0f, p.y * 100.0f, p.z * 100.0f) - eye);
    return AngleBetween(view, to);
}

// The sector's middle is the body's x axis turned by m_rotationAngle about the vertical.
// m_sectorAngle applies to each side of it, so 45 admits a sector 90 degrees wide. With TraceDebug
// on, the call also draws both edges.
bool AIObjInteractive::IsInSector(const vector3& p) const
{
    const phys::Actor* actor = Actor();
    if (!actor)
        return false;
    gfx::Matrix turn;
    gfx::MatrixRotationY(&turn, m_rotationAngle / kDegrees);
    gfx::Vector3 forward;
    const gfx::Vector3 body = Turned(actor->getGlobalOrientation(), vector3(1.0f, 0.0f, 0.0f));
    gfx::Vec3TransformNormal(&forward, &body, &turn);
    const vector3 to = Flat(p - m_position);
    if (TraceDebug)
        if (DebugRenderer* debug = GetDebugRenderer())
            for (const float side : { m_sectorAngle, -m_sectorAngle }) {
                gfx::Matrix edge;
                gfx::MatrixRotationY(&edge, side / kDegrees);
                gfx::Vector3 d;
                gfx::Vec3TransformNormal(&d, &forward, &edge);
                debug->AddDebugLine(m_position, m_position + vector3(d) * 250.0f, 0xFFFFFF00u);
            }
    return AngleBetween(vector3(forward), to) <= m_sectorAngle;
}

// The horizontal turn since the recorded orientation, in degrees. AngleBetween has no sign, so the
// recorded z axis supplies it: if the x axis has moved from (1, 0, 0) to about (0.5, 0, -0.87),
// the turn is 60 and the angle to z is 150, above 90, which makes it +60.
float AIObjInteractive::BodyTurnAngle() const
{
    const phys::Actor* actor = Actor();
    if (!actor)
        return 0.0f;
    gfx::Vector3 initialForward, initialSide;
    const gfx::Vector3 x(1.0f, 0.0f, 0.0f), z(0.0f, 0.0f, 1.0f);
    gfx::Vec3TransformNormal(&initialForward, &x, &m_bodyOrientation);
    gfx::Vec3TransformNormal(&initialSide, &z, &m_bodyOrientation);
    const vector3 current = Flat(Turned(actor->getGlobalOrientation(), vector3(1.0f, 0.0f, 0.0f)));
    const vector3 initial = Flat(vector3(initialForward));
    const float angle = AngleBetween(current, initial);
    return AngleBetween(current, Unit(vector3(initialSide))) > 90.0f ? angle : -angle;
}

// Terminals depend on the PDA alone: enough signal, this object as its current terminal, and the
// PDA open. For other objects the camera must be within the distance limits and looking near the
// body, and the hero must stand in the sector.
bool AIObjInteractive::IsAvailable(phys::Actor* actor) const
{
    if (IsTerminal(m_terminalKind)) {
        Hud* hud = Hud::Get();
        CPDA* pda = hud ? hud->GetPDA() : nullptr;
        if (!pda || !(pda->SignalStrength() > m_signalThreshold) || pda->CurrentTerminal() != this)
            return false;
        // Told to the PDA even while it is closed, so this query has a side effect.
        pda->SetTerminalInRange();
        return pda->IsOpen();
    }
    // Without a body the distance keeps this value and fails the test against m_maxDistance.
    float d = FLT_MAX;
    if (actor) {
        const phys::Vec3 p = actor->getGlobalPosition();
        const vector3 to = vector3(p.x * 100.0f, p.y * 100.0f, p.z * 100.0f) - Eye();
        d = std::sqrt(gfx::Vec3Dot(&to, &to));
    }
    const Person* hero = MainHeroPerson();
    return m_minDistance < d && d < m_maxDistance && hero && IsInSector(hero->position) && ViewAngle() < m_viewAngle;
}

// One of three things is enough: "noweapon" in the list, the tool in the hero's hand, or a listed
// tool in the belt. An empty list therefore never allows use.
bool AIObjInteractive::CanBeUsedNow() const
{
    const auto listed
        = [this](const std::string& name) { return std::find(m_tools.begin(), m_tools.end(), name) != m_tools.end(); };
    if (listed("noweapon"))
        return true;
    if (const Person* hero = MainHeroPerson()) {
        int id = hero->toolState.toolId;
        // Ids from 9900 upwards are brought down to the plain tool id before the name lookup, so
        // 9905 is looked up as 5.
        if (id >= kHeroToolBase)
            id -= kHeroToolBase;
        if (listed(ToolNameFromId(id)))
            return true;
    }
    const ItemBelt* belt = GetItemBelt();
    return belt
        && std::any_of(m_tools.begin(), m_tools.end(), [belt](const std::string& t) { return belt->hasItem(t); });
}

// Sent even when the hero lacks the tool: the flag tells the receiver which case it is, and the
// text and prompt change with it.
void AIObjInteractive::PostEvent()
{
    CEntity* player = game.m_pEM ? game.m_pEM->GetPlayer() : nullptr;
    auto* event = new CInteractiveObjectEvent();
    TInteractiveObjectDesc& d = event->data;
    d.point = m_position;
    d.pointA = m_usePoint;
    d.index = m_nakIndex;
    // The description's angle is relative to the body as first recorded, so the turn since then is
    // added for objects that follow a body.
    d.value2 = m_personAngle + (m_followsBody ? BodyTurnAngle() : 0.0f);
    d.indexA = m_personMotion;
    d.indexB = m_objectMotion;
    d.text = m_script;
    d.textA = m_useSound;
    d.textC = m_firstTool;
    Hud* hud = Hud::Get();
    const ItemBelt* belt = GetItemBelt();
    if (CanBeUsedNow()) {
        d.flag = true;
        d.wideText = m_useText;
        const bool beltTool = belt
            && std::any_of(m_tools.begin(), m_tools.end(), [belt](const std::string& t) { return belt->hasItem(t); });
        // Carries the first listed tool, not necessarily the one found in the belt. If just the
        // tool in hand fits, the field is left alone.
        if (!m_tools.empty() && (m_firstTool == "noweapon" || beltTool))
            d.textB = m_tools.front();
        if (hud) {
            hud->SetPromptText(m_useText);
            hud->SetPromptMode(kPromptUse);
        }
    } else {
        d.flag = false;
        d.wideText = m_needText;
        if (hud) {
            hud->SetPromptText(m_needText);
            hud->SetPromptMode(kPromptNeed);
        }
    }
    event->sender = player;
    event->target = player;
    // The queue takes the event over; without one it has to be deleted here.
    if (EventQueue* queue = GetEventQueue())
        queue->Push(event);
    else
        delete event;
    // Comes after the branches above because it replaces the use or need prompt mode set there.
    if (hud && m_terminalKind == kShop)
        hud->SetPromptMode(kPromptShop);
    if (hud && m_terminalKind == kReadable)
        hud->SetPromptMode(kPromptReading);
}

void AIObjInteractive::Update(float)
{
    if (!m_enabled)
        return;
    phys::Actor* actor = Actor();
    // Must precede the availability test, which measures the sector from the position updated
    // here.
    if (m_followsBody)
        FollowBody(actor);
    if (TraceDebug) {
        if (DebugRenderer* debug = GetDebugRenderer())
            debug->AddDebugSphere(m_usePoint, 10.0f, 0xFFFFFFFFu);
        // Called for its debug lines; the result is not needed.
        if (const Person* hero = MainHeroPerson())
            (void)IsInSector(hero->position);
    }
    // Evaluated before the behaviour check, so the PDA hears of a terminal in range even while the
    // player is using an object.
    const bool available = IsAvailable(actor);
    CEntity* player = game.m_pEM ? game.m_pEM->GetPlayer() : nullptr;
    const CBehaviorAb* behaviors = player ? player->GetAbility<CBehaviorAb>(kBehaviorSlot) : nullptr;
    // The default behaviour stands in when no current one is set.
    const CBehavior* behavior
        = behaviors ? (behaviors->GetCurrent() ? behaviors->GetCurrent() : behaviors->GetDefault()) : nullptr;
    if (!IsPlayerUsingInteractiveObject(behavior) && available)
        PostEvent();
    // Runs last so that a terminal's prompt mode, chosen by whether the PDA is open, replaces the
    // one PostEvent has set.
    if (IsTerminal(m_terminalKind))
        if (Hud* hud = Hud::Get())
            if (CPDA* pda = hud->GetPDA();
                pda && pda->SignalStrength() > m_signalThreshold && pda->CurrentTerminal() == this)
                hud->SetPromptMode(pda->IsOpen() ? kPromptPdaOpen : kPromptPdaClosed);
}
