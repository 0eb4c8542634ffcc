/*
 * Turns the text of an expression into a postfix program of records, or in the other mode only
 * checks it and finds its type. The parser descends recursively for brackets and function
 * arguments and orders operators by priority through a stack. Three things run in step with the
 * text: the operators not yet written, the type of each pending value, and a count of the value
 * slots the program will need. Jumps are written without a target and filled in once the place
 * they lead to exists. This state lives in the Parser object, so it handles one expression at a
 * time.
 */
#include "expressions/parser.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "expressions/exprtypes.h"
#include "expressions/function.h"
#include "expressions/symbol.h"
#include "runtime/errhandler.h"
#include "runtime/trace.h"

namespace {

// The rows of the operator table the parser refers to.
constexpr int kRowOpen = 0;
constexpr int kRowClose = 1;
constexpr int kRowNegate = 19;
constexpr int kRowEnd = 20;
constexpr int kRowBegin = 21;

// The parser's own fatal error; only a broken parser reaches it.
constexpr int kParserFatalCode = 1020;

// release_to_postfix recognises the BEGIN and "(" markers by comparing addresses, so a row must
// come from this table and never be a copy.
const OperatorDef* row(int index) { return &operatorTable()[index]; }

// Indexed directly by the PE_ codes, so the order here must follow theirs.
const char* const kMessages[] = {
    "no error",
    "internal error",
    "syntax error",
    "needs closing quote mark",
    "too complex",
    "expecting (, function, identifier, or constant",
    "expecting )",
    "type mismatch",
    "unknown function name",
    "expecting a numeric argument",
    "expecting a string argument",
    "wrong number of arguments",
    "expecting a comma",
    "unexpected end of expression",
    "undefined field name",
    "expecting a comma or operator",
};

bool isVariableParameter(int type) {
    return type == EXPR_ANY_VAR || type == EXPR_NUM_VAR || type == EXPR_EITHER_VAR;
}

// Whether an argument of this type and variable flag may stand for a parameter
// declared as `declared`.
bool cmpArgTypes(int declared, int actual, bool variable) {
    // A plain parameter takes a variable as well as an expression, since only the type counts; a
    // variable parameter refuses anything that is not a variable.
    if (!isVariableParameter(declared)) return declared == actual;
    if (!variable) return false;
    if (declared == EXPR_NUM_VAR) return calcType(actual) == EXPR_NUMBER;
    return true;
}

}  // namespace

// The function table points back to one parser, and constructing a second parser on the same table
// replaces the first.
Parser::Parser(SymbolTableSet* set, FunctionTable* functions) : current_(set), functions_(functions) {
    if (functions_) functions_->setParser(this);
}

Parser::~Parser() {
    // Clears the link only if it is still this parser's, so that destroying an older parser does
    // not unhook a newer one.
    if (functions_ && functions_->getParser() == this) functions_->setParser(nullptr);
}

SymbolTableSet* Parser::setSymbolTableSet(SymbolTableSet* set) {
    SymbolTableSet* was = current_;
    previous_ = current_;
    current_ = set;
    return was;
}

const char* Parser::errorMessage(int code) {
    if (code < 0 || code >= int(sizeof kMessages / sizeof kMessages[0])) return "";
    return kMessages[code];
}

void Parser::fatal_error(int messageIndex) {
    setErrorSourceFile("hvparser");
    errorHandlerBase(kParserFatalCode, 1, errorMessage(messageIndex), true);
}

