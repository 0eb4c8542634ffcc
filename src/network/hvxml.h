// A small reader of XML replies: parse a text into a document, then find one
// value by an XPath expression that may use declared namespace prefixes.
// Parsing never reaches the network, loads no DTD and substitutes no entity,
// so a reply cannot make the program read a file or expand entities without
// bound. No operation throws; lookups answer an empty text when nothing is
// found.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

class HVXmlDocument {
public:
    HVXmlDocument();
    virtual ~HVXmlDocument();
    HVXmlDocument(const HVXmlDocument&) = delete;
    HVXmlDocument& operator=(const HVXmlDocument&) = delete;

    // Replaces an earlier document. False when the text is not well-formed
    // (the error text stays empty) or has no document element ("Failed to load
    // DOM.").
    bool parseXmlString(const std::string& text);
    // Declarations "xmlns:p='uri'" (several separated by blanks) whose prefixes
    // later expressions may use. False with "Failed to set namespace
    // information." without a document or for a text that declares nothing.
    bool addNamespace(const std::string& declarations);
    // The first node the expression selects: an element's first text child, an
    // attribute's value, any other node's text; empty when nothing matches.
    std::string findValue(const std::string& xpath);

    const std::string& errorText() const { return error_; }

private:
    void release();
    _xmlDoc* doc_ = nullptr;
    _xmlNode* root_ = nullptr;
    std::vector<std::pair<std::string, std::string>> namespaces_;
    std::string error_;
};

// The value of an element node: its first text child's text, "" when it has none.
class HVXmlElement {
public:
    explicit HVXmlElement(_xmlNode* node);
    virtual ~HVXmlElement() = default;
    std::string getValue() const;
    const std::string& errorText() const { return error_; }

private:
    _xmlNode* element_ = nullptr;
    std::string error_;
};

// The value of an attribute node.
class HVXmlAttribute {
public:
    explicit HVXmlAttribute(_xmlNode* node);
    virtual ~HVXmlAttribute() = default;
    std::string getValue() const;
    const std::string& errorText() const { return error_; }

private:
    _xmlNode* attribute_ = nullptr;
    std::string error_;
};
