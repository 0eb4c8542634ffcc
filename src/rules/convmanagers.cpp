/*
 * Holds the table of manager factories, at present the single row for program id 0, and finds a
 * row by its program id.
 */
#include "rules/convmanagers.h"

#include "rules/scconvfile.h"

namespace {

std::unique_ptr<ConvManager> makeSystemConfiguration(std::vector<std::string>* left, ConvLog* log) {
    return std::make_unique<SCConvManager>(left, log);
}

}  // namespace

const std::vector<ConvManagerFactory>& convManagerFactories() {
    // Built on the first call and kept from then on, so row pointers handed out stay valid.
    static const std::vector<ConvManagerFactory> table = {
        {0, "System Configuration", &makeSystemConfiguration},
    };
    return table;
}

const ConvManagerFactory* findConvManagerFactory(int programId) {
    for (const ConvManagerFactory& row : convManagerFactories())
        if (row.programId == programId) return &row;
    return nullptr;
}