// Returns null on failure and also after a successful check without compiling, so callers must
// look at errorCode, not at the pointer. On failure resultType stays 0.
std::unique_ptr<EvalRecSet> Parser::parse_expression(int mode, const char* text, int& resultType,
                                                     int& errorCode, int& errorPosition) {
    HV_TRACE("Parser::parse_expression");
    resultType = 0;
    errorCode = PE_NONE;
    errorPosition = 0;
    compile_ = mode == 2;
    program_ = compile_ ? std::make_unique<EvalRecSet>() : nullptr;
    nesting_ = depth_ = maxDepth_ = 0;
    errorPos_ = -1;

    const char* source = text ? text : "";
    length_ = int64_t(std::strlen(source));
    int code = PE_NONE;
    LxInit();
    if (length_ >= INT_MAX - 1) {
        // Positions are counted in an int; no stored expression comes near.
        code = PE_TOO_COMPLEX;
        // LxPrepare is skipped on this path, so the position reported below has to be set here.
        pos_ = 0;
    } else {
        LxPrepare(source, 0);
        LxGetChar();
        code = LxNextToken();
        if (code == PE_NONE) code = parse_subexpression();
        // Something after a complete expression: a second operand or a stray ")".
        if (code == PE_NONE && token_.kind != LX_END) code = PE_SYNTAX;
    }
    TypeEntry result{};
    if (code == PE_NONE && top_typestack(result) != PE_NONE) code = PE_INTERNAL;

    // Taken out of the member before any return, so a half-built program is destroyed on error and
    // program_ is left null.
    std::unique_ptr<EvalRecSet> program = std::move(program_);
    LxFree();
    if (code != PE_NONE) {
        errorCode = code;
        // errorPos_ is set only where backBefore moved the position back; otherwise the error is
        // placed where reading stopped.
        const int64_t at = errorPos_ >= 0 ? errorPos_ : pos_;
        errorPosition = int(std::clamp<int64_t>(at, 0, std::min<int64_t>(length_, INT_MAX)));
        return nullptr;
    }
    resultType = result.type;
    if (!program) return nullptr;
    program->resultType_ = result.type;
    program->maxDepth_ = maxDepth_;
    return program;
}

// Reads prefix operators, an operand and a binary operator in turn until an operand is followed by
// something else. That token stays in token_ for the caller to judge: a comma, ")", the end or a
// stray operand. On success one entry is added to the type stack and this level's operators have
// all been written.
int Parser::parse_subexpression() {
    // "(" and function arguments recurse through here.
    struct Nesting {
        // A guard object, because the loop has many early returns and each must lower the level
        // again.
        int& level;
        explicit Nesting(int& l) : level(++l) {}
        ~Nesting() { --level; }
    } nesting(nesting_);
    if (nesting_ > kMaxNesting + 1) return PE_TOO_COMPLEX;  // the whole text is one level

    // The marker keeps this level from releasing operators that an outer level is still holding,
    // as in 2 * (3 + 4).
    push_opstack(row(kRowBegin));
    for (;;) {
        int code = PE_NONE;
        if (token_.kind == LX_UNARY) {
            if ((code = release_to_postfix(token_.op)) != PE_NONE) return code;
            if ((code = LxNextToken()) != PE_NONE) return code;
            continue;
        }
        // Control reaches this point only where an operand is expected, so a plus or minus here is
        // a sign and not the binary operator.
        if (token_.kind == LX_BINARY && token_.opCode == 100) {  // unary plus: ignored
            if ((code = LxNextToken()) != PE_NONE) return code;
            continue;
        }
        if (token_.kind == LX_BINARY && token_.opCode == 101) {  // unary minus
            token_.kind = LX_UNARY;
            token_.opCode = row(kRowNegate)->opCode;
            token_.op = row(kRowNegate);
            token_.text = '~';  // a char: GCC 12 takes the copy of a one-letter literal for an overlap
            if ((code = release_to_postfix(row(kRowNegate))) != PE_NONE) return code;
            if ((code = LxNextToken()) != PE_NONE) return code;
            continue;
        }
        // For "1 +" the unwinding releases the plus, finds only one operand and reports an
        // unexpected end. For an empty text it succeeds, and parse_operand then reports that an
        // operand was expected.
        if (token_.kind == LX_END) {
            // Unwinds this level; the operand that follows is then missing.
            if ((code = release_to_postfix(row(kRowEnd))) != PE_NONE) return code;
        }
        if ((code = parse_operand()) != PE_NONE) return code;
        if (token_.kind != LX_BINARY) return release_to_postfix(row(kRowEnd));
        if ((code = release_to_postfix(token_.op)) != PE_NONE) return code;
        if ((code = LxNextToken()) != PE_NONE) return code;
    }
}

