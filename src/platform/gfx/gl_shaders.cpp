// GLSL for the OpenGL back end: the fixed-function vertex and pixel stages generated from the
// device state, and the wrapper that gives user shaders the device's clip-space conventions.

#include <cstdio>
#include <sstream>

#include "platform/os/log_sink.h"
#include "platform/gfx/gl_private.h"

namespace gfx::gl {

namespace {

// The device's clip space: z 0..1, y up, pixel centres on integer screen coordinates. GL's window
// rows are stored top row first here (row 0 = the top of the picture), so y is mirrored, z moved
// to -1..1 and the half-pixel offset added.
const char* kClipConversion = R"(
uniform vec2 u_pixel;
vec4 DeviceToGl(vec4 p)
{
    return vec4(p.x + p.w * u_pixel.x, -p.y + p.w * u_pixel.y, 2.0 * p.z - p.w, p.w);
}
)";

// The result is a printf format holding a single %s, which FixedVertexSource fills with the
// attribute name. Sizes 1 to 3 put a 1.0 right after the last stored component, so a texture
// matrix has something to scale its translation by: size 2 turns (u, v) into (u, v, 1, 0), and the
// matrix's third column is added to the result. Size 4 and any unexpected size pass the attribute
// through as it is.
const char* TexCoordSwizzle(int size)
{
    switch (size) {
    case 1: return "vec4(%s.x, 0.0, 1.0, 0.0)";
    case 2: return "vec4(%s.xy, 1.0, 0.0)";
    case 3: return "vec4(%s.xyz, 1.0)";
    default: return "%s";
    }
}

}  // namespace

// The value -2 marks a slot that has not been looked up yet. GL answers -1 for an attribute the
// program does not have, so the two must stay distinct: a missing attribute is then remembered as
// well and not queried again. The slot is not range-checked, and the program has to be linked
// before the first call.
GLint GlProgram::ProgramAttribute(int slot)
{
    if (programAttributes[slot] == -2)
        programAttributes[slot] = glGetAttribLocation(name, kProgramAttributeNames[slot]);
    return programAttributes[slot];
}

// Locations are kept by name, including the -1 for a uniform the linker removed or the source does
// not have, so an absent name costs one GL query per program. Callers either test for -1 or hand
// it to glUniform*, which ignores it. The cache holds as long as the program is not linked again.
GLint GlProgram::Uniform(const char* n)
{
    auto it = uniforms.find(n);
    if (it != uniforms.end())
        return it->second;
    const GLint loc = glGetUniformLocation(name, n);
    uniforms.emplace(n, loc);
    return loc;
}

// The raw bytes of the struct become the text, with the length given explicitly because zero bytes
// are common inside. Two keys match only if each byte agrees, so the struct has to stay flat: a
// pointer or a string member would be compared by address and not by content.
std::string VertexKey::Text() const
{
    return std::string(reinterpret_cast<const char*>(this), sizeof(VertexKey));
}

// Works like VertexKey::Text, so the same demand for a flat struct applies. The bytes decide which
// generated pixel stage is reused, which means that any field FixedPixelSource reads must be
// stored in the key itself.
std::string PixelKey::Text() const
{
    return std::string(reinterpret_cast<const char*>(this), sizeof(PixelKey));
}

