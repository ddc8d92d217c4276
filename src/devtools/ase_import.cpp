// Import of the scene export: a line-oriented reading of the ASE dialect. Every line is matched with a
// fixed scanf pattern, in the order the exporter writes them; names carry the kinds and flags.
#include "core/LogMgr.h"
#include "core/game_rand.h"
#include "devtools/geometry_tests.h"
#include "devtools/map_compiler.h"
#include "render/map_waits.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <strings.h>

namespace devtools {

// Fetches the next line into m_line, the one buffer that the scans test. At the end of the file
// the buffer is emptied, so a later test cannot match the last line again. A line longer than the
// buffer arrives in several pieces, and each piece counts as a line in m_number.
bool AseReader::Read()
{
    if (!m_file || !std::fgets(m_line, sizeof(m_line), m_file)) {
        m_line[0] = 0;
        m_end = true;
        return false;
    }
    ++m_number;
    return true;
}

void AseReader::Rewind()
{
    if (m_file)
        std::rewind(m_file);
    m_line[0] = 0;
    m_number = 0;
    m_end = false;
}

namespace {

// sscanf with the whole pattern required to match.
bool Match(const char* line, int expected, const char* fmt, ...) __attribute__((format(scanf, 3, 4)));
bool Match(const char* line, int expected, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    // vsscanf returns how many values it converted, so expected has to equal the number of
    // conversions in fmt. Text in fmt after the last conversion goes unchecked. A blank or tab in
    // fmt matches any run of white space, even none, so a pattern that starts with one accepts
    // every indentation. An empty line gives EOF (-1) and does not match.
    const int n = std::vsscanf(line, fmt, args);
    va_end(args);
    return n == expected;
}

// The %c is there to be counted: with literal text alone sscanf returns 0 whether the text matches
// or not. The pattern has no leading blank, so the keyword must stand in the first column.
bool IsObjectStart(const char* line)
{
    char c;
    return Match(line, 1, "*GEOMOBJECT %c", &c);
}

bool IsLightStart(const char* line)
{
    char c;
    return Match(line, 1, "*LIGHTOBJECT %c", &c);
}

// The leading blank allows any indentation, unlike the two object starts above. The line just
// marks the place; ReadTransformRows takes the numbers from the lines after it.
bool IsTransformLine(const char* line)
{
    char c;
    return Match(line, 1, " *CONTROL_POS_TRACK %c", &c);
}

// Reads lines until one satisfies the test; false at the end of the file.
template <class Test> bool ScanRead(AseReader& in, Test test)
{
    // The matching line stays current, so the values captured by the test and in.line() belong
    // together. Lines passed over are gone until the reader is rewound.
    while (in.Read()) {
        if (test(in.line()))
            return true;
    }
    return false;
}

// The same, trying the current line first.
template <class Test> bool ScanFrom(AseReader& in, Test test)
{
    // Needed where an earlier parser may already have stopped on the wanted line, which ScanRead
    // would step over.
    if (!in.atEnd() && test(in.line()))
        return true;
    return ScanRead(in, test);
}

// How a scan inside an object ended: found, at the next object's start, or at the end of the file.
enum class Scan { Found, NextObject, End };

template <class Test> Scan ScanInObject(AseReader& in, Test test)
{
    // The start of the next object ends the search, so a part missing from one object is not taken
    // from another. That start line is then the current line.
    while (in.Read()) {
        if (test(in.line()))
            return Scan::Found;
        if (IsObjectStart(in.line()))
            return Scan::NextObject;
    }
    return Scan::End;
}

void SkipLines(AseReader& in, int n)
{
    // The last line skipped becomes the current one, so a caller can match it directly. A count of
    // zero or less reads nothing.
    for (int i = 0; i < n; ++i)
        in.Read();
}

// Prefix test: the name after its opening quote, without regard to case.
bool HasPrefix(const std::string& name, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    // Names keep their opening quote, so the comparison starts at index 1 and the length test asks
    // for one character more than the prefix: "mirror" needs at least 7.
    return name.size() >= 1 + n && strncasecmp(name.c_str() + 1, prefix, n) == 0;
}

// Characters of a name at fixed positions (position 0 is the character after the quote).
std::string Chars(const std::string& name, size_t pos, size_t count)
{
    // substr throws when its start lies past the end, so a name that is too short gives an empty
    // string here. A count that runs past the end is simply cut.
    if (name.size() <= pos + 1)
        return {};
    return name.substr(pos + 1, count);
}

// A digit other than 0 gives +1. A 0, a character that is no digit and a missing character all
// give -1.
float SignAt(const std::string& name, size_t pos)
{
    return std::atoi(Chars(name, pos, 1).c_str()) != 0 ? 1.0f : -1.0f;
}

// In "dynamic_03_250" position 8 gives 3. Text that is no number, or is missing, gives 0.
int Number2At(const std::string& name, size_t pos)
{
    return std::atoi(Chars(name, pos, 2).c_str());
}

// The callers multiply by 0.001, so the digits 250 end up as 0.25.
float Number3At(const std::string& name, size_t pos)
{
    return static_cast<float>(std::atof(Chars(name, pos, 3).c_str()));
}

// Expects the name on the very next line and uses that line up either way. %255s stops at white
// space, so a name with a blank is cut there, and the opening quote stays in the result. Empty
// when the line is something else.
std::string ReadNodeName(AseReader& in)
{
    in.Read();
    char name[256] = {};
    if (!Match(in.line(), 1, " *NODE_NAME %255s", name))
        return {};
    return name;
}

// The file name's extension: the text from the last "." after the last folder separator, or npos.
size_t ExtensionDot(const std::string& value)
{
    const size_t sep = value.find_last_of("/\\");
    const size_t dot = value.find_last_of('.');
    // A dot before the last separator belongs to a folder: art.v2/wall has no extension, while in
    // art.v2/wall.tga the dot at index 11 counts.
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep))
        return std::string::npos;
    return dot;
}

// A file value cut four characters after the dot of its extension (the dot and three more stay).
// Cut at the last dot of the file name, not the first of the whole value, so paths through dotted folders work.
bool CutAfterExtension(std::string& value)
{
    const size_t dot = ExtensionDot(value);
    if (dot == std::string::npos)
        return false;
    // For wall.tga with a closing quote the dot is at 4 and the value is cut to 8 characters,
    // which removes the quote as well.
    if (value.size() > dot + 4)
        value.resize(dot + 4);
    return true;
}

void CopyBounded(char* dest, size_t size, const std::string& text)
{
    // snprintf cuts a text that does not fit and still writes the terminating zero, so the
    // fixed-size fields hold complete strings.
    std::snprintf(dest, size, "%s", text.c_str());
}

