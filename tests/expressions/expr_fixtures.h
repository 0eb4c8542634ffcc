// Small symbols and functions for the expression tests, and a facade that
// parses and evaluates a text in one call.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "expressions/eval.h"
#include "expressions/ezeval.h"
#include "expressions/function.h"
#include "expressions/symbol.h"

namespace exprtest {

// A named number that expressions can read and assign.
class NumSymbol : public Symbol {
public:
    NumSymbol(std::string name, double value, int type = EXPR_NUMBER)
        : name_(std::move(name)), value_(value), type_(type) {}
    int rwType() const override { return type_; }
    std::string getName() const override { return name_; }
    void getValue(double& number) override { number = value_; }
    void setValue(double number) override { value_ = number; }
    double value() const { return value_; }

private:
    std::string name_;
    double value_;
    int type_;
};

// A named text.
class TextSymbol : public Symbol {
public:
    TextSymbol(std::string name, std::string value) : name_(std::move(name)), value_(std::move(value)) {}
    int rwType() const override { return EXPR_TEXT; }
    std::string getName() const override { return name_; }
    void getValue(std::string& text) override { text = value_; }
    void setValue(const std::string& text) override { value_ = text; }
    const std::string& value() const { return value_; }

private:
    std::string name_;
    std::string value_;
};

// F(x): counts its calls and gives x.
class CountingFn : public DblFn {
public:
    explicit CountingFn(int* calls, const char* name = "F") : DblFn(name, 0, EXPR_NUMBER), calls_(calls) {}
    double calc() override {
        ++*calls_;
        return v(0);
    }

private:
    int* calls_;
};

// F$(s): counts its calls and gives s.
class CountingStrFn : public StrFn {
public:
    explicit CountingStrFn(int* calls) : StrFn("F$", 0, EXPR_TEXT), calls_(calls) {}
    std::string calc() override {
        ++*calls_;
        return vstr(0);
    }

private:
    int* calls_;
};

// A facade with a few symbols: N = 5, ZERO = 0, S = "abc", EMPTY = "", and the
// counting functions F and F$.
class Calc : public EzEval {
public:
    Calc() {
        SymbolTable* table = pool().firstSet()->tables().front();
        table->addSymbol(std::make_unique<NumSymbol>("N", 5));
        table->addSymbol(std::make_unique<NumSymbol>("ZERO", 0));
        table->addSymbol(std::make_unique<TextSymbol>("S", "abc"));
        table->addSymbol(std::make_unique<TextSymbol>("EMPTY", ""));
        functionTable().add(std::make_unique<CountingFn>(&calls));
        functionTable().add(std::make_unique<CountingStrFn>(&calls));
    }

    // The result text of the expression, or "error <code> at <position>".
    std::string run(const std::string& text) {
        if (!parseExpression(text.c_str(), true)) {
            return "error " + std::to_string(parseErrorCode()) + " at " +
                   std::to_string(parseErrorPosition());
        }
        std::unique_ptr<EvalRecSet> program = grabEvalRecSet();
        if (!program || !evaluate(program.get())) return "no result";
        std::string out = getStringValue();
        freeStack();
        return out;
    }

    // The number an expression gives (NaN when it does not parse).
    double number(const std::string& text) {
        if (!parseExpression(text.c_str(), true)) return std::nan("");
        std::unique_ptr<EvalRecSet> program = grabEvalRecSet();
        if (!program || !evaluate(program.get())) return std::nan("");
        const double out = evaluator()->number(evaluator()->stackIndex());
        freeStack();
        return out;
    }

    NumSymbol* num(const char* name) { return static_cast<NumSymbol*>(pool().firstSet()->find(name)); }
    TextSymbol* text(const char* name) { return static_cast<TextSymbol*>(pool().firstSet()->find(name)); }

    int calls = 0;
};

}  // namespace exprtest
