/*
 * Reads one text as a float, an int and a bool, each derived from the one before.
 */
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

int TruncateToInt(float value)
{
    // Out-of-range values saturate instead of being undefined.
    const float truncated = std::trunc(value);
    if (std::isnan(truncated))
        return 0;
    // As a float this limit rounds up to 2147483648, the first value that no longer fits an int.
    if (truncated >= 2147483647.0f)
        return INT32_MAX;
    if (truncated <= -2147483648.0f)
        return INT32_MIN;
    return int(truncated);
}

void CVar::SetValue(const std::string& newText)
{
    text = newText;
    floatValue = float(CLocaleStrtod(text.c_str(), nullptr));
    intValue = TruncateToInt(floatValue);
    // Follows the int, so "0.9" gives 0 and false.
    boolValue = intValue != 0;
}
