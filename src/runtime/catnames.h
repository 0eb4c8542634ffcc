// Contact-category names of a practice-management contact: stored as a token
// string ("Court|Expert Witness"), edited as a readable list ("Court; Expert
// Witness"). The parser converts between the two forms and checks what the user
// typed: which characters a name may hold, its length and how many names there are.
#pragma once

#include <string>

class RPCatnameParser {
public:
    RPCatnameParser() = default;
    virtual ~RPCatnameParser() = default;

    virtual bool isNameChar(char c) const;   // letters, digits and "_"
    virtual bool isSeparator(char c) const;  // ";" and "|"
    virtual bool isSpaceChar(char c) const;  // tab, line feed and blank

    // The tokens sorted without regard to case, joined with "; ".
    virtual std::string toEditString(const std::string& tokenString);
    // True when the edit string is valid. The tokens receive every valid name (once,
    // ignoring case); the error text the problem found, empty when valid.
    virtual bool parseAndValidateEditStr(const std::string& editString, std::string& tokenString,
                                         std::string& errorText);
    virtual bool validateEditString(const std::string& editString, std::string& errorText);
    // The tokens that parseAndValidateEditStr builds, whatever it reports.
    virtual std::string toTokenString(const std::string& editString);

    virtual int maxNameLength() const { return 30; }
    virtual int maxNameCount() const { return 20; }
    virtual std::string itemName(bool plural) const;

    // Appends a character to the name being collected; past 254 characters the
    // rest is dropped.
    void copyCh(char c);

private:
    char name_[256] = {};
    int nameLength_ = 0;
};
