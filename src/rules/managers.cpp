/*
 * Keeps each system's conversion rules in one static map; registering rules without a makeManager
 * factory erases the entry, and a looked-up pointer holds only until then.
 */
#include "rules/managers.h"

#include <map>

namespace {

std::map<int, ConvSystemRules>& table() {
    static std::map<int, ConvSystemRules> systems;
    return systems;
}

}  // namespace

void registerConvSystem(int system, ConvSystemRules rules) {
    if (!rules.makeManager)
        table().erase(system);
    else
        table()[system] = std::move(rules);
}

const ConvSystemRules* convSystemRules(int system) {
    auto it = table().find(system);
    return it == table().end() ? nullptr : &it->second;
}

void clearConvSystems() { table().clear(); }
