/*
 * Turns a scene held in memory into the text of an ASE export and saves it to a file. Callers
 * build meshes with AddQuad and AddBox, which append corners, faces and texture coordinates to an
 * object; Write then walks materials, objects and lights in that order and collects the lines in a
 * Text. Geometry stays in map coordinates until a line is printed, where ToExport turns it into
 * the exporter's axes. Faces name vertices and materials by their place in the vectors, so the
 * order in which a caller fills them is part of the data.
 */
#include "ase_writer.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <utility>

namespace ase {
namespace {

// Map (x, y, z) comes from the export's (-x, z, -y); back: export = (-x, -z, y).
Vec ToExport(const Vec& p)
{
    // This change of axes also mirrors (its determinant is -1): a cross product taken in export
    // axes points opposite to the converted cross product of the same map vectors. The face
    // normals in Write rely on that. Map (600, 0, 200) becomes (-600, -200, 0).
    return { -p.x, -p.z, p.y };
}

Vec Sub(const Vec& a, const Vec& b)
{
    return { a.x - b.x, a.y - b.y, a.z - b.z };
}
Vec Cross(const Vec& a, const Vec& b)
{
    return { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x };
}
Vec Norm(const Vec& v)
{
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A face without area has a zero cross product; the fixed direction (0, 0, 1) keeps a division
    // by zero from printing nan into the file.
    return l > 0 ? Vec { v.x / l, v.y / l, v.z / l } : Vec { 0, 0, 1 };
}

class Text {
public:
    // The attribute lets the compiler check the values against the format. The hidden this counts
    // as argument 1, so fmt is 2 and the values start at 3.
    void Line(const char* fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        // A line holds at most 1023 characters, since vsnprintf cuts off what does not fit; this
        // bounds the length of names and bitmap paths.
        char buf[1024];
        va_list args;
        va_start(args, fmt);
        std::vsnprintf(buf, sizeof(buf), fmt, args);
        va_end(args);
        m_text += buf;
        m_text += '\n';
    }
    std::string m_text;
};

// The three axis rows are the identity, so a node is only moved, never turned or scaled. Objects,
// lights and light targets all get their position through this block.
void Transform(Text& t, const char* indent, const std::string& node, const Vec& mapTranslation)
{
    const Vec e = ToExport(mapTranslation);
    t.Line("%s*TM_ANIMATION {", indent);
    t.Line("%s\t*NODE_NAME \"%s\"", indent, node.c_str());
    t.Line("%s\t*CONTROL_POS_TRACK {", indent);
    t.Line("%s\t\t*CONTROL_POS_SAMPLE 0", indent);
    t.Line("%s\t\t*CONTROL_ROT_SAMPLE 0", indent);
    t.Line("%s\t\t1.0000\t0.0000\t0.0000", indent);
    t.Line("%s\t\t0.0000\t1.0000\t0.0000", indent);
    t.Line("%s\t\t0.0000\t0.0000\t1.0000", indent);
    t.Line("%s\t\t%.4f\t%.4f\t%.4f", indent, e.x, e.y, e.z);
    t.Line("%s\t}", indent);
    t.Line("%s}", indent);
}

// The early returns decide what a material can carry: one without a bitmap stops before shine,
// opacity and reflection, and a submaterial stops after its diffuse map whatever its other flags
// say.
void Properties(Text& t, const Material& m, const char* in, bool sub)
{
    if (m.wire)
        t.Line("%s*MATERIAL_WIRESIZE 1.0000", in);
    if (m.twoSided)
        t.Line("%s*MATERIAL_TWOSIDED 1", in);
    if (!m.filter.empty())
        t.Line("%s*FILTER_%s 1", in, m.filter.c_str());
    // Zero is a value of its own and writes the line, while -1 leaves it out; specularGlow works
    // the same way.
    if (m.selfIllum >= 0)
        t.Line("%s*SELF_ILLUM %d", in, m.selfIllum);
    if (m.specularGlow >= 0)
        t.Line("%s*SPECULAR_GLOW %d", in, m.specularGlow);
    if (m.bitmap.empty())
        return;
    t.Line("%s*MAP_DIFFUSE {", in);
    t.Line("%s\t*MAP_NAME \"Map\"", in);
    t.Line("%s\t*MAP_CLASS \"Bitmap\"", in);
    t.Line("%s\t*BITMAP \"%s\"", in, m.bitmap.c_str());
    t.Line("%s}", in);
    if (sub)
        return;
    auto block = [&](const char* kind) {
        t.Line("%s*%s {", in, kind);
        t.Line("%s\t*MAP_NAME \"Map\"", in);
        t.Line("%s\t*MAP_CLASS \"Bitmap\"", in);
        t.Line("%s\t*MAP_AMOUNT 1.0000", in);
        t.Line("%s\t*BITMAP \"x.bmp\"", in);
        t.Line("%s\t*MAP_TYPE Screen", in);
        t.Line("%s}", in);
    };
    if (m.shine)
        block("MAP_SHINE");
    if (m.opacity)
        block("MAP_OPACITY");
    if (!m.reflect.empty()) {
        t.Line("%s*MAP_REFLECT {", in);
        t.Line("%s\t*MAP_NAME \"Reflect\"", in);
        t.Line("%s\t*MAP_CLASS \"Bitmap\"", in);
        t.Line("%s\t*MAP_AMOUNT 1.0000", in);
        t.Line("%s\t*MAP_TYPE Screen", in);
        t.Line("%s\t*BITMAP \"%s\"", in, m.reflect.c_str());
        t.Line("%s}", in);
    }
}

} // namespace

void AddQuad(Object& o, Vec a, Vec b, Vec c, Vec d, Vec facing, int material, int sub)
{
    // Only the first triangle is tested, so the corners must lie in one plane and form a convex
    // outline. For (0, 0, 0), (0, 0, 800), (800, 0, 800), (800, 0, 0) facing (0, 1, 0), n.y is
    // -640000, so b and d change places. That reverses both triangles and keeps the diagonal from
    // a to c.
    const Vec n = Cross(Sub(b, c), Sub(a, c));
    if (n.x * facing.x + n.y * facing.y + n.z * facing.z < 0)
        std::swap(b, d);
    // Quads share no corners. Both bases are taken before the inserts, because the new indices
    // count from the old sizes: the second quad of a new object starts at 4.
    const int base = static_cast<int>(o.vertices.size());
    const int tbase = static_cast<int>(o.tverts.size());
    o.vertices.insert(o.vertices.end(), { a, b, c, d });
    // Texture coordinates go by slot: after a swap the corner passed as d gets (1, 0) and the one
    // passed as b gets (0, 1).
    o.tverts.insert(o.tverts.end(), { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } });
    o.faces.push_back({ base, base + 1, base + 2, material, sub });
    o.faces.push_back({ base, base + 2, base + 3, material, sub });
    o.tfaces.push_back({ tbase, tbase + 1, tbase + 2 });
    o.tfaces.push_back({ tbase, tbase + 2, tbase + 3 });
}

