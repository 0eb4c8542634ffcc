// One coder state kept per thread: a coder that ends leaves its state to the
// next one made on the same thread, so the tables are made once per thread.
#pragma once

#include <memory>
#include <new>

namespace coder::detail {

template <class State>
class Kept {
public:
    // The kept state, or a new one (null when memory for it is refused).
    static std::unique_ptr<State> take() {
        std::unique_ptr<State>* kept = slot();
        if (kept && *kept) return std::move(*kept);
        return std::unique_ptr<State>(new (std::nothrow) State);
    }

    // Keeps s for the next coder, unless a state is kept already or the thread is ending.
    static void give(std::unique_ptr<State>& s) {
        std::unique_ptr<State>* kept = slot();
        if (kept && !*kept) *kept = std::move(s);
    }

private:
    static inline thread_local bool gone_ = false;  // the thread is ending: nothing is kept any more

    static std::unique_ptr<State>* slot() {
        struct Holder {
            std::unique_ptr<State> state;
            ~Holder() { gone_ = true; }
        };
        if (gone_) return nullptr;
        thread_local Holder holder;
        return &holder.state;
    }
};

}  // namespace coder::detail