// A stopping failure: logged with the line, and the build ends.
ImportResult Refuse(AseReader& in, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Returns Stop in every case, so a parser can leave with a single return statement. The number
// shown is that of the line last read.
ImportResult Refuse(AseReader& in, const char* fmt, ...)
{
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    char where[64];
    std::snprintf(where, sizeof(where), " (export line %d)", in.number());
    BuildMessage("Map build stopped", std::string(text) + where, true);
    return ImportResult::Stop;
}

// Unlike Refuse this does not end the import: the caller decides how to go on, and reportedErrors
// keeps the tally.
void Report(MapBuildContext& ctx, const std::string& caption, const std::string& text, bool counts = true)
{
    BuildMessage(caption, text, true);
    if (counts)
        ++ctx.reportedErrors;
}

// The 4 x 4 transform of an object: after the track line, two lines are skipped and four rows follow.
gfx::Matrix ReadTransformRows(AseReader& in)
{
    // Starts as identity, so a row that does not parse keeps its default values and the fourth
    // column stays 0, 0, 0, 1. Row 3 holds the translation. The track line must be the current
    // line on entry.
    gfx::Matrix m = gfx::Matrix::Identity();
    SkipLines(in, 2);
    for (int row = 0; row < 4; ++row) {
        in.Read();
        float x = 0, y = 0, z = 0;
        if (Match(in.line(), 3, "%f%f%f", &x, &y, &z)) {
            m.m[row][0] = x;
            m.m[row][1] = y;
            m.m[row][2] = z;
        }
    }
    return m;
}

// Export axes to map axes: (x, y, z) becomes (-x, z, -y).
Vector3 ChangeAxes(const Vector3& p)
{
    // (1, 2, 3) becomes (-1, 3, -2). The change mirrors space (its determinant is -1), so it
    // switches the handedness of the axes.
    return { -p.x, p.z, -p.y };
}

Vector3 TransformPoint(const Vector3& p, const gfx::Matrix& m)
{
    Vector3 r;
    // The object's matrix works in export axes, so it has to be applied before the axes are
    // changed.
    gfx::Vec3TransformCoord(&r, &p, &m);
    return ChangeAxes(r);
}

Vector3 TransformNormal(const Vector3& n, const gfx::Matrix& m)
{
    // A direction takes no translation. Scaling in the matrix can change its length, hence the
    // normalization.
    Vector3 r;
    gfx::Vec3TransformNormal(&r, &n, &m);
    return ChangeAxes(Normalized(r));
}

// Swap exchanges y and z; Conv maps (x, y, z) to (-x, z, -y).
gfx::Matrix MeshWorldMatrix(const gfx::Matrix& m)
{
    const gfx::Matrix swap(1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1);
    const gfx::Matrix conv(-1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1);
    // Points are row vectors, so the factors act from left to right. With m as identity, (x, y, z)
    // becomes (x, z, y) through swap and then (-x, y, -z) through conv. Each of the two mirrors
    // space and together they cancel out, so the mesh keeps its handedness.
    return swap * m * conv;
}

std::string MeshPathForNode(const std::string& name)
{
    // The opening quote goes first, the cut after the extension then drops the closing one. A node
    // named static_rock.msh gives models\static_rock.msh, so the kind prefix is part of the file
    // name.
    std::string rest = name.size() > 1 ? name.substr(1) : std::string();
    CutAfterExtension(rest);
    return "models\\" + rest;
}

// One row of the material prefix table. The positions index characters after the opening quote, as
// Chars counts them, and a signU of -1 means that the row reads no scroll values. flags is 64 bits
// wide, so -1 cannot be confused with a 32-bit flag value.
struct MaterialPrefix {
    const char* prefix;
    int64_t flags; // -1: unchanged
    int signU, signV, speedU, speedV; // positions, -1 none
    int blend; // -1 unchanged
};

// The order matters: rows are applied from top to bottom and a later match overwrites an earlier
// one, so a longer prefix has to stand below the shorter one it begins with. A water_sin name
// first matches "water_" and then "water_sin", whose positions 10, 11, 13 and 17 replace what was
// read at 6, 7, 9 and 13.
const MaterialPrefix kMaterialPrefixes[] = {
    { "no_shade_scroll_", 0x80, 16, 17, 19, 23, -1 },
    { "scroll_", -1, 7, 8, 10, 14, -1 },
    { "water_", -1, 6, 7, 9, 13, 5 },
    { "water_sin", 0x40, 10, 11, 13, 17, 5 },
    { "caustic_", 0x20, -1, -1, -1, -1, -1 },
    { "nolight_", 0x400000, -1, -1, -1, -1, -1 },
    { "caustic1_", 0x4000, -1, -1, -1, -1, -1 },
    { "no_shadow", 0x80, -1, -1, -1, -1, -1 },
    { "dirt_", 0x800, -1, -1, -1, -1, -1 },
    { "no_cast_shadow", 0x10, -1, -1, -1, -1, -1 },
    { "ambient_", 0x2080, -1, -1, -1, -1, -1 },
    { "2x2_", 0x8, -1, -1, -1, -1, -1 },
    { "low2_", 0x2, -1, -1, -1, -1, -1 },
    { "low4_", 0x20000, -1, -1, -1, -1, -1 },
    { "low8_", 0x40000, -1, -1, -1, -1, -1 },
    { "low2_phong_", 0x8002, -1, -1, -1, -1, -1 },
    { "low4_phong_", 0x28000, -1, -1, -1, -1, -1 },
    { "low8_phong_", 0x48000, -1, -1, -1, -1, -1 },
    { "phong_", 0x8000, -1, -1, -1, -1, -1 },
    { "hi2_", 0x40000, -1, -1, -1, -1, -1 },
    { "hi4_", 0x4, -1, -1, -1, -1, -1 },
    { "hi8_", 0x80000, -1, -1, -1, -1, -1 },
    { "hi2_phong_", 0x48000, -1, -1, -1, -1, -1 },
    { "hi4_phong_", 0x8004, -1, -1, -1, -1, -1 },
    { "hi8_phong_", 0x88000, -1, -1, -1, -1, -1 },
    { "collide_", 0x100000, -1, -1, -1, -1, -1 },
    { "glass_", 0x300000, -1, -1, -1, -1, -1 },
};

// The flags of a row replace those of an earlier match instead of adding to them, so each row
// spells out the complete set for its prefix.
struct ObjectPrefix {
    const char* prefix;
    uint32_t flags;
};

// Later rows win here too. A low_phong_no_shadow_ name matches low_ (0x2), low_phong_ (0x8002) and
// low_phong_no_shadow_ (0x8082) and ends with 0x8082. A new prefix that extends an existing one
// has to go below it.
const ObjectPrefix kObjectPrefixes[] = {
    { "nolight_", 0x400000 },
    { "low_", 0x2 },
    { "low_phong_", 0x8002 },
    { "low_phong_no_shadow_", 0x8082 },
    { "low_no_shadow_", 0x82 },
    { "hi_", 0x8004 },
    { "2x2_", 0x8 },
    { "verylow_", 0x10000 },
    { "verylow_phong_", 0x18000 },
    { "terrain", 0x9000 },
    { "terrain_low_", 0x9002 },
    { "phong_", 0x8000 },
    { "no_shadow", 0x80 },
    { "no_cast_shadow", 0x10 },
    { "no_cast_no_shadow", 0x90 },
    { "nocollide_", 0x100 },
    { "no_collide_", 0x800000 },
    { "2x2_no_collide_", 0x800004 },
    { "phong_no_collide_", 0x808000 },
    { "hi_no_collide_", 0x808004 },
    { "verylow_no_collide_", 0x810000 },
};

// Geometry is the default and the one kind whose triangles enter the map. Portals, light portals
// and mirrors are reduced to four corners; Static and Dynamic stand for mesh files.
enum class ObjectKind { Geometry, Portal, LightPortal, Mirror, Static, Dynamic };

// None of these prefixes begins with another one, so the order of the tests does not matter. An
// empty name is Geometry.
ObjectKind KindOfName(const std::string& name)
{
    if (HasPrefix(name, "portal"))
        return ObjectKind::Portal;
    if (HasPrefix(name, "light_portal"))
        return ObjectKind::LightPortal;
    if (HasPrefix(name, "mirror"))
        return ObjectKind::Mirror;
    if (HasPrefix(name, "static"))
        return ObjectKind::Static;
    if (HasPrefix(name, "dynamic"))
        return ObjectKind::Dynamic;
    return ObjectKind::Geometry;
}

// Property lines of a material or submaterial, from the current line on.
struct Properties {
    // Stays false when no diffuse bitmap is found; the caller then adds no material and the remap
    // entry remains -1.
    bool diffuse = false;
    std::string texturePath;
};

// Goes through the optional lines in their fixed order: a line that matches is used and the next
// one read, a line that does not match stays current for the next test. The name prefixes have to
// be applied before this call, because they assign m.flags as a whole and would wipe the bits set
// here.
Properties ParseProperties(
    MapBuildContext& ctx, AseReader& in, MapMaterial& m, bool submaterial, const std::string& materialName)
{
    Properties p;
    char word[256];
    int value = 0;
    if (Match(in.line(), 1, "\t*MATERIAL_WIRESIZE %255s", word)) {
        m.flags = static_cast<int32_t>(static_cast<uint32_t>(m.flags) | 0x80000000u);
        in.Read();
    }
    // Assigned on every call: 128 unless the two-sided line follows, which makes it 0.
    m.culling = 128;
    if (Match(in.line(), 1, "\t*MATERIAL_TWOSIDED %255s", word)) {
        m.culling = 0;
        in.Read();
    }
    // Add and subtract replace a blend kind that a name prefix may have set, such as 5 for water_.
    // *FILTER_NONE is read past and leaves it alone.
    if (Match(in.line(), 1, "\t*FILTER_ADD %255s", word)) {
        m.blendKind = 1;
        in.Read();
    } else if (Match(in.line(), 1, "\t*FILTER_SUB %255s", word)) {
        m.blendKind = 2;
        in.Read();
    } else if (Match(in.line(), 1, "\t*FILTER_NONE %255s", word)) {
        in.Read();
    }
    if (Match(in.line(), 1, "\t*SELF_ILLUM %d", &value)) {
        // Percent to fraction: 50 gives 0.5. Exactly 100 also turns on 0x200, and adding acts like
        // setting the bit because no row of the prefix table contains it.
        m.selfIllum = value * 0.01f;
        if (value == 100)
            m.flags += 0x200;
        in.Read();
    }
    if (Match(in.line(), 1, "\t*SPECULAR_GLOW %d", &value)) {
        // Percent to a byte, with the fraction cut off: 50 gives 127. A value other than 0 selects
        // specularKind 1, which a *MAP_SHINE block further down replaces by 2.
        m.specularLevel = static_cast<uint8_t>(static_cast<int>(value * 2.55f));
        if (value != 0)
            m.specularKind = 1;
        in.Read();
    }
    if (!Match(in.line(), 1, "\t*MAP_DIFFUSE %255s", word))
        return p;
    char bitmap[256] = {};
    if (!ScanRead(in, [&](const char* l) { return Match(l, 1, "\t*BITMAP %255s", bitmap); }))
        return p;
    std::string valueText = bitmap;
    // A bitmap value without an extension is reported, but the material is kept and the import
    // goes on.
    if (!CutAfterExtension(valueText))
        BuildMessage("Wrong texture name", materialName + " " + in.line(), true);
    // Three spellings of the folder are tried and everything before it is dropped, so
    // D:\art\textures\wall.tga becomes textures\wall.tga whatever drive the scene was made on.
    // Without such a folder the value is kept whole.
    size_t at = valueText.find("textures");
    if (at == std::string::npos)
        at = valueText.find("TEXTURES");
    if (at == std::string::npos)
        at = valueText.find("Textures");
    p.texturePath = at == std::string::npos ? valueText : valueText.substr(at);
    p.diffuse = true;
    SkipLines(in, 2);
    if (submaterial && Match(in.line(), 1, "\t} %255s", word))
        return p;
    if (Match(in.line(), 1, "\t*MAP_SHINE %255s", word)) {
        m.specularKind = 2;
        // Seven lines on from this keyword is where the next map keyword is tested.
        SkipLines(in, 7);
    }
    if (Match(in.line(), 1, "\t*MAP_OPACITY %255s", word)) {
        // An opacity map overrides the blend kind chosen by a prefix or a filter line.
        m.blendKind = 255;
        SkipLines(in, 7);
    }
    if (Match(in.line(), 1, "\t*MAP_REFLECT %255s", word)) {
        m.flags += 0x400;
        SkipLines(in, 5);
        char reflect[256] = {};
        // The name is stored in the build context and not in the material, so a later reflection
        // map replaces an earlier one. A bitmap given as C:\env.tga is stored as env.tga.
        if (Match(in.line(), 1, "\t*BITMAP %255s", reflect)) {
            std::string r = reflect;
            CutAfterExtension(r);
            // The quote and a three-character drive prefix are dropped.
            CopyBounded(ctx.ReflectionTextureName, sizeof(ctx.ReflectionTextureName), r.size() > 4 ? r.substr(4) : "");
        }
    }
    return p;
}

} // namespace

