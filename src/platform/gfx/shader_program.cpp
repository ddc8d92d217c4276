/*
 * Builds the full GLSL text of a program file: version line, stage define, the stage's constant
 * array and the samplers, then the file itself. The #line directive makes compiler messages count
 * lines from the file's own start.
 */
#include "platform/gfx/shader_program.h"

namespace gfx {

std::string BuildProgramSource(ProgramStage stage, const std::string& fileText)
{
    std::string s = "#version 330 core\n";
    if (stage == ProgramStage::Vertex)
        s += "#define VERTEX_STAGE 1\n#define VARYING out\nuniform vec4 vc[" + std::to_string(kVertexConstantCount)
            + "];\n";
    else
        s += "#define FRAGMENT_STAGE 1\n#define VARYING in\nuniform vec4 pc[" + std::to_string(kPixelConstantCount)
            + "];\n";
    for (int i = 0; i < kProgramSamplerCount; ++i)
        s += "uniform sampler2D s" + std::to_string(i) + ";\n";
    s += "#line 1\n" + fileText;
    if (!fileText.empty() && fileText.back() != '\n')
        s += '\n';
    return s;
}

}  // namespace gfx
