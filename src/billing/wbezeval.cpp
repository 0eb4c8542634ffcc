/*
 * The evaluator's table factory hands out a symbol table that picks each field's symbol from the
 * field's definition: by type first, then, for text, by the defined name. What neither test claims
 * goes to the base table.
 */
#include "billing/wbezeval.h"

#include <strings.h>

#include "expressions/ctsymbol.h"
#include "records/basefld.h"
#include "records/flddef.h"

namespace {

bool isPhoneSource(const std::string& name) {
    static const char* const kNames[] = {"Phone1_Src", "Phone2_Src", "Phone3_Src", "Phone4_Src"};
    for (const char* n : kNames)
        if (strcasecmp(name.c_str(), n) == 0) return true;
    return false;
}

}  // namespace

std::unique_ptr<CtSymbol> WBRecSymbolTable::newSymbol(const std::string& name, BaseFld* field) {
    const FldDefObj* def = field ? field->getFldDef() : nullptr;
    if (def && def->type == CLIENTID) return std::make_unique<WBSymbol_CaseId>(name, field);
    // The definition's own name is tested, not the `name` passed in; a null field has no
    // definition and skips both tests.
    if (def && def->type == ALPHATEXT && isPhoneSource(def->name))
        return std::make_unique<CtSymbol_PhoneSrc>(name, field);
    return CtRecSymbolTable::newSymbol(name, field);
}

std::unique_ptr<CtRecSymbolTable> WBEzEval::createTable(const std::string& prefix, CtFileObj* file,
                                                        CtRecObj* record) {
    return std::make_unique<WBRecSymbolTable>(prefix, file, record);
}
