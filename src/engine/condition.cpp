/*
 * Compiles a condition text into a tree of nodes and evaluates that tree against the raw bytes of
 * a record. The parser descends through the grammar one function per level, turns field names into
 * byte positions and checks operand types as it builds. It reports errors by throwing, and compile
 * turns the throw into an answer code. The evaluator then walks the tree for a record without any
 * checks of its own, relying on the parser having rejected bad type mixes. Texts travel as views
 * into the tree or the record, so both must outlive an evaluation.
 */
#include "engine/condition.h"

#include <cctype>
#include <cstring>
#include <string>

#include "engine/errors.h"
#include "engine/keys.h"

namespace engine {

namespace {

enum class Type { Int, Double, Text };

// A result together with the type that says which member counts. The text is only a view: a
// literal's bytes belong to its node, a field's to the record being evaluated.
struct Value {
    Type type = Type::Int;
    int64_t i = 0;
    double d = 0;
    std::string_view text;
};

struct FieldRef {
    int32_t type = kFieldString;
    int32_t offset = 0;  // byte offset, or rank for variable texts
    int32_t length = 0;
    bool variable = false;
};

enum class Op {
    Literal,
    Field,
    Strlen,
    Strcmp,
    Not,
    Negate,
    And,
    Or,
    Eq,
    Ne,
    Lt,
    Le,
    Gt,
    Ge,
};

}  // namespace

// Operators with one operand use a alone; literals and fields have no children. A node must stay
// where it was allocated once literal.text is set, because a short string keeps its bytes inside
// the object and moving it would leave the view behind.
struct Condition::Node {
    Op op = Op::Literal;
    Type type = Type::Int;
    Value literal;
    std::string text;  // a literal text; literal.text views it
    FieldRef field;
    std::unique_ptr<Node> a, b;
};

namespace {

using Node = Condition::Node;

// The parser types field nodes with this and the evaluator reads values with it, so the types
// checked at compile time are the ones met at run time. A double field is a number only at 4 or 8
// bytes, the sizes read as float and double; at other lengths it is text.
Type fieldValueType(const FieldRef& f) {
    switch (f.type) {
        case kFieldBool:
        case kFieldChar:
        case kFieldInt16:
        case kFieldUInt16:
        case kFieldInt32:
        case kFieldUInt32:
        case kFieldDate:
        case kFieldTime:
            return Type::Int;
        case kFieldDouble:
            return (f.length == 4 || f.length == 8) ? Type::Double : Type::Text;
        default:
            return Type::Text;
    }
}

// A text that fills its whole field has no terminating zero, and then all the bytes count.
std::string_view textIn(std::string_view bytes) {
    size_t end = bytes.find('\0');
    return end == std::string_view::npos ? bytes : bytes.substr(0, end);
}

// Variable texts follow the fixed part one after another, each ended by a zero, so reaching one
// means stepping over those before it. With recordLength 4 and "ab\0cd\0" after the fixed part,
// rank 1 skips three bytes and gives "cd". A record that ends too early gives an empty text.
std::string_view variableText(std::string_view record, int32_t recordLength, int rank) {
    if (record.size() <= size_t(recordLength)) return {};
    std::string_view rest = record.substr(size_t(recordLength));
    for (int i = 0; i < rank; ++i) {
        size_t end = rest.find('\0');
        if (end == std::string_view::npos) return {};
        rest.remove_prefix(end + 1);
    }
    return textIn(rest);
}

Value fieldValue(const FieldRef& f, int32_t recordLength, std::string_view record) {
    Value v;
    v.type = fieldValueType(f);
    if (f.variable) {
        v.type = Type::Text;
        v.text = variableText(record, recordLength, f.offset);
        return v;
    }
    std::string_view bytes;
    // substr throws when the start lies past the end, so a field wholly beyond a short record is
    // left as empty bytes. One that begins inside is clipped to what is there.
    if (size_t(f.offset) < record.size()) {
        bytes = record.substr(size_t(f.offset), size_t(f.length));
    }
    switch (v.type) {
        case Type::Int: {
            uint64_t raw = readLittle(record, size_t(f.offset), f.length);
            bool isSigned = f.type == kFieldInt16 || f.type == kFieldInt32 || f.type == kFieldDate;
            // Widens a signed field by copying its top bit upwards: a 2-byte 0xFFFE has bit 15
            // set, gets ones from bit 16 up and becomes -2. Eight bytes are left out because they
            // fill the value already and a shift by 64 is undefined.
            if (isSigned && f.length < 8 && f.length > 0 && (raw >> (8 * f.length - 1)) & 1) {
                raw |= ~uint64_t(0) << (8 * f.length);
            }
            v.i = int64_t(raw);
            break;
        }
        case Type::Double: {
            uint64_t raw = readLittle(record, size_t(f.offset), f.length);
            if (f.length == 8) {
                std::memcpy(&v.d, &raw, 8);
            } else {
                // A 4-byte value is widened from float, so it keeps float's rounding: a field
                // storing 0.1 reads as about 0.1000000015 and does not equal the literal 0.1,
                // while 0.5 matches exactly.
                uint32_t r32 = uint32_t(raw);
                float fl;
                std::memcpy(&fl, &r32, 4);
                v.d = fl;
            }
            break;
        }
        case Type::Text:
            v.text = textIn(bytes);
            break;
    }
    return v;
}

// Gives exactly -1, 0 or 1, so a condition may compare strcmp's result with those numbers. When
// one text begins the other, the shorter sorts first: "ab" before "abc". The test for n == 0 keeps
// memcmp from being handed the null pointer an empty view may carry.
int compareText(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
    if (c != 0) return c < 0 ? -1 : 1;
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

double asDouble(const Value& v) { return v.type == Type::Double ? v.d : double(v.i); }

class Evaluator {
public:
    Evaluator(int32_t recordLength, std::string_view record) : recordLength_(recordLength), record_(record) {}

    Value eval(const Node& n) const {
        switch (n.op) {
            case Op::Literal:
                return n.literal;
            case Op::Field:
                return fieldValue(n.field, recordLength_, record_);
            case Op::Strlen: {
                Value a = eval(*n.a);
                return intValue(int64_t(a.text.size()));
            }
            case Op::Strcmp: {
                Value a = eval(*n.a), b = eval(*n.b);
                return intValue(compareText(a.text, b.text));
            }
            case Op::Not:
                return intValue(!truth(eval(*n.a)));
            case Op::Negate: {
                Value a = eval(*n.a);
                if (a.type == Type::Double)
                    a.d = -a.d;
                else
                    a.i = -a.i;
                return a;
            }
            case Op::And:
                // The right side is not evaluated once the left decides the answer; evaluation has
                // no side effects, so this only saves work.
                return intValue(truth(eval(*n.a)) && truth(eval(*n.b)));
            case Op::Or:
                return intValue(truth(eval(*n.a)) || truth(eval(*n.b)));
            default:
                return intValue(compare(n));
        }
    }

    // Public because the result of the whole tree is judged by it too, not only the operands of
    // the logical operators.
    static bool truth(const Value& v) { return v.type == Type::Double ? v.d != 0 : v.i != 0; }

private:
    static Value intValue(int64_t i) {
        Value v;
        v.i = i;
        return v;
    }

    bool compare(const Node& n) const {
        Value a = eval(*n.a), b = eval(*n.b);
        int c;
        // Looking at the left type is enough, since the parser refuses to compare a text with a
        // number.
        if (a.type == Type::Text) {
            c = compareText(a.text, b.text);
        } else if (a.type == Type::Int && b.type == Type::Int) {
            // Two integers are compared as integers, because beyond 2^53 a double can no longer
            // tell neighbouring values apart. Only a mixed or double pair goes through asDouble.
            c = a.i < b.i ? -1 : (a.i > b.i ? 1 : 0);
        } else {
            double x = asDouble(a), y = asDouble(b);
            c = x < y ? -1 : (x > y ? 1 : 0);
        }
        switch (n.op) {
            case Op::Eq:
                return c == 0;
            case Op::Ne:
                return c != 0;
            case Op::Lt:
                return c < 0;
            case Op::Le:
                return c <= 0;
            case Op::Gt:
                return c > 0;
            default:
                return c >= 0;
        }
    }

    int32_t recordLength_;
    std::string_view record_;
};

// Thrown by Parser::fail and caught in Condition::compile. The position counts bytes from 0.
struct ParseError {
    std::string what;
    size_t at;
};

// Keeps a view of the text and a reference to the fields, so both must live while it parses. The
// finished tree needs neither: literals are copied into their nodes and fields are reduced to
// positions.
class Parser {
public:
    Parser(std::string_view text, const std::vector<FieldDesc>& fields) : text_(text), fields_(fields) {}

    std::unique_ptr<Node> parse() {
        auto n = parseOr();
        skipBlanks();
        // A comparison takes one operator at most, so "a == b == c" stops here at the second "=="
        // instead of being chained.
        if (pos_ < text_.size()) fail("unexpected '" + std::string(1, text_[pos_]) + "'");
        requireNumber(*n, "the condition");
        return n;
    }

private:
    // Reports the current position, so a caller that wants to point at an earlier place moves pos_
    // back first.
    [[noreturn]] void fail(const std::string& what) { throw ParseError{what, pos_}; }

    void skipBlanks() {
        while (pos_ < text_.size() && std::isspace(uint8_t(text_[pos_]))) ++pos_;
    }

    // Blanks are consumed even when the token does not match. It matches a mere prefix, so "<"
    // would also be accepted at the start of "<=".
    bool accept(std::string_view token) {
        skipBlanks();
        if (text_.substr(pos_, token.size()) != token) return false;
        pos_ += token.size();
        return true;
    }

    void expect(std::string_view token) {
        if (!accept(token)) fail("expected '" + std::string(token) + "'");
    }

    void requireNumber(const Node& n, const std::string& what) {
        if (n.type == Type::Text) fail(what + " must be a number, not a text");
    }
    void requireText(const Node& n, const std::string& what) {
        if (n.type != Type::Text) fail(what + " must be a text");
    }

    static std::unique_ptr<Node> make(Op op, Type type, std::unique_ptr<Node> a = nullptr,
                                      std::unique_ptr<Node> b = nullptr) {
        auto n = std::make_unique<Node>();
        n->op = op;
        n->type = type;
        n->a = std::move(a);
        n->b = std::move(b);
        return n;
    }

    // Operands come from parseAnd, which makes && bind tighter: "a || b && c" groups as a || (b &&
    // c). Repeated operators nest to the left.
    std::unique_ptr<Node> parseOr() {
        auto left = parseAnd();
        while (accept("||")) {
            auto right = parseAnd();
            requireNumber(*left, "an operand of ||");
            requireNumber(*right, "an operand of ||");
            left = make(Op::Or, Type::Int, std::move(left), std::move(right));
        }
        return left;
    }

    std::unique_ptr<Node> parseAnd() {
        auto left = parseUnary();
        while (accept("&&")) {
            auto right = parseUnary();
            requireNumber(*left, "an operand of &&");
            requireNumber(*right, "an operand of &&");
            left = make(Op::And, Type::Int, std::move(left), std::move(right));
        }
        return left;
    }

    // The ! covers a whole comparison, unlike in C: "!a == 1" means !(a == 1). A "!" that begins
    // "!=" is not taken as a negation.
    std::unique_ptr<Node> parseUnary() {
        skipBlanks();
        if (pos_ < text_.size() && text_[pos_] == '!' &&
            (pos_ + 1 >= text_.size() || text_[pos_ + 1] != '=')) {
            ++pos_;
            auto a = parseUnary();
            requireNumber(*a, "the operand of !");
            return make(Op::Not, Type::Int, std::move(a));
        }
        return parseComparison();
    }

    std::unique_ptr<Node> parseComparison() {
        auto left = parseOperand();
        // The two-character operators must be tried first; otherwise "<" would match the start of
        // "<=" and leave "=" to be read as an operand.
        static const std::pair<std::string_view, Op> ops[] = {{"==", Op::Eq}, {"!=", Op::Ne}, {"<=", Op::Le},
                                                              {">=", Op::Ge}, {"<", Op::Lt},  {">", Op::Gt}};
        for (const auto& [token, op] : ops) {
            if (accept(token)) {
                auto right = parseOperand();
                if ((left->type == Type::Text) != (right->type == Type::Text)) {
                    fail("a text is compared with a number");
                }
                return make(op, Type::Int, std::move(left), std::move(right));
            }
        }
        return left;
    }

    std::unique_ptr<Node> parseOperand() {
        skipBlanks();
        if (pos_ >= text_.size()) fail("an operand is missing");
        char c = text_[pos_];
        if (c == '(') {
            ++pos_;
            auto n = parseOr();
            expect(")");
            return n;
        }
        if (c == '-') {
            ++pos_;
            auto a = parseOperand();
            requireNumber(*a, "the operand of -");
            // Read before the call, because the order in which arguments are evaluated is not
            // fixed and the move could empty a before its type was taken.
            Type t = a->type;
            return make(Op::Negate, t, std::move(a));
        }
        if (std::isdigit(uint8_t(c)) || c == '.') return parseNumber();
        if (c == '\'') return parseChar();
        if (c == '"') return parseText();
        if (std::isalpha(uint8_t(c)) || c == '_') return parseName();
        fail("unexpected '" + std::string(1, c) + "'");
    }

    std::unique_ptr<Node> parseNumber() {
        size_t start = pos_;
        auto n = make(Op::Literal, Type::Int);
        if (text_.substr(pos_, 2) == "0x" || text_.substr(pos_, 2) == "0X") {
            pos_ += 2;
            size_t digits = pos_;
            uint64_t v = 0;
            while (pos_ < text_.size() && std::isxdigit(uint8_t(text_[pos_]))) {
                char h = char(std::tolower(uint8_t(text_[pos_++])));
                // For "0x1F" v goes 1, then 1 * 16 + 15 = 31. All 64 bits can be used, so sixteen
                // F digits come out as -1.
                v = v * 16 + uint64_t(h <= '9' ? h - '0' : h - 'a' + 10);
            }
            if (pos_ == digits) fail("hexadecimal number without digits");
            n->literal.i = int64_t(v);
        } else {
            bool point = false;
            while (pos_ < text_.size() && (std::isdigit(uint8_t(text_[pos_])) || text_[pos_] == '.')) {
                if (text_[pos_] == '.') {
                    if (point) fail("a number with two points");
                    point = true;
                }
                ++pos_;
            }
            std::string digits(text_.substr(start, pos_ - start));
            // Caught here because std::stod would throw its own exception, which compile does not
            // catch.
            if (digits == ".") fail("a point without digits");
            if (point) {
                n->type = Type::Double;
                n->literal.type = Type::Double;
                n->literal.d = std::stod(digits);
            } else {
                // Any 18 digits fit in 64 bits, so std::stoll cannot overflow. Leading zeros count
                // towards the limit.
                if (digits.size() > 18) fail("integer too long");
                n->literal.i = std::stoll(digits);
            }
        }
        // Refuses a number that runs into letters, such as "12ab"; "1e5" fails too, as there is no
        // exponent form.
        if (pos_ < text_.size() && (std::isalnum(uint8_t(text_[pos_])) || text_[pos_] == '_')) {
            fail("bad number");
        }
        return n;
    }

    // Reads one byte of a character or text literal, resolving an escape. The callers look for the
    // closing quote before or after it, so an escaped quote never ends a literal.
    char escaped() {
        if (pos_ >= text_.size()) fail("unfinished literal");
        char c = text_[pos_++];
        if (c != '\\') return c;
        if (pos_ >= text_.size()) fail("unfinished escape");
        switch (text_[pos_++]) {
            case 'n':
                return '\n';
            case 't':
                return '\t';
            case 'r':
                return '\r';
            case '0':
                return '\0';
            case '\\':
                return '\\';
            case '\'':
                return '\'';
            case '"':
                return '"';
            default:
                // Steps back so that the reported position is that of the unknown character.
                --pos_;
                fail("unknown escape");
        }
    }

    std::unique_ptr<Node> parseChar() {
        ++pos_;
        // Without this test the closing quote of '' would be read as the character itself.
        if (pos_ < text_.size() && text_[pos_] == '\'') fail("empty character literal");
        char c = escaped();
        if (pos_ >= text_.size() || text_[pos_] != '\'') fail("unfinished character literal");
        ++pos_;
        auto n = make(Op::Literal, Type::Int);
        // The cast keeps bytes above 127 positive, as character fields are read without sign. A
        // character encoded in several bytes fails above, since its second byte is not the quote.
        n->literal.i = uint8_t(c);
        return n;
    }

    std::unique_ptr<Node> parseText() {
        ++pos_;
        std::string s;
        while (true) {
            if (pos_ >= text_.size()) fail("unfinished text");
            if (text_[pos_] == '"') {
                ++pos_;
                break;
            }
            s += escaped();
        }
        auto n = make(Op::Literal, Type::Text);
        n->literal.type = Type::Text;
        // Cut at the first zero like field texts, so "ab\0cd" equals a field holding "ab". The
        // view is taken only after the string sits in its node; s is gone on return.
        n->text = std::string(textIn(s));
        n->literal.text = n->text;
        return n;
    }

    std::unique_ptr<Node> parseName() {
        size_t start = pos_;
        while (pos_ < text_.size() && (std::isalnum(uint8_t(text_[pos_])) || text_[pos_] == '_')) ++pos_;
        std::string name(text_.substr(start, pos_ - start));
        skipBlanks();
        // Only a following parenthesis makes a name a function, so a field named strlen can still
        // be used by its bare name.
        bool call = pos_ < text_.size() && text_[pos_] == '(';
        if (call && name == "strlen") {
            ++pos_;
            auto a = parseOr();
            requireText(*a, "the argument of strlen");
            expect(")");
            return make(Op::Strlen, Type::Int, std::move(a));
        }
        if (call && name == "strcmp") {
            ++pos_;
            auto a = parseOr();
            expect(",");
            auto b = parseOr();
            requireText(*a, "an argument of strcmp");
            requireText(*b, "an argument of strcmp");
            expect(")");
            return make(Op::Strcmp, Type::Int, std::move(a), std::move(b));
        }
        if (call) {
            pos_ = start;
            fail("unknown function " + name);
        }
        FieldRef ref;
        if (!lookup(name, &ref)) {
            pos_ = start;
            fail("unknown field " + name);
        }
        auto n = make(Op::Field, ref.variable ? Type::Text : fieldValueType(ref));
        n->field = ref;
        return n;
    }

    // Works out a position by summing the lengths of the fields before it, so the list must be in
    // record order. Variable texts take no room in the fixed part and are counted by rank instead:
    // after a 4-byte integer and a variable text, the next fixed field is at offset 4. The second
    // pass ignores case and runs only when no exact name was found; within a pass the first match
    // wins.
    bool lookup(const std::string& name, FieldRef* out) const {
        for (int pass = 0; pass < 2; ++pass) {
            int32_t offset = 0, rank = 0;
            for (const FieldDesc& f : fields_) {
                bool variable = f.type == kFieldVarString;
                bool match = pass == 0 ? f.name == name : equalNoCase(f.name, name);
                if (match) {
                    out->type = f.type;
                    out->length = f.length;
                    out->variable = variable;
                    out->offset = variable ? rank : offset;
                    return true;
                }
                if (variable)
                    ++rank;
                else
                    offset += f.length;
            }
        }
        return false;
    }

    static bool equalNoCase(const std::string& a, const std::string& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i]))) return false;
        }
        return true;
    }

    std::string_view text_;
    const std::vector<FieldDesc>& fields_;
    size_t pos_ = 0;
};

}  // namespace