// Builds the text in one pass: inputs chosen by the key, a fixed set of uniforms and outputs, then
// a main that computes position, fog distance, colours and the eight stage coordinates. The output
// names must match the inputs that FixedPixelSource declares, since the two texts are linked
// together. The version line is left to Compile.
std::string FixedVertexSource(const VertexKey& k)
{
    std::ostringstream o;
    o << kClipConversion;
    o << "in vec4 in_position0;\n";
    if (k.hasNormal)
        o << "in vec3 in_normal0;\n";
    if (k.hasColor0)
        o << "in vec4 in_color0;\n";
    if (k.hasColor1)
        o << "in vec4 in_color1;\n";
    if (k.tweening)
        o << "in vec3 in_position1;\nuniform float u_tween;\n";
    // A size of 0 means the vertex has no such set. The input is a vec4 whatever the stored size;
    // TexCoordSwizzle later picks out the components that really exist.
    for (int i = 0; i < 8; ++i)
        if (k.texCoordSize[i])
            o << "in vec4 in_texcoord" << i << ";\n";
    // These are declared whatever the key says. The linker drops those main does not use, and
    // their lookups then give -1, which is why the uniform code can set them without knowing the
    // variant.
    o << "uniform mat4 u_wvp, u_world, u_worldView;\nuniform mat4 u_texMat[8];\nuniform vec4 u_vp;\n"
         "uniform vec4 u_clip[6];\nuniform float u_pointSize;\n"
         "uniform vec4 u_matDiffuse, u_matAmbient, u_matSpecular, u_matEmissive, u_ambient;\n"
         "uniform vec4 u_lightDiffuse[8], u_lightAmbient[8], u_lightPos[8], u_lightDir[8], u_lightAtt[8];\n"
         "out vec4 v_color0, v_color1;\nout float v_fog;\n";
    for (int i = 0; i < 8; ++i)
        o << "out vec4 v_texcoord" << i << ";\n";
    o << "void main()\n{\n";
    // A vertex without a first colour counts as opaque white, so modulating a texture by it
    // changes nothing; without a second colour it counts as zero, so adding it changes nothing.
    o << "    vec4 color0 = " << (k.hasColor0 ? "in_color0" : "vec4(1.0)") << ";\n";
    o << "    vec4 color1 = " << (k.hasColor1 ? "in_color1" : "vec4(0.0)") << ";\n";
    // With a viewport of 640 x 480 at the origin, pixel (320, 240) gives ndc (0, 0). A stored 1/w
    // of 0.5 gives w = 2; x, y and z are multiplied by it here so that GL's later division by w
    // returns the original values. A stored 0 is taken as w = 1 to avoid dividing by zero.
    if (k.pretransformed) {
        // Screen pixels, z and 1/w: back to clip space, keeping w for perspective-correct texturing.
        o << "    float w = in_position0.w != 0.0 ? 1.0 / in_position0.w : 1.0;\n"
             "    vec2 ndc = vec2((in_position0.x - u_vp.x) / u_vp.z * 2.0 - 1.0,\n"
             "                    1.0 - (in_position0.y - u_vp.y) / u_vp.w * 2.0);\n"
             "    gl_Position = DeviceToGl(vec4(ndc * w, in_position0.z * w, w));\n"
             "    v_fog = 0.0;\n";
    } else {
        o << "    vec4 p = vec4(in_position0.xyz, 1.0);\n";
        if (k.tweening)
            o << "    p.xyz = mix(p.xyz, in_position1, u_tween);\n";
        // viewPos exists only in this branch, so the texture coordinate generation below must
        // exclude pretransformed vertices before naming it. Fog uses the distance along the view
        // axis, not the length of the vector.
        o << "    gl_Position = DeviceToGl(u_wvp * p);\n"
             "    vec4 viewPos = u_worldView * p;\n"
             "    v_fog = abs(viewPos.z);\n";
        // The planes are tested against the world-space position. A distance is written for the
        // planes in clipMask only, and ApplyRasterStates enables GL_CLIP_DISTANCE0 + i from the
        // same render state bits.
        for (int i = 0; i < 6; ++i)
            if (k.clipMask & (1 << i))
                o << "    gl_ClipDistance[" << i << "] = dot(u_clip[" << i << "], u_world * p);\n";
        if (k.lighting) {
            // Picks the text for one material term. The vertex colour is used only if colorVertex
            // is on, the source asks for it and the vertex really has it; otherwise the material
            // uniform stands in, so the text never names an undeclared input. A source other than
            // MCS_MATERIAL and MCS_COLOR1 selects the second colour.
            auto src = [&](uint8_t s, const char* mat) {
                if (!k.colorVertex || s == MCS_MATERIAL)
                    return std::string(mat);
                if (s == MCS_COLOR1)
                    return std::string(k.hasColor0 ? "in_color0" : mat);
                return std::string(k.hasColor1 ? "in_color1" : mat);
            };
            o << "    vec4 md = " << src(k.diffuseSource, "u_matDiffuse") << ";\n";
            o << "    vec4 ma = " << src(k.ambientSource, "u_matAmbient") << ";\n";
            o << "    vec4 me = " << src(k.emissiveSource, "u_matEmissive") << ";\n";
            // Without a normal the zero vector makes each dot(n, l) zero, so only emissive and
            // ambient light remain. Normalising a missing normal in the shader would divide by
            // zero instead.
            o << "    vec3 n = " << (k.hasNormal ? "normalize(mat3(u_world) * in_normal0)" : "vec3(0.0)") << ";\n";
            o << "    vec3 wp = (u_world * p).xyz;\n"
                 "    vec3 diffuse = vec3(0.0), ambient = u_ambient.rgb;\n";
            for (int i = 0; i < int(kMaxLights); ++i) {
                // Type 0 stands for a light that is off and produces no code. Each remaining light
                // gets its own braces in the GLSL, so that l and att can be declared again for the
                // next one.
                if (!k.lightTypes[i])
                    continue;
                const std::string li = std::to_string(i);
                o << "    {\n";
                if (k.lightTypes[i] == LIGHT_DIRECTIONAL) {
                    o << "        vec3 l = -normalize(u_lightDir[" << li << "].xyz);\n        float att = 1.0;\n";
                } else {
                    // The attenuation vector holds range, constant, linear and quadratic factor.
                    // With (100, 1, 0, 0.01) a point at distance 10 gets 1 / (1 + 0 + 1) = 0.5,
                    // and beyond 100 it gets nothing. The 1e-6 floors keep a vertex sitting on the
                    // light, or factors that are all zero, from dividing by zero.
                    o << "        vec3 d = u_lightPos[" << li << "].xyz - wp;\n        float dist = length(d);\n"
                         "        vec3 l = d / max(dist, 1e-6);\n"
                         "        vec4 a = u_lightAtt["
                      << li
                      << "];\n"
                         "        float att = dist > a.x ? 0.0 : 1.0 / max(a.y + a.z * dist + a.w * dist * dist, 1e-6);\n";
                }
                o << "        diffuse += u_lightDiffuse[" << li << "].rgb * max(dot(n, l), 0.0) * att;\n"
                  << "        ambient += u_lightAmbient[" << li << "].rgb * att;\n    }\n";
            }
            // Lighting replaces the colour chosen above. Alpha comes from the diffuse source
            // alone, and clamping here keeps overbright sums from being interpolated across the
            // triangle.
            o << "    color0 = vec4(clamp(me.rgb + ma.rgb * ambient + md.rgb * diffuse, 0.0, 1.0), md.a);\n";
            if (!k.specularEnable)
                o << "    color1 = vec4(0.0);\n";
        }
    }
    o << "    v_color0 = color0;\n    v_color1 = color1;\n";
    // GL honours this value only while GL_PROGRAM_POINT_SIZE is enabled.
    o << "    gl_PointSize = u_pointSize;\n";
    for (int s = 0; s < 8; ++s) {
        const int set = k.stageTexCoord[s];
        std::string in;
        // Modes 1, 2 and 3 generate the view-space normal, position and reflection vector. When a
        // mode lacks the normal it needs, or the vertex is pretransformed, the chain falls through
        // to the vertex's own set, and then to a constant if that set is absent too.
        if (k.stageTexGen[s] == 1 && k.hasNormal && !k.pretransformed)
            in = "vec4(normalize(mat3(u_worldView) * in_normal0), 1.0)";
        else if (k.stageTexGen[s] == 2 && !k.pretransformed)
            in = "vec4(viewPos.xyz, 1.0)";
        else if (k.stageTexGen[s] == 3 && k.hasNormal && !k.pretransformed)
            in = "vec4(reflect(normalize(viewPos.xyz), normalize(mat3(u_worldView) * in_normal0)), 1.0)";
        else if (set < 8 && k.texCoordSize[set]) {
            // The longest format is under 30 characters and the name is 12, so 96 bytes leave
            // ample room. A longer swizzle or name would be cut silently and yield GLSL that does
            // not compile.
            char buf[96];
            const std::string name = "in_texcoord" + std::to_string(set);
            snprintf(buf, sizeof buf, TexCoordSwizzle(k.texCoordSize[set]), name.c_str());
            in = buf;
        } else {
            in = "vec4(0.0, 0.0, 1.0, 0.0)";
        }
        // The low bits carry the component count and 0x80 the projected flag, as packed by
        // FixedFunctionProgram. A value of 0x82 therefore applies the matrix, while 0x80 alone
        // does not; the division itself is left to the pixel stage.
        if (k.stageTransform[s] & 0x7F)
            o << "    v_texcoord" << s << " = u_texMat[" << s << "] * " << in << ";\n";
        else
            o << "    v_texcoord" << s << " = " << in << ";\n";
    }
    o << "}\n";
    return o.str();
}