// On success the operand has been written and token_ already holds what follows it.
int Parser::parse_operand() {
    int code = PE_NONE;
    switch (token_.kind) {
        case LX_OPEN:
            if ((code = release_to_postfix(row(kRowOpen))) != PE_NONE) return code;
            if ((code = LxNextToken()) != PE_NONE) return code;
            if ((code = parse_subexpression()) != PE_NONE) return code;
            if (token_.kind != LX_CLOSE) return PE_EXPECT_CLOSE;
            // The inner level has removed its own BEGIN by now, so the "(" pushed above is the
            // next marker down.
            if ((code = release_to_postfix(row(kRowClose))) != PE_NONE) return code;
            return LxNextToken();
        case LX_NAME: {
            // Without a symbol table set each name is reported as undefined.
            Symbol* symbol = current_ ? current_->find(token_.text) : nullptr;
            if (!symbol) return PE_UNDEFINED_NAME;
            token_.symbol = symbol;
            if ((code = release_operand_to_eval(token_)) != PE_NONE) return code;
            return LxNextToken();
        }
        case LX_FUNCTION:
            return parse_function();
        case LX_NUMBER:
        case LX_STRING:
            if ((code = release_operand_to_eval(token_)) != PE_NONE) return code;
            return LxNextToken();
        default:
            return PE_EXPECT_OPERAND;
    }
}

// Writes the operators that must run before r, then pushes r itself; the end and close rows only
// unwind to their marker and are not pushed.
int Parser::release_to_postfix(const OperatorDef* r) {
    int code = PE_NONE;
    if (r->kind == LX_END_MARK || r->kind == LX_CLOSE) {
        // Unwinds to the BEGIN of this level, or to the "(".
        const OperatorDef* stop = r->kind == LX_END_MARK ? row(kRowBegin) : row(kRowOpen);
        for (;;) {
            const OperatorDef* top = top_opstack();
            if (!top) {
                fatal_error(PE_INTERNAL);
                return PE_INTERNAL;
            }
            if (top == stop) break;
            if ((code = release_operator_to_eval()) != PE_NONE) return code;
        }
        pop_opstack();
        return PE_NONE;
    }
    // Releasing on equal priority too is what groups from the left: where both priorities of minus
    // are equal, 10 - 4 - 3 writes 10 4 - 3 -, giving 3 and not 9.
    for (const OperatorDef* top = top_opstack(); top && top->stackPriority >= r->inputPriority;
         top = top_opstack()) {
        if ((code = release_operator_to_eval()) != PE_NONE) return code;
    }
    // The record must come after the loop above, when the left side is completely written, and
    // before any of the right side. Its index waits on the operator stack until
    // release_operator_to_eval can fill in the target.
    int32_t shortCircuit = -1;
    if (compile_ && r->opCode == 111) shortCircuit = new_eval_rec(OP_AND_SHORT);
    if (compile_ && r->opCode == 112) shortCircuit = new_eval_rec(OP_OR_SHORT);
    push_opstack(r, shortCircuit);
    return PE_NONE;
}

int Parser::release_operator_to_eval() {
    int32_t shortCircuit = -1;
    const OperatorDef* r = pop_opstack(&shortCircuit);
    if (!r) return PE_INTERNAL;
    if (r->kind == LX_UNARY) {
        if (typeStack_.empty()) return PE_UNEXPECTED_END;
        if (typeStack_.back().type != EXPR_NUMBER) return PE_TYPE_MISMATCH;
        new_eval_rec(int16_t(r->evalCode));
        // The result of an operator is no longer a variable, so -x cannot be passed to a variable
        // parameter.
        typeStack_.back().variable = false;
        return PE_NONE;
    }
    if (r->kind != LX_BINARY) return PE_INTERNAL;
    TypeEntry right{}, left{};
    if (pop_typestack(right) != PE_NONE || pop_typestack(left) != PE_NONE) return PE_UNEXPECTED_END;
    // There is no conversion between numbers and text: both sides must have the same type.
    if (right.type != left.type) return PE_TYPE_MISMATCH;
    // Two values go and one comes back, so the depth falls by one.
    popValues(1);
    if (left.type == EXPR_TEXT) {
        if (r->opCode == 100) {
            new_eval_rec(OP_CONCAT);
            push_typestack(EXPR_TEXT, false);
        } else if (r->opCode >= 120 && r->opCode <= 125) {
            // The text form of operators 120 to 125 has its code 100 above the numeric one, and
            // its result is a number.
            new_eval_rec(int16_t(r->evalCode + 100));
            push_typestack(EXPR_NUMBER, false);
        } else if (r->opCode == 130) {
            new_eval_rec(OP_IN);
            push_typestack(EXPR_NUMBER, false);
        } else {
            return PE_TYPE_MISMATCH;
        }
        return PE_NONE;
    }
    if (r->opCode == 130) return PE_TYPE_MISMATCH;  // IN takes strings only
    // For "a AND b" the records are 0 a, 1 the short circuit, 2 b and 3 the operator, so the
    // target is 4. That is one past the last record when nothing follows.
    const int32_t at = new_eval_rec(int16_t(r->evalCode));
    // The short circuit skips the right side and this operator.
    if (shortCircuit >= 0 && at >= 0) program_->records_[size_t(shortCircuit)].target = at + 1;
    push_typestack(EXPR_NUMBER, false);
    return PE_NONE;
}