uint32_t ObjectFlagsForName(const std::string& name)
{
    uint32_t flags = 0;
    // Runs through the whole table without a break, as the order of its rows requires. The result
    // is 0 when nothing matches.
    for (const ObjectPrefix& p : kObjectPrefixes) {
        if (HasPrefix(name, p.prefix))
            flags = p.flags;
    }
    return flags;
}

// Lets each matching row act in turn. A field that the row marks with -1 keeps what an earlier row
// or the caller put there.
void ApplyMaterialPrefixes(MapMaterial& m, const std::string& name)
{
    for (const MaterialPrefix& p : kMaterialPrefixes) {
        if (!HasPrefix(name, p.prefix))
            continue;
        if (p.flags >= 0)
            m.flags = static_cast<int32_t>(p.flags);
        if (p.signU >= 0) {
            // For scroll_10_250_100 the signs at positions 7 and 8 are plus and minus, and the
            // speeds at 10 and 14 are 250 and 100. This gives a scrollU of 0.25 and a scrollV of
            // -0.1.
            m.scrollU = Number3At(name, p.speedU) * 0.001f * SignAt(name, p.signU);
            m.scrollV = Number3At(name, p.speedV) * 0.001f * SignAt(name, p.signV);
        }
        if (p.blend >= 0)
            m.blendKind = static_cast<uint8_t>(p.blend);
    }
    // "2X2_" is the upper-case spelling of the same prefix; the prefix test ignores case already.
}

namespace {

// A number token whose value a float cannot hold: nan, inf, an overflow such as 1e39, or the "1.#IND" and
// "1.#QNAN" forms some exporters write for them. Names, keywords and bitmap paths never parse as numbers.
bool IsNonFiniteNumber(const char* token, size_t length)
{
    // Quoted names, keywords and braces are recognized by their first character, before any number
    // parsing.
    if (token[0] == '"' || token[0] == '*' || token[0] == '{' || token[0] == '}')
        return false;
    // The copy gives the token an end of its own, which the tests of *end below rely on.
    const std::string t(token, length);
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    if (end == t.c_str())
        return false;
    // The limit is compared in double: 1e39 is finite there but lies above the float maximum of
    // about 3.4e38.
    const bool bad = !std::isfinite(v) || std::fabs(v) > static_cast<double>(std::numeric_limits<float>::max());
    // A token used up completely is judged by its value. If characters are left, a "#" marks a
    // form like 1.#IND, where strtod stops after the dot. A bare word such as information parses
    // as inf with letters left over and is let through.
    if (*end == 0)
        return bad;
    return *end == '#';
}

} // namespace

// Reads the whole text once and rewinds the reader on every way out. It succeeds when there is a
// scene block, at least one object and no number outside the float range; the first bad number
// ends the check.
bool CheckExportText(AseReader& in)
{
    in.Rewind();
    bool any = false, scene = false, object = false;
    while (in.Read()) {
        const char* line = in.line();
        const char* first = line + std::strspn(line, " \t\r\n");
        if (*first == 0)
            continue;
        any = true;
        // The exporter's header line is not needed: an export is known by its scene block and its objects.
        scene = scene || std::strncmp(first, "*SCENE {", 8) == 0;
        object = object || IsObjectStart(line);
        // Walks the tokens in place: strspn skips the gap before one, strcspn measures it. At the
        // end of the line n is 0 and the loop ends.
        for (const char* p = line; *p;) {
            p += std::strspn(p, " \t\r\n");
            const size_t n = std::strcspn(p, " \t\r\n");
            if (n && IsNonFiniteNumber(p, n)) {
                // Comes before Rewind, which would set the line number in the message back to 0.
                // At most 64 characters of the token are shown.
                Refuse(in, "a number is not finite: %.*s", static_cast<int>(std::min<size_t>(n, 64)), p);
                in.Rewind();
                return false;
            }
            p += n;
        }
    }
    in.Rewind();
    if (!any) {
        BuildMessage("Map build stopped", "the export is empty", true);
        return false;
    }
    if (!scene || !object) {
        BuildMessage("Map build stopped",
            std::string("the file is not a scene export (it has no ") + (scene ? "*GEOMOBJECT" : "*SCENE block") + ")",
            true);
        return false;
    }
    return true;
}

