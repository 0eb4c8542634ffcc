// The evaluator facade: what the rest of the suite uses of the expression
// language. It owns the standard function table, a pool of symbol-table sets, a
// parser and an evaluator, and offers parsing, evaluation and the result as
// text.
//
// The usual order, as a computed field uses it:
//   1. once: parseExpression(text, false), then grabEvalRecSet() to keep the
//      program (the caller owns it);
//   2. per record: evaluate(program), getStringValue(), freeStack();
//   3. the program is freed by its holder (it frees itself, without the facade).
// A program refers to the facade's symbols and functions, so it may be
// evaluated only while the facade lives.
//
// Parsed programs not grabbed stay on the facade's expression stack: the
// bottom one is cached and may be evaluated again and again; those above it
// are freed once evaluated.
//
// Each system's facade derives from this one and adds the record symbol tables
// of its files (addGlobalFile, addFile).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "expressions/eval.h"
#include "expressions/evalrec.h"
#include "expressions/parser.h"
#include "expressions/stdfunctions.h"
#include "expressions/symbol.h"

class CtFileObj;
class CtRecObj;

class EzEval {
public:
    // One set with one empty plain symbol table; evaluator and parser ready.
    EzEval();
    virtual ~EzEval();
    EzEval(const EzEval&) = delete;
    EzEval& operator=(const EzEval&) = delete;

    // The constructor creates the parser and the evaluator through these.
    virtual std::unique_ptr<Parser> createParser(SymbolTableSet* set, FunctionTable* functions);
    virtual std::unique_ptr<Eval> createEvaluator();
    // Record symbol tables of a system's files: a file's fields visible to
    // every expression (a table in the pool's first set), or a file's or a
    // record's fields under a prefix (a table in the last set; a blank prefix
    // names a record's own fields). The base facade knows no files.
    virtual void addGlobalFile(const std::string& prefix, CtFileObj* file);
    virtual SymbolTable* addFile(const std::string& prefix, CtFileObj* file, CtRecObj* record);

    // Drops the last result; 1 when evaluator and parser exist (created on
    // first use).
    int initialize();
    // A new set, whose parent is the last one, with one empty plain table and
    // an empty name list.
    void pushSet();

    // Parses against the pool's last set. With discard, the programs on the
    // expression stack are popped first (the cached bottom one stays). On
    // success the program is pushed and valueKind() is its result type; on
    // failure nothing is pushed and the code and position are kept.
    bool parseExpression(const char* text, bool discard);
    void pushEvalRecSet(std::unique_ptr<EvalRecSet> program);
    // Hands the top program (or the cached one) to the caller; null when none.
    std::unique_ptr<EvalRecSet> grabEvalRecSet();

    // Runs the given program, or pops one off the expression stack; false when
    // there is none. The result stays on the value stack until freeStack or the
    // next parse or evaluation.
    bool evaluate(const EvalRecSet* program = nullptr);
    // The same for a parsed expression the record layer holds; false when it
    // is no program of this language.
    bool evaluate(const FldParsedExpr* parsed);
    // The result as a new text: a string as it is; a number with exactly four
    // decimals, a point, no separators and no currency symbol (NaN and
    // infinity as 0); empty with no result.
    std::string getStringValue() const;
    // Drops the result of the last evaluation.
    void freeStack();

    // 3 or 8: after a parse its result type, after an evaluation the result's kind.
    int valueKind() const { return valueKind_; }
    int parseErrorCode() const { return parseErrorCode_; }
    int parseErrorPosition() const { return parseErrorPos_; }

    FunctionTable& functionTable() { return *functions_; }
    SymbolTablePool& pool() { return *pool_; }
    Parser* parser() const { return parser_.get(); }
    Eval* evaluator() const { return evaluator_.get(); }
    // The newest name list: the table prefixes already added to the last set,
    // separated by the character 253.
    std::string& nameList() { return nameLists_.back(); }

private:
    const EvalRecSet* popEvalRecSet(std::unique_ptr<EvalRecSet>& owned);

    std::unique_ptr<StandardFunctionTable> functions_;
    std::vector<std::unique_ptr<EvalRecSet>> expressions_;
    int top_ = -1;  // -1: none pushed (index 0 may still hold the cached program)
    int valueKind_ = EXPR_NUMBER;
    std::unique_ptr<Eval> evaluator_;
    std::unique_ptr<Parser> parser_;
    int parseErrorCode_ = 0;
    int parseErrorPos_ = 0;
    bool initialized_ = false;
    bool valueOnStack_ = false;
    int resultBase_ = 0;  // the stack index below the last result
    std::unique_ptr<SymbolTablePool> pool_;
    std::vector<std::string> nameLists_;
};
