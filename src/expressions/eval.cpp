/*
 * Runs a compiled expression by stepping an index through its records, with the operands held in a
 * fixed array of slots. Each record works on the slots at sp_, and jumps do no more than change
 * which record comes next. Operations on two values write their result into the left operand's
 * slot, so the stack shrinks by one. Reads check the kind and index of a slot and fall back to 0,
 * an empty text or null. A called function may run another program on the same evaluator, so runs
 * share the slots, sp_ and lastKind_, while the record index is local to each run.
 */
#include "expressions/eval.h"

#include <cmath>
#include <cstring>

#include "expressions/evalrec.h"
#include "expressions/symbol.h"
#include "runtime/errhandler.h"
#include "runtime/trace.h"

namespace {

// The longest text a concatenation may make.
constexpr size_t kMaxConcat = 0x3FFFFF;

// Only the ASCII letters A to Z change; other bytes, accented letters among them, stay as they
// are.
void lowerInPlace(std::string& text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
}

// A text of the language ends at its first NUL byte.
void endAtNul(std::string& text) {
    const size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
}

// Callers still return a usable result after the report, so the stack index stays in range if the
// handler comes back.
void reportStackFault(int code) {
    setErrorSourceFile("hvparser");
    errorHandlerBase(code, 0, "", true);
}

}  // namespace

// Slot 0 is never used, so 2 is the smallest size that leaves room for one value. With the default
// of 256, slots 1 to 255 hold values.
Eval::Eval(int capacity) : slots_(size_t(capacity < 2 ? 2 : capacity)) {}

Eval::~Eval() = default;

int Eval::inc_sp() {
    if (sp_ + 1 >= capacity()) {
        reportStackFault(kEvalStackFull);
        return sp_;
    }
    return ++sp_;
}

int Eval::dec_sp() {
    if (sp_ - 1 < 0) {
        reportStackFault(kEvalStackEmpty);
        return sp_;
    }
    // The slot is emptied before the index drops, because the push methods set only the fields of
    // their own kind. They rely on finding the text empty and the symbol null. The old number may
    // stay, since number() looks at the kind first.
    Slot& slot = top();
    slot.kind = Kind::None;
    slot.text.clear();
    slot.symbol = nullptr;
    return --sp_;
}

bool Eval::grow() {
    const int before = sp_;
    return inc_sp() != before;  // a full stack keeps its index
}

void Eval::pushValue(double number) {
    if (!grow()) return;
    Slot& slot = top();
    slot.kind = Kind::Number;
    slot.number = number;
    lastKind_ = EXPR_NUMBER;
}

void Eval::pushValue(std::string_view text) { pushValueNoDup(std::string(text)); }

// If the stack is full, the text is not stored and lastKind_ keeps its value.
void Eval::pushValueNoDup(std::string&& text) {
    endAtNul(text);
    if (!grow()) return;
    Slot& slot = top();
    slot.kind = Kind::Text;
    slot.text = std::move(text);
    lastKind_ = EXPR_TEXT;
}

// lastKind_ is left alone, because a reference is an argument for a call and not a result. A null
// symbol may be pushed; it reads back as null, just as a slot of another kind does.
void Eval::pushSymbol(Symbol* symbol) {
    if (!grow()) return;
    Slot& slot = top();
    slot.kind = Kind::Symbol;
    slot.symbol = symbol;
}

void Eval::popValue(double& value) {
    // The read must come before dec_sp(), which marks the slot as holding nothing. On an empty
    // stack the value becomes 0 and dec_sp() reports the fault.
    value = number(sp_);
    dec_sp();
}

void Eval::popValue(std::string& text) {
    if (valid(sp_) && top().kind == Kind::Text)
        text = std::move(top().text);
    else
        text.clear();
    dec_sp();
}

void Eval::dropTop() { dec_sp(); }

double Eval::number(int index) const {
    if (!valid(index)) return 0;
    const Slot& slot = slots_[size_t(index)];
    return slot.kind == Kind::Number ? slot.number : 0;
}

// The reference points into the slot itself, so popping or overwriting that slot changes the text
// behind it. Copy the text, or finish with it, before the stack moves.
const std::string& Eval::text(int index) const {
    static const std::string empty;
    if (!valid(index)) return empty;
    const Slot& slot = slots_[size_t(index)];
    return slot.kind == Kind::Text ? slot.text : empty;
}

Symbol* Eval::symbol(int index) const {
    if (!valid(index)) return nullptr;
    const Slot& slot = slots_[size_t(index)];
    return slot.kind == Kind::Symbol ? slot.symbol : nullptr;
}

