// The command line of a program that the client starts for the server service
// (the terminate tool of a reaper notice): named switches with their values,
// turned into the argument text. It can travel in an archive too. Nothing in
// this program starts another program from it.
#pragma once

#include <map>
#include <string>

#include "runtime/hvobject.h"

class CmdLineObj : public HvObject {
    HV_DECLARE_SERIAL(CmdLineObj)
public:
    CmdLineObj() = default;

    // Stores the value under the name, replacing an earlier one. When memory
    // runs out, every switch is dropped and the failure passed on.
    void set(const std::string& name, const std::string& value);
    // The switches in the map's order: each name as it stands, a value in
    // double quotes after a blank, switches joined by one blank.
    std::string createCommandLine() const;
    // A backslash in front of every backslash and double quote.
    static std::string fixString(const std::string& text);

    const std::map<std::string, std::string>& switches() const { return switches_; }

    // The string map's form: the pair count, then name and value of each pair.
    void Serialize(HvArchive& ar) override;

private:
    std::map<std::string, std::string> switches_;
};

void registerCmdLineClasses();
