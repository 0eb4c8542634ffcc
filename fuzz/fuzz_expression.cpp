// Expressions as definitions store them (computed fields, report filters): the
// input is the text, parsed, and when it parses evaluated and read as text.
#include <string>

#include "expressions/ezeval.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzzing::installHandler(), true);
    (void)ready;
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        EzEval ez;
        if (ez.parseExpression(text.c_str(), true) && ez.evaluate()) {
            (void)ez.getStringValue();
            ez.freeStack();
        }
    } catch (const fuzzing::Ended&) {
        // A report the program would have stopped with; recorded by the handler's caller.
    }
    return 0;
}
