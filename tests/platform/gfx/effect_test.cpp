/*
 * Tests an effect text format in two stages: ParseEffect turns directives into techniques, passes
 * and shader sources, and Effect holds parameter values and applies them to a ProgramDevice. One
 * source, kSource, feeds nearly all of the success cases, and a recording device stands in for the
 * graphics side by noting programs, uploads, samplers and states. The calls have a fixed order,
 * which is tested too: SetTechnique, Begin, BeginPass, then CommitChanges for later edits, EndPass
 * and End. Effects made with a null device serve the tests of values and text alone.
 */
#include "platform/gfx/effect.h"
#include "platform/gfx/math/vector_math.h"

#include <gtest/gtest.h>
#include <map>

using namespace gfx;

namespace {

const char* const kSource = R"(// a small effect
@param float4x4 WorldViewProj
@param float4x4 boneMat[4]
@param float4 g_avSampleOffsets[12]
@param float3 EyeVector = 1 2 3
@param float zfar = 5000
@param sampler2D BaseMap
@param samplerCube EnvMap
@common
VARYING vec2 uv;
@stage vertex VS_Plain
layout(location = 0) in vec3 inPos;
void main() { uv = inPos.xy; gl_Position = WorldViewProj * vec4(inPos, 1.0); }
@technique Plain
@pass
@state CullMode CCW
@state AlphaBlendEnable TRUE
@state DepthBias -0.5
@vertex VS_Plain
@fragment
out vec4 color;
void main() { color = texture(BaseMap, uv) * zfar; }
@end
@technique TwoPass
@pass
@vertex VS_Plain
@fragment
out vec4 color;
void main() { color = vec4(EyeVector, 1.0); }
@pass
@vertex VS_Plain
@fragment
out vec4 color;
void main() { color = vec4(1.0); }
@end
)";

// Keeps what the effect asks of the device.
class RecordingProgramDevice : public ProgramDevice {
public:
    uint32_t CreateProgram(const std::string& vs, const std::string& fs, std::string& log) override
    {
        // A fragment source containing these words plays the part of a shader that does not
        // compile. The result 0 means failure, so real programs are numbered from 1.
        if (fs.find("syntax error") != std::string::npos) {
            log = "0:3(1): error: syntax error";
            return 0;
        }
        sources.push_back(vs + fs);
        // The handle is the count of sources so far, which makes handles follow the order of
        // creation: Plain gets 1, and the passes of TwoPass get 2 and 3.
        return uint32_t(sources.size());
    }
    void ReleaseProgram(uint32_t program) override { released.push_back(program); }
    uint32_t CreateStage(ProgramStage, const std::string&, std::string&) override { return 1; }
    void ReleaseStage(uint32_t) override { }
    void UseProgram(uint32_t program) override { current = program; }
    void SetUniform(const std::string& name, UniformType, const float* values, int count) override
    {
        // Only the first float and the element count are kept, enough to tell which value arrived
        // and whether an array came whole. A later upload of the same name replaces the earlier
        // one.
        uploads[name] = { values[0], float(count) };
    }
    void SetSampler(const std::string& name, int unit, void* texture) override { samplers[name] = { unit, texture }; }
    void SetRenderState(uint32_t state, uint32_t value) override { states[state] = value; }

    std::vector<std::string> sources;
    std::vector<uint32_t> released;
    uint32_t current = 0;
    std::map<std::string, std::pair<float, float>> uploads;
    std::map<std::string, std::pair<int, void*>> samplers;
    std::map<uint32_t, uint32_t> states;
};

} // namespace