namespace {

// Builds the operand text from the inside out: source, then alpha replication, then complement.
// The texture argument of stage 1 with both modifiers becomes "(vec4(1.0) - vec4(tex1.a)).rgb".
// The order matters, because the complement must apply to the replicated alpha. The final suffix
// makes the operand a vec3 or a float as OpExpr expects.
std::string ArgExpr(uint8_t arg, int stage, bool alpha)
{
    std::string base;
    switch (arg & TA_SELECTMASK) {
    case TA_DIFFUSE: base = "v_color0"; break;
    case TA_CURRENT: base = "cur"; break;
    case TA_TEXTURE: base = "tex" + std::to_string(stage); break;
    case TA_TFACTOR: base = "u_tfactor"; break;
    case TA_SPECULAR: base = "v_color1"; break;
    case TA_TEMP: base = "temp"; break;
    default: base = "u_tfactor"; break;
    }
    if (arg & TA_ALPHAREPLICATE)
        base = "vec4(" + base + ".a)";
    if (arg & TA_COMPLEMENT)
        base = "(vec4(1.0) - " + base + ")";
    return base + (alpha ? ".a" : ".rgb");
}

// Returns one GLSL expression, a vec3 for colour or a float for alpha. Arguments come from ArgExpr
// and are already closed terms, so they can be joined without extra brackets. The blend operations
// use mix(a2, a1, f), in which a factor of 1 gives the first argument. Only TOP_MULTIPLYADD and
// TOP_LERP read a0.
std::string OpExpr(uint8_t op, const std::string& a1, const std::string& a2, const std::string& a0, int stage,
                   bool alpha)
{
    const std::string t = alpha ? "float" : "vec3";
    const std::string texA = "tex" + std::to_string(stage) + ".a";
    switch (op) {
    case TOP_SELECTARG1: return a1;
    case TOP_SELECTARG2: return a2;
    case TOP_MODULATE: return a1 + " * " + a2;
    case TOP_MODULATE2X: return "clamp(" + a1 + " * " + a2 + " * 2.0, 0.0, 1.0)";
    case TOP_MODULATE4X: return "clamp(" + a1 + " * " + a2 + " * 4.0, 0.0, 1.0)";
    case TOP_ADD: return "clamp(" + a1 + " + " + a2 + ", 0.0, 1.0)";
    // The 0.5 offset lets one argument act as a signed value around mid-grey: 0.75 + 0.5 - 0.5
    // leaves 0.75, while a second argument of 0.25 darkens it to 0.5.
    case TOP_ADDSIGNED: return "clamp(" + a1 + " + " + a2 + " - 0.5, 0.0, 1.0)";
    case TOP_ADDSIGNED2X: return "clamp((" + a1 + " + " + a2 + " - 0.5) * 2.0, 0.0, 1.0)";
    case TOP_SUBTRACT: return "clamp(" + a1 + " - " + a2 + ", 0.0, 1.0)";
    case TOP_ADDSMOOTH: return "clamp(" + a1 + " + " + a2 + " - " + a1 + " * " + a2 + ", 0.0, 1.0)";
    case TOP_BLENDDIFFUSEALPHA: return "mix(" + a2 + ", " + a1 + ", v_color0.a)";
    case TOP_BLENDTEXTUREALPHA: return "mix(" + a2 + ", " + a1 + ", " + texA + ")";
    case TOP_BLENDFACTORALPHA: return "mix(" + a2 + ", " + a1 + ", u_tfactor.a)";
    case TOP_BLENDTEXTUREALPHAPM: return "clamp(" + a1 + " + " + a2 + " * (1.0 - " + texA + "), 0.0, 1.0)";
    case TOP_BLENDCURRENTALPHA: return "mix(" + a2 + ", " + a1 + ", cur.a)";
    case TOP_MODULATEALPHA_ADDCOLOR:
        return alpha ? a1 : "clamp(" + a1 + " + " + a2 + " * " + "cur.a, 0.0, 1.0)";
    // Both arguments hold vectors packed into 0..1. Removing 0.5 from each leaves halves, and the
    // factor 4 makes up for both: (0.5, 0.5, 1.0) with itself gives 0.25 * 4 = 1. The scalar is
    // spread over the colour, and alpha keeps the first argument.
    case TOP_DOTPRODUCT3:
        return alpha ? a1
                     : "vec3(clamp(dot(" + a1 + " - 0.5, " + a2 + " - 0.5) * 4.0, 0.0, 1.0))";
    case TOP_MULTIPLYADD: return "clamp(" + a0 + " + " + a1 + " * " + a2 + ", 0.0, 1.0)";
    case TOP_LERP: return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
    default: return a1;  // operations without a use in this renderer fall back to the first argument
    }
}

// The text refers to locals a (the fragment's alpha) and r (the reference), which FixedPixelSource
// declares in the block around it. CMP_ALWAYS and unknown values give "true", so nothing is
// discarded.
const char* CompareExpr(uint8_t func)
{
    switch (func) {
    case CMP_NEVER: return "false";
    case CMP_LESS: return "a < r";
    case CMP_EQUAL: return "a == r";
    case CMP_LESSEQUAL: return "a <= r";
    case CMP_GREATER: return "a > r";
    case CMP_NOTEQUAL: return "a != r";
    case CMP_GREATEREQUAL: return "a >= r";
    default: return "true";
    }
}

}  // namespace