int Parser::release_operand_to_eval(LxToken& token) {
    switch (token.kind) {
        case LX_NAME: {
            if (!token.symbol) return PE_INTERNAL;
            const int32_t at = new_eval_rec(OP_SYMBOL);
            if (at >= 0) program_->records_[size_t(at)].symbol = token.symbol;
            // This is the one place that marks an entry as a variable. Brackets and a unary plus
            // write no record and leave the mark, so (x) still counts as a variable.
            push_typestack(calcType(token.symbol->rwType()), true);
            break;
        }
        case LX_FUNCTION: {
            if (!token.function) return PE_INTERNAL;
            const int32_t at = new_eval_rec(OP_CALL);
            if (at >= 0) program_->records_[size_t(at)].function = token.function;
            push_typestack(token.function->resultType(), false);
            break;
        }
        case LX_NUMBER: {
            const int32_t at = new_eval_rec(OP_NUMBER);
            if (at >= 0) program_->records_[size_t(at)].number = token.number;
            push_typestack(EXPR_NUMBER, false);
            break;
        }
        case LX_STRING: {
            // An empty literal is just its two quotes; it adds no text and its record keeps the
            // text index -1.
            const int32_t at = new_eval_rec(OP_STRING);
            // The value is the literal without its quote characters.
            if (at >= 0 && token.text.size() > 2) {
                program_->texts_.push_back(token.text.substr(1, token.text.size() - 2));
                program_->records_[size_t(at)].text = int32_t(program_->texts_.size() - 1);
            }
            push_typestack(EXPR_TEXT, false);
            break;
        }
        default:
            return PE_INTERNAL;
    }
    return pushValues(1);
}

// Handles an ordinary call: arguments are parsed first, and the overload is chosen afterwards from
// their number and types. The function token covers its own "(", so the next token already belongs
// to the first argument or is the ")".
int Parser::parse_function() {
    Function* first = token_.function;
    if (!first) return PE_INTERNAL;
    const std::string& registered = first->getName();
    if (registered == "IFF" || registered == "IFF$") return parse_iff_function(first->resultType());
    if (registered == "PICKN" || registered == "PICKN$") return parse_pickn_function(first->resultType());

    // Kept as a copy because parsing the arguments overwrites token_, while the call record can be
    // written only after them.
    LxToken opening = token_;
    int code = LxNextToken();
    if (code != PE_NONE) return code;
    constexpr size_t kMaxArguments = 32;
    std::vector<TypeEntry> arguments;
    std::vector<int32_t> argumentRecords;  // the symbol's record of a variable argument
    for (;;) {
        // Tested before each argument, which allows an empty list. After a comma the test is not
        // repeated, so F(1,) fails for want of an operand.
        if (token_.kind == LX_CLOSE) {
            if ((code = LxNextToken()) != PE_NONE) return code;
            break;
        }
        if (arguments.size() + 1 > kMaxArguments) return PE_ARGUMENT_COUNT;
        if (!arguments.empty()) {
            if (token_.kind != LX_COMMA) return backBefore(token_, PE_EXPECT_COMMA_OR_OPERATOR);
            if ((code = LxNextToken()) != PE_NONE) return code;
        }
        if ((code = parse_subexpression()) != PE_NONE) return code;
        TypeEntry argument{};
        if ((code = pop_typestack(argument)) != PE_NONE) return code;
        arguments.push_back(argument);
        // A variable argument writes exactly one record, its symbol, so the last record is the one
        // to remember.
        const bool hasRecord = argument.variable && program_ && !program_->records_.empty();
        argumentRecords.push_back(hasRecord ? int32_t(program_->records_.size() - 1) : -1);
    }

    // The overloads of the name follow the first in table order.
    Function* chosen = nullptr;
    bool rightCount = false;
    // The first overload in table order that fits wins. rightCount separates a wrong number of
    // arguments from arguments of the wrong type.
    for (Function* f = first; f; f = f->next()) {
        if (f != first && !exprNameEquals(f->getName(), registered)) break;
        if (f->argCount() != int(arguments.size())) continue;
        rightCount = true;
        bool match = true;
        for (size_t i = 0; i < arguments.size() && match; ++i)
            match = cmpArgTypes(f->argType(int(i)), arguments[i].type, arguments[i].variable);
        if (match) {
            chosen = f;
            break;
        }
    }
    if (!chosen) return rightCount ? PE_TYPE_MISMATCH : PE_ARGUMENT_COUNT;

    opening.function = chosen;
    // The arguments' slots are given up before the result takes one, so a call does not count both
    // at once.
    popValues(int(arguments.size()));
    if ((code = release_operand_to_eval(opening)) != PE_NONE) return code;
    if (program_) {
        // A variable parameter receives the symbol itself.
        for (size_t i = 0; i < arguments.size(); ++i) {
            // Done only now because whether the symbol is passed by value or by reference depends
            // on the overload chosen.
            const int32_t at = argumentRecords[i];
            if (isVariableParameter(chosen->argType(int(i))) && at >= 0 &&
                program_->records_[size_t(at)].opcode == OP_SYMBOL)
                program_->records_[size_t(at)].opcode = OP_SYMBOL_REF;
        }
    }
    return PE_NONE;
}