TEST(EffectParse, ErrorsNameFileAndLine)
{
    struct Case {
        const char* text;
        const char* where;
    };
    // The line is where the fault can be named, not always where the text ends: a missing fragment
    // points at its @pass, a technique without passes at its @technique, and a missing @end at the
    // last line read. The long array size is too large for 32 bits and must be refused like 0.
    const Case cases[] = {
        { "@param float a\n@param float5 b\n", "x.psh:2: unknown parameter type" },
        { "@param float a\n\n@param float a\n", "x.psh:3: parameter \"a\" is declared twice" },
        { "@param float4 v[0]\n", "x.psh:1: bad array size" },
        { "@param float4 v[99999999999]\n", "x.psh:1: bad array size" },
        { "@param float2 v = 1 2 3\n", "x.psh:1: parameter \"v\" has 2 values at most" },
        { "@param float v = abc\n", "x.psh:1: bad number" },
        { "void main() {}\n", "x.psh:1: text outside a code block" },
        { "@technique T\n@pass\n@vertex\nvoid main(){}\n", "x.psh:4: technique \"T\" has no @end" },
        { "@technique T\n@pass\n@vertex\nvoid main(){}\n@end\n",
            "x.psh:2: pass 0 of technique \"T\" lacks a fragment" },
        { "@technique T\n@end\n", "x.psh:1: technique \"T\" has no pass" },
        { "@technique T\n@pass\n@state Bogus 1\n", "x.psh:3: unknown render state \"Bogus\"" },
        { "@technique T\n@pass\n@state CullMode SIDEWAYS\n", "x.psh:3: unknown value \"SIDEWAYS\"" },
        { "@technique T\n@pass\n@vertex VS\n@fragment FS\n@end\n", "x.psh:3: no vertex stage \"VS\"" },
        { "@frobnicate\n", "x.psh:1: unknown directive \"@frobnicate\"" },
        { "@end\n", "x.psh:1: @end outside a technique" },
        { "@technique T\n@technique U\n", "x.psh:2: @technique inside technique" },
    };
    for (const Case& c : cases) {
        EffectDesc desc;
        std::string error;
        EXPECT_FALSE(ParseEffect(c.text, "x.psh", {}, desc, error)) << c.text;
        // rfind with position 0 matches only at the start, so the message may go on after the
        // expected text.
        EXPECT_EQ(error.rfind(c.where, 0), 0u) << "got: " << error;
    }
}

TEST(EffectParse, MacrosUniformsAndLineNumbersReachTheStages)
{
    EffectDesc desc;
    std::string error;
    ASSERT_TRUE(ParseEffect(kSource, "fx.psh", { { "FOG", "1" }, { "ZBUF", "1" } }, desc, error)) << error;
    ASSERT_EQ(desc.techniques.size(), 2u);
    EXPECT_EQ(desc.techniques[1].passes.size(), 2u);
    const EffectPassDesc& pass = desc.techniques[0].passes[0];
    // Macros come first and in the order given, ahead of the generated uniforms, so that any later
    // line of the stage can test them.
    EXPECT_EQ(pass.vertexSource.rfind("#define FOG 1\n#define ZBUF 1\n", 0), 0u);
    EXPECT_NE(pass.vertexSource.find("uniform mat4 boneMat[4];"), std::string::npos);
    EXPECT_NE(pass.fragmentSource.find("uniform samplerCube EnvMap;"), std::string::npos);
    EXPECT_NE(pass.vertexSource.find("#define VARYING out"), std::string::npos);
    EXPECT_NE(pass.fragmentSource.find("#define VARYING in"), std::string::npos);
    EXPECT_NE(pass.vertexSource.find("#line 12\nlayout(location = 0)"), std::string::npos); // effect file lines
    EXPECT_NE(pass.fragmentSource.find("#line 21\nout vec4 color;"), std::string::npos);
    // States keep the order of the source: CullMode CCW becomes (22, 3) and AlphaBlendEnable TRUE
    // becomes (27, 1). Of DepthBias only the state number is checked.
    ASSERT_EQ(pass.states.size(), 3u);
    EXPECT_EQ(pass.states[0], std::make_pair(22u, 3u));
    EXPECT_EQ(pass.states[1], std::make_pair(27u, 1u));
    EXPECT_EQ(pass.states[2].first, 195u);
}

