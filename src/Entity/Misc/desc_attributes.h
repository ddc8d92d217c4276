// Readers of a description element's attributes for the turrets and missiles: an absent attribute keeps the
// value it is read into.
#pragma once

#include "Entity/CVar.h"
#include "core/key_value.h"
#include "core/math_helpers.h"
#include "core/xml_tree.h"

#include <string>
#include <vector>

// A number; text that is no number gives notANumber.
inline void ReadDescFloat(const XmlNode* e, const char* name, float& value, float notANumber)
{
    if (const XmlAttribute* a = e->FindAttribute(name))
        value = StringToFloat(a->value, notANumber);
}

inline void ReadDescText(const XmlNode* e, const char* name, std::string& value)
{
    if (const XmlAttribute* a = e->FindAttribute(name))
        value = a->value;
}

// Three blank-separated numbers; fewer keep the value.
inline void ReadDescVector(const XmlNode* e, const char* name, vector3& value)
{
    const XmlAttribute* a = e->FindAttribute(name);
    std::vector<CVar> tokens;
    if (a && a->SplitValue(tokens) >= 3)
        value = vector3(tokens[0].floatValue, tokens[1].floatValue, tokens[2].floatValue);
}