// IFF(a, b, c) gives 0 a, 1 false-jump to 4, 2 b, 3 jump to 6, 4 label, 5 c, 6 label. The result
// type is pushed first; each part's type is pushed above it and popped again, which leaves it as
// the type of the call.
int Parser::parse_iff_function(int resultType) {
    // The program: condition, false-jump, then-part, end-jump, else label,
    // else-part, end label.
    push_typestack(resultType, false);
    int code = LxNextToken();
    if (code != PE_NONE) return code;
    TypeEntry part{};
    if ((code = parse_subexpression()) != PE_NONE) return code;
    if ((code = pop_typestack(part)) != PE_NONE) return code;
    if (part.type != EXPR_NUMBER) return PE_TYPE_MISMATCH;
    if ((code = eat_comma()) != PE_NONE) return code;
    const int32_t falseJump = new_eval_rec(OP_JUMP_FALSE);
    popValues(1);  // the condition is consumed

    if ((code = parse_subexpression()) != PE_NONE) return code;
    if ((code = pop_typestack(part)) != PE_NONE) return code;
    if (part.type != resultType) return PE_TYPE_MISMATCH;
    if ((code = eat_comma()) != PE_NONE) return code;
    const int32_t endJump = new_eval_rec(OP_JUMP);
    const int32_t elseLabel = new_eval_rec(OP_LABEL);
    if (falseJump >= 0) program_->records_[size_t(falseJump)].target = elseLabel;
    popValues(1);  // the else part runs without the then part's value

    // The slot this part takes is not given back: it stands for the result of the whole call,
    // whichever part runs.
    if ((code = parse_subexpression()) != PE_NONE) return code;
    if ((code = pop_typestack(part)) != PE_NONE) return code;
    if (part.type != resultType) return PE_TYPE_MISMATCH;
    if (token_.kind != LX_CLOSE) return PE_EXPECT_CLOSE;
    const int32_t endLabel = new_eval_rec(OP_LABEL);
    if (endJump >= 0) program_->records_[size_t(endJump)].target = endLabel;
    return LxNextToken();
}