// Counts over the whole text between two rewinds, so the position of the reader on entry does not
// matter and is lost.
uint32_t CountObjects(AseReader& in)
{
    in.Rewind();
    uint32_t count = 0;
    while (in.Read()) {
        if (IsObjectStart(in.line()))
            ++count;
    }
    in.Rewind();
    return count;
}

// Makes one default emitter for each light whose name starts with smoke_. ImportLights fills them
// in file order and takes their number as its limit. The return value counts all lights, disabled
// ones included.
uint32_t CountLightsAndSmoke(MapBuildContext& ctx, AseReader& in)
{
    in.Rewind();
    uint32_t lights = 0;
    ctx.smokeEmitters.clear();
    while (in.Read()) {
        if (!IsLightStart(in.line()))
            continue;
        ++lights;
        const std::string name = ReadNodeName(in);
        if (HasPrefix(name, "smoke_"))
            ctx.smokeEmitters.emplace_back();
    }
    in.Rewind();
    return lights;
}

// Sorts the objects with the same name test as ImportObjects. The counts are therefore upper
// bounds for the lists filled there, and the reserved lists do not have to move while they grow.
void CountObjectKinds(MapBuildContext& ctx, AseReader& in)
{
    in.Rewind();
    size_t portals = 0, mirrors = 0, statics = 0, dynamics = 0;
    while (in.Read()) {
        if (!IsObjectStart(in.line()))
            continue;
        switch (KindOfName(ReadNodeName(in))) {
        // Both kinds go into the same list, ctx.portals, and are told apart there by the
        // lightPortal field.
        case ObjectKind::Portal:
        case ObjectKind::LightPortal:
            ++portals;
            break;
        case ObjectKind::Mirror:
            ++mirrors;
            break;
        case ObjectKind::Static:
            ++statics;
            break;
        case ObjectKind::Dynamic:
            ++dynamics;
            break;
        default:
            break;
        }
    }
    ctx.portals.clear();
    ctx.portals.reserve(portals);
    ctx.mirrors.clear();
    ctx.mirrors.reserve(mirrors);
    ctx.staticMeshes.clear();
    ctx.staticMeshes.reserve(statics);
    ctx.placements.clear();
    ctx.placements.reserve(dynamics);
    in.Rewind();
}

// Finds the frame range and the ambient light. On success the reader stays inside the scene block,
// so the material scan can go on from there. frameCount may be null.
void ImportSceneBlock(MapBuildContext& ctx, AseReader& in, int* frameCount)
{
    int first = 0, last = 0;
    const bool haveFirst = ScanRead(in, [&](const char* l) { return Match(l, 1, "\t*SCENE_FIRSTFRAME %d", &first); });
    // The second scan continues after the first-frame line, so the last frame has to follow it in
    // the text.
    const bool haveLast
        = haveFirst && ScanRead(in, [&](const char* l) { return Match(l, 1, "\t*SCENE_LASTFRAME %d", &last); });
    if (!haveLast) {
        // Without a scene block the scan has read the whole export; start again so the materials are found.
        LOG_WARNING("Map build: the export has no scene block (first and last frame)");
        in.Rewind();
        if (frameCount)
            *frameCount = 1;
        return;
    }
    // Both end frames count: 0 to 100 makes 101 frames.
    if (frameCount)
        *frameCount = last - first + 1;
    SkipLines(in, 2);
    in.Read();
    float r, g, b;
    // The ambient line is expected as the third one after the last frame. If another line stands
    // there, the ambient values of the context are left as they are.
    if (Match(in.line(), 3, " *SCENE_AMBIENT_STATIC %f %f %f", &r, &g, &b)) {
        ctx.ambientBgr[0] = b;
        ctx.ambientBgr[1] = g;
        ctx.ambientBgr[2] = r;
        // Red, green and blue go into bits 16, 8 and 0 with fractions cut off: 1, 0.5, 0 gives
        // 0xFF7F00. The float triple above has the opposite order, blue first.
        ctx.MapAmbient = (static_cast<uint32_t>(static_cast<int>(255 * r)) << 16)
            | (static_cast<uint32_t>(static_cast<int>(255 * g)) << 8)
            | static_cast<uint32_t>(static_cast<int>(255 * b));
    }
}

// Fills the material table and the remap that leads from the export's material numbers to it. The
// remap index is material * 256 + submaterial, so each material owns a block of 256 entries, and
// -1 means that nothing was added. It has to run before ImportObjects, which translates the face
// materials through the remap.
ImportResult ImportMaterials(MapBuildContext& ctx, AseReader& in)
{
    ctx.MaterialRemap.assign(256 * 256, -1);
    ctx.BuildMaterialTable.clear();
    ctx.BuildMaterialCount = 0;
    int count = 0;
    if (!ScanRead(in, [&](const char* l) { return Match(l, 1, "\t*MATERIAL_COUNT %d", &count); })) {
        // Not a failure: the remap stays at -1 throughout, and faces fall back to material 0.
        LOG_WARNING("Map build: the export has no materials");
        return ImportResult::Ok;
    }
    // The limit keeps every material's block inside the 256 * 256 entries.
    if (count > 256) {
        BuildMessage("Error, MATERIAL > 256", ctx.scene->nodeName, true);
        return ImportResult::Stop;
    }
    for (int m = 0; m < count; ++m) {
        int number = -1;
        // Tries the current line too, because parsing the previous material may have stopped on
        // this one's first line. The pattern does not match *MATERIAL_NAME, since %d fails at the
        // underscore.
        if (!ScanFrom(in, [&](const char* l) { return Match(l, 1, "\t*MATERIAL %d", &number); }))
            return Refuse(in, "material %d: the export ends before it", m);
        // The numbers must run 0, 1, 2 without a gap.
        if (number != m) {
            BuildMessage("Error, MATERIAL", std::to_string(m), true);
            return ImportResult::Stop;
        }
        char name[256] = {};
        std::string shownName;
        const bool named = ScanFrom(in, [&](const char* l) { return Match(l, 1, "\t*MATERIAL_NAME %255s", name); });
        // With two tabs of indentation the first 18 characters are the tabs, the keyword, a blank
        // and the opening quote. The rest is the name with its blanks, which %255s would cut; it
        // is used for messages.
        if (named && std::strlen(in.line()) > 18)
            shownName = in.line() + 18;
        // fgets leaves the line end in the buffer.
        while (!shownName.empty() && (shownName.back() == '\n' || shownName.back() == '\r'))
            shownName.pop_back();
        MapMaterial* cand = &ClearCandidateMaterial(ctx);
        if (named)
            ApplyMaterialPrefixes(*cand, name);
        char cls[256] = {};
        if (!ScanRead(in, [&](const char* l) { return Match(l, 1, "\t*MATERIAL_CLASS %255s", cls); }))
            return Refuse(in, "material %d: no class line", m);
        in.Read();
        int subCount = 0;
        // Without a submaterial count this is a single material, and the line just read is already
        // its first property line. ParseProperties therefore starts from the current line.
        if (!Match(in.line(), 1, "\t*NUMSUBMTLS %d", &subCount)) {
            const Properties p = ParseProperties(ctx, in, *cand, false, shownName);
            if (p.diffuse) {
                const int32_t index = AddBuildMaterial(ctx, p.texturePath.c_str(), ctx.BuildMaterialCount);
                if (index < 0)
                    return ImportResult::Stop;
                // A single material fills entry 0 of its block. ImportObjects reads submaterial -1
                // as 0 and so finds it.
                ctx.MaterialRemap[m * 256] = static_cast<int16_t>(index);
            }
            continue;
        }
        if (subCount > 256) {
            BuildMessage("Error, SUBMATERIAL > 256", cls, true);
            return ImportResult::Stop;
        }
        for (int j = 0; j < subCount; ++j) {
            int subNumber = -1;
            char word[256];
            // Both conversions must succeed, so a further word, such as the opening brace, has to
            // follow the number. Submaterials are expected in ascending order from 0; a missing
            // one ends the import.
            if (!ScanFrom(in, [&](const char* l) { return Match(l, 2, "\t*SUBMATERIAL %d %255s", &subNumber, word); })
                || subNumber != j) {
                char text[96];
                std::snprintf(text, sizeof(text), "in material %d submaterial %d not found", m, j);
                BuildMessage(shownName, text, true);
                return ImportResult::Stop;
            }
            cand = &ClearCandidateMaterial(ctx);
            in.Read();
            char subName[256] = {};
            // The name is optional: if another line stands here no prefix is applied, and the scan
            // for the class goes on after it.
            if (Match(in.line(), 1, "\t*MATERIAL_NAME %255s", subName))
                ApplyMaterialPrefixes(*cand, subName);
            if (!ScanRead(in, [&](const char* l) { return Match(l, 1, "\t*MATERIAL_CLASS %255s", cls); }))
                return Refuse(in, "material %d submaterial %d: no class line", m, j);
            in.Read();
            const Properties p = ParseProperties(ctx, in, *cand, true, shownName);
            if (p.diffuse) {
                const int32_t index = AddBuildMaterial(ctx, p.texturePath.c_str(), ctx.BuildMaterialCount);
                if (index < 0)
                    return ImportResult::Stop;
                // Submaterial 3 of material 2 is entry 515.
                ctx.MaterialRemap[m * 256 + j] = static_cast<int16_t>(index);
            }
        }
    }
    return ImportResult::Ok;
}

