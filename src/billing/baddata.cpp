/*
 * Judges billing records by client id alone, so that a clean-up pass can delete the bad ones, and
 * writes the line for a deleted record. Both delBadData overloads read CLIENT_ID from the current
 * record and pass it to billingClientBadData, which leaves the verdict to isBadBillingClientId.
 * Without a label or a current record they answer 0 first.
 */
#include "billing/baddata.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "records/basefld.h"
#include "records/ctrec.h"
#include "records/idflds.h"
#include "runtime/fmt.h"
#include "runtime/globals.h"

namespace {

std::string trimmed(const std::string& s) {
    const size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

}  // namespace

bool isBadBillingClientId(const std::string& clientId) {
    const std::string id = trimmed(clientId);
    ClientIdFld check;
    if (!check.setIfValid(id.c_str())) return true;
    int sign = 0, digits = 0, dpoint = 0, decimals = 0, esign = 0, expDigits = 0;
    analyze_number(id.c_str(), sign, digits, dpoint, decimals, esign, expDigits);
    const GlobalVarsWB& wb = globalsWB();
    // With matter length 2, 123.4 has one decimal and is bad; 123.40 passes.
    if (wb.gvKeyType == 'N' && decimals < wb.gvMatterLength) return true;
    const std::string::size_type point = id.find('.');
    // An id without a point passes here. With matter length 3, 12.AB is bad (2 > 5 - 1 - 3), while
    // 12.ABC passes (2 > 2 is false).
    return wb.gvKeyType == 'M' && point != std::string::npos &&
           int(point) > int(id.size()) - 1 - wb.gvMatterLength;
}

int billingClientBadData(int mode, const std::string& clientId, const char* label, std::ostream* out) {
    if (mode == 1) return 1;
    if (mode == 2) return isBadBillingClientId(clientId) ? 1 : 0;
    if (mode != 3 || !out) return 0;
    std::string id = clientId;
    // For an all-blank id the search gives npos; min cuts that to the size, so the id becomes
    // empty.
    id.erase(0, std::min(id.size(), id.find_first_not_of(' ')));
    char line[200];
    std::snprintf(line, sizeof line, "%s: Invalid Record has been deleted.  Client ID = %13s\n", label,
                  id.c_str());
    *out << line;
    return 0;
}

int ClientBadDataFileObj::delBadData(int mode, int) {
    if (!badDataLabel() || !rec() || mode == 3) return 0;
    return billingClientBadData(mode, rec()->fldRef("CLIENT_ID").cvtToStr(), badDataLabel(), nullptr);
}

int ClientBadDataFileObj::delBadData(int mode, std::ostream& out) {
    if (!badDataLabel() || !rec()) return 0;
    return billingClientBadData(mode, rec()->fldRef("CLIENT_ID").cvtToStr(), badDataLabel(), &out);
}
