/*
 * Turns an XML file into a tree of plain nodes and offers lookup, editing and copying on it.
 * Loading reads the bytes through the FileSystem, parses them with TinyXML, then copies elements
 * and attributes into XmlNode objects, so the parser's document can be dropped afterwards. Each
 * node owns its children and attributes through unique_ptr, while the parent link is a plain back
 * pointer that the adding methods set and GetPath follows upwards. The raw pointers returned by
 * lookups and adders stay owned by the tree.
 */
#include "core/xml_tree.h"

#include "Entity/CVar.h"
#include "core/file_system.h"

#include <cstring>
#include <tinyxml.h>

// Only the space character separates tokens, and runs of spaces yield no empty ones: "1  2" gives
// two tokens. Tabs stay inside a token.
int XmlAttribute::SplitValue(std::vector<CVar>& out) const
{
    out.clear();
    size_t pos = 0;
    while (pos < value.size()) {
        if (value[pos] == ' ') {
            ++pos;
            continue;
        }
        size_t end = value.find(' ', pos);
        if (end == std::string::npos)
            end = value.size();
        CVar token;
        token.SetValue(value.substr(pos, end - pos));
        out.push_back(std::move(token));
        pos = end;
    }
    return int(out.size());
}

XmlAttribute* XmlNode::GetAttribute(int index) const
{
    return index >= 0 && index < GetAttributeCount() ? attributes[size_t(index)].get() : nullptr;
}

XmlNode* XmlNode::GetChild(int index) const
{
    return index >= 0 && index < GetChildCount() ? children[size_t(index)].get() : nullptr;
}

// Names are compared exactly, case included; with duplicates the earliest added one is returned.
XmlAttribute* XmlNode::FindAttribute(const char* attributeName) const
{
    if (!attributeName)
        return nullptr;
    for (const auto& a : attributes)
        if (a->name == attributeName)
            return a.get();
    return nullptr;
}

XmlNode* XmlNode::FindChild(const char* childName) const
{
    if (!childName)
        return nullptr;
    for (const auto& c : children)
        if (c->name == childName)
            return c.get();
    return nullptr;
}

// The path is relative to this node, whose own name is not part of it. Each step takes the first
// child of that name and doesn't go back to try a later sibling if a deeper step fails.
XmlNode* XmlNode::FindByPath(const char* path) const
{
    if (!path)
        return nullptr;
    const XmlNode* node = this;
    const std::string text = path;
    size_t start = 0;
    while (true) {
        const size_t slash = text.find('/', start);
        const std::string part = text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // An empty part ends the search with null, so "", "/a", "a//b" and "a/" all find nothing.
        node = part.empty() ? nullptr : node->FindChild(part.c_str());
        if (!node || slash == std::string::npos)
            return const_cast<XmlNode*>(node);
        start = slash + 1;
    }
}

// The topmost node's name is left out, so the result fits FindByPath called on that node. For b
// below a below the top, out grows from "/b" to "/a/b" and ends as "a/b"; for the top itself it is
// empty.
void XmlNode::GetPath(std::string& out) const
{
    out.clear();
    for (const XmlNode* node = this; node->parent; node = node->parent)
        out = "/" + node->name + out;
    if (!out.empty())
        out.erase(0, 1); // the separator in front of the first name
}

// The returned pointer survives later additions: when the vector grows, it moves the owning
// pointers and not the nodes.
XmlNode* XmlNode::AddChild(const std::string& childName)
{
    auto child = std::make_unique<XmlNode>(childName);
    child->parent = this;
    children.push_back(std::move(child));
    return children.back().get();
}

// Takes over the whole subtree; only its top needs a new parent link, as the links below it remain
// valid.
void XmlNode::AdoptChild(std::unique_ptr<XmlNode> node)
{
    if (!node)
        return;
    node->parent = this;
    children.push_back(std::move(node));
}

// Doesn't look for an existing attribute of the same name; a duplicate is appended, and
// FindAttribute keeps returning the earlier one.
XmlAttribute* XmlNode::AddAttribute(const std::string& attributeName, const std::string& value)
{
    attributes.push_back(std::make_unique<XmlAttribute>(attributeName, value));
    return attributes.back().get();
}

namespace {

// Walks first and its following siblings; elements become nodes below slot (the first one fills an empty slot).
void BuildXmlTree(const TiXmlNode* first, std::unique_ptr<XmlNode>& top, XmlNode* parent)
{
    for (const TiXmlNode* n = first; n; n = n->NextSibling()) {
        const TiXmlElement* element = n->ToElement();
        // Text, comments and declarations are skipped, so character data between tags doesn't
        // reach the tree.
        if (!element)
            continue;
        const char* elementName = element->Value();
        XmlNode* node = nullptr;
        if (parent) {
            node = parent->AddChild(elementName ? elementName : "");
        } else if (!top) {
            top = std::make_unique<XmlNode>(elementName ? elementName : "");
            node = top.get();
        } else {
            node = top->AddChild(elementName ? elementName : ""); // elements behind the root element
        }
        for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next())
            node->AddAttribute(a->Name() ? a->Name() : "", a->Value() ? a->Value() : "");
        // The recursion passes node as parent, so top can only be filled at the outermost level.
        if (element->FirstChild())
            BuildXmlTree(element->FirstChild(), top, node);
    }
}

} // namespace

std::unique_ptr<XmlNode> LoadXmlFile(const std::string& path)
{
    FileSystem* fs = GetFileSystem();
    if (!fs)
        return nullptr;
    FsFile* file = fs->Open(path);
    if (!file)
        return nullptr;
    if (file->size == 0) {
        fs->Close(file);
        return nullptr;
    }
    // Parse expects a null-terminated string, while the file's data comes with a separate size;
    // the copy supplies the terminator and lets the file be closed before parsing.
    const std::string text(reinterpret_cast<const char*>(file->Data()), file->size);
    fs->Close(file);

    TiXmlDocument document;
    // Legacy encoding makes TinyXML take the bytes as they are and not interpret them as UTF-8.
    document.Parse(text.c_str(), nullptr, TIXML_ENCODING_LEGACY);
    if (document.Error())
        return nullptr;
    const TiXmlElement* root = document.RootElement();
    if (!root)
        return nullptr;
    std::unique_ptr<XmlNode> top;
    // Starting at the root element also visits the siblings behind it, which end up as its
    // children.
    BuildXmlTree(root, top, nullptr);
    return top;
}

// Deep copy that shares nothing with the source. AdoptChild links each copied child to its copied
// parent, but the copy's top is not attached to the source's parent.
std::unique_ptr<XmlNode> CloneXmlNode(const XmlNode* node)
{
    if (!node)
        return nullptr;
    auto copy = std::make_unique<XmlNode>(node->name);
    for (const auto& a : node->attributes)
        copy->AddAttribute(a->name, a->value);
    for (const auto& c : node->children)
        copy->AdoptChild(CloneXmlNode(c.get()));
    return copy;
}