// Writes the stages as a chain of statements over two registers, cur and temp, followed by
// specular, alpha test and fog in that order. The output is cur, so a result left in temp counts
// only if a later stage reads it.
std::string FixedPixelSource(const PixelKey& k)
{
    std::ostringstream o;
    o << "in vec4 v_color0, v_color1;\nin float v_fog;\n";
    for (int i = 0; i < 8; ++i)
        o << "in vec4 v_texcoord" << i << ";\n";
    o << "uniform vec4 u_tfactor, u_fogColor, u_fog;\nuniform float u_alphaRef;\n";
    for (int s = 0; s < k.stageCount; ++s) {
        // samplerKind indexes this table directly and must stay within 0..4; 0 declares no
        // sampler. The names s0, s1 and so on are the ones FixedFunctionProgram looks up to assign
        // texture units.
        static const char* kSamplers[] = {"", "sampler2D", "samplerCube", "sampler3D", "sampler2DShadow"};
        if (k.stages[s].samplerKind)
            o << "uniform " << kSamplers[k.stages[s].samplerKind] << " s" << s << ";\n";
    }
    // Starting from the diffuse colour means that a key with no stages simply outputs the vertex
    // colour.
    o << "out vec4 fragColor;\nvoid main()\n{\n    vec4 cur = v_color0;\n    vec4 temp = vec4(0.0);\n";
    for (int s = 0; s < k.stageCount; ++s) {
        const PixelKey::Stage& st = k.stages[s];
        const std::string tc = "v_texcoord" + std::to_string(s);
        // Each stage declares its texel even without a texture, because ArgExpr and OpExpr may
        // name it. White is the neutral value there: a modulate then leaves the other argument
        // unchanged.
        o << "    vec4 tex" << s << " = ";
        switch (st.samplerKind) {
        case 1:
            // textureProj divides by the last component, so passing xyw makes w the divisor: (2,
            // 4, -, 4) samples at (0.5, 1.0).
            o << (st.projected ? "textureProj(s" + std::to_string(s) + ", " + tc + ".xyw)"
                               : "texture(s" + std::to_string(s) + ", " + tc + ".xy)");
            break;
        case 2: o << "texture(s" << s << ", " << tc << ".xyz)"; break;
        case 3: o << "texture(s" << s << ", " << tc << ".xyz)"; break;
        // A shadow sampler takes the reference depth as the third coordinate and returns one
        // float, which vec4() spreads over the channels. The division by w is done here whatever
        // st.projected says.
        case 4: o << "vec4(texture(s" << s << ", " << tc << ".xyz / max(" << tc << ".w, 1e-6)))"; break;
        default: o << "vec4(1.0)"; break;
        }
        o << ";\n";
        const std::string c = OpExpr(st.colorOp, ArgExpr(st.colorArg1, s, false), ArgExpr(st.colorArg2, s, false),
                                     ArgExpr(st.colorArg0, s, false), s, false);
        // A disabled alpha operation hands on the alpha of cur even while the colour operation is
        // active.
        const std::string a = st.alphaOp == TOP_DISABLE
                                  ? std::string("cur.a")
                                  : OpExpr(st.alphaOp, ArgExpr(st.alphaArg1, s, true), ArgExpr(st.alphaArg2, s, true),
                                           ArgExpr(st.alphaArg0, s, true), s, true);
        const char* target = st.resultArg == TA_TEMP ? "temp" : "cur";
        // Colour and alpha are both worked out before the register is written, so the alpha half
        // cannot see the new colour result. The braces let each stage reuse the names c and a.
        o << "    { vec3 c = " << c << "; float a = " << a << "; " << target << " = vec4(c, a); }\n";
    }
    if (k.specularAdd)
        o << "    cur.rgb = clamp(cur.rgb + v_color1.rgb, 0.0, 1.0);\n";
    // Alpha is rounded to a whole step of 0..255, the scale u_alphaRef is given in, so that
    // equality tests are exact: 0.5 becomes floor(127.5 + 0.5) = 128.
    if (k.alphaFunc != CMP_ALWAYS)
        o << "    { float a = floor(clamp(cur.a, 0.0, 1.0) * 255.0 + 0.5); float r = u_alphaRef;\n"
          << "      if (!(" << CompareExpr(k.alphaFunc) << ")) discard; }\n";
    // f is the share of the original colour that survives, 1 meaning no fog. u_fog holds start,
    // end and density; with start 10, end 50 and a distance of 30 the linear case gives 20 / 40 =
    // 0.5. A new mode must declare f here, because the mix below names it for any non-zero
    // fogMode.
    switch (k.fogMode) {
    case FOG_LINEAR:
        o << "    float f = clamp((u_fog.y - v_fog) / max(u_fog.y - u_fog.x, 1e-6), 0.0, 1.0);\n";
        break;
    case FOG_EXP: o << "    float f = clamp(exp(-u_fog.z * v_fog), 0.0, 1.0);\n"; break;
    case FOG_EXP2: o << "    float f = clamp(exp(-(u_fog.z * v_fog) * (u_fog.z * v_fog)), 0.0, 1.0);\n"; break;
    case 4: o << "    float f = v_color1.a;\n"; break;  // fog factor written by the vertices
    default: break;
    }
    if (k.fogMode)
        o << "    cur.rgb = mix(u_fogColor.rgb, cur.rgb, f);\n";
    o << "    fragColor = cur;\n}\n";
    return o.str();
}

