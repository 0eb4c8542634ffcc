// The functions of the suite's own data conventions: client names kept as
// last name, "/", first name; the control bytes that mark text for bold,
// italic and the like; the signed-in user; the contact phone, address and
// e-mail kinds; and token lists kept in text fields.
#include <memory>
#include <string>
#include <string_view>

#include "expressions/stdfunctions.h"
#include "expressions/symbol.h"
#include "records/address.h"
#include "runtime/globals.h"
#include "runtime/hvstring.h"

namespace {

bool equalsNoCase(std::string_view a, std::string_view b) { return HVString(a).CompareNoCase(b) == 0; }

// ---------------------------------------------------------------- names

// A name is last name, "/", first name; only the first "/" counts.
struct NameParts {
    bool slashed = false;
    std::string last;
    std::string first;
};

NameParts splitName(const std::string& name) {
    NameParts parts;
    const size_t slash = name.find('/');
    if (slash == std::string::npos) return parts;
    parts.slashed = true;
    parts.last = name.substr(0, slash);
    parts.first = name.substr(slash + 1);
    return parts;
}

class FnFWDCLNAM : public StrFn {
public:
    using StrFn::StrFn;
    std::string calc() override {
        const NameParts p = splitName(vstr(0));
        return p.slashed ? p.first + " " + p.last : vstr(0);
    }
};

class FnREVCLNAM : public StrFn {
public:
    using StrFn::StrFn;
    std::string calc() override {
        const NameParts p = splitName(vstr(0));
        return p.slashed ? p.last + ", " + p.first : vstr(0);
    }
};

class FnLASTNAME : public StrFn {
public:
    using StrFn::StrFn;
    std::string calc() override { return splitName(vstr(0)).last; }
};

class FnFIRSTNAME : public StrFn {
public:
    using StrFn::StrFn;
    std::string calc() override {
        const NameParts p = splitName(vstr(0));
        return p.slashed ? p.first : vstr(0);
    }
};

class FnSWAPNAME : public StrFn {
public:
    using StrFn::StrFn;
    std::string calc() override { return swapName(vstr(0)); }
};

// ---------------------------------------------------------------- mark-up

// The text between two copies of the control byte that asks for the emphasis.
class FnMarkUp : public StrFn {
public:
    FnMarkUp(std::string name, int group, char mark, int type1)
        : StrFn(std::move(name), group, type1), mark_(mark) {}
    std::string calc() override { return mark_ + vstr(0) + mark_; }

private:
    char mark_;
};

// ---------------------------------------------------------------- the user

class FnUser : public StrFn {
public:
    FnUser(std::string name, int group, std::string GlobalVarsHV::*field)
        : StrFn(std::move(name), group), field_(field) {}
    std::string calc() override { return gv->*field_; }

private:
    std::string GlobalVarsHV::*field_;
};

// ---------------------------------------------------------------- contacts

class FnGetContactPhoneLabel : public StrFn {
public:
    using StrFn::StrFn;
    std::string calc() override { return getContactPhoneLabel(vstr(0).c_str()); }
};

class FnGetContactPhoneFieldName : public StrFn {
public:
    using StrFn::StrFn;
    // Any alternate other than 0 (fractions too) asks for the alternate phone
    // of the kind, which only four kinds have; the rest share the work one.
    std::string calc() override {
        const std::string& label = vstr(0);
        if (v(1) == 0) return getContactPhoneFieldName(label.c_str());
        if (equalsNoCase(label, "Business Fax")) return "Alt_Work_Fax";
        if (equalsNoCase(label, "Home")) return "Alt_Home_Phone";
        if (equalsNoCase(label, "Mobile")) return "Alt_Cellular_Phone";
        return "Alt_Work_Phone";
    }
};

class FnIsValidPhoneField : public DblFn {
public:
    using DblFn::DblFn;
    double calc() override { return isValidPhoneField(vstr(0).c_str()) ? 1 : 0; }
};

class FnAddrNoToLabel : public StrFn {
public:
    using StrFn::StrFn;
    // Compared as numbers: a fraction is no address number.
    std::string calc() override {
        const double n = v(0);
        if (n == 2) return "Home";
        if (n == 3) return "Other";
        if (n == 4) return "Matter";
        return "Business";
    }
};

class FnLabelToAddrNo : public DblFn {
public:
    using DblFn::DblFn;
    // A label may carry a "*" mark after its name.
    double calc() override {
        const std::string& label = vstr(0);
        const std::string_view name = std::string_view(label).substr(0, label.find('*'));
        if (equalsNoCase(name, "Home")) return 2;
        if (equalsNoCase(name, "Other")) return 3;
        if (equalsNoCase(name, "Matter")) return 4;
        return 1;
    }
};

class FnEmailAddrNoToLabel : public StrFn {
public:
    using StrFn::StrFn;
    std::string calc() override {
        const double n = v(0);
        if (n == 2) return "E-mail 2";
        if (n == 3) return "E-mail 3";
        return "E-mail 1*";
    }
};

// The e-mail labels are "E-mail n": only the eighth byte tells them apart.
char emailDigit(const std::string& label) { return label.size() >= 8 ? label[7] : '\0'; }

class FnLabelToEmailAddrNo : public DblFn {
public:
    using DblFn::DblFn;
    double calc() override {
        const char digit = emailDigit(vstr(0));
        return digit >= '1' && digit <= '3' ? digit - '0' : 1;
    }
};

class FnGetContactEmailField : public StrFn {
public:
    using StrFn::StrFn;
    std::string calc() override {
        switch (emailDigit(vstr(0))) {
            case '2':
                return "Email_Address2";
            case '3':
                return "Email_Address3";
            default:
                return "Email_Address1";
        }
    }
};

// ---------------------------------------------------------------- tokens
//
// The delimiter comes first. An empty delimiter makes the whole text one token.

class FnTokenCount : public DblFn {
public:
    using DblFn::DblFn;
    double calc() override { return HVString(vstr(1)).getTokenCount(vstr(0)); }
};

class FnContainsToken : public DblFn {
public:
    using DblFn::DblFn;
    double calc() override { return HVString(vstr(1)).containsToken(vstr(0), vstr(2)) ? 1 : 0; }
};

class FnGetToken : public StrFn {
public:
    using StrFn::StrFn;
    std::string calc() override { return HVString(vstr(1)).getToken(vstr(0), exprnum::toInt32(v(2))); }
};

// The list a variable holds: a number variable gives no text, an empty list.
HVString listOf(Symbol* variable) {
    std::string list;
    if (variable) variable->getValue(list);
    return HVString(std::move(list));
}

class FnAddToken : public StrFn {
public:
    using StrFn::StrFn;
    // The list goes back into the variable whether or not it changed. Without a
    // delimiter a list holds one token, so only an empty list takes one.
    std::string calc() override {
        const std::string& delimiter = vstr(0);
        Symbol* variable = vref(1);
        HVString list = listOf(variable);
        if (!delimiter.empty() || list.empty()) list.addToken(delimiter, vstr(2));
        if (variable) variable->setValue(list);
        return list;
    }
};

class FnDeleteToken : public StrFn {
public:
    using StrFn::StrFn;
    // Gives the token removed, the empty text when n is no token's position.
    std::string calc() override {
        const std::string& delimiter = vstr(0);
        Symbol* variable = vref(1);
        const int n = exprnum::toInt32(v(2));
        HVString list = listOf(variable);
        HVString removed = list.getToken(delimiter, n);
        list.deleteToken(delimiter, n);
        if (variable) variable->setValue(list);
        return removed;
    }
};

template <class Fn, class... Types>
void add(FunctionTable& table, const char* name, int group, Types... types) {
    table.add(std::make_unique<Fn>(name, group, int(types)...));
}

}  // namespace

