// A compiled expression: the postfix program the parser builds and the
// evaluator runs.
//
// The program is one object that owns everything it holds (its records and
// their literal strings) and frees itself without the parser or facade that
// made it, which may be gone by then. It refers to symbols and function
// descriptors by plain pointer, so it may be evaluated only while the tables
// that hold them live. The record layer keeps it as a field's parsed
// expression.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/fldlinks.h"

class EvalCallee;
class Symbol;

// The opcodes of a program's records.
enum EvalOpcode : int16_t {
    OP_LABEL = 1,        // jump target; does nothing
    OP_IN = 15,          // IN on two strings
    OP_CALL = 20,        // call of a function descriptor
    OP_NUMBER = 30,      // a number literal
    OP_STRING = 31,      // a string literal
    OP_SYMBOL = 32,      // a symbol's value
    OP_SYMBOL_REF = 33,  // the symbol itself, for a variable parameter
    OP_DROP = 34,        // drops the PICKN index
    OP_ADD = 40,         // "+", "-", "*", "/", "^" on numbers
    OP_SUB = 41,
    OP_MUL = 42,
    OP_DIV = 43,
    OP_POW = 44,
    OP_NEGATE = 60,  // unary minus
    OP_NOT = 61,
    OP_AND = 62,
    OP_OR = 63,
    OP_OR_SHORT = 65,    // OR short circuit: a true left side skips the right
    OP_AND_SHORT = 66,   // AND short circuit: a false left side skips the right
    OP_JUMP_FALSE = 68,  // IFF: jump when the condition is 0 (consumes it)
    OP_JUMP = 69,        // unconditional jump
    OP_COUNT_DOWN = 70,  // PICKN: count the index down, jump unless it reached 0
    OP_CONCAT = 90,      // "+" on strings
    OP_EQ = 101,         // comparisons of numbers
    OP_LT = 102,
    OP_LE = 103,
    OP_NE = 104,
    OP_GE = 105,
    OP_GT = 106,
    OP_STR_EQ = 201,  // the same on strings
    OP_STR_LT = 202,
    OP_STR_LE = 203,
    OP_STR_NE = 204,
    OP_STR_GE = 205,
    OP_STR_GT = 206,
};

// One record of a program: plain data (the texts of string literals are kept
// beside the records), so that a long program grows cheaply.
struct eval_rec {
    int16_t opcode;
    int32_t target;        // jumps: index of the record run next (the end is records().size())
    int32_t text;          // OP_STRING: index of its text (-1: the empty text)
    double number;         // OP_NUMBER
    Symbol* symbol;        // OP_SYMBOL, OP_SYMBOL_REF
    EvalCallee* function;  // OP_CALL
};

class EvalRecSet : public FldParsedExpr {
public:
    EvalRecSet() = default;
    ~EvalRecSet() override;
    EvalRecSet(const EvalRecSet&) = delete;
    EvalRecSet& operator=(const EvalRecSet&) = delete;

    const std::vector<eval_rec>& records() const { return records_; }
    // The text of a string literal's record.
    const std::string& text(const eval_rec& record) const;
    // ExprTypeCode of the result: 3 number, 8 string.
    int resultType() const { return resultType_; }
    // The most values the program has on the stack at once.
    int maxDepth() const { return maxDepth_; }

private:
    friend class Parser;
    std::vector<eval_rec> records_;
    std::vector<std::string> texts_;
    int resultType_ = 0;
    int maxDepth_ = 0;
};
