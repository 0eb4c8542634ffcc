/*
 * Resolves a string record's text index, giving a shared empty string when out of range.
 */
#include "expressions/evalrec.h"

EvalRecSet::~EvalRecSet() = default;

const std::string& EvalRecSet::text(const eval_rec& record) const {
    static const std::string empty;
    return record.text >= 0 && size_t(record.text) < texts_.size() ? texts_[size_t(record.text)] : empty;
}