TEST(Effect, HandlesByNameAndValuesReadBack)
{
    auto fx = Effect::CreateFromSource(nullptr, kSource, "fx.psh", {});
    ASSERT_NE(fx, nullptr);
    const EffectHandle wvp = fx->GetParameterByName("WorldViewProj");
    const EffectHandle bones = fx->GetParameterByName("boneMat");
    const EffectHandle offsets = fx->GetParameterByName("g_avSampleOffsets");
    const EffectHandle eye = fx->GetParameterByName("EyeVector");
    const EffectHandle zfar = fx->GetParameterByName("zfar");
    const EffectHandle base = fx->GetParameterByName("BaseMap");
    for (EffectHandle h : { wvp, bones, offsets, eye, zfar, base })
        EXPECT_NE(h, kNullEffectHandle);
    EXPECT_EQ(fx->GetParameterByName("worldviewproj"), kNullEffectHandle); // names are exact
    EXPECT_EQ(fx->GetParameterByName(nullptr), kNullEffectHandle);
    EXPECT_EQ(fx->GetParameterByName("Plain"), kNullEffectHandle);

    // Initial values.
    Vector4 v;
    ASSERT_TRUE(fx->GetVector(eye, v));
    // EyeVector is a float3, so the fourth component reads back as 0.
    EXPECT_EQ(v, Vector4(1, 2, 3, 0));
    float f = 0;
    ASSERT_TRUE(fx->GetFloat(zfar, f));
    EXPECT_EQ(f, 5000.0f);

    Matrix m = Matrix::Identity();
    m._41 = 7;
    ASSERT_TRUE(fx->SetMatrix(wvp, m));
    Matrix back;
    ASSERT_TRUE(fx->GetMatrix(wvp, back));
    EXPECT_EQ(back, m);

    Matrix palette[4] = { Matrix::Identity(), m, Matrix::Identity(), m };
    ASSERT_TRUE(fx->SetMatrixArray(bones, palette, 4));
    EXPECT_FALSE(fx->SetMatrixArray(bones, palette, 5)); // beyond the array
    float raw[64] = {};
    ASSERT_TRUE(fx->GetValue(bones, raw, sizeof(raw)));
    // Matrices lie one after another, 16 floats each and row by row. Index 16 + 12 is the first
    // element of the fourth row of the second matrix, the _41 set to 7 above.
    EXPECT_EQ(raw[16 + 12], 7.0f);

    Vector4 samples[12];
    for (int i = 0; i < 12; ++i)
        samples[i] = Vector4(float(i), 0, 0, 0);
    ASSERT_TRUE(fx->SetVectorArray(offsets, samples, 12));
    // GetValue takes its size in bytes. Twelve vectors of 16 bytes are 192, which fits the 256
    // bytes of raw, so all of them are read and the x of the last one is at 4 * 11.
    ASSERT_TRUE(fx->GetValue(offsets, raw, 16 * 12 > sizeof(raw) ? sizeof(raw) : 16 * 12));
    EXPECT_EQ(raw[4 * 11], 11.0f);

    ASSERT_TRUE(fx->SetVector(eye, Vector4(4, 5, 6, 7)));
    ASSERT_TRUE(fx->GetVector(eye, v));
    EXPECT_EQ(v, Vector4(4, 5, 6, 0)); // a float3 keeps three components

    int textureStorage = 0;
    auto* texture = reinterpret_cast<BaseTexture*>(textureStorage);
    EXPECT_TRUE(fx->SetTexture(base, texture));
    EXPECT_EQ(fx->GetTexture(base), texture);

    // Wrong kinds and handles are refused.
    EXPECT_FALSE(fx->SetMatrix(eye, m));
    EXPECT_FALSE(fx->SetTexture(zfar, texture));
    EXPECT_FALSE(fx->SetFloat(kNullEffectHandle, 1));
    EXPECT_FALSE(fx->SetFloat(12345, 1));
    // A technique handle is a valid handle of another kind, and a parameter setter must not take
    // it for a parameter.
    EXPECT_FALSE(fx->SetFloat(fx->GetTechniqueByName("Plain"), 1));
}