// Any slot up to the top can be replaced, so lastKind_ is not touched here; code that computes a
// result sets it separately.
void Eval::setNumber(int index, double number) {
    if (!valid(index)) return;
    Slot& slot = slots_[size_t(index)];
    slot.kind = Kind::Number;
    slot.number = number;
    slot.text.clear();
    slot.symbol = nullptr;
}

void Eval::setText(int index, std::string&& text) {
    if (!valid(index)) return;
    endAtNul(text);
    Slot& slot = slots_[size_t(index)];
    slot.kind = Kind::Text;
    slot.text = std::move(text);
    slot.symbol = nullptr;
}

// The comparison is finished before dec_sp() clears the right string, to which b refers. The left
// string stays in what is now the top slot until the caller overwrites it.
int Eval::evaluate_strcmp() {
    if (sp_ < 2) {
        reportStackFault(kEvalStackEmpty);
        return 0;
    }
    const std::string& a = text(sp_ - 1);
    const std::string& b = text(sp_);
    // Byte by byte, as unsigned bytes: case matters and trailing blanks count.
    const int result = a.compare(b);
    dec_sp();
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

void Eval::stripZeros(std::string& text) {
    // Without a point the zeros are significant: 100 must not become 1.
    if (text.find('.') == std::string::npos) return;
    while (!text.empty()) {
        const char c = text.back();
        if (c != '0' && c != '-' && c != '.') break;
        text.pop_back();
        if (c == '.') break;
    }
}

// The result arrives already computed, so both operands may be overwritten. For 7 - 2 the slot of
// the 2 is dropped and the slot of the 7 receives 5.
void Eval::binaryNumber(double result) {
    dec_sp();
    setNumber(sp_, result);
    lastKind_ = EXPR_NUMBER;
}

int Eval::evaluate(const EvalRecSet& program) {
    // The depth is checked against the free slots, not the whole capacity, because a nested run
    // starts above the values of the outer one.
    if (program.maxDepth() > room()) return 0;
    const std::vector<eval_rec>& recs = program.records();
    const int32_t end = int32_t(recs.size());
    int32_t at = 0;
    // Targets are record indexes, so a jump to the number of records ends the run normally.
    while (at >= 0 && at < end) {
        const eval_rec& rec = recs[size_t(at)];
        int32_t next = at + 1;
        const int op = rec.opcode;
        // Operations on two values need two; a compiled program always has them.
        const bool binary = op == OP_IN || (op >= OP_ADD && op <= OP_POW) || op == OP_AND || op == OP_OR ||
                            op == OP_CONCAT || (op >= OP_EQ && op <= OP_GT) ||
                            (op >= OP_STR_EQ && op <= OP_STR_GT);
        const bool unary = op == OP_NEGATE || op == OP_NOT || op == OP_OR_SHORT || op == OP_AND_SHORT ||
                           op == OP_JUMP_FALSE || op == OP_COUNT_DOWN || op == OP_DROP;
        if ((binary && sp_ < 2) || (unary && sp_ < 1)) {
            reportStackFault(kEvalStackEmpty);
            return 0;
        }
        switch (op) {
            case OP_LABEL:
                break;
            case OP_IN: {
                std::string a = text(sp_ - 1);
                std::string b = text(sp_);
                lowerInPlace(a);
                lowerInPlace(b);
                // The left text is sought inside the right one, ignoring ASCII case: 'BC' in
                // 'abcd' gives 1. The empty test on a is needed because find() reports an empty
                // text as found at position 0.
                const bool found = !a.empty() && !b.empty() && b.find(a) != std::string::npos;
                binaryNumber(found ? 1 : 0);
                break;
            }
            case OP_CALL:
                // The callee pops its own arguments and pushes its result, so nothing is adjusted
                // here.
                if (rec.function && sp_ >= rec.function->argCount()) rec.function->doEvaluation(*this);
                break;
            case OP_NUMBER:
                pushValue(rec.number);
                break;
            case OP_STRING:
                pushValue(std::string_view(program.text(rec)));
                break;
            case OP_SYMBOL:
                if (rec.symbol)
                    rec.symbol->pushValue(*this);
                else
                    pushValue(0.0);
                break;
            case OP_SYMBOL_REF:
                pushSymbol(rec.symbol);
                break;
            case OP_DROP:
                dec_sp();
                break;
            case OP_ADD:
                binaryNumber(number(sp_ - 1) + number(sp_));
                break;
            case OP_SUB:
                binaryNumber(number(sp_ - 1) - number(sp_));
                break;
            case OP_MUL:
                binaryNumber(number(sp_ - 1) * number(sp_));
                break;
            case OP_DIV: {
                const double divisor = number(sp_);
                // Division by zero gives 0 instead of infinity or NaN. A divisor slot that holds
                // no number also reads as 0.
                binaryNumber(divisor == 0 ? 0 : number(sp_ - 1) / divisor);
                break;
            }
            case OP_POW:
                binaryNumber(std::pow(number(sp_ - 1), number(sp_)));
                break;
            case OP_NEGATE:
                setNumber(sp_, -number(sp_));
                lastKind_ = EXPR_NUMBER;
                break;
            case OP_NOT:
                setNumber(sp_, number(sp_) == 0 ? 1 : 0);
                lastKind_ = EXPR_NUMBER;
                break;
            case OP_AND:
                binaryNumber(number(sp_ - 1) != 0 && number(sp_) != 0 ? 1 : 0);
                break;
            case OP_OR:
                binaryNumber(number(sp_ - 1) != 0 || number(sp_) != 0 ? 1 : 0);
                break;
            case OP_OR_SHORT:
                // A nonzero left side decides the OR: it becomes 1 and stays on the stack as the
                // result while the right side is jumped over. Otherwise the value stays and the
                // next record runs.
                if (number(sp_) != 0) {
                    setNumber(sp_, 1);
                    lastKind_ = EXPR_NUMBER;
                    next = rec.target;
                }
                break;
            case OP_AND_SHORT:
                // The 0 on the stack is already the result of the AND, so it needs no rewriting
                // before the jump.
                if (number(sp_) == 0) {
                    lastKind_ = EXPR_NUMBER;
                    next = rec.target;
                }
                break;
            case OP_JUMP_FALSE: {
                const bool jump = number(sp_) == 0;
                dec_sp();
                if (jump) next = rec.target;
                break;
            }
            case OP_JUMP:
                next = rec.target;
                break;
            case OP_COUNT_DOWN: {
                // The lowered number stays on the stack for later records. A 3 becomes 2 and
                // jumps; a 1 becomes 0 and falls through, as does 1.5, whose 0.5 truncates to 0.
                const double index = number(sp_) - 1;
                setNumber(sp_, index);
                // Truncated without an integer conversion, which huge or NaN
                // indexes would overflow; NaN counts as not 0.
                if (std::trunc(index) != 0) next = rec.target;
                break;
            }
            case OP_CONCAT: {
                // The left text is moved out to avoid a copy, while b still refers to the top slot
                // and must be appended before dec_sp() clears it. A joined length of exactly
                // 4194303 bytes is allowed; one byte more replaces the whole text with the
                // overflow mark.
                std::string a = std::move(slots_[size_t(sp_ - 1)].text);
                const std::string& b = text(sp_);
                if (a.size() + b.size() > kMaxConcat)
                    a = "<String Overflow>";
                else
                    a += b;
                dec_sp();
                setText(sp_, std::move(a));
                lastKind_ = EXPR_TEXT;
                break;
            }
            case OP_EQ:
                binaryNumber(number(sp_ - 1) == number(sp_) ? 1 : 0);
                break;
            case OP_LT:
                binaryNumber(number(sp_ - 1) < number(sp_) ? 1 : 0);
                break;
            case OP_LE:
                binaryNumber(number(sp_ - 1) <= number(sp_) ? 1 : 0);
                break;
            case OP_NE:
                binaryNumber(number(sp_ - 1) != number(sp_) ? 1 : 0);
                break;
            case OP_GE:
                binaryNumber(number(sp_ - 1) >= number(sp_) ? 1 : 0);
                break;
            case OP_GT:
                binaryNumber(number(sp_ - 1) > number(sp_) ? 1 : 0);
                break;
            case OP_STR_EQ:
            case OP_STR_LT:
            case OP_STR_LE:
            case OP_STR_NE:
            case OP_STR_GE:
            case OP_STR_GT: {
                const int c = evaluate_strcmp();
                bool result = false;
                switch (op) {
                    case OP_STR_EQ:
                        result = c == 0;
                        break;
                    case OP_STR_LT:
                        result = c < 0;
                        break;
                    case OP_STR_LE:
                        result = c <= 0;
                        break;
                    case OP_STR_NE:
                        result = c != 0;
                        break;
                    case OP_STR_GE:
                        result = c >= 0;
                        break;
                    default:
                        result = c > 0;
                        break;
                }
                // This turns the left operand's slot from text into a number. For 'abc' < 'abd'
                // the sign is -1, so 1 is stored.
                setNumber(sp_, result ? 1 : 0);
                lastKind_ = EXPR_NUMBER;
                break;
            }
            default:
                break;
        }
        at = next;
    }
    // The 1 means that the run reached its end, not that a value was left; evaluateNested()
    // compares stack indexes to find that out.
    return 1;
}
