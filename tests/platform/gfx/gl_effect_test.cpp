/*
 * Compiles effect text and raw GLSL stages against an offscreen OpenGL context. One source goes
 * through twice, first with a technique that cannot compile and then cut down to the valid one,
 * which is run through a begin and end pass cycle. The checker is then called directly for single
 * stages.
 */
#include "platform/gfx/effect.h"
#include "platform/gfx/shader_program.h"

#include <gtest/gtest.h>

using namespace gfx;

TEST(EffectGl, EffectAndProgramsCompileOnOpenGl)
{
    // Declared before the checker, so it is destroyed after it.
    auto context = OffscreenGlContext::Create();
    ASSERT_NE(context, nullptr);
    auto device = CreateGlProgramChecker();
    const char* source = R"(@param float4x4 WorldViewProj
@param float4 Tint = 1 0 0 1
@param sampler2D BaseMap
@common
VARYING vec2 uv;
@technique T
@pass
@vertex
in vec3 in_position0;
void main() { uv = in_position0.xy; gl_Position = WorldViewProj * vec4(in_position0, 1.0); }
@fragment
out vec4 color;
void main() { color = texture(BaseMap, uv) * Tint; }
@end
@technique Broken
@pass
@vertex
in vec3 in_position0;
void main() { gl_Position = vec4(in_position0, 1.0); }
@fragment
out vec4 color;
void main() { color = undefinedThing; }
@end
)";
    std::string error;
    // One bad technique rejects the whole effect, although T is valid.
    EXPECT_EQ(Effect::CreateFromSource(device.get(), source, "t.psh", {}, &error), nullptr);
    EXPECT_NE(error.find("t.psh:16: technique \"Broken\" pass 0 does not compile"), std::string::npos) << error;
    EXPECT_NE(error.find("22"), std::string::npos) << error; // the GLSL message carries the file's line
    // Keeps everything before the marker, so the text ends after T's @end.
    const std::string good = std::string(source).substr(0, std::string(source).find("@technique Broken"));
    auto fx = Effect::CreateFromSource(device.get(), good, "t.psh", {}, &error);
    ASSERT_NE(fx, nullptr) << error;
    ASSERT_TRUE(fx->SetTechnique(fx->GetTechniqueByName("T")));
    uint32_t passes = 0;
    ASSERT_TRUE(fx->Begin(&passes, 0));
    EXPECT_TRUE(fx->BeginPass(0));
    fx->EndPass();
    fx->End();

    std::string log;
    const uint32_t vs = device->CreateStage(ProgramStage::Vertex,
        "uniform vec4 vs_c[4];\nin vec3 in_position0;\nvoid main() { gl_Position = vs_c[0] + vec4(in_position0, 1.0); "
        "}\n",
        log);
    EXPECT_NE(vs, 0u) << log;
    const uint32_t ps = device->CreateStage(ProgramStage::Pixel,
        "uniform vec4 ps_c[1];\nuniform sampler2D s0;\nout vec4 color;\nvoid main() { color = ps_c[0] * texture(s0, "
        "vec2(0.0)); }\n",
        log);
    EXPECT_NE(ps, 0u) << log;
    // A stage that fails to compile yields 0, so there is no handle to release.
    EXPECT_EQ(device->CreateStage(ProgramStage::Pixel, "void main() { oops }\n", log), 0u);
    device->ReleaseStage(vs);
    device->ReleaseStage(ps);
}