// n is the lowest corner and x the highest; an axis given the other way round makes its two quads
// face inwards. AddQuad settles the winding from the facing vector, so the corners here need only
// follow the outline.
void AddBox(Object& o, Vec n, Vec x, int material, int sub)
{
    AddQuad(o, { n.x, x.y, n.z }, { x.x, x.y, n.z }, { x.x, x.y, x.z }, { n.x, x.y, x.z }, { 0, 1, 0 }, material, sub);
    AddQuad(o, { n.x, n.y, x.z }, { x.x, n.y, x.z }, { x.x, n.y, n.z }, { n.x, n.y, n.z }, { 0, -1, 0 }, material, sub);
    AddQuad(o, { n.x, n.y, n.z }, { x.x, n.y, n.z }, { x.x, x.y, n.z }, { n.x, x.y, n.z }, { 0, 0, -1 }, material, sub);
    AddQuad(o, { x.x, n.y, x.z }, { n.x, n.y, x.z }, { n.x, x.y, x.z }, { x.x, x.y, x.z }, { 0, 0, 1 }, material, sub);
    AddQuad(o, { n.x, n.y, x.z }, { n.x, n.y, n.z }, { n.x, x.y, n.z }, { n.x, x.y, x.z }, { -1, 0, 0 }, material, sub);
    AddQuad(o, { x.x, n.y, n.z }, { x.x, n.y, x.z }, { x.x, x.y, x.z }, { x.x, x.y, n.z }, { 1, 0, 0 }, material, sub);
}

