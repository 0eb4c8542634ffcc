/*
 * Runs built-in function calls against the evaluator's stack and keeps the descriptors in a
 * sorted, doubly linked list. A call goes through doEvaluation, which stores the evaluator, lets
 * calc read arguments through v, vstr or vref, then pops them and pushes the result. Those readers
 * locate slots from the current stack index, so they work only before the pop. The table's vector
 * owns the descriptors, while the links carry only the order.
 */
#include "expressions/function.h"

#include <algorithm>

#include "expressions/eval.h"

namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The names ignoring case, ordered as the suite's case-blind compare orders
// them (letters as lower case).
int compareNoCase(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Bytes compare as unsigned, so those above 127 sort after ASCII; folding to lower case
        // puts "_" (95) before "a" (97).
        const auto ca = static_cast<unsigned char>(lowerAscii(a[i]));
        const auto cb = static_cast<unsigned char>(lowerAscii(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

}  // namespace

// ---- Function

Function::Function(std::string name, int resultType, int group, int type1, int type2, int type3, int type4)
    : name_(std::move(name)), argTypes_{type1, type2, type3, type4}, resultType_(resultType), group_(group) {
    while (argCount_ < 4 && argTypes_[size_t(argCount_)] != 0) ++argCount_;
    // Types after the first 0 are no parameters.
    for (int i = argCount_; i < 4; ++i) argTypes_[size_t(i)] = 0;
}

Function::~Function() = default;

int Function::doEvaluation(Eval&) { return 0; }

int Function::cmp(const Function& other) const {
    if (const int byName = compareNoCase(name_, other.name_)) return byName;
    if (argCount_ != other.argCount_) return argCount_ < other.argCount_ ? -1 : 1;
    for (size_t i = 0; i < argTypes_.size(); ++i) {
        if (argTypes_[i] != other.argTypes_[i]) return argTypes_[i] < other.argTypes_[i] ? -1 : 1;
    }
    return 0;
}

// Argument 0 lies deepest: with two arguments and stack index 5, argument 0 is slot 4 and argument
// 1 is slot 5.
int Function::slotOf(int i) const { return eval_ ? eval_->stackIndex() - argCount_ + 1 + i : 0; }

double Function::v(int i) const { return eval_ ? eval_->number(slotOf(i)) : 0.0; }

const std::string& Function::vstr(int i) const {
    static const std::string empty;
    return eval_ ? eval_->text(slotOf(i)) : empty;
}

Symbol* Function::vref(int i) const { return eval_ ? eval_->symbol(slotOf(i)) : nullptr; }

void Function::popArguments() {
    if (!eval_) return;
    for (int i = argCount_ - 1; i >= 0; --i) eval_->dropTop();
}

// ---- StrFn and DblFn

StrFn::StrFn(std::string name, int group, int type1, int type2, int type3, int type4)
    : Function(std::move(name), EXPR_TEXT, group, type1, type2, type3, type4) {}

int StrFn::doEvaluation(Eval& eval) {
    setEvaluator(&eval);
    // The result must be a separate string before the pop, because vstr hands calc references to
    // texts still on the stack.
    std::string result = calc();
    popArguments();
    eval.pushValueNoDup(std::move(result));
    return 1;
}

std::string StrFn::calc() { return {}; }

DblFn::DblFn(std::string name, int group, int type1, int type2, int type3, int type4)
    : Function(std::move(name), EXPR_NUMBER, group, type1, type2, type3, type4) {}

int DblFn::doEvaluation(Eval& eval) {
    setEvaluator(&eval);
    const double result = calc();
    popArguments();
    eval.pushValue(result);
    return 1;
}

double DblFn::calc() { return 0; }

// ---- FunctionTable

FunctionTable::FunctionTable() = default;

FunctionTable::~FunctionTable() {
    parser_ = nullptr;
    first_ = last_ = nullptr;
    owned_.clear();
}

int FunctionTable::add(std::unique_ptr<Function> function) {
    if (!function) return 0;
    Function* f = function.get();
    // Stops at the first descriptor that doesn't sort before the new one; null means it belongs at
    // the tail.
    Function* at = first_;
    while (at && f->cmp(*at) > 0) at = at->next_;
    if (at && f->cmp(*at) == 0) return 0;  // a duplicate overload: the first one stays
    if (!at) {
        f->previous_ = last_;
        if (last_)
            last_->next_ = f;
        else
            first_ = f;
        last_ = f;
    } else {
        f->next_ = at;
        f->previous_ = at->previous_;
        if (at->previous_)
            at->previous_->next_ = f;
        else
            first_ = f;
        at->previous_ = f;
    }
    owned_.push_back(std::move(function));
    return 1;
}

Function* FunctionTable::find(std::string_view name) const {
    for (Function* f = first_; f; f = f->next_) {
        // The length test skips most byte comparisons; the first match is the overload with the
        // fewest parameters, and next() leads to the others.
        if (f->getName().size() == name.size() && compareNoCase(f->getName(), name) == 0) return f;
    }
    return nullptr;
}
