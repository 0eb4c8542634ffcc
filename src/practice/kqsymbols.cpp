/*
 * Gives practice-management fields their own symbols in computed expressions. installKQEzEval
 * registers a maker; each evaluator it makes builds a KQRecSymbolTable, whose newSymbol picks a
 * symbol class by field type, name and file. The two type symbols then turn a stored letter into a
 * word when they are output.
 */
#include "practice/kqsymbols.h"

#include <strings.h>

#include "practice/kqfile.h"
#include "records/basefld.h"
#include "records/ctfile.h"
#include "records/flddef.h"

namespace {

bool sameName(const std::string& a, const char* b) { return ::strcasecmp(a.c_str(), b) == 0; }

std::string valueText(CtSymbol_Alpha& symbol) {
    std::string text;
    symbol.getValue(text);
    return text;
}

std::unique_ptr<CtRecEvaluator> makeKQEzEval() { return std::make_unique<KQEzEval>(); }

}  // namespace

// Decides by the definition's type first; whatever has no special case goes to the base table,
// including a name without a field or a field without a definition.
std::unique_ptr<CtSymbol> KQRecSymbolTable::newSymbol(const std::string& name, BaseFld* field) {
    const FldDefObj* def = field ? field->getFldDef() : nullptr;
    if (!def) return CtRecSymbolTable::newSymbol(name, field);
    switch (def->type) {
        case CLIENTID:
            return std::make_unique<KQSymbol_CaseId>(name, field);
        case RELPTY:
            return std::make_unique<KQSymbol_RelPty>(name, field);
        case SYSLU:
            return std::make_unique<KQSymbol_SysLu>(name, field);
        case ALPHATEXT: {
            const std::string& own = name;
            if (def->attribs & 0x10000) {
                for (const char* phone : {"Phone1_Src", "Phone2_Src", "Phone3_Src", "Phone4_Src"})
                    if (sameName(own, phone)) return std::make_unique<CtSymbol_PhoneSrc>(name, field);
            }
            // The record-type and calendar names are common words, so they count only in the
            // journal and calendar files of area 0. A file that is not a KQFileObj fails the cast
            // and gets the plain symbol.
            const auto* kq = dynamic_cast<const KQFileObj*>(file());
            if (kq && kq->aopNo() == 0) {
                if (kq->fileNo() == KQ_FILE_JRNL && sameName(own, "record_type"))
                    return std::make_unique<KQSymbol_Journal_RecordType>(name, field);
                if (kq->fileNo() == KQ_FILE_CAL && sameName(own, "type"))
                    return std::make_unique<KQSymbol_Calendar_Type>(name, field);
            }
            return CtRecSymbolTable::newSymbol(name, field);
        }
        default:
            return CtRecSymbolTable::newSymbol(name, field);
    }
}

std::string KQSymbol_Journal_RecordType::outputByTag(const HtmlTag* tag) {
    static const struct {
        const char* value;
        const char* shown;
    } kNames[] = {{"e", "Email"}, {"n", "Note"},          {"r", "Research"},
                  {"p", "Phone"}, {"b", "Billing Notes"}, {"t", "Timer"}};
    // Compared without regard to case, so "T" and "t" both show "Timer"; a letter not in the table
    // is shown as stored.
    const std::string value = valueText(*this);
    for (const auto& n : kNames)
        if (sameName(value, n.value)) return n.shown;
    return CtSymbol_Alpha::outputByTag(tag);
}

std::string KQSymbol_Calendar_Type::outputByTag(const HtmlTag* tag) {
    // "E" gives "Event" and "t" gives "Task"; other values, empty ones among them, are left to the
    // base class.
    const std::string value = valueText(*this);
    if (sameName(value, "e")) return "Event";
    if (sameName(value, "t")) return "Task";
    return CtSymbol_Alpha::outputByTag(tag);
}

KQEzEval::KQEzEval() = default;
KQEzEval::~KQEzEval() = default;

std::unique_ptr<CtRecSymbolTable> KQEzEval::createTable(const std::string& prefix, CtFileObj* file,
                                                        CtRecObj* record) {
    return std::make_unique<KQRecSymbolTable>(prefix, file, record);
}

void installKQEzEval() { setKQEzEvalMaker(&makeKQEzEval); }