// The user's text follows the conversion code and is renamed by the macro, so its main becomes an
// ordinary function that the real one calls. It must not bring its own version line, since Compile
// puts one in front, nor declare u_pixel, u_clip or DeviceToGl again.
std::string WrapUserVertexSource(const std::string& user)
{
    // The user's main runs first; the device then converts its position and clip distances.
    std::string wrapped = std::string(kClipConversion) + "uniform vec4 u_clip[6];\n#define main user_main\n" + user +
                          "\n#undef main\nout float gl_ClipDistance[6];\nvoid main()\n{\n    user_main();\n";
    // All six distances are written; GL ignores those whose GL_CLIP_DISTANCE is disabled. The
    // planes are applied to the position in the device's clip space, unlike the fixed stage, which
    // uses world space. This has to come before the conversion in the last statement.
    for (int i = 0; i < 6; ++i)
        wrapped += "    gl_ClipDistance[" + std::to_string(i) + "] = dot(u_clip[" + std::to_string(i) + "], gl_Position);\n";
    return wrapped + "    gl_Position = DeviceToGl(gl_Position);\n}\n";
}

std::string WrapUserPixelSource(const std::string& user)
{
    return user;
}

// Returns a shader the caller must delete, or 0 after logging the reason. The version directive
// has to precede everything else in GLSL, which is why it is added here and not by the generators.
static GLuint Compile(const std::string& name, GLenum type, const std::string& text)
{
    const std::string full = "#version 330 core\n" + text;
    GLuint s = glCreateShader(type);
    const char* src = full.c_str();
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        // The buffer is zeroed and one byte is held back, so it is terminated even if GL writes
        // nothing; a longer log is cut.
        char log[2048] = {};
        glGetShaderInfoLog(s, sizeof log - 1, nullptr, log);
        OS_LOG_ERROR("shader \"%s\" (%s stage) does not compile: %s", name.c_str(),
                  type == GL_VERTEX_SHADER ? "vertex" : "pixel", log);
        glDeleteShader(s);
        return 0;
    }
    return s;
}

