// The expression lexer and parser.
//
// An expression is one line of single-byte text (it ends at the first NUL):
// number and string literals, names of symbols and calls of built-in functions,
// joined by the operators of the operator table and grouped by parentheses.
// The parser compiles it into a postfix program (EvalRecSet) with its types
// checked, names resolved in the current symbol-table set, overloads chosen by
// the arguments, and IFF, IFF$, PICKN, PICKN$, AND and OR compiled into jumps so
// that only what is needed is evaluated.
//
// Every refusal is an error code from 1 to 15 (errorMessage) with a character
// position inside the text; nothing is thrown and the parser is ready for the
// next text. Texts nested too deeply, or whose program would need more value
// slots at once than the evaluator has, are refused as "too complex" (4), so a
// program that parsed never overflows the evaluator's stack.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "expressions/evalrec.h"

class Function;
class FunctionTable;
class Symbol;
class SymbolTableSet;

// Token kinds.
enum LxKind : int16_t {
    LX_END = 0,         // end of the text
    LX_END_MARK = 1,    // END row of the operator table (never from the text)
    LX_BEGIN_MARK = 2,  // BEGIN row
    LX_NAME = 10,
    LX_FUNCTION = 11,  // a function name directly followed by "("
    LX_STRING = 12,
    LX_NUMBER = 13,
    LX_BINARY = 20,
    LX_UNARY = 21,
    LX_CLOSE = 50,  // ")"
    LX_OPEN = 51,   // "("
    LX_COMMA = 52,
};

// Parse error codes (the index of errorMessage).
enum ParseError : int {
    PE_NONE = 0,
    PE_INTERNAL = 1,
    PE_SYNTAX = 2,
    PE_NEEDS_QUOTE = 3,
    PE_TOO_COMPLEX = 4,
    PE_EXPECT_OPERAND = 5,
    PE_EXPECT_CLOSE = 6,
    PE_TYPE_MISMATCH = 7,
    PE_UNKNOWN_FUNCTION = 8,
    PE_EXPECT_NUMBER = 9,
    PE_EXPECT_STRING = 10,
    PE_ARGUMENT_COUNT = 11,
    PE_EXPECT_COMMA = 12,
    PE_UNEXPECTED_END = 13,
    PE_UNDEFINED_NAME = 14,
    PE_EXPECT_COMMA_OR_OPERATOR = 15,
};

// One row of the operator table.
struct OperatorDef {
    const char* name;
    int16_t kind;
    int16_t opCode;
    int16_t stackPriority;
    int16_t inputPriority;
    int32_t evalCode;
};

// The operator table in its fixed order (22 rows); the lexer scans the rows
// before the two-blank row.
const OperatorDef* operatorTable();
int operatorTableSize();

struct LxToken {
    int16_t kind = LX_END;
    int16_t opCode = 0;
    bool hasText = false;
    std::string text;                 // the token as it stood (names upper-cased, operators lower-cased)
    const OperatorDef* op = nullptr;  // operator kinds
    Function* function = nullptr;     // LX_FUNCTION: the first descriptor of the name
    double number = 0;                // LX_NUMBER
    Symbol* symbol = nullptr;         // LX_NAME: the symbol the parser found
};

class Parser {
public:
    // The parser enters itself in the function table as its parser.
    Parser(SymbolTableSet* set, FunctionTable* functions);
    virtual ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // Makes the set current and returns the one that was; the one that was
    // becomes the previous set. Callers restore by passing the returned set.
    SymbolTableSet* setSymbolTableSet(SymbolTableSet* set);
    SymbolTableSet* getSymbolTableSet() const { return current_; }
    SymbolTableSet* getPreviousSymbolTableSet() const { return previous_; }
    FunctionTable* getFunctionTable() const { return functions_; }

    // Compiles the text (mode 2) or only checks it (any other mode, which
    // returns null). On success the result type is 3 or 8 and the error code 0;
    // on failure the code is 1 to 15 and the position a character index from 0
    // to the text's length, and nothing of the program survives.
    std::unique_ptr<EvalRecSet> parse_expression(int mode, const char* text, int& resultType, int& errorCode,
                                                 int& errorPosition);

    // The message of a parse error code ("syntax error", ...); "" outside 0 to 15.
    static const char* errorMessage(int code);

    // How many brackets and function calls may nest inside one another.
    static constexpr int kMaxNesting = 200;
    // The most values a program may have on the evaluator's stack at once.
    static constexpr int kMaxValueSlots = 255;

    // ---- the lexer
    void LxInit();
    void LxPrepare(const char* text, int blankMode = 0);
    int LxGetChar();
    int LxNextToken();
    int LxGetToken(LxToken& token);
    void LxFree();
    const LxToken& currentToken() const { return token_; }
    // Index of the current character (-1 before the first LxGetChar).
    int position() const { return pos_; }

    // True when the upper-cased text of a name token is a well-formed name.
    virtual bool user_string_syntax_check(const char* text);
    static bool isudu(int c);

protected:
    // Reports the fatal internal error of the parser (code 1020); only a broken
    // parser can get there.
    void fatal_error(int messageIndex);

private:
    struct OpEntry {
        const OperatorDef* row;
        int32_t shortCircuit;  // the AND/OR short-circuit record, or -1
    };
    struct TypeEntry {
        int type;
        bool variable;
    };

    // The steps of the parse; each returns a parse error code.
    int parse_subexpression();
    int parse_operand();
    int parse_function();
    int parse_iff_function(int resultType);
    int parse_pickn_function(int resultType);
    int release_to_postfix(const OperatorDef* row);
    int release_operator_to_eval();
    int release_operand_to_eval(LxToken& token);
    int eat_comma();
    int backBefore(const LxToken& token, int code);

    int32_t new_eval_rec(int16_t opcode);
    int pushValues(int count);
    void popValues(int count) { depth_ -= count; }

    void push_opstack(const OperatorDef* row, int32_t shortCircuit = -1);
    const OperatorDef* top_opstack() const;
    const OperatorDef* pop_opstack(int32_t* shortCircuit = nullptr);
    void push_typestack(int type, bool variable);
    int top_typestack(TypeEntry& entry) const;
    int pop_typestack(TypeEntry& entry);

    void install_operator(LxToken& token, const OperatorDef* row);
    // Moves the lexer forward to an index, or over the characters that match.
    void LxAdvanceTo(int to);
    template <class Pred>
    void LxSkipWhile(Pred pred);

    // Lexer state.
    const char* text_ = nullptr;
    int64_t length_ = 0;
    int pos_ = -1;
    int cur_ = 0;
    int next_ = 0;
    int prev_ = 0;
    LxToken token_;

    SymbolTableSet* previous_ = nullptr;
    SymbolTableSet* current_ = nullptr;
    FunctionTable* functions_ = nullptr;

    std::vector<OpEntry> opStack_;
    std::vector<TypeEntry> typeStack_;
    bool compile_ = false;
    std::unique_ptr<EvalRecSet> program_;
    int nesting_ = 0;
    int depth_ = 0;
    int maxDepth_ = 0;
    int64_t errorPos_ = -1;  // set where a step moves the position back
};
