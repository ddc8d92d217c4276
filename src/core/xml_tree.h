// XML description files as a small tree of element names, attributes and child elements (no text content).
#pragma once

#include <memory>
#include <string>
#include <vector>

class CVar;

class XmlAttribute {
public:
    XmlAttribute(std::string name_, std::string value_)
        : name(std::move(name_))
        , value(std::move(value_))
    { }

    // Splits the value at blanks (the character 32 only) into CVar tokens with empty names; clears out first.
    // Returns the number of tokens.
    int SplitValue(std::vector<CVar>& out) const;

    std::string name;
    std::string value; // as the parser delivers it
};

class XmlNode {
public:
    explicit XmlNode(std::string name_ = std::string())
        : name(std::move(name_))
    { }
    XmlNode(const XmlNode&) = delete;
    XmlNode& operator=(const XmlNode&) = delete;

    int GetAttributeCount() const { return int(attributes.size()); }
    int GetChildCount() const { return int(children.size()); }
    // Null for an index outside 0..count-1.
    XmlAttribute* GetAttribute(int index) const;
    XmlNode* GetChild(int index) const;
    // First attribute or child of exactly that name (case-sensitive); null when none or for a null name.
    XmlAttribute* FindAttribute(const char* attributeName) const;
    XmlNode* FindChild(const char* childName) const;
    // Descendant by "a/b/c" below this node (its own name is not part of the path); null when any part is
    // missing or empty (leading, trailing or doubled "/").
    XmlNode* FindByPath(const char* path) const;
    // Names from below the root down to this node joined by "/"; empty for the root.
    void GetPath(std::string& out) const;

    XmlNode* AddChild(const std::string& childName);
    // Takes ownership of node and makes this node its parent.
    void AdoptChild(std::unique_ptr<XmlNode> node);
    XmlAttribute* AddAttribute(const std::string& attributeName, const std::string& value);

    std::string name;
    XmlNode* parent = nullptr;
    std::vector<std::unique_ptr<XmlAttribute>> attributes;
    std::vector<std::unique_ptr<XmlNode>> children;
};

// The tree of the file's root element, read through the file system; null when the file is missing or empty,
// does not parse or has no root element. Nothing is logged (callers report).
std::unique_ptr<XmlNode> LoadXmlFile(const std::string& path);
// Deep copy; null for null.
std::unique_ptr<XmlNode> CloneXmlNode(const XmlNode* node);
