// The evaluator: a small stack machine that runs a compiled expression.
//
// Each record of the program pushes a value, combines the top values, calls a
// function descriptor, asks a symbol for its value or jumps. When the program
// has run, its result is the one value it left on top of the stack, and
// lastKind() tells whether that is a number or a string.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "expressions/exprtypes.h"

class Eval;
class EvalRecSet;
class Symbol;

// What a program's call record runs: it reads its arguments in place from the
// top of the stack (the last on top), pops them and pushes one result. The
// function descriptors are the callees; the evaluator knows them only so.
class EvalCallee {
public:
    virtual ~EvalCallee() = default;
    // How many values the call takes from the stack.
    virtual int argCount() const = 0;
    // Runs one call on the evaluator; 1 when it ran.
    virtual int doEvaluation(Eval& eval) = 0;
};

// The fatal errors of the value stack. They are guards only: the parser refuses
// any program that would need more slots than the evaluator has.
inline constexpr int kEvalStackFull = 4001;
inline constexpr int kEvalStackEmpty = 4002;

class Eval {
public:
    // Slots 1 to capacity - 1 hold values; slot 0 is never used.
    explicit Eval(int capacity = 256);
    ~Eval();
    Eval(const Eval&) = delete;
    Eval& operator=(const Eval&) = delete;

    // Raises the stack index and returns it; at the capacity the fatal error
    // 4001 is reported and the index stays.
    int inc_sp();
    // Lowers the stack index and returns it; below 0 the fatal error 4002 is
    // reported and the index stays at 0.
    int dec_sp();

    // A text pushed or stored ends at its first NUL byte, as every text of the
    // language does.
    void pushValue(double number);
    void pushValue(std::string_view text);    // a copy
    void pushValueNoDup(std::string&& text);  // the stack takes the text over
    void pushSymbol(Symbol* symbol);          // the symbol itself, for a variable parameter

    // Read the top slot, then lower the index; a popped string is the caller's.
    void popValue(double& number);
    void popValue(std::string& text);
    // Lowers the index, dropping whatever the top slot held.
    void dropTop();

    // Compares the string below the top with the top one byte by byte, drops
    // both strings, lowers the index once and returns the comparison's sign.
    int evaluate_strcmp();

    // Removes trailing "0", "-" and "." from a number text that has a point;
    // removing the point ends it: 12.500 gives 12.5, 12.000 gives 12.
    static void stripZeros(std::string& text);

    // Runs the program; 1 after the run. A program that needs more slots than
    // are free above the current top is not run (0): nothing is pushed.
    int evaluate(const EvalRecSet& program);

    // ---- the stack as the function descriptors read it
    int stackIndex() const { return sp_; }
    int capacity() const { return int(slots_.size()); }
    // Slots free above the top.
    int room() const { return capacity() - 1 - sp_; }
    // ExprTypeCode of the value last pushed or computed: 3 or 8.
    int lastKind() const { return lastKind_; }
    // The value in a slot (1 to stackIndex()) in place; a slot of another kind
    // reads as 0, the empty text or null.
    double number(int index) const;
    const std::string& text(int index) const;
    Symbol* symbol(int index) const;
    // Replaces a slot's value in place.
    void setNumber(int index, double number);
    void setText(int index, std::string&& text);

private:
    enum class Kind : uint8_t { None, Number, Text, Symbol };
    struct Slot {
        Kind kind = Kind::None;
        double number = 0;
        std::string text;
        Symbol* symbol = nullptr;
    };
    bool grow();
    bool valid(int index) const { return index >= 1 && index <= sp_; }
    Slot& top() { return slots_[size_t(sp_)]; }
    void binaryNumber(double result);

    std::vector<Slot> slots_;
    int sp_ = 0;
    int lastKind_ = EXPR_NUMBER;
};
