// The functions that evaluate an expression known only at evaluation time
// (EVAL, EVAL$, CatEVAL$), and those that work on a variable itself (ASSIGN,
// DUMP, FIELDNAME).
//
// A nested text is parsed by the facade's parser against the symbol tables of
// the facade's latest parse, so it names what the expression around it names,
// and runs on the same evaluator above the arguments of the running call. A
// text that does not parse, a program that would not fit the value stack and
// a nesting deeper than kMaxNestedEvaluations give 0 or the empty text; a
// field whose text evaluates itself therefore ends instead of recursing.
#include <memory>
#include <string>

#include "expressions/eval.h"
#include "expressions/evalrec.h"
#include "expressions/parser.h"
#include "expressions/stdfunctions.h"
#include "expressions/symbol.h"

namespace {

// Nested evaluations in progress on this thread, whatever facade runs them:
// each level holds a few frames of the machine stack.
thread_local int nestedDepth = 0;

class DepthGuard {
public:
    DepthGuard() { ++nestedDepth; }
    ~DepthGuard() { --nestedDepth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

// The value a nested evaluation left, of the kind its program gives.
struct NestedValue {
    bool ran = false;
    int kind = EXPR_NUMBER;
    double number = 0;
    std::string text;
};

// Parses and runs the text on the evaluator, then takes the value it left off
// the stack again, so the stack holds what it held before.
NestedValue evaluateNested(const FunctionTable* table, Eval& eval, std::string text) {
    NestedValue out;
    Parser* parser = table ? table->getParser() : nullptr;
    if (!parser || nestedDepth >= kMaxNestedEvaluations) return out;
    // The set of the facade's latest parse becomes current for this parse; the
    // call gives back the set it replaces, and restoring it puts back both the
    // current and the previous set.
    SymbolTableSet* restore = parser->setSymbolTableSet(parser->getPreviousSymbolTableSet());
    int type = 0, code = 0, position = 0;
    std::unique_ptr<EvalRecSet> program = parser->parse_expression(2, text.c_str(), type, code, position);
    parser->setSymbolTableSet(restore);
    if (!program) return out;

    const int base = eval.stackIndex();
    {
        DepthGuard nested;
        // A program that needs more slots than are free is not run.
        if (!eval.evaluate(*program)) return out;
    }
    if (eval.stackIndex() <= base) return out;
    out.ran = true;
    out.kind = program->resultType();
    if (out.kind == EXPR_TEXT)
        out.text = eval.text(eval.stackIndex());
    else
        out.number = eval.number(eval.stackIndex());
    while (eval.stackIndex() > base) eval.dropTop();
    return out;
}

// EVAL: a text result is read as VAL reads it.
class FnEVAL : public DblFn {
public:
    FnEVAL(std::string name, int group, const FunctionTable* table, int type1)
        : DblFn(std::move(name), group, type1), table_(table) {}
    int doEvaluation(Eval& eval) override {
        setEvaluator(&eval);
        // The text is copied off the stack first: the nested run may move the slots.
        const NestedValue value = evaluateNested(table_, eval, vstr(0));
        double result = 0;
        if (value.ran)
            result = value.kind == EXPR_TEXT ? exprnum::readNumber(value.text.c_str()) : value.number;
        popArguments();
        eval.pushValue(result);
        return 1;
    }

private:
    const FunctionTable* table_;
};

// EVAL$: a number result is given with four decimals, as a computed text shows it.
class FnEVALD : public StrFn {
public:
    FnEVALD(std::string name, int group, const FunctionTable* table, int type1 = 0, int type2 = 0,
            int type3 = 0)
        : StrFn(std::move(name), group, type1, type2, type3), table_(table) {}
    int doEvaluation(Eval& eval) override {
        setEvaluator(&eval);
        // The text is copied off the stack first: the nested run may move the slots.
        const NestedValue value = evaluateNested(table_, eval, expressionText());
        std::string result;
        if (value.ran) result = value.kind == EXPR_TEXT ? value.text : exprnum::numberText(value.number, 4);
        popArguments();
        eval.pushValueNoDup(std::move(result));
        return 1;
    }

protected:
    virtual std::string expressionText() const { return vstr(0); }

private:
    const FunctionTable* table_;
};

// CatEVAL$(x, n, y): evaluates the text x, n truncated, y; so CatEVAL$ of
// 'Phone', 2.7 and '_Src' evaluates Phone2_Src.
class FnCatEVALD : public FnEVALD {
public:
    using FnEVALD::FnEVALD;

protected:
    std::string expressionText() const override {
        return vstr(0) + std::to_string(exprnum::toInt32(v(1))) + vstr(2);
    }
};

// ASSIGN: stores the value into the variable, which keeps it only when it takes
// that kind of value; 1 in any case.
class FnASSIGN : public DblFn {
public:
    using DblFn::DblFn;
    double calc() override {
        if (Symbol* variable = vref(0)) variable->setValue(v(1));
        return 1;
    }
};

class FnASSIGN2 : public DblFn {
public:
    using DblFn::DblFn;
    double calc() override {
        if (Symbol* variable = vref(0)) variable->setValue(vstr(1));
        return 1;
    }
};

class FnDUMP : public StrFn {
public:
    using StrFn::StrFn;
    std::string calc() override {
        Symbol* variable = vref(0);
        return variable ? variable->dumpInfo() : std::string();
    }
};

class FnFIELDNAME : public StrFn {
public:
    using StrFn::StrFn;
    std::string calc() override {
        Symbol* variable = vref(0);
        return variable ? variable->getDescription() : std::string();
    }
};

}  // namespace

void registerEvalFunctions(FunctionTable& table) {
    constexpr int N = EXPR_NUMBER;
    constexpr int S = EXPR_TEXT;
    table.add(std::make_unique<FnEVAL>("EVAL", 0, &table, S));
    table.add(std::make_unique<FnEVALD>("EVAL$", 0, &table, S));
    table.add(std::make_unique<FnCatEVALD>("CatEVAL$", 0, &table, S, N, S));
    table.add(std::make_unique<FnASSIGN>("ASSIGN", 0, EXPR_NUM_VAR, N));
    table.add(std::make_unique<FnASSIGN2>("ASSIGN", 0, EXPR_EITHER_VAR, S));
    table.add(std::make_unique<FnDUMP>("DUMP", 0, EXPR_ANY_VAR));
    table.add(std::make_unique<FnFIELDNAME>("FIELDNAME", 0, EXPR_ANY_VAR));
}
