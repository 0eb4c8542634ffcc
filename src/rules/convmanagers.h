// The systems' conversion managers, in the order the conversion run takes
// them. Each row makes one system's manager for a run; a system not listed
// here is not converted. A new system's rules add their row to the table in
// convmanagers.cpp.
#pragma once

#include <memory>
#include <string>
#include <vector>

class ConvLog;
class ConvManager;

struct ConvManagerFactory {
    int programId;     // the suite's program id of the system
    const char* name;  // the system's name in the log
    std::unique_ptr<ConvManager> (*make)(std::vector<std::string>* filesLeft, ConvLog* log);
};

const std::vector<ConvManagerFactory>& convManagerFactories();
// The row of a program id, or null.
const ConvManagerFactory* findConvManagerFactory(int programId);
