/*
 * Turns a text into a libxml2 tree and answers XPath lookups from it. The document owns the tree,
 * and each parse frees the earlier one together with its prefix declarations, so the order is
 * parse, declare prefixes, look up. A lookup builds its own XPath context, registers the declared
 * prefixes there and hands the first node found to a small wrapper that borrows it. The answer is
 * a copy and outlives the tree.
 */
#include "network/hvxml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <memory>
#include <mutex>

namespace {

void initParser() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// XPath errors (an undeclared prefix) are answers, not output.
void quiet(void*, xmlErrorPtr) {}

std::string text(const xmlChar* s) {
    // A std::string must not be built from a null pointer, so null becomes an empty text.
    return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
}

std::string nodeContent(const xmlNode* node) {
    // libxml2 allocates this text for the caller, so it is copied and then freed here.
    xmlChar* content = xmlNodeGetContent(node);
    std::string value = text(content);
    xmlFree(content);
    return value;
}

struct XPathContextDeleter {
    void operator()(xmlXPathContext* c) const { xmlXPathFreeContext(c); }
};
struct XPathObjectDeleter {
    void operator()(xmlXPathObject* o) const { xmlXPathFreeObject(o); }
};

// "xmlns:p='uri' xmlns:q=\"uri\"" into prefix and name pairs; false when a
// declaration does not read.
bool parseDeclarations(const std::string& s, std::vector<std::pair<std::string, std::string>>* out) {
    // For "xmlns:p='u'", at moves to 6, eq is 7, the quote is at 8 and close is 10, which gives
    // the pair p and u; the scan goes on at 11.
    size_t at = 0;
    bool any = false;
    while (true) {
        at = s.find_first_not_of(" \t\r\n", at);
        if (at == std::string::npos) break;
        if (s.compare(at, 6, "xmlns:") != 0) return false;
        at += 6;
        const size_t eq = s.find('=', at);
        if (eq == std::string::npos || eq == at) return false;
        const std::string prefix = s.substr(at, eq - at);
        if (eq + 1 >= s.size() || (s[eq + 1] != '\'' && s[eq + 1] != '"')) return false;
        const char quote = s[eq + 1];
        const size_t close = s.find(quote, eq + 2);
        if (close == std::string::npos) return false;
        out->emplace_back(prefix, s.substr(eq + 2, close - eq - 2));
        any = true;
        at = close + 1;
    }
    // An empty or blank text breaks out of the loop at once and counts as a failure.
    return any;
}

}  // namespace

HVXmlDocument::HVXmlDocument() { initParser(); }

HVXmlDocument::~HVXmlDocument() { release(); }

void HVXmlDocument::release() {
    if (doc_) xmlFreeDoc(doc_);
    doc_ = nullptr;
    root_ = nullptr;
    namespaces_.clear();
}

bool HVXmlDocument::parseXmlString(const std::string& text) {
    release();
    error_.clear();
    // xmlReadMemory takes its length as an int. The earlier document is already gone when this
    // refuses.
    if (text.size() > size_t(INT32_MAX)) return false;
    // No network, no DTD loading, no entity substitution, no output.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    doc_ = xmlReadMemory(text.data(), int(text.size()), nullptr, nullptr, options);
    if (!doc_) return false;
    root_ = xmlDocGetRootElement(doc_);
    if (!root_) {
        release();
        error_ = "Failed to load DOM.";
        return false;
    }
    return true;
}

bool HVXmlDocument::addNamespace(const std::string& declarations) {
    // Parsed into a local list, so a text that fails halfway leaves the earlier declarations in
    // force; one that reads replaces them all.
    std::vector<std::pair<std::string, std::string>> parsed;
    if (!doc_ || !parseDeclarations(declarations, &parsed)) {
        error_ = "Failed to set namespace information.";
        return false;
    }
    namespaces_ = std::move(parsed);
    return true;
}

std::string HVXmlDocument::findValue(const std::string& xpath) {
    if (!doc_) return {};
    std::unique_ptr<xmlXPathContext, XPathContextDeleter> ctx(xmlXPathNewContext(doc_));
    if (!ctx) return {};
    ctx->error = quiet;
    for (const auto& [prefix, uri] : namespaces_)
        xmlXPathRegisterNs(ctx.get(), reinterpret_cast<const xmlChar*>(prefix.c_str()),
                           reinterpret_cast<const xmlChar*>(uri.c_str()));
    std::unique_ptr<xmlXPathObject, XPathObjectDeleter> result(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), ctx.get()));
    // An expression that yields a number, string or boolean, such as count(//a), also answers
    // empty.
    if (!result || result->type != XPATH_NODESET || !result->nodesetval || result->nodesetval->nodeNr == 0)
        return {};
    xmlNode* node = result->nodesetval->nodeTab[0];
    if (!node) return {};
    switch (node->type) {
        case XML_ELEMENT_NODE:
            return HVXmlElement(node).getValue();
        case XML_ATTRIBUTE_NODE:
            return HVXmlAttribute(node).getValue();
        default:
            return nodeContent(node);
    }
}

HVXmlElement::HVXmlElement(_xmlNode* node) {
    if (!node || node->type != XML_ELEMENT_NODE)
        error_ = "Node is not an element type.";
    else
        element_ = node;
}

std::string HVXmlElement::getValue() const {
    if (!element_) return {};
    // For <a>x<b>y</b>z</a> the answer is "x". A CDATA section has another node type and is passed
    // over.
    for (const xmlNode* child = element_->children; child; child = child->next)
        if (child->type == XML_TEXT_NODE) return text(child->content);
    return {};
}

HVXmlAttribute::HVXmlAttribute(_xmlNode* node) {
    if (!node || node->type != XML_ATTRIBUTE_NODE)
        error_ = "Node is not an attribute type.";
    else
        attribute_ = node;
}

std::string HVXmlAttribute::getValue() const {
    if (!attribute_) return {};
    return nodeContent(attribute_);
}