void registerNameFunctions(FunctionTable& table) {
    constexpr int N = EXPR_NUMBER;
    constexpr int S = EXPR_TEXT;
    constexpr int V = EXPR_EITHER_VAR;
    add<FnFWDCLNAM>(table, "FWDCLNAM$", 2, S);
    add<FnREVCLNAM>(table, "REVCLNAM$", 2, S);
    add<FnLASTNAME>(table, "LASTNAME$", 2, S);
    add<FnFIRSTNAME>(table, "FIRSTNAME$", 2, S);
    add<FnSWAPNAME>(table, "SWAPNAME$", 2, S);
    table.add(std::make_unique<FnMarkUp>("BOLD$", 2, char(1), S));
    table.add(std::make_unique<FnMarkUp>("ITALIC$", 2, char(2), S));
    table.add(std::make_unique<FnMarkUp>("ULINE$", 2, char(3), S));
    table.add(std::make_unique<FnMarkUp>("STRIKE$", 2, char(5), S));
    table.add(std::make_unique<FnMarkUp>("SHADE$", 2, char(4), S));
    // Excluded text is printed struck through.
    table.add(std::make_unique<FnMarkUp>("EXCLUDE$", 2, char(5), S));
    table.add(std::make_unique<FnUser>("UserId$", 2, &GlobalVarsHV::gvUserId));
    table.add(std::make_unique<FnUser>("UserName$", 2, &GlobalVarsHV::gvUserName));
    table.add(std::make_unique<FnUser>("VerifId$", 2, &GlobalVarsHV::gvVerifierId));
    add<FnGetContactPhoneLabel>(table, "GetContactPhoneLabel$", 0, S);
    add<FnGetContactPhoneFieldName>(table, "GetContactPhoneFieldName$", 0, S, N);
    add<FnIsValidPhoneField>(table, "IsValidPhoneFieldName", 0, S);
    add<FnAddrNoToLabel>(table, "AddrNoToLabel$", 0, N);
    add<FnLabelToAddrNo>(table, "LabelToAddrNo", 0, S);
    add<FnLabelToEmailAddrNo>(table, "LabelToEmailAddrNo", 0, S);
    add<FnEmailAddrNoToLabel>(table, "EmailAddrNoToLabel$", 0, N);
    add<FnGetContactEmailField>(table, "GetContactEmailField$", 0, S);
    add<FnTokenCount>(table, "TokenCount", 0, S, S);
    add<FnContainsToken>(table, "ContainsToken", 0, S, S, S);
    add<FnGetToken>(table, "GetToken$", 0, S, S, N);
    add<FnAddToken>(table, "AddToken$", 0, S, V, S);
    add<FnDeleteToken>(table, "DeleteToken$", 0, S, V, N);
}