// PICKN(i, a, b) gives 0 i, 1 count-down to 5, 2 drop, 3 a, 4 jump to 11, 5 count-down to 9, 6
// drop, 7 b, 8 jump to 11, 9 drop, 10 default, 11 label.
int Parser::parse_pickn_function(int resultType) {
    // The program: the index; for each choice a count-down, a drop of the
    // index, the choice and a jump to the end; then a drop, the default value
    // and the end label.
    push_typestack(resultType, false);
    int code = LxNextToken();
    if (code != PE_NONE) return code;
    TypeEntry part{};
    if ((code = parse_subexpression()) != PE_NONE) return code;
    if ((code = pop_typestack(part)) != PE_NONE) return code;
    if (part.type != EXPR_NUMBER) return PE_TYPE_MISMATCH;
    if ((code = eat_comma()) != PE_NONE) return code;

    std::vector<int32_t> endJumps;
    int32_t countDown = -1;
    for (;;) {
        const int32_t next = new_eval_rec(OP_COUNT_DOWN);
        // A count-down that does not select its choice leads to the next one, whose index is known
        // only now.
        if (countDown >= 0) program_->records_[size_t(countDown)].target = next;
        countDown = next;
        new_eval_rec(OP_DROP);
        // From the second round on, the slot given back is the one the previous choice took. Only
        // one choice runs, so that slot equally stands for the index still waiting on the stack.
        popValues(1);  // the index is dropped before the choice runs
        if ((code = parse_subexpression()) != PE_NONE) return code;
        if ((code = pop_typestack(part)) != PE_NONE) return code;
        if (part.type != resultType) return PE_TYPE_MISMATCH;
        const int32_t jump = new_eval_rec(OP_JUMP);
        if (jump >= 0) endJumps.push_back(jump);
        if (token_.kind == LX_COMMA) {
            if ((code = LxNextToken()) != PE_NONE) return code;
            continue;
        }
        if (token_.kind != LX_CLOSE) return PE_EXPECT_CLOSE;
        if ((code = LxNextToken()) != PE_NONE) return code;
        break;
    }
    // No choice selected: the index goes and the default value stands.
    const int32_t drop = new_eval_rec(OP_DROP);
    if (countDown >= 0) program_->records_[size_t(countDown)].target = drop;
    const int32_t fallback = new_eval_rec(resultType == EXPR_TEXT ? OP_STRING : OP_NUMBER);
    if (fallback >= 0) program_->records_[size_t(fallback)].number = 0;
    const int32_t end = new_eval_rec(OP_LABEL);
    // The list is empty when nothing is being compiled, so program_ is not touched then.
    for (int32_t jump : endJumps) program_->records_[size_t(jump)].target = end;
    popValues(1);
    return pushValues(1);
}

int Parser::eat_comma() {
    if (token_.kind == LX_COMMA) return LxNextToken();
    return backBefore(token_, PE_EXPECT_COMMA);
}

// Returns the code unchanged so that callers can return the call directly. With pos_ at 10 and a
// token of 3 characters the error is placed at 6.
int Parser::backBefore(const LxToken& token, int code) {
    // The position moves back before the offending token.
    if (token.hasText) errorPos_ = std::max<int64_t>(0, int64_t(pos_) - int64_t(token.text.size()) - 1);
    return code;
}

// Gives an index and not a pointer, because the vector may move its records as it grows. When only
// checking it gives -1, which callers must test before filling in a record.
int32_t Parser::new_eval_rec(int16_t opcode) {
    if (!compile_ || !program_) return -1;
    program_->records_.push_back(eval_rec{opcode, -1, -1, 0.0, nullptr, nullptr});
    return int32_t(program_->records_.size() - 1);
}

// Depth is counted even when no program is built, so a check rejects the same too-complex
// expressions as a compile.
int Parser::pushValues(int count) {
    depth_ += count;
    maxDepth_ = std::max(maxDepth_, depth_);
    return depth_ > kMaxValueSlots ? PE_TOO_COMPLEX : PE_NONE;
}

void Parser::push_opstack(const OperatorDef* r, int32_t shortCircuit) {
    opStack_.push_back({r, shortCircuit});
}

const OperatorDef* Parser::top_opstack() const { return opStack_.empty() ? nullptr : opStack_.back().row; }

// An empty stack here means the markers are out of balance, which is the parser's fault and not
// the text's, hence the fatal error.
const OperatorDef* Parser::pop_opstack(int32_t* shortCircuit) {
    if (opStack_.empty()) {
        fatal_error(PE_INTERNAL);
        return nullptr;
    }
    const OpEntry entry = opStack_.back();
    opStack_.pop_back();
    if (shortCircuit) *shortCircuit = entry.shortCircuit;
    return entry.row;
}

void Parser::push_typestack(int type, bool variable) { typeStack_.push_back({type, variable}); }

int Parser::top_typestack(TypeEntry& entry) const {
    if (typeStack_.empty()) return PE_UNEXPECTED_END;
    entry = typeStack_.back();
    return PE_NONE;
}

// An empty stack means an operator or argument lacks its value, so it is reported as an unexpected
// end; entry is then left as it was.
int Parser::pop_typestack(TypeEntry& entry) {
    if (typeStack_.empty()) return PE_UNEXPECTED_END;
    entry = typeStack_.back();
    typeStack_.pop_back();
    return PE_NONE;
}