TEST(Effect, TechniquesPassesAndUploads)
{
    RecordingProgramDevice device;
    auto fx = Effect::CreateFromSource(&device, kSource, "fx.psh", {});
    ASSERT_NE(fx, nullptr);
    // Programs are made when the effect is created, before any technique is chosen, so BeginPass
    // only has to switch between them.
    EXPECT_EQ(device.sources.size(), 3u); // one program per pass
    const EffectHandle plain = fx->GetTechniqueByName("Plain");
    const EffectHandle two = fx->GetTechniqueByName("TwoPass");
    EXPECT_EQ(fx->GetTechniqueByName("Missing"), kNullEffectHandle);
    uint32_t passes = 0;
    EXPECT_FALSE(fx->Begin(&passes, 0)); // no technique yet
    EXPECT_FALSE(fx->SetTechnique(fx->GetParameterByName("zfar")));
    ASSERT_TRUE(fx->SetTechnique(two));
    EXPECT_EQ(fx->GetCurrentTechnique(), two);
    ASSERT_TRUE(fx->Begin(&passes, 0));
    EXPECT_EQ(passes, 2u);
    EXPECT_FALSE(fx->BeginPass(2));
    ASSERT_TRUE(fx->BeginPass(1));
    // The second pass of TwoPass is the third program created, after the one of Plain and the
    // first pass.
    EXPECT_EQ(device.current, 3u);
    EXPECT_FALSE(fx->BeginPass(0)); // a pass is open
    EXPECT_TRUE(fx->EndPass());
    EXPECT_TRUE(fx->End());

    ASSERT_TRUE(fx->SetTechnique(plain));
    ASSERT_TRUE(fx->Begin(&passes, 0));
    int textureStorage = 0;
    auto* texture = reinterpret_cast<BaseTexture*>(textureStorage);
    fx->SetTexture(fx->GetParameterByName("BaseMap"), texture);
    ASSERT_TRUE(fx->BeginPass(0));
    EXPECT_EQ(device.current, 1u);
    EXPECT_EQ(device.states[22], 3u);
    // The value 5000 comes from the text and was not set by the test: starting a pass uploads
    // initial values too. boneMat arrives in one call with its 4 elements.
    EXPECT_EQ(device.uploads["zfar"].first, 5000.0f);
    EXPECT_EQ(device.uploads["boneMat"].second, 4.0f);
    EXPECT_EQ(device.samplers["BaseMap"], std::make_pair(0, static_cast<void*>(texture)));
    // Sampler units follow the order of declaration, BaseMap 0 and EnvMap 1.
    EXPECT_EQ(device.samplers["EnvMap"].first, 1);
    // Empties the record of BeginPass, so that the size below counts what CommitChanges sends and
    // nothing else.
    device.uploads.clear();
    fx->SetFloat(fx->GetParameterByName("zfar"), 100);
    EXPECT_TRUE(fx->CommitChanges());
    EXPECT_EQ(device.uploads.size(), 1u); // only what changed
    EXPECT_EQ(device.uploads["zfar"].first, 100.0f);
    fx->EndPass();
    fx->End();
    EXPECT_FALSE(fx->CommitChanges());
    // The effect is destroyed while the device still lives, since it hands its three programs back
    // through it. Doing it by hand leaves time to look at the result.
    fx.reset();
    EXPECT_EQ(device.released.size(), 3u);
}

TEST(Effect, CompileErrorsAndCompiledTextRoundTrip)
{
    RecordingProgramDevice device;
    std::string error;
    const std::string broken
        = std::string(kSource) + "@technique Bad\n@pass\n@vertex VS_Plain\n@fragment\nsyntax error\n@end\n";
    EXPECT_EQ(Effect::CreateFromSource(&device, broken, "fx.psh", {}, &error), nullptr);
    EXPECT_EQ(error.rfind("fx.psh:37: technique \"Bad\" pass 0 does not compile", 0), 0u) << error;

    const std::string compiled = CompileEffectText(kSource, "fx.psh", { { "FOG", "1" } }, error);
    ASSERT_FALSE(compiled.empty());
    // No macros are given here; FOG must come from the compiled text itself.
    auto fx = Effect::CreateFromCompiled(nullptr, compiled, "fx_00000000_0_.fxc");
    ASSERT_NE(fx, nullptr);
    EXPECT_NE(fx->Desc().techniques[0].passes[0].vertexSource.find("#define FOG 1"), std::string::npos);
    EXPECT_EQ(Effect::CreateFromCompiled(nullptr, kSource, "x.fxc"), nullptr); // not compiled text
    EXPECT_EQ(Effect::CreateFromCompiled(nullptr, compiled.substr(0, 25), "x.fxc"), nullptr); // truncated
    // An empty result is the sign of failure, with the reason in error.
    EXPECT_TRUE(CompileEffectText("@bogus\n", "b.psh", {}, error).empty());
    EXPECT_EQ(error, "b.psh:1: unknown directive \"@bogus\"");
}