// Fills the light table, the volumetric sources and the smoke emitters in one pass. The caller
// sizes MapLightTable beforehand, and that size limits how many lights are read. The enabled
// lights end up packed at the front, and lightCount is their number.
ImportResult ImportLights(MapBuildContext& ctx, AseReader& in)
{
    ctx.VolumetricSources.assign(kMaxVolumetricSources, VolumetricSource {});
    ctx.volumetricCount = 0;
    for (MapLight& l : ctx.MapLightTable)
        l = MapLight {};
    ctx.lightCount = 0;
    ctx.dynamicLightCount = 0;
    ctx.smokeUsed = 0;
    const size_t lights = ctx.MapLightTable.size();
    // lightCount grows by one per round at most, so it never passes i and the record index below
    // stays inside the table.
    for (size_t i = 0; i < lights; ++i) {
        if (!ScanRead(in, IsLightStart))
            break;
        const std::string name = ReadNodeName(in);
        // Each light starts from a clear record: a disabled light's leftovers do not reach the next one.
        MapLight& light = ctx.MapLightTable[ctx.lightCount];
        light = MapLight {};
        CopyBounded(light.name, sizeof(light.name), name);
        bool volumetric = false;
        bool haveType = false;
        char word[256];
        // Runs once per line up to the type line. The name gives the same kinds and speeds each
        // time, but GameRand is called anew, so the phase comes from the last round and the number
        // of draws depends on the number of lines in between.
        while (!haveType) {
            light.dynamicKind = -1;
            light.afterSpeed = -1;
            if (HasPrefix(name, "dynamic")) {
                // dynamic_03_250 gives kind 3 and speed 0.25. Lights without the prefix keep the
                // -1 set above, which marks them as not dynamic.
                light.dynamicKind = static_cast<int8_t>(Number2At(name, 8));
                light.speed = Number3At(name, 11) * 0.001f;
                light.phase = static_cast<float>(GameRand()) / 32767.0f;
            }
            const bool fog = HasPrefix(name, "volumetric_fog");
            const bool vlight = HasPrefix(name, "volumetric_light");
            if (fog || vlight) {
                if (ctx.volumetricCount >= kMaxVolumetricSources)
                    return Refuse(in, "light %s: more than %u volumetric sources", name.c_str(), kMaxVolumetricSources);
                // Writes into the next free record without claiming it. volumetricCount goes up
                // further down, once the light has turned out to be of type 0 with attenuation;
                // otherwise the next volumetric light writes over this record.
                VolumetricSource& v = ctx.VolumetricSources[ctx.volumetricCount];
                v.kind = fog ? 1 : 2;
                // The digits follow the prefix, which has 15 characters in volumetric_fog_ and 17
                // in volumetric_light_. The speed starts three characters after them.
                v.flicker = static_cast<uint8_t>(Number2At(name, fog ? 15 : 17));
                v.speed = Number3At(name, fog ? 18 : 20) * 0.001f;
                v.phase = static_cast<float>(GameRand()) / 32767.0f;
                volumetric = true;
            }
            if (!in.Read())
                return Refuse(in, "light %s: the export ends before its type", name.c_str());
            if (Match(in.line(), 1, " *LIGHT_TYPE %255s", word)) {
                haveType = true;
                // Types 1 and 2 have a direction and need a target below; any other type word
                // gives 0.
                light.type = word[0] == 'D' ? 1 : word[0] == 'T' ? 2 : 0;
            }
        }
        int use = 0;
        float r = 0, g = 0, b = 0, intensity = 0, hotspot = 0, falloff = 0;
        if (!ScanRead(in, [&](const char* l) { return Match(l, 1, " *LIGHT_SHADOWS %255s", word); }))
            return Refuse(in, "light %s: no shadow line", name.c_str());
        light.castsShadows = word[0] == 'O' ? 0 : 1;
        // The scans run in the order of the lines in the export. Each one starts after the line
        // that the one before it found, and the first failure ends the chain.
        if (!ScanRead(in, [&](const char* l) { return Match(l, 1, " *LIGHT_USELIGHT %d", &use); })
            || !ScanRead(in, [&](const char* l) { return Match(l, 3, " *LIGHT_COLOR %f %f %f", &r, &g, &b); })
            || !ScanRead(in, [&](const char* l) { return Match(l, 1, " *LIGHT_INTENS %f", &intensity); })
            || !ScanRead(in, [&](const char* l) { return Match(l, 1, " *LIGHT_HOTSPOT %f", &hotspot); })
            || !ScanRead(in, [&](const char* l) { return Match(l, 1, " *LIGHT_FALLOFF %f", &falloff); }))
            return Refuse(in, "light %s: the export ends inside the light", name.c_str());
        light.enabled = static_cast<uint8_t>(use);
        light.color[0] = r;
        light.color[1] = g;
        light.color[2] = b;
        light.intensity = intensity;
        // The export gives full cone angles in degrees. They are halved and turned into radians,
        // so 90 gives the cosine of 45 degrees, about 0.707.
        light.hotspotCos = std::cos(hotspot * 0.017453292f * 0.5f);
        light.falloffCos = std::cos(falloff * 0.017453292f * 0.5f);
        in.Read();
        float value = 0;
        // When this line directly follows the falloff, the light has no attenuation range.
        if (Match(in.line(), 1, " *LIGHT_TDIST %f", &value)) {
            light.hasAttenuation = 0;
        } else {
            light.hasAttenuation = 1;
            // Starts with the current line, since the line that failed the test above may be the
            // attenuation start itself.
            if (!ScanFrom(in, [&](const char* l) { return Match(l, 1, " *LIGHT_ATTNSTART %f", &light.attenStart); })
                || !ScanFrom(in, [&](const char* l) { return Match(l, 1, " *LIGHT_ATTNEND %f", &light.attenEnd); }))
                return Refuse(in, "light %s: no attenuation lines", name.c_str());
        }
        int specular = 0;
        if (!ScanRead(in, [&](const char* l) { return Match(l, 1, " *LIGHT_SPECULAR %d", &specular); }))
            return Refuse(in, "light %s: no specular line", name.c_str());
        // The field has the opposite sense of the export's value: 1 there gives 0 here.
        light.noSpecular = specular == 0 ? 1 : 0;
        if (!ScanRead(in, IsTransformLine))
            return Refuse(in, "light %s: no transform", name.c_str());
        const gfx::Matrix m = ReadTransformRows(in);
        // The image of the origin is the translation of the matrix, brought into map axes.
        light.position = TransformPoint(Vector3(0, 0, 0), m);
        uint32_t colorValue = (static_cast<uint32_t>(static_cast<int>(255 * r)) << 16)
            + (static_cast<uint32_t>(static_cast<int>(255 * g)) << 8)
            + static_cast<uint32_t>(static_cast<int>(255 * b));
        if (HasPrefix(name, "fire")) {
            // Two digits after "fire" select the kind, which goes into the byte above the color:
            // fire02 adds 0x02000000. The color fills the lower three bytes for components from 0
            // to 1.
            const uint32_t kind = static_cast<uint32_t>(Number2At(name, 4)) & 0xFF;
            AddFireSource(ctx, light.position, intensity, colorValue + (kind << 24), 0xFFFFFFFFu);
        }
        if (light.type == 1 || light.type == 2) {
            bool found = false;
            // Looks for the second transform of the block, that of the target. The next light's
            // start ends the search, because a transform found after it would belong to that
            // light.
            while (in.Read()) {
                if (IsLightStart(in.line()))
                    break;
                if (IsTransformLine(in.line())) {
                    found = true;
                    break;
                }
            }
            if (!found) {
                BuildMessage("Error, light without target", name, true);
                return ImportResult::Stop;
            }
            const Vector3 target = TransformPoint(Vector3(0, 0, 0), ReadTransformRows(in));
            // Points from the target to the light. For a light at (0, 10, 0) aimed at the origin
            // the distance is 10, the direction (0, 1, 0) and the plane's fourth value -10. The
            // plane thus passes through the light, with the target on its negative side.
            const Vector3 d = light.position - target;
            light.targetDistance = std::sqrt(Dot(d, d));
            light.direction = Normalized(d);
            light.plane[0] = light.direction.x;
            light.plane[1] = light.direction.y;
            light.plane[2] = light.direction.z;
            light.plane[3] = -Dot(light.direction, light.position);
        }
        // Completes and claims the record begun above. Intensity 1 and radius 500 give a density
        // of 0.255.
        if (volumetric && light.type == 0 && light.hasAttenuation) {
            VolumetricSource& v = ctx.VolumetricSources[ctx.volumetricCount];
            v.position = light.position;
            v.radius = light.attenEnd;
            v.radiusSq = v.radius * v.radius;
            v.color = colorValue;
            v.density = intensity / (2 * v.radius) * 255;
            ++ctx.volumetricCount;
        }
        // Filled whether the light is enabled or not, so a smoke source need not shine. The
        // light's intensity becomes the upward speed and its attenuation end the size.
        if (HasPrefix(name, "smoke_") && ctx.smokeUsed < ctx.smokeEmitters.size()) {
            SmokeEmitter& s = ctx.smokeEmitters[ctx.smokeUsed++];
            s.byte0 = 1;
            s.byte2 = 4;
            s.color = colorValue;
            s.f8 = 0;
            s.f12 = 500;
            s.f16 = 0;
            s.byte20 = 0;
            s.position = light.position;
            s.velocity = Vector3(0, intensity, 0);
            s.spread = Vector3(0, 0.0005f, 0);
            s.size = light.attenEnd;
            s.f64 = 0.5f;
        }
        // A disabled light does not advance lightCount, so the next light takes over its record.
        if (light.enabled) {
            if (light.dynamicKind != -1)
                ++ctx.dynamicLightCount;
            ++ctx.lightCount;
        }
    }
    return ImportResult::Ok;
}

