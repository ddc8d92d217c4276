// A named value that keeps one text in four readings: the text itself and its float, int and bool.
#pragma once

#include <string>

class XmlAttribute;

class CVar {
public:
    // Empty name, text "0", numbers 0, false.
    CVar();
    // The attribute's name and value; the default value for null.
    explicit CVar(const XmlAttribute* attribute);

    // The text is the master: float = its leading decimal number ("C" locale, 0 when none), int = the float
    // cut toward zero, bool = int != 0.
    void SetValue(const std::string& text);

    std::string name;
    std::string text;
    int intValue = 0;
    float floatValue = 0.0f;
    bool boolValue = false;
};

// The float cut toward zero; values beyond the int range saturate, NaN gives 0.
int TruncateToInt(float value);
