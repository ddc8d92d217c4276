// Our effect format. Lines beginning with '@' are directives; everything else belongs to the code block
// opened by the last directive that opens one. Outside code, blank lines and "//" comments are allowed.
//
//   @define NAME [VALUE]               a macro (as a compile macro list gives them)
//   @param TYPE NAME[N] [= v0 v1 ...]  float float2 float3 float4 float4x4 sampler2D samplerCube sampler3D
//   @common                            GLSL shared by every stage (uniforms are declared already)
//   @stage vertex|fragment NAME        a named stage body that passes can share
//   @technique NAME  ...  @end
//   @pass                              inside a technique
//   @state NAME VALUE                  a render state of the pass (names as listed below, or numbers)
//   @vertex [NAME], @fragment [NAME]   the pass's stages: a named stage, or the code block that follows
//
// Stage code sees VERTEX_STAGE or FRAGMENT_STAGE defined and VARYING as out/in, so that one common block
// can declare the values passed between stages.
#include "platform/gfx/effect.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>

namespace gfx {
namespace {

// CompileEffectText writes this line and SplitCompiledEffect demands it exactly; changing it makes
// texts compiled earlier unreadable.
const char* const kCompiledHeader = "//compiled effect 1";

// A row of the two lookup tables below, whose names are compared without regard to case.
struct NamedValue {
    const char* name;
    uint32_t value;
};

// Render states and their numbers as the device takes them.
constexpr NamedValue kStates[] = {
    { "ZEnable", 7 },
    { "FillMode", 8 },
    { "ZWriteEnable", 14 },
    { "AlphaTestEnable", 15 },
    { "SrcBlend", 19 },
    { "DestBlend", 20 },
    { "CullMode", 22 },
    { "ZFunc", 23 },
    { "AlphaRef", 24 },
    { "AlphaFunc", 25 },
    { "AlphaBlendEnable", 27 },
    { "FogEnable", 28 },
    { "StencilEnable", 52 },
    { "ColorWriteEnable", 168 },
    { "BlendOp", 171 },
    { "ScissorTestEnable", 174 },
    { "SlopeScaleDepthBias", 175 },
    { "DepthBias", 195 },
    { "SeparateAlphaBlendEnable", 206 },
    { "SrcBlendAlpha", 207 },
    { "DestBlendAlpha", 208 },
};

// Value names; the same name has the same number in every state that takes it.
constexpr NamedValue kValues[] = {
    { "FALSE", 0 },
    { "TRUE", 1 },
    { "ZERO", 1 },
    { "ONE", 2 },
    { "SRCCOLOR", 3 },
    { "INVSRCCOLOR", 4 },
    { "SRCALPHA", 5 },
    { "INVSRCALPHA", 6 },
    { "DESTALPHA", 7 },
    { "INVDESTALPHA", 8 },
    { "DESTCOLOR", 9 },
    { "INVDESTCOLOR", 10 },
    { "NONE", 1 },
    { "CW", 2 },
    { "CCW", 3 },
    { "NEVER", 1 },
    { "LESS", 2 },
    { "EQUAL", 3 },
    { "LESSEQUAL", 4 },
    { "GREATER", 5 },
    { "NOTEQUAL", 6 },
    { "GREATEREQUAL", 7 },
    { "ALWAYS", 8 },
    { "POINT", 1 },
    { "WIREFRAME", 2 },
    { "SOLID", 3 },
    { "ADD", 1 },
    { "SUBTRACT", 2 },
    { "REVSUBTRACT", 3 },
    { "MIN", 4 },
    { "MAX", 5 },
};

// Ties the type word of @param to its enum value and to the GLSL type that StageSource declares.
struct NamedType {
    const char* name;
    UniformType type;
    const char* glsl;
};

// Searched by name when a parameter is read and by type when uniforms are written, so a new type
// needs a row here and, if numeric, a case in UniformComponents.
constexpr NamedType kTypes[] = {
    { "float", UniformType::Float, "float" },
    { "float2", UniformType::Float2, "vec2" },
    { "float3", UniformType::Float3, "vec3" },
    { "float4", UniformType::Float4, "vec4" },
    { "float4x4", UniformType::Float4x4, "mat4" },
    { "sampler2D", UniformType::Sampler2D, "sampler2D" },
    { "samplerCube", UniformType::SamplerCube, "samplerCube" },
    { "sampler3D", UniformType::Sampler3D, "sampler3D" },
};

bool IEquals(const std::string& a, const char* b)
{
    // The length is compared first, which keeps std::equal from reading past the end of b. The
    // casts matter because toupper is undefined for negative char values.
    return a.size() == std::strlen(b) && std::equal(a.begin(), a.end(), b, [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
    });
}

bool ParseUnsigned(const std::string& word, uint32_t& out)
{
    // Ten characters are enough for both 4294967295 and 0xFFFFFFFF.
    if (word.empty() || word.size() > 10)
        return false;
    char* end = nullptr;
    // Base 0 accepts decimal, 0x for hexadecimal and a leading 0 for octal, so 010 is 8. A minus
    // sign wraps to a huge value, which the range check below refuses.
    const unsigned long long v = std::strtoull(word.c_str(), &end, 0);
    if (*end != '\0' || v > 0xFFFFFFFFull)
        return false;
    out = uint32_t(v);
    return true;
}

bool ParseFloat(const std::string& word, float& out)
{
    std::istringstream in(word);
    // The classic locale fixes the decimal point as a dot, whatever the program's global locale
    // is.
    in.imbue(std::locale::classic());
    in >> out;
    // The whole word must be consumed, so 1.0f is refused. fail() is asked before peek(), since
    // peeking at a stream that is already at its end can set the fail bit.
    return !in.fail() && in.peek() == std::char_traits<char>::eof();
}

// Guards the names of parameters, stages, techniques and @define macros; parameter and macro names
// are pasted into GLSL as they are.
bool IsIdentifier(const std::string& s)
{
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_'))
        return false;
    return std::all_of(
        s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// The text of one piece of GLSL with the place it came from, which StageSource needs for its #line
// directives. A firstLine of 0 means that no line has arrived yet.
struct CodeBlock {
    std::string text;
    int firstLine = 0; // line of the first code line
};

// A pass while its stages are being gathered. The flags are kept apart from the blocks because a
// stage given by name leaves its block empty until Run resolves it, and a block written in place
// may be empty as well.
struct PendingPass {
    EffectPassDesc desc;
    CodeBlock vertex, fragment;
    bool hasVertex = false, hasFragment = false;
};

// Reads one effect text in a single run. Run feeds directives to Directive and plain lines to the
// open block, then resolves the named stages and assembles the sources. The result is moved out at
// the end, so a parser serves for one text.
class Parser {
public:
    Parser(const std::string& fileName, const std::vector<EffectMacro>& macros)
        : m_file(fileName)
        , m_macros(macros)
    { }

    bool Run(const std::string& text, EffectDesc& out, std::string& error);

private:
    // Returns false so that callers can record the message and leave in one statement.
    bool Fail(int line, const std::string& message)
    {
        m_error = m_file + ":" + std::to_string(line) + ": " + message;
        return false;
    }
    bool Directive(const std::vector<std::string>& words, int line);
    bool FinishPass(int line);
    bool FinishTechnique(int line);
    std::string StageSource(bool vertex, const CodeBlock& body) const;

    std::string m_file;
    // Starts with the macros passed in, and @define appends to them, so StageSource writes the
    // caller's macros first.
    std::vector<EffectMacro> m_macros;
    std::string m_error;
    EffectDesc m_desc;
    CodeBlock m_common;
    std::map<std::string, CodeBlock> m_vertexStages, m_fragmentStages;
    // Points into m_common, a stage map or m_pass. Directive clears it before doing anything else,
    // so it is not used after one of those has been moved or reset.
    CodeBlock* m_block = nullptr; // the code block that plain lines go to
    bool m_inTechnique = false;
    EffectTechniqueDesc m_technique;
    bool m_inPass = false;
    PendingPass m_pass;
    // A pass names its stages; they are resolved when the whole file is read, as stages may follow.
    struct StageRef {
        // The positions the technique and the pass will have once they are finished.
        size_t technique, pass;
        bool vertex;
        std::string name;
        int line;
    };
    std::vector<StageRef> m_refs;
    // Runs parallel to m_desc.techniques and their passes, holding the stage bodies until the
    // sources can be built.
    std::vector<std::vector<PendingPass>> m_passBodies;
    // The next free sampler unit, which is also the number of samplers declared so far.
    int m_samplers = 0;
};

bool Parser::Run(const std::string& text, EffectDesc& out, std::string& error)
{
    m_desc.fileName = m_file;
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    while (std::getline(in, raw)) {
        ++lineNo;
        // Removes the carriage return of Windows line ends, which getline leaves in place.
        if (!raw.empty() && raw.back() == '\r')
            raw.pop_back();
        // Directives may be indented. The test comes before the code block is considered, so a
        // line of GLSL cannot begin with '@'.
        const size_t first = raw.find_first_not_of(" \t");
        if (first != std::string::npos && raw[first] == '@') {
            std::istringstream words(raw.substr(first + 1));
            std::vector<std::string> list;
            // Words are split at white space, so a macro value or a parameter name cannot contain
            // any.
            for (std::string w; words >> w;)
                list.push_back(w);
            if (list.empty())
                return error = (Fail(lineNo, "empty directive"), m_error), false;
            if (!Directive(list, lineNo)) {
                error = m_error;
                return false;
            }
            continue;
        }
        if (m_block) {
            // Set once, at the first line of the block. Blank and comment lines inside a block are
            // stored too, since dropping them would shift the line numbers after them.
            if (m_block->text.empty() && m_block->firstLine == 0)
                m_block->firstLine = lineNo;
            m_block->text += raw;
            m_block->text += '\n';
            continue;
        }
        if (first == std::string::npos || raw.compare(first, 2, "//") == 0)
            continue;
        error = (Fail(lineNo, "text outside a code block"), m_error);
        return false;
    }
    // A pass left open is covered as well, because a pass exists only inside a technique.
    if (m_inTechnique) {
        error = (Fail(lineNo, "technique \"" + m_technique.name + "\" has no @end"), m_error);
        return false;
    }
    // Resolve named stages and build the final sources.
    for (const StageRef& ref : m_refs) {
        const auto& table = ref.vertex ? m_vertexStages : m_fragmentStages;
        const auto found = table.find(ref.name);
        if (found == table.end()) {
            error = (Fail(ref.line,
                         std::string("no ") + (ref.vertex ? "vertex" : "fragment") + " stage \"" + ref.name + "\""),
                m_error);
            return false;
        }
        // The stage is copied, not moved, since several passes may name the same one.
        PendingPass& pass = m_passBodies[ref.technique][ref.pass];
        (ref.vertex ? pass.vertex : pass.fragment) = found->second;
    }
    // Sources are built last because each one includes all macros, all parameters and the common
    // block, and these may stand after the technique in the file.
    for (size_t t = 0; t < m_desc.techniques.size(); ++t)
        for (size_t p = 0; p < m_desc.techniques[t].passes.size(); ++p) {
            const PendingPass& body = m_passBodies[t][p];
            m_desc.techniques[t].passes[p].vertexSource = StageSource(true, body.vertex);
            m_desc.techniques[t].passes[p].fragmentSource = StageSource(false, body.fragment);
        }
    // Reached only on success, so a failed parse leaves out as the caller had it.
    out = std::move(m_desc);
    return true;
}

// Carries out one directive, with its name in w[0] and its arguments after it. It returns false
// with m_error set when the directive is malformed or out of place.
bool Parser::Directive(const std::vector<std::string>& w, int line)
{
    const std::string& d = w[0];
    // Every directive ends the open code block; those that open a new one set the pointer again
    // below.
    m_block = nullptr;
    if (d == "define") {
        if (w.size() < 2 || w.size() > 3 || !IsIdentifier(w[1]))
            return Fail(line, "@define takes a name and an optional value");
        m_macros.push_back({ w[1], w.size() == 3 ? w[2] : "1" });
        return true;
    }
    if (d == "param") {
        if (m_inTechnique)
            return Fail(line, "@param inside a technique");
        if (w.size() < 3)
            return Fail(line, "@param takes a type and a name");
        const NamedType* type = nullptr;
        for (const NamedType& t : kTypes)
            if (w[1] == t.name)
                type = &t;
        if (!type)
            return Fail(line, "unknown parameter type \"" + w[1] + "\"");
        EffectParameterDesc p;
        p.type = type->type;
        p.line = line;
        std::string name = w[2];
        const size_t bracket = name.find('[');
        if (bracket != std::string::npos) {
            uint32_t count = 0;
            // For bones[32] the bracket is at 5 and the length is 9, so two characters from
            // position 6 are read: 32. The test for the closing bracket comes first and also stops
            // a name that ends in '['.
            if (name.back() != ']' || !ParseUnsigned(name.substr(bracket + 1, name.size() - bracket - 2), count)
                || count == 0 || count > 1024)
                return Fail(line, "bad array size in \"" + name + "\" (1 to 1024)");
            // A component count of 0 is how samplers are told apart from numeric types throughout
            // this code.
            if (UniformComponents(p.type) == 0)
                return Fail(line, "arrays of samplers are not supported");
            p.arraySize = int(count);
            name.resize(bracket);
        }
        if (!IsIdentifier(name))
            return Fail(line, "bad parameter name \"" + name + "\"");
        for (const auto& other : m_desc.parameters)
            if (other.name == name)
                return Fail(line, "parameter \"" + name + "\" is declared twice");
        p.name = name;
        // A float4x4 array of 2 holds 2 * 16 = 32 floats, a plain float 1 and a sampler none. This
        // size later bounds what Effect::SetValue accepts.
        const size_t elements = size_t(std::max(1, p.arraySize)) * size_t(UniformComponents(p.type));
        p.initial.assign(elements, 0.0f);
        if (w.size() > 3) {
            // The equals sign has to be a word of its own, with a space on both sides.
            if (w[3] != "=" || UniformComponents(p.type) == 0)
                return Fail(line, "only numeric parameters take \"= values\"");
            // The values begin at word 4. Fewer than the parameter holds are allowed and the rest
            // stay 0, but an equals sign with nothing after it is an error.
            if (w.size() - 4 > elements || w.size() == 4)
                return Fail(line, "parameter \"" + name + "\" has " + std::to_string(elements) + " values at most");
            for (size_t i = 4; i < w.size(); ++i)
                if (!ParseFloat(w[i], p.initial[i - 4]))
                    return Fail(line, "bad number \"" + w[i] + "\"");
        }
        // Units follow the order of declaration, so the first sampler gets 0, and a seventeenth
        // fails the check below.
        if (UniformComponents(p.type) == 0)
            p.samplerUnit = m_samplers++;
        if (m_samplers > 16)
            return Fail(line, "more than 16 samplers");
        m_desc.parameters.push_back(std::move(p));
        return true;
    }
    if (d == "common") {
        if (m_inTechnique || w.size() != 1)
            return Fail(line, "@common takes nothing and stands outside techniques");
        // A block counts as used once it has received a line; an @common with no lines after it
        // does not block a later one.
        if (m_common.firstLine != 0 || !m_common.text.empty())
            return Fail(line, "a second @common block");
        m_block = &m_common;
        return true;
    }
    if (d == "stage") {
        if (m_inTechnique || w.size() != 3 || (w[1] != "vertex" && w[1] != "fragment") || !IsIdentifier(w[2]))
            return Fail(line, "@stage takes vertex or fragment and a name, outside techniques");
        auto& table = w[1] == "vertex" ? m_vertexStages : m_fragmentStages;
        if (table.count(w[2]))
            return Fail(line, w[1] + " stage \"" + w[2] + "\" is defined twice");
        // Indexing the map creates the entry at once, so a stage without any code is still found
        // by name and still counts as defined.
        m_block = &table[w[2]];
        return true;
    }
    if (d == "technique") {
        if (m_inTechnique)
            return Fail(line, "@technique inside technique \"" + m_technique.name + "\" (missing @end)");
        if (w.size() != 2 || !IsIdentifier(w[1]))
            return Fail(line, "@technique takes one name");
        for (const auto& t : m_desc.techniques)
            if (t.name == w[1])
                return Fail(line, "technique \"" + w[1] + "\" is defined twice");
        m_inTechnique = true;
        m_technique = {};
        m_technique.name = w[1];
        m_technique.line = line;
        // Added when the technique opens, so that FinishPass can append to the last element and
        // the index matches that of the technique.
        m_passBodies.emplace_back();
        return true;
    }
    if (d == "end") {
        if (!m_inTechnique)
            return Fail(line, "@end outside a technique");
        return FinishTechnique(line);
    }
    if (d == "pass") {
        if (!m_inTechnique || w.size() != 1)
            return Fail(line, "@pass stands inside a technique and takes nothing");
        // A pass has no closing directive: the next @pass or @end completes it.
        if (m_inPass && !FinishPass(line))
            return false;
        m_inPass = true;
        m_pass = {};
        m_pass.desc.line = line;
        return true;
    }
    if (d == "state") {
        if (!m_inPass)
            return Fail(line, "@state outside a pass");
        if (w.size() != 3)
            return Fail(line, "@state takes a name and a value");
        uint32_t state = 0, value = 0;
        bool found = false;
        for (const NamedValue& s : kStates)
            if (IEquals(w[1], s.name)) {
                state = s.value;
                found = true;
            }
        // States missing from the table can be given by number.
        if (!found && !ParseUnsigned(w[1], state))
            return Fail(line, "unknown render state \"" + w[1] + "\"");
        found = false;
        for (const NamedValue& v : kValues)
            if (IEquals(w[2], v.name)) {
                value = v.value;
                found = true;
            }
        float f = 0;
        // Names are tried first, then whole numbers, then floats. The spelling decides: 1 is
        // passed on as the integer 1, while 1.0 becomes the float's bits, 0x3F800000.
        if (!found && !ParseUnsigned(w[2], value)) {
            // Depth-bias states take floats, passed on as their bits.
            if (!ParseFloat(w[2], f))
                return Fail(line, "unknown value \"" + w[2] + "\" of state \"" + w[1] + "\"");
            std::memcpy(&value, &f, 4);
        }
        // The order of the file is kept, and BeginPass applies the states in that order.
        m_pass.desc.states.emplace_back(state, value);
        return true;
    }
    if (d == "vertex" || d == "fragment") {
        if (!m_inPass)
            return Fail(line, "@" + d + " outside a pass");
        const bool vertex = d == "vertex";
        if (vertex ? m_pass.hasVertex : m_pass.hasFragment)
            return Fail(line, "a second " + d + " stage in one pass");
        (vertex ? m_pass.hasVertex : m_pass.hasFragment) = true;
        if (w.size() == 2) {
            // Neither the technique nor the pass is in its list yet, so the current sizes are
            // their future indices: the second pass of the first technique is stored as 0 and 1.
            m_refs.push_back({ m_desc.techniques.size(), m_technique.passes.size(), vertex, w[1], line });
            return true;
        }
        if (w.size() != 1)
            return Fail(line, "@" + d + " takes at most a stage name");
        m_block = vertex ? &m_pass.vertex : &m_pass.fragment;
        return true;
    }
    return Fail(line, "unknown directive \"@" + d + "\"");
}

// Checks that both stages were given and files the pass. The error names the line of the @pass
// itself, not the directive that closed it.
bool Parser::FinishPass(int line)
{
    if (!m_pass.hasVertex || !m_pass.hasFragment)
        return Fail(m_pass.desc.line,
            "pass " + std::to_string(m_technique.passes.size()) + " of technique \"" + m_technique.name + "\" lacks a "
                + (m_pass.hasVertex ? "fragment" : "vertex") + " stage");
    (void)line;
    // The description is copied before the whole pass is moved into the bodies; its two source
    // strings stay empty until Run fills them.
    m_technique.passes.push_back(m_pass.desc);
    m_passBodies.back().push_back(std::move(m_pass));
    m_pass = {};
    m_inPass = false;
    return true;
}

// Completes the last open pass before checking that there is at least one, then appends the
// technique and leaves the parser ready for the next.
bool Parser::FinishTechnique(int line)
{
    if (m_inPass && !FinishPass(line))
        return false;
    if (m_technique.passes.empty())
        return Fail(m_technique.line, "technique \"" + m_technique.name + "\" has no pass");
    m_desc.techniques.push_back(std::move(m_technique));
    m_technique = {};
    m_inTechnique = false;
    return true;
}

// Assembles the GLSL of one stage in the order macros, stage defines, uniforms, common block,
// body. The order matters, because the common block and the body may use everything written before
// them.
std::string Parser::StageSource(bool vertex, const CodeBlock& body) const
{
    std::string s;
    for (const EffectMacro& m : m_macros)
        s += "#define " + m.name + " " + m.definition + "\n";
    s += vertex ? "#define VERTEX_STAGE 1\n#define VARYING out\n" : "#define FRAGMENT_STAGE 1\n#define VARYING in\n";
    // Each parameter is declared in both stages, whether the stage uses it or not, so effect code
    // need not declare it.
    for (const EffectParameterDesc& p : m_desc.parameters) {
        const char* glsl = "float";
        for (const NamedType& t : kTypes)
            if (t.type == p.type)
                glsl = t.glsl;
        s += std::string("uniform ") + glsl + " " + p.name;
        if (p.arraySize)
            s += "[" + std::to_string(p.arraySize) + "]";
        s += ";\n";
    }
    // The lines generated above would shift the compiler's numbering; #line sets it back to that
    // of the effect file.
    if (!m_common.text.empty())
        s += "#line " + std::to_string(m_common.firstLine) + "\n" + m_common.text;
    // An empty body still has firstLine 0, which is raised to 1.
    s += "#line " + std::to_string(std::max(1, body.firstLine)) + "\n" + body.text;
    return s;
}

} // namespace

// The number of floats in one element. The 0 for samplers is relied on by the parser and by the
// checks in Effect.
int UniformComponents(UniformType type)
{
    switch (type) {
    case UniformType::Float:
        return 1;
    case UniformType::Float2:
        return 2;
    case UniformType::Float3:
        return 3;
    case UniformType::Float4:
        return 4;
    case UniformType::Float4x4:
        return 16;
    default:
        return 0;
    }
}

bool ParseEffect(const std::string& text, const std::string& fileName, const std::vector<EffectMacro>& macros,
    EffectDesc& out, std::string& error)
{
    Parser parser(fileName, macros);
    return parser.Run(text, out, error);
}

std::string CompileEffectText(
    const std::string& source, const std::string& fileName, const std::vector<EffectMacro>& macros, std::string& error)
{
    EffectDesc check;
    // The parse result is used only as a check and then dropped; the output holds text, which is
    // parsed again when the effect is created.
    if (!ParseEffect(source, fileName, macros, check, error))
        return {};
    std::string out = std::string(kCompiledHeader) + "\n";
    // Written one per line in the form SplitCompiledEffect reads back. It takes a single word as
    // the value, so a definition must not contain spaces.
    for (const EffectMacro& m : macros)
        out += "@define " + m.name + " " + (m.definition.empty() ? "1" : m.definition) + "\n";
    // The source keeps its own line numbers after this marker line.
    out += "@source\n" + source;
    return out;
}

// Splits compiled text into its macro list and source; false when it is not ours.
bool SplitCompiledEffect(const std::string& compiled, std::vector<EffectMacro>& macros, std::string& source)
{
    const std::string header = std::string(kCompiledHeader) + "\n";
    if (compiled.compare(0, header.size(), header) != 0)
        return false;
    // After the header, lines are read one at a time until the @source marker; anything but a
    // well-formed @define before it rejects the text.
    size_t pos = header.size();
    while (pos < compiled.size()) {
        const size_t end = compiled.find('\n', pos);
        if (end == std::string::npos)
            return false;
        const std::string line = compiled.substr(pos, end - pos);
        pos = end + 1;
        if (line == "@source") {
            source = compiled.substr(pos);
            return true;
        }
        std::istringstream words(line);
        std::string directive, name, value;
        words >> directive >> name >> value;
        if (directive != "@define" || !IsIdentifier(name))
            return false;
        macros.push_back({ name, value.empty() ? "1" : value });
    }
    // The text ended without a @source line. The macros read up to here remain in the caller's
    // list, so the list is meaningful only when true is returned.
    return false;
}

} // namespace gfx