namespace {

struct ObjectState {
    std::string name;
    ObjectKind kind = ObjectKind::Geometry;
    uint32_t flags = 0;
};

// Handles objects that stand for a mesh file: the name gives the path and the transform the
// placement. The object's own mesh lines are passed over by the scan.
void ReadStaticOrDynamic(MapBuildContext& ctx, AseReader& in, const ObjectState& o)
{
    const std::string path = MeshPathForNode(o.name);
    gfx::Matrix world;
    const Scan s = ScanInObject(in, IsTransformLine);
    if (o.kind == ObjectKind::Static) {
        StaticMeshInstance inst;
        CopyBounded(inst.meshPath, sizeof(inst.meshPath), path);
        inst.meshIndex = LoadMeshEx(inst.meshPath, 0, 0, 0);
        // A mesh that fails to load still gets its record, marked with loadFailed. The message
        // about it depends on the warning setting.
        if (inst.meshIndex == -1) {
            if (ctx.settings.EnableBuildWarnings)
                BuildMessage("No static mesh", inst.meshPath, false);
            inst.loaded = 0;
            inst.loadFailed = 1;
        } else {
            inst.loaded = 1;
        }
        if (s == Scan::NextObject)
            Report(ctx, "Error, anim matrix", o.name);
        // The transform is read from where the scan stopped, as the exporter's files expect.
        inst.world = MeshWorldMatrix(ReadTransformRows(in));
        ctx.staticMeshes.push_back(std::move(inst));
        return;
    }
    // A dynamic object is recorded by path and placement without loading its mesh. Without a
    // transform it is reported and left out.
    NakPlacement p;
    CopyBounded(p.meshPath, sizeof(p.meshPath), path);
    if (s != Scan::Found) {
        Report(ctx, "Error, no anim matrix", o.name);
        return;
    }
    p.world = MeshWorldMatrix(ReadTransformRows(in));
    ctx.placements.push_back(p);
}

} // namespace

