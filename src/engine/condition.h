// Conditions of conditional indexes: a small C-like language over the record's
// fields by name. A record is in a conditional index only while its condition
// holds.
//
//   expression := or
//   or         := and { "||" and }
//   and        := unary { "&&" unary }
//   unary      := "!" unary | comparison
//   comparison := operand [ ("==" | "!=" | "<" | "<=" | ">" | ">=") operand ]
//   operand    := [ "-" ] number | 'c' | "text" | field | strlen(operand)
//               | strcmp(operand, operand) | "(" expression ")"
//
// Numbers are decimal or 0x hexadecimal integers, or decimals with a point;
// character literals are their byte value; texts and characters take the escapes
// \n \t \r \0 \\ \' \". Fields are named as in the record layout (exact case
// first, then ignoring case): integer fields give integers, double fields
// doubles, text fields their text up to the terminating zero. Comparisons take
// two numbers or two texts (texts compare as strcmp does, by unsigned bytes);
// && and || take numbers, true when not zero. Types are checked when the
// condition is compiled, so evaluation cannot fail.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/description.h"

namespace engine {

class Condition {
public:
    Condition();
    ~Condition();
    Condition(Condition&&) noexcept;
    Condition& operator=(Condition&&) noexcept;

    // Compiles a condition against a record layout: kOk, or kBadCondition with the
    // reason (and the character position) in *why. An empty or blank text compiles
    // to the empty condition, which every record meets.
    static int compile(std::string_view text, const std::vector<FieldDesc>& fields, int32_t recordLength,
                       Condition* out, std::string* why);

    bool empty() const { return root_ == nullptr; }
    bool evaluate(std::string_view record) const;

    struct Node;

private:
    std::unique_ptr<Node> root_;
    int32_t recordLength_ = 0;
};

}  // namespace engine