std::string Write(const Scene& s)
{
    Text t;
    t.Line("*3DSMAX_ASCIIEXPORT\t200");
    t.Line("*COMMENT \"scene export\"");
    t.Line("*SCENE {");
    t.Line("\t*SCENE_FILENAME \"scene.max\"");
    t.Line("\t*SCENE_FIRSTFRAME 0");
    t.Line("\t*SCENE_LASTFRAME 100");
    t.Line("\t*SCENE_FRAMESPEED 30");
    t.Line("\t*SCENE_TICKSPERFRAME 160");
    t.Line("\t*SCENE_AMBIENT_STATIC %.4f\t%.4f\t%.4f", s.ambient[0], s.ambient[1], s.ambient[2]);
    t.Line("}");
    t.Line("*MATERIAL_LIST {");
    t.Line("\t*MATERIAL_COUNT %d", static_cast<int>(s.materials.size()));
    // The printed number is the material's place in the vector, which Face::material refers to, so
    // inserting one in the middle renumbers those after it.
    for (size_t i = 0; i < s.materials.size(); ++i) {
        const Material& m = s.materials[i];
        t.Line("\t*MATERIAL %d {", static_cast<int>(i));
        t.Line("\t\t*MATERIAL_NAME \"%s\"", m.name.c_str());
        // A material with submaterials writes only its name and those; its own bitmap and flags do
        // not reach the file.
        if (m.subs.empty()) {
            t.Line("\t\t*MATERIAL_CLASS \"Standard\"");
            Properties(t, m, "\t\t", false);
        } else {
            t.Line("\t\t*MATERIAL_CLASS \"Multi/Sub-Object\"");
            t.Line("\t\t*NUMSUBMTLS %d", static_cast<int>(m.subs.size()));
            for (size_t j = 0; j < m.subs.size(); ++j) {
                t.Line("\t\t*SUBMATERIAL %d {", static_cast<int>(j));
                t.Line("\t\t\t*MATERIAL_NAME \"%s\"", m.subs[j].name.c_str());
                t.Line("\t\t\t*MATERIAL_CLASS \"Standard\"");
                Properties(t, m.subs[j], "\t\t\t", true);
                t.Line("\t\t} // SUBMATERIAL %d", static_cast<int>(j));
            }
        }
        t.Line("\t}");
    }
    t.Line("}");
    for (const Object& o : s.objects) {
        t.Line("*GEOMOBJECT {");
        t.Line("\t*NODE_NAME \"%s\"", o.name.c_str());
        if (!o.meshless) {
            t.Line("\t*MESH {");
            t.Line("\t\t*TIMEVALUE 0");
            t.Line("\t\t*MESH_NUMVERTEX %d", static_cast<int>(o.vertices.size()));
            t.Line("\t\t*MESH_NUMFACES %d", static_cast<int>(o.faces.size()));
            t.Line("\t\t*MESH_VERTEX_LIST {");
            for (size_t i = 0; i < o.vertices.size(); ++i) {
                // The transform written after the mesh carries the translation, so it is taken off
                // here. A vertex at x = 610 in an object moved by 600 is written with x = -10.
                const Vec e = ToExport(Sub(o.vertices[i], o.translation));
                t.Line("\t\t\t%d\t%.4f\t%.4f\t%.4f", static_cast<int>(i), e.x, e.y, e.z);
            }
            t.Line("\t\t}");
            t.Line("\t\t*MESH_FACE_LIST {");
            for (size_t i = 0; i < o.faces.size(); ++i) {
                const Face& f = o.faces[i];
                t.Line("\t\t\t%d\t%d\t%d\t%d\t%d\t%d", static_cast<int>(i), f.a, f.b, f.c, f.material, f.sub);
            }
            t.Line("\t\t}");
            t.Line("\t\t*MESH_NUMTVERTEX %d", static_cast<int>(o.tverts.size()));
            if (!o.tverts.empty()) {
                t.Line("\t\t*MESH_TVERTLIST {");
                for (size_t i = 0; i < o.tverts.size(); ++i)
                    t.Line("\t\t\t%d\t%.4f\t%.4f", static_cast<int>(i), o.tverts[i][0], o.tverts[i][1]);
                t.Line("\t\t}");
                t.Line("\t\t*MESH_NUMTVFACES %d", static_cast<int>(o.tfaces.size()));
                t.Line("\t\t*MESH_TFACELIST {");
                // Entry i holds the texture corners of face i, so tfaces must be filled in step
                // with faces, as AddQuad does.
                for (size_t i = 0; i < o.tfaces.size(); ++i)
                    t.Line("\t\t\t%d\t%d\t%d\t%d", static_cast<int>(i), o.tfaces[i][0], o.tfaces[i][1], o.tfaces[i][2]);
                t.Line("\t\t}");
            }
            t.Line("\t\t*MESH_NORMALS {");
            for (size_t i = 0; i < o.faces.size(); ++i) {
                const Face& f = o.faces[i];
                const Vec p0 = ToExport(o.vertices[f.a]), p1 = ToExport(o.vertices[f.b]),
                          p2 = ToExport(o.vertices[f.c]);
                // This product has the opposite sign to the map rule (p1 - p2) x (p0 - p2), and
                // the mirroring in ToExport turns it back. The result is the map normal in export
                // axes: a floor facing (0, 1, 0) gives (0, 0, 1).
                const Vec n = Norm(Cross(Sub(p1, p0), Sub(p2, p0)));
                t.Line("\t\t\t*MESH_FACENORMAL %d\t%.4f\t%.4f\t%.4f", static_cast<int>(i), n.x, n.y, n.z);
                for (int k : { f.a, f.b, f.c })
                    t.Line("\t\t\t\t%d\t%.4f\t%.4f\t%.4f", k, n.x, n.y, n.z);
            }
            t.Line("\t\t}");
            t.Line("\t}");
        }
        Transform(t, "\t", o.name, o.translation);
        t.Line("}");
    }
    for (const Light& l : s.lights) {
        t.Line("*LIGHTOBJECT {");
        t.Line("\t*NODE_NAME \"%s\"", l.name.c_str());
        t.Line("\t*NODE_PARENT \"\"");
        t.Line("\t*LIGHT_TYPE %s", l.type.c_str());
        t.Line("\t*LIGHT_SHADOWS %s", l.shadows.c_str());
        t.Line("\t*LIGHT_USELIGHT %d", l.use);
        t.Line("\t*LIGHT_SPOTSHAPE Circle");
        t.Line("\t*LIGHT_SETTINGS {");
        t.Line("\t\t*TIMEVALUE 0");
        t.Line("\t\t*LIGHT_COLOR %.4f\t%.4f\t%.4f", l.color[0], l.color[1], l.color[2]);
        t.Line("\t\t*LIGHT_INTENS %.4f", l.intensity);
        t.Line("\t\t*LIGHT_ASPECT -1.0000");
        t.Line("\t\t*LIGHT_HOTSPOT %.4f", l.hotspot);
        t.Line("\t\t*LIGHT_FALLOFF %.4f", l.falloff);
        if (l.attenuation) {
            t.Line("\t\t*LIGHT_ATTNSTART %.4f", l.attnStart);
            t.Line("\t\t*LIGHT_ATTNEND %.4f", l.attnEnd);
        } else {
            t.Line("\t\t*LIGHT_TDIST 240.0000");
        }
        t.Line("\t\t*LIGHT_SPECULAR %d", l.specular);
        t.Line("\t}");
        Transform(t, "\t", l.name, l.position);
        // The aim point is a second transform block named after the light, such as
        // spot_main.Target; Omni and Free lights get none.
        if ((l.type == "Directional" || l.type == "Target") && l.writeTarget)
            Transform(t, "\t", l.name + ".Target", l.target);
        t.Line("}");
    }
    return t.m_text;
}

bool WriteFile(const Scene& scene, const std::string& path)
{
    // Binary mode keeps the line ends as Write made them on Windows too. If the file cannot be
    // opened, the insertion does nothing and the result is false.
    std::ofstream f(path, std::ios::binary);
    f << Write(scene);
    return static_cast<bool>(f);
}

} // namespace ase