// Defaulted here rather than in the header because destroying the unique_ptr needs the complete
// Node.
Condition::Condition() = default;
Condition::~Condition() = default;
Condition::Condition(Condition&&) noexcept = default;
Condition& Condition::operator=(Condition&&) noexcept = default;

int Condition::compile(std::string_view text, const std::vector<FieldDesc>& fields, int32_t recordLength,
                       Condition* out, std::string* why) {
    // Cleared first, so a failed compile leaves the empty condition, which accepts every record;
    // the caller must go by the answer, not by the condition.
    out->root_.reset();
    bool blank = true;
    for (char c : text) blank = blank && std::isspace(uint8_t(c));
    if (blank) return kOk;
    try {
        Parser p(text, fields);
        out->root_ = p.parse();
        out->recordLength_ = recordLength;
        return kOk;
    } catch (const ParseError& e) {
        if (why) *why = e.what + " at position " + std::to_string(e.at) + " of \"" + std::string(text) + "\"";
        return kBadCondition;
    }
}

bool Condition::evaluate(std::string_view record) const {
    // No root means a blank text, a failed compile or a condition that was moved from.
    if (!root_) return true;
    Evaluator ev(recordLength_, record);
    return Evaluator::truth(ev.eval(*root_));
}

}  // namespace engine
