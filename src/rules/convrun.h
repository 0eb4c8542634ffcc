// What one conversion run carries from one system's rules to a later
// system's: the practice client reader records each client's web page for the
// billing client reader, the billing contact builder's name maps reach its
// client reader, and the archive numbers handed out continue from the funds
// file's counter. The run owns one per conversion and hands it to every
// system's factory.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "rules/contactbuild.h"

struct ConvRunState {
    // Upper-case client id -> the client's web page (the last one entered wins).
    std::map<std::string, std::string> clientWebPages;
    // Billing: old client-record sequence number -> the client's own contact,
    // and -> its contact person's contact.
    RelPtyNameMap wbClientContacts;
    RelPtyNameMap wbContactContacts;
    // The last archive sequence number handed out; -1 before any.
    int32_t archSeqCounter = -1;
    // On a resume: true for a file (a suite path) that the interrupted run made,
    // which is its own half-made work, not version-15 data to keep aside.
    std::function<bool(const std::string&)> madeByRun;
    // On a resume: the files that bore the version-16 stamp before the
    // interrupted run began (ConvSystemRules::stampedBefore).
    std::set<std::string> stampedBefore;
};