// Vertex inputs by declaration usage and index at fixed locations, within the 16 that every OpenGL 3.3
// implementation offers; the draw code uses the same table. The inputs of kProgramAttributeNames are
// left to the linker.
static const struct {
    // in_position0 and in_positiont0 share location 0. GL accepts this as long as a single program
    // does not use both.
    const char* name;
    GLuint location;
} kAttributes[] = {
    {"in_position0", 0},   {"in_positiont0", 0},  {"in_blendweight0", 1}, {"in_blendindices0", 2},
    {"in_normal0", 3},     {"in_color0", 4},      {"in_color1", 5},       {"in_texcoord0", 6},
    {"in_texcoord1", 7},   {"in_texcoord2", 8},   {"in_texcoord3", 9},    {"in_texcoord4", 10},
    {"in_texcoord5", 11},  {"in_texcoord6", 12},  {"in_texcoord7", 13},   {"in_tangent0", 14},
    {"in_binormal0", 15},
};

// Returns a linked program owned by the caller, or 0 after the failing step has been logged. The
// fragment text is not compiled once the vertex stage has failed, and no GL object is left behind
// on the failure paths.
GLuint BuildProgram(const std::string& name, const std::string& vertex, const std::string& fragment)
{
    const GLuint vs = Compile(name, GL_VERTEX_SHADER, vertex);
    const GLuint fs = vs ? Compile(name, GL_FRAGMENT_SHADER, fragment) : 0;
    if (!vs || !fs) {
        if (vs)
            glDeleteShader(vs);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    GLint maxAttribs = 16;
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &maxAttribs);
    // Bindings take effect at the next link, so they must be made before glLinkProgram. Names the
    // program does not use are ignored, which lets one table serve all programs. Locations beyond
    // the driver's limit are skipped because GL would raise an error for them.
    for (const auto& a : kAttributes)
        if (GLint(a.location) < maxAttribs)
            glBindAttribLocation(p, a.location, a.name);
    // Both fragColor and fragColor0 lead to output 0, so a shader may use either the single name
    // or the numbered ones. This too must precede the link.
    glBindFragDataLocation(p, 0, "fragColor");
    for (GLuint i = 0; i < kMaxRenderTargets; ++i)
        glBindFragDataLocation(p, i, ("fragColor" + std::to_string(i)).c_str());
    glLinkProgram(p);
    // The shaders are still attached, so GL only marks them here and frees them together with the
    // program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetProgramInfoLog(p, sizeof log - 1, nullptr, log);
        OS_LOG_ERROR("shader program \"%s\" does not link: %s", name.c_str(), log);
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

}  // namespace gfx::gl
