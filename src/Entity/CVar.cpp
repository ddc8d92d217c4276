#include "Entity/CVar.h"

#include "core/c_locale.h"
#include "core/xml_tree.h"

#include <cmath>
#include <cstdint>

CVar::CVar()
    : text("0")
{ }

CVar::CVar(const XmlAttribute* attribute)
    : CVar()
{
    if (!attribute)
        return;
    name = attribute->name;
    SetValue(attribute->value);
}

void CVar::SetValue(const std::string& newText)
{
    text = newText;
    floatValue = float(CLocaleStrtod(text.c_str(), nullptr));
    // Out-of-range values saturate instead of being undefined.
    const float truncated = std::trunc(floatValue);
    if (std::isnan(truncated))
        intValue = 0;
    else if (truncated >= 2147483647.0f)
        intValue = INT32_MAX;
    else if (truncated <= -2147483648.0f)
        intValue = INT32_MIN;
    else
        intValue = int(truncated);
    boolValue = intValue != 0;
}
