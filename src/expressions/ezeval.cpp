#include "expressions/ezeval.h"

#include "runtime/trace.h"

EzEval::EzEval()
    : functions_(std::make_unique<StandardFunctionTable>()), pool_(std::make_unique<SymbolTablePool>()) {
    pushSet();
}

EzEval::~EzEval() {
    freeStack();
    // Programs refer to the symbols and functions, so they go first; the parser
    // leaves the function table before the table goes.
    expressions_.clear();
    pool_.reset();
    evaluator_.reset();
    parser_.reset();
    functions_.reset();
}

std::unique_ptr<Parser> EzEval::createParser(SymbolTableSet* set, FunctionTable* functions) {
    return std::make_unique<Parser>(set, functions);
}

std::unique_ptr<Eval> EzEval::createEvaluator() { return std::make_unique<Eval>(256); }

void EzEval::addGlobalFile(const std::string&, CtFileObj*) {}

SymbolTable* EzEval::addFile(const std::string&, CtFileObj*, CtRecObj*) { return nullptr; }

int EzEval::initialize() {
    freeStack();
    if (!initialized_) {
        if (!evaluator_) evaluator_ = createEvaluator();
        if (!parser_) parser_ = createParser(pool_->firstSet(), functions_.get());
        initialized_ = evaluator_ && parser_;
    }
    return initialized_ ? 1 : 0;
}

void EzEval::pushSet() {
    if (!initialize()) return;
    SymbolTableSet* set = pool_->addSet(std::make_unique<SymbolTableSet>(pool_->lastSet()));
    set->addTable(std::make_unique<SymbolTable>());
    nameLists_.emplace_back();
}

bool EzEval::parseExpression(const char* text, bool discard) {
    HV_TRACE("EzEval::parseExpression");
    if (discard) {
        while (top_ >= 0) {
            std::unique_ptr<EvalRecSet> owned;
            popEvalRecSet(owned);
        }
    }
    if (!initialize()) return false;
    SymbolTableSet* was = parser_->setSymbolTableSet(pool_->lastSet());
    int type = 0;
    int code = 0;
    int position = 0;
    std::unique_ptr<EvalRecSet> program = parser_->parse_expression(2, text, type, code, position);
    parser_->setSymbolTableSet(was);
    if (!program) {
        parseErrorCode_ = code != 0 ? code : PE_INTERNAL;
        parseErrorPos_ = position;
        return false;
    }
    pushEvalRecSet(std::move(program));
    valueKind_ = type;
    return true;
}

void EzEval::pushEvalRecSet(std::unique_ptr<EvalRecSet> program) {
    if (!program) return;
    if (top_ == -1) expressions_.clear();  // a new bottom program replaces the cached one
    ++top_;
    expressions_.resize(size_t(top_));
    expressions_.push_back(std::move(program));
}

const EvalRecSet* EzEval::popEvalRecSet(std::unique_ptr<EvalRecSet>& owned) {
    if (top_ == -1) return expressions_.empty() ? nullptr : expressions_.front().get();
    if (top_ == 0) {
        top_ = -1;
        return expressions_.front().get();  // stays cached
    }
    owned = std::move(expressions_.back());
    expressions_.pop_back();
    --top_;
    return owned.get();
}

std::unique_ptr<EvalRecSet> EzEval::grabEvalRecSet() {
    std::unique_ptr<EvalRecSet> owned;
    const EvalRecSet* program = popEvalRecSet(owned);
    if (!owned && program) {
        // The cached bottom program: the facade no longer holds it.
        owned = std::move(expressions_.front());
        expressions_.clear();
    }
    return owned;
}

bool EzEval::evaluate(const EvalRecSet* program) {
    HV_TRACE("EzEval::evaluate");
    freeStack();
    if (!initialize()) return false;
    std::unique_ptr<EvalRecSet> owned;  // a popped program above the cached one goes after the run
    if (!program) program = popEvalRecSet(owned);
    if (!program) return false;
    // A computed field read by a running expression is evaluated on top of
    // that expression's values: its result, and all freeStack drops, lie above them.
    const int base = evaluator_->stackIndex();
    if (!evaluator_->evaluate(*program)) return false;
    resultBase_ = base;
    valueKind_ = evaluator_->lastKind();
    valueOnStack_ = evaluator_->stackIndex() > base;
    return valueOnStack_;
}

bool EzEval::evaluate(const FldParsedExpr* parsed) {
    const auto* program = dynamic_cast<const EvalRecSet*>(parsed);
    if (!program) {
        freeStack();
        return false;
    }
    return evaluate(program);
}

std::string EzEval::getStringValue() const {
    if (!valueOnStack_ || !evaluator_ || evaluator_->stackIndex() <= resultBase_) return {};
    const int top = evaluator_->stackIndex();
    if (valueKind_ == EXPR_TEXT) return evaluator_->text(top);
    return exprnum::numberText(evaluator_->number(top), 4);
}

void EzEval::freeStack() {
    if (!valueOnStack_) return;
    // Only the result is left after a run; anything more would be dropped too.
    while (evaluator_ && evaluator_->stackIndex() > resultBase_) evaluator_->dropTop();
    valueOnStack_ = false;
}
