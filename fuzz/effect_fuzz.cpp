// Our effect files: the parser and the compile step whose text the compiled-effect cache holds.
#include "platform/gfx/effect.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<gfx::EffectMacro> macros { { "FUZZ", "1" } };
    gfx::EffectDesc desc;
    std::string error;
    gfx::ParseEffect(text, "fuzz.fx", macros, desc, error);
    std::string compileError;
    const std::string compiled = gfx::CompileEffectText(text, "fuzz.fx", macros, compileError);
    if (!compiled.empty()) {
        // The cache's own text must read back.
        if (!gfx::Effect::CreateFromCompiled(nullptr, compiled, "fuzz.fx"))
            __builtin_trap();
    }
    return 0;
}
