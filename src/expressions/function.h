// Function descriptors and the function table.
//
// Every built-in function is one descriptor object per overload, carrying its
// name, result type and parameter types. When a program calls it, the
// descriptor reads its arguments in place from the evaluator's stack (the last
// argument on top), computes, pops them and pushes exactly one result.
//
// The table keeps its descriptors sorted by name (ignoring case), then by the
// number of parameters, then by the parameter types, so that all overloads of a
// name lie together, fewest parameters first.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "expressions/eval.h"
#include "expressions/exprtypes.h"

class Parser;
class Symbol;

class Function : public EvalCallee {
public:
    // The parameter count is the number of leading parameter types that are
    // not 0 (at most 4).
    Function(std::string name, int resultType, int group, int type1 = 0, int type2 = 0, int type3 = 0,
             int type4 = 0);
    virtual ~Function();
    Function(const Function&) = delete;
    Function& operator=(const Function&) = delete;

    // Runs one call on the evaluator; 1 when it ran (the base runs nothing: 0).
    int doEvaluation(Eval& eval) override;

    // The table order: the names ignoring case, then fewer parameters first,
    // then the parameter types as numbers; 0 for the same overload.
    int cmp(const Function& other) const;

    const std::string& getName() const { return name_; }
    int resultType() const { return resultType_; }
    // Category given at registration: 0 general, 1 numeric, 2 string, 3 time, 4 date.
    int group() const { return group_; }
    int argCount() const final { return argCount_; }
    // Declared type of parameter i (from 0); 0 beyond the last.
    int argType(int i) const { return i >= 0 && i < 4 ? argTypes_[size_t(i)] : 0; }

    // The neighbours in the table's order (null at the ends).
    Function* next() const { return next_; }
    Function* previous() const { return previous_; }

protected:
    // Argument i of the call in progress, counted from 0, read in place: as a
    // number, as a text (still the stack's) and as a symbol (for a variable
    // parameter).
    double v(int i) const;
    const std::string& vstr(int i) const;
    Symbol* vref(int i) const;
    // Pops the call's arguments (the last first).
    void popArguments();

    Eval* evaluator() const { return eval_; }
    void setEvaluator(Eval* eval) { eval_ = eval; }

private:
    friend class FunctionTable;
    int slotOf(int i) const;

    Eval* eval_ = nullptr;
    std::string name_;
    int argCount_ = 0;
    std::array<int, 4> argTypes_{};
    int resultType_;
    int group_;
    Function* next_ = nullptr;
    Function* previous_ = nullptr;
};

// A function of string result: calc gives the new text, which the stack takes.
class StrFn : public Function {
public:
    StrFn(std::string name, int group, int type1 = 0, int type2 = 0, int type3 = 0, int type4 = 0);
    int doEvaluation(Eval& eval) override;
    virtual std::string calc();
};

// A function of number result.
class DblFn : public Function {
public:
    DblFn(std::string name, int group, int type1 = 0, int type2 = 0, int type3 = 0, int type4 = 0);
    int doEvaluation(Eval& eval) override;
    virtual double calc();
};

class FunctionTable {
public:
    FunctionTable();
    virtual ~FunctionTable();
    FunctionTable(const FunctionTable&) = delete;
    FunctionTable& operator=(const FunctionTable&) = delete;

    // Inserts the descriptor in table order: 1. A descriptor equal to one the
    // table holds (same name ignoring case, same parameter types) is deleted: 0.
    int add(std::unique_ptr<Function> function);
    // The first descriptor of that name (ignoring case), or null.
    Function* find(std::string_view name) const;

    Function* first() const { return first_; }
    Function* last() const { return last_; }
    size_t size() const { return owned_.size(); }

    // The parser that compiles against this table (set by the parser), through
    // which functions that evaluate nested expressions reach it.
    Parser* getParser() const { return parser_; }
    void setParser(Parser* parser) { parser_ = parser; }

private:
    Parser* parser_ = nullptr;
    Function* first_ = nullptr;
    Function* last_ = nullptr;
    std::vector<std::unique_ptr<Function>> owned_;
};