// Reads the objects block by block: vertices, faces, texture coordinates, normals and finally the
// transform. Geometry is appended to the scene's triangle arrays, portals and mirrors become four
// corners each. Problems have two grades: Report gives up one object, while Refuse ends the whole
// import.
ImportResult ImportObjects(MapBuildContext& ctx, AseReader& in)
{
    MapBuildScene& sc = *ctx.scene;
    // Leaves the entries made by ImportMaterials as they are. Should the table be missing, the new
    // entries mean no material.
    ctx.MaterialRemap.resize(256 * 256, -1);
    uint32_t read = 0;
    for (uint32_t o = 0; o < ctx.objectCount; ++o) {
        if (!ScanRead(in, IsObjectStart))
            break;
        ++read;
        ObjectState obj;
        obj.name = ReadNodeName(in);
        sc.nodeName = obj.name;
        obj.kind = KindOfName(obj.name);
        obj.flags = ObjectFlagsForName(obj.name);
        if (ctx.settings.BuildAmbientOcclusion && ctx.settings.NoRadiosityPass)
            obj.flags |= kFlag2x2;
        if (obj.kind == ObjectKind::Static || obj.kind == ObjectKind::Dynamic) {
            ReadStaticOrDynamic(ctx, in, obj);
            continue;
        }
        // Static and dynamic objects are gone by now, so this means a portal, a light portal or a
        // mirror.
        const bool quadObject = obj.kind != ObjectKind::Geometry;
        char c;
        if (ScanInObject(in, [&](const char* l) { return Match(l, 1, " *MESH %c", &c); }) != Scan::Found) {
            Report(ctx, "Error, no mesh info", obj.name);
            continue;
        }
        SkipLines(in, 1);
        int numVerts = -1, numFaces = -1;
        in.Read();
        const bool v = Match(in.line(), 1, " *MESH_NUMVERTEX %d", &numVerts);
        in.Read();
        const bool f = Match(in.line(), 1, " *MESH_NUMFACES %d", &numFaces);
        if (!v || !f)
            return Refuse(in, "object %s: no vertex or face count", obj.name.c_str());
        // The counts come straight from the file, so they are checked before any array is sized by
        // them. Negative values are tested apart, ahead of the unsigned comparison.
        if (numVerts < 0 || static_cast<uint32_t>(numVerts) > kMaxObjectVertices || numFaces < 0
            || static_cast<uint32_t>(numFaces) > kMaxObjectFaces)
            return Refuse(in, "object %s: %d vertices and %d faces (at most %u and %u)", obj.name.c_str(), numVerts,
                numFaces, kMaxObjectVertices, kMaxObjectFaces);
        // triangleCount holds the objects finished so far, so the sum is the size of the map with
        // this one. Portals and mirrors add no triangles and are exempt.
        if (!quadObject && sc.triangleCount + static_cast<uint32_t>(numFaces) > kMaxMapTriangles)
            return Refuse(
                in, "object %s: the map would hold more than %u triangles", obj.name.c_str(), kMaxMapTriangles);
        SkipLines(in, 1);
        ctx.log->Write(
            "object %d %s\n numverts %d \n numfaces %d \n", static_cast<int>(o), obj.name.c_str(), numVerts, numFaces);
        sc.vertexCount = static_cast<uint32_t>(numVerts);
        sc.cornerCount = 3 * static_cast<uint32_t>(numFaces);
        // Vertices (a portal or mirror has four at most).
        const int keptVerts = quadObject ? std::min(numVerts, 4) : numVerts;
        sc.vertices.assign(static_cast<size_t>(keptVerts), Vector3());
        for (int i = 0; i < keptVerts; ++i) {
            in.Read();
            int index;
            Vector3& p = sc.vertices[static_cast<size_t>(i)];
            // The position in the list decides where a vertex goes. The index at the start of the
            // line is read to get past it and is not compared.
            if (!Match(in.line(), 4, "%d%f%f%f", &index, &p.x, &p.y, &p.z))
                return Refuse(in, "object %s: vertex %d is not a number line", obj.name.c_str(), i);
        }
        // Passes the vertices that were not kept, which is no line for geometry. Two more lines
        // then lie before the first face.
        SkipLines(in, numVerts - keptVerts);
        SkipLines(in, 2);
        // Faces: vertex indices, material and submaterial.
        std::vector<BuildPolygon> tris(static_cast<size_t>(numFaces));
        sc.faces.assign(3 * static_cast<size_t>(numFaces), 0);
        for (int i = 0; i < numFaces; ++i) {
            in.Read();
            int index, a, b, cc, mat, sub;
            if (!Match(in.line(), 6, "%d%d%d%d%d%d", &index, &a, &b, &cc, &mat, &sub))
                return Refuse(in, "object %s: face %d is not a face line", obj.name.c_str(), i);
            for (int k : { a, b, cc }) {
                // Compared with the vertices kept, so a face of a portal or mirror has to stay
                // within the first four.
                if (k < 0 || k >= keptVerts)
                    return Refuse(in, "object %s: face %d names vertex %d of %d", obj.name.c_str(), i, k, keptVerts);
            }
            sc.faces[3 * i] = a;
            sc.faces[3 * i + 1] = b;
            sc.faces[3 * i + 2] = cc;
            // -1 means that the material has no submaterials; its entry in the remap is number 0.
            if (sub == -1)
                sub = 0;
            if (mat >= 256) {
                Report(ctx, "Material number > 255", obj.name);
                return Refuse(in, "object %s: face %d has material %d", obj.name.c_str(), i, mat);
            }
            // A larger number would reach into another material's block: material 1 with
            // submaterial 300 gives index 556, which is submaterial 44 of material 2.
            if (sub >= 256) {
                Report(ctx, "Sub Material number > 255", obj.name);
                return Refuse(in, "object %s: face %d has submaterial %d", obj.name.c_str(), i, sub);
            }
            if (mat < -1 || sub < 0)
                return Refuse(in, "object %s: face %d has material %d submaterial %d", obj.name.c_str(), i, mat, sub);
            BuildPolygon& t = tris[static_cast<size_t>(i)];
            const int16_t remap = mat == -1 ? -1 : ctx.MaterialRemap[mat * 256 + sub];
            // Happens for a face without a material and for a number pair that ImportMaterials
            // added nothing for. The face then gets material 0 and the object's flags alone.
            if (remap == -1) {
                t.material = 0;
                t.flags = obj.flags;
                if (!quadObject) {
                    if (ctx.settings.EnableBuildWarnings)
                        BuildMessage("Warning !!! No Material", obj.name, false);
                    ctx.log->Write("*******************************************\nWarning !!! No Material %s \n ",
                        obj.name.c_str());
                }
            } else {
                t.material = static_cast<uint16_t>(remap);
                ctx.BuildMaterialTable[static_cast<size_t>(remap)].used = 1;
                // The flags of the material and those from the object's name are combined, so
                // neither can remove a bit of the other.
                t.flags = static_cast<uint32_t>(ctx.BuildMaterialTable[static_cast<size_t>(remap)].flags) | obj.flags;
            }
        }
        Vector3 quad[4];
        if (quadObject) {
            // The first triangle's corners with the second triangle's other vertex put into the shared edge.
            if (numFaces < 2)
                return Refuse(in, "object %s: a portal or mirror needs two triangles", obj.name.c_str());
            // Both pointers go into sc.faces, which holds at least six entries after the test
            // above.
            const int* t0 = &sc.faces[0];
            const int* t1 = &sc.faces[3];
            auto inT1 = [&](int vtx) { return vtx == t1[0] || vtx == t1[1] || vtx == t1[2]; };
            // The corner of the second triangle that the first one lacks; it stays -1 when both
            // have the same corners.
            int x = -1;
            for (int k = 0; k < 3; ++k) {
                if (t1[k] != t0[0] && t1[k] != t0[1] && t1[k] != t0[2])
                    x = t1[k];
            }
            int order[4];
            // x is put between the two shared corners, so the four run round the outline.
            // Triangles (0, 1, 2) and (2, 3, 0) share 2 and 0; the third case applies and gives 0,
            // 1, 2, 3.
            if (x >= 0 && inT1(t0[0]) && inT1(t0[1]))
                order[0] = t0[0], order[1] = x, order[2] = t0[1], order[3] = t0[2];
            else if (x >= 0 && inT1(t0[1]) && inT1(t0[2]))
                order[0] = t0[0], order[1] = t0[1], order[2] = x, order[3] = t0[2];
            else if (x >= 0 && inT1(t0[2]) && inT1(t0[0]))
                order[0] = t0[0], order[1] = t0[1], order[2] = t0[2], order[3] = x;
            else
                return Refuse(in, "object %s: its two triangles share no edge", obj.name.c_str());
            // Still in export axes; the transform comes later in the object's text.
            for (int k = 0; k < 4; ++k)
                quad[k] = sc.vertices[static_cast<size_t>(order[k])];
        }
        // Texture vertices and faces.
        SkipLines(in, 2);
        int numTVerts = 0;
        // An object without this line is treated as having no texture coordinates.
        if (!Match(in.line(), 1, " *MESH_NUMTVERTEX %d", &numTVerts))
            numTVerts = 0;
        ctx.log->Write("nutverts %d \n", numTVerts);
        SkipLines(in, 1);
        if (numTVerts < 0 || static_cast<uint32_t>(numTVerts) > kMaxObjectVertices)
            return Refuse(in, "object %s: %d texture vertices", obj.name.c_str(), numTVerts);
        // There is at least one entry, (0, 0), and all texture faces start as zeros. The lookup
        // for each corner at the end therefore finds an entry even in an object without texture
        // coordinates.
        sc.textureVertices.assign(static_cast<size_t>(std::max(numTVerts, 1)), { 0.0f, 0.0f });
        sc.textureFaces.assign(3 * static_cast<size_t>(numFaces), 0);
        sc.textureVertexCount = numTVerts > 0 ? static_cast<uint32_t>(numTVerts) : sc.vertexCount;
        sc.textureCornerCount = sc.cornerCount;
        if (numTVerts > 0) {
            for (int i = 0; i < numTVerts; ++i) {
                in.Read();
                int index;
                float u, vv;
                if (!Match(in.line(), 3, "%d%f%f", &index, &u, &vv))
                    return Refuse(in, "object %s: texture vertex %d is not a number line", obj.name.c_str(), i);
                // The v axis is turned over: 0.25 becomes 0.75. A third coordinate on the line is
                // not read.
                sc.textureVertices[static_cast<size_t>(i)] = { u, 1.0f - vv };
            }
            SkipLines(in, 2);
            int numTFaces = 0;
            if (!Match(in.line(), 1, " *MESH_NUMTVFACES %d", &numTFaces))
                return Refuse(in, "object %s: no texture face count", obj.name.c_str());
            if (numTFaces < 0 || static_cast<uint32_t>(numTFaces) > kMaxObjectFaces)
                return Refuse(in, "object %s: %d texture faces", obj.name.c_str(), numTFaces);
            ctx.log->Write("numtfaces %d \n", numTFaces);
            // Takes the larger count. Texture faces beyond numFaces are checked but not stored,
            // and a face without a texture face keeps the corners 0, 0, 0.
            sc.textureCornerCount = 3 * static_cast<uint32_t>(std::max(numFaces, numTFaces));
            SkipLines(in, 1);
            for (int i = 0; i < numTFaces; ++i) {
                in.Read();
                int index, a, b, cc;
                if (!Match(in.line(), 4, "%d%d%d%d", &index, &a, &b, &cc))
                    return Refuse(in, "object %s: texture face %d is not a face line", obj.name.c_str(), i);
                for (int k : { a, b, cc }) {
                    if (k < 0 || k >= numTVerts)
                        return Refuse(in, "object %s: texture face %d names texture vertex %d of %d", obj.name.c_str(),
                            i, k, numTVerts);
                }
                if (i < numFaces) {
                    sc.textureFaces[3 * i] = a;
                    sc.textureFaces[3 * i + 1] = b;
                    sc.textureFaces[3 * i + 2] = cc;
                }
            }
            SkipLines(in, 2);
        } else if (!quadObject) {
            if (ctx.settings.EnableBuildWarnings)
                BuildMessage("Warning !!! No Texture coords", obj.name, false);
            ctx.log->Write(
                "*******************************************\nWarning !!! No Texture coords %s \n ", obj.name.c_str());
        }
        // Normals: a face normal line, then three corner normal lines, per face.
        int faceIndex = 0;
        Vector3 fn;
        // The scan stops on the first face normal and leaves it as the current line, which is why
        // the loop below reads no line for i = 0.
        if (ScanInObject(in,
                [&](const char* l) {
                    return Match(l, 4, " *MESH_FACENORMAL %d%f%f%f", &faceIndex, &fn.x, &fn.y, &fn.z);
                })
            != Scan::Found) {
            Report(ctx, "Error, No normals", obj.name);
            continue;
        }
        for (int i = 0; i < numFaces; ++i) {
            if (i > 0)
                in.Read();
            // A face normal goes to the face that its line names, the corner normals below go to
            // face i. When the face normal line is absent, the current line is taken as the first
            // corner normal.
            if (Match(in.line(), 4, " *MESH_FACENORMAL %d%f%f%f", &faceIndex, &fn.x, &fn.y, &fn.z)) {
                if (faceIndex < 0 || faceIndex >= numFaces)
                    return Refuse(in, "object %s: normal of face %d of %d", obj.name.c_str(), faceIndex, numFaces);
                tris[static_cast<size_t>(faceIndex)].faceNormal = fn;
                in.Read();
            }
            for (int k = 0; k < 3; ++k) {
                if (k > 0)
                    in.Read();
                int index;
                Vector3 n;
                if (!Match(in.line(), 4, "%d%f%f%f", &index, &n.x, &n.y, &n.z))
                    return Refuse(
                        in, "object %s: corner normal %d of face %d is not a number line", obj.name.c_str(), k, i);
                tris[static_cast<size_t>(i)].cornerNormals[k] = n;
            }
        }
        // Nothing of this object has reached the scene's triangle arrays or the portal lists yet,
        // so it can be left out without undoing anything.
        if (ScanInObject(in, IsTransformLine) != Scan::Found) {
            Report(ctx, "Error, No anim matrix", obj.name);
            continue;
        }
        const gfx::Matrix m = ReadTransformRows(in);
        if (quadObject) {
            OcclusionPortal q;
            for (int k = 0; k < 4; ++k)
                q.corners[k] = TransformPoint(quad[k], m);
            q.disabled = 0;
            q.lightPortal = obj.kind == ObjectKind::LightPortal ? 1 : 0;
            if (obj.kind == ObjectKind::Mirror)
                ctx.mirrors.push_back(q);
            else
                ctx.portals.push_back(q);
            // A portal's or mirror's triangles are not part of the map.
            continue;
        }
        // Triangles share vertices, so each vertex is converted once, in place, before its
        // position is copied to the corners.
        for (Vector3& p : sc.vertices)
            p = TransformPoint(p, m);
        // The arrays run in parallel: triangle i has its corners at 3 * i to 3 * i + 2. With base
        // 10, corner 1 of the object's face 2 is entry 37. triangleCount itself goes up at the
        // end, after the triangles have been copied.
        const uint32_t base = sc.triangleCount;
        sc.triangles.resize(base + static_cast<size_t>(numFaces));
        sc.triPositions.resize(3 * (base + static_cast<size_t>(numFaces)));
        sc.triTexture.resize(3 * (base + static_cast<size_t>(numFaces)));
        for (int i = 0; i < numFaces; ++i) {
            BuildPolygon& t = tris[static_cast<size_t>(i)];
            t.faceNormal = TransformNormal(t.faceNormal, m);
            for (int k = 0; k < 3; ++k)
                t.cornerNormals[k] = TransformNormal(t.cornerNormals[k], m);
            const size_t at = 3 * (base + static_cast<size_t>(i));
            for (int k = 0; k < 3; ++k) {
                sc.triPositions[at + k] = sc.vertices[static_cast<size_t>(sc.faces[3 * i + k])];
                const auto& tv = sc.textureVertices[static_cast<size_t>(sc.textureFaces[3 * i + k])];
                sc.triTexture[at + k] = Tex4 { tv[0], tv[1], 0.0f, 0.0f };
            }
            t.usable = 1;
        }
        // Degenerate and doubled triangles: only the last copy of a doubled one stays usable (one warning for
        // each later copy).
        const std::vector<uint32_t> laterCopies
            = CountLaterCopies(&sc.triPositions[3 * static_cast<size_t>(base)], static_cast<size_t>(numFaces));
        // The range compared starts at base, so laterCopies is indexed by the object's own face
        // numbers, and copies in other objects are not noticed.
        for (int i = 0; i < numFaces; ++i) {
            const Vector3* p = &sc.triPositions[3 * (base + static_cast<size_t>(i))];
            // The cross product is zero when the corners lie on one line or coincide. Such a
            // triangle stays in the arrays with usable 0, so the numbering of the others does not
            // change.
            if (Cross(p[1] - p[2], p[0] - p[2]) == Vector3(0, 0, 0)) {
                tris[static_cast<size_t>(i)].usable = 0;
                ctx.log->Write(
                    "*******************************************\nWarning !!! Полигон линия %s \n ", obj.name.c_str());
                continue;
            }
            // Three equal triangles have the counts 2, 1 and 0: the first is logged twice, the
            // second once, and the third stays usable.
            for (uint32_t k = 0; k < laterCopies[static_cast<size_t>(i)]; ++k) {
                tris[static_cast<size_t>(i)].usable = 0;
                ctx.log->Write("*******************************************\nWarning !!! Сдвоенный полигон %s \n ",
                    obj.name.c_str());
            }
        }
        for (int i = 0; i < numFaces; ++i)
            sc.triangles[base + static_cast<size_t>(i)] = tris[static_cast<size_t>(i)];
        sc.triangleCount += static_cast<uint32_t>(numFaces);
    }
    // Lowers the count to the object starts really found when the text ends early; it is never
    // raised.
    if (read < ctx.objectCount)
        ctx.objectCount = read;
    return ImportResult::Ok;
}

} // namespace devtools
