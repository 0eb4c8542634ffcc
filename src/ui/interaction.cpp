/*
 * Keeps the pointer to the implementation that callers reach through interaction(), with a
 * built-in Headless, made on first use, standing in while it is null.
 */
#include "ui/interaction.h"

#include <atomic>

#include "ui/headless.h"

namespace ui {

namespace {
Headless& builtIn() {
    static Headless instance;
    return instance;
}
std::atomic<Interaction*> installed{nullptr};
}  // namespace

HelpResult Interaction::openHelp(const HelpRequest& request) {
    showHelpTopic(request.id);
    return HelpResult{1, 0, {}};
}

bool Interaction::post(std::function<void()>) { return false; }

Interaction& interaction() {
    Interaction* current = installed.load(std::memory_order_acquire);
    return current ? *current : builtIn();
}

void setInteraction(Interaction* implementation) {
    installed.store(implementation, std::memory_order_release);
}

// Scopes must end in reverse order, since each puts back the pointer it found, null included.
ScopedInteraction::ScopedInteraction(Interaction& implementation)
    : previous_(installed.load(std::memory_order_acquire)) {
    setInteraction(&implementation);
}

ScopedInteraction::~ScopedInteraction() { setInteraction(previous_); }

}  // namespace ui
