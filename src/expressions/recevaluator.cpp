/*
 * Gives records an evaluator whose symbol tables read the fields of files and records. What it is
 * handed goes through createTable into the first set of the pool or the last one, where a name
 * list turns away a prefix already listed. The record layer's calls for parsing and evaluating are
 * passed on to the EzEval base, and a factory function registered at start-up makes the instances.
 */
#include "expressions/recevaluator.h"

#include "expressions/recsymtable.h"

namespace {

// The newest name list holds each prefix added to the last set between two
// characters 253, upper-cased (prefixes are names, which ignore case).
constexpr char kNameSeparator = '\xFD';

// The separators on both sides keep a prefix from matching inside a longer one: with CLIENT
// listed, LIE is not found.
std::string listEntry(const std::string& prefix) {
    std::string entry(1, kNameSeparator);
    for (char c : prefix) entry += c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    entry += kNameSeparator;
    return entry;
}

std::unique_ptr<CtRecEvaluator> makeRecEvaluator() { return std::make_unique<RecEzEval>(); }

}  // namespace

RecEzEval::RecEzEval() = default;
RecEzEval::~RecEzEval() = default;

std::unique_ptr<CtRecSymbolTable> RecEzEval::createTable(const std::string& prefix, CtFileObj* file,
                                                         CtRecObj* record) {
    return std::make_unique<CtRecSymbolTable>(prefix, file, record);
}

void RecEzEval::addGlobalFile(const std::string& prefix, CtFileObj* file) {
    if (!file || !pool().firstSet()) return;
    pool().firstSet()->addTable(createTable(prefix, file, nullptr));
}

SymbolTable* RecEzEval::addFile(const std::string& prefix, CtFileObj* file, CtRecObj* record) {
    if ((!file && !record) || !pool().lastSet()) return nullptr;
    const std::string entry = listEntry(prefix);
    std::string& names = nameList();
    // A prefix already listed keeps its first table, and no second one is created.
    if (names.find(entry) != std::string::npos) return nullptr;
    names += entry;
    return pool().lastSet()->addTable(createTable(prefix, file, record));
}

void RecEzEval::addFile(const std::string& prefix, CtRecObj* record) { addFile(prefix, nullptr, record); }

bool RecEzEval::parseExpression(const char* text, bool freeLeft) {
    // The qualified call bypasses virtual dispatch; an unqualified one would enter this override
    // again without end.
    return EzEval::parseExpression(text, freeLeft);
}

std::unique_ptr<FldParsedExpr> RecEzEval::grabEvalRecSet() { return EzEval::grabEvalRecSet(); }

bool RecEzEval::evaluate(FldParsedExpr* parsed) {
    return EzEval::evaluate(static_cast<const FldParsedExpr*>(parsed));
}

std::string RecEzEval::getStringValue() { return EzEval::getStringValue(); }

void RecEzEval::freeStack() { EzEval::freeStack(); }

void installRecEvaluators() { setRecEvaluatorFactory(&makeRecEvaluator); }
