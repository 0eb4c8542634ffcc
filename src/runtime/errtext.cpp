/*
 * Turns a numeric error code or a caught exception into one line of text for a report. A code is
 * first looked up in a fixed table of MAPI codes, then handed to the platform layer for the
 * system's text, and, when neither knows it, tried once more in a reduced form. getLastErrorString
 * feeds the thread's last error into that same path, while getMAPIErrorString stops at the table.
 * Exceptions take a separate path that uses no codes. The table is constant and nothing else is
 * shared, so the calls need no order among themselves.
 */
#include "runtime/errtext.h"

#include <cstdio>
#include <filesystem>
#include <ios>
#include <new>

#include "platform/winerror.h"

namespace {

// One row of the table. Both pointers must be set in each row, because the lookups below assign
// them to a std::string without testing for null.
struct MapiCode {
    uint32_t code;
    const char* name;
    const char* meaning;
};

// The codes of the published MAPI error header with what they mean.
constexpr MapiCode kMapiCodes[] = {
    {0x80040200u, "MAPI_E_END_OF_SESSION",
     "Indicates that the server session has been destroyed, possibly by a server restart."},
    {0x80040103u, "MAPI_E_BAD_CHARWIDTH",
     "Either the character width flag is not supported or the text is not in the width asked for."},
    {0x80040105u, "MAPI_E_STRING_TOO_LONG", "A string is longer than the operation allows."},
    {0x80040106u, "MAPI_E_UNKNOWN_FLAGS", "A flag passed to the operation is not known."},
    {0x80040107u, "MAPI_E_INVALID_ENTRYID", "An entry identifier passed to the operation is not valid."},
    {0x80040108u, "MAPI_E_INVALID_OBJECT", "The object was used after it had become unusable."},
    {0x80040109u, "MAPI_E_OBJECT_CHANGED", "The object was changed by someone else since it was opened."},
    {0x8004010Au, "MAPI_E_OBJECT_DELETED", "The object was deleted since it was opened."},
    {0x8004010Bu, "MAPI_E_BUSY", "The operation could not be done because the object is busy."},
    {0x8004010Du, "MAPI_E_NOT_ENOUGH_DISK", "There is not enough disk space to complete the operation."},
    {0x8004010Eu, "MAPI_E_NOT_ENOUGH_RESOURCES",
     "There are not enough system resources to complete the operation."},
    {0x8004010Fu, "MAPI_E_NOT_FOUND", "The object or property asked for was not found."},
    {0x80040110u, "MAPI_E_VERSION", "The version of the interface or service is not supported."},
    {0x80040111u, "MAPI_E_LOGON_FAILED",
     "The logon did not succeed, for a wrong password or another reason."},
    {0x80040112u, "MAPI_E_SESSION_LIMIT",
     "No further session can be opened: the limit of sessions is reached."},
    {0x80040113u, "MAPI_E_USER_CANCEL", "The user cancelled the operation."},
    {0x80040114u, "MAPI_E_UNABLE_TO_ABORT", "The operation could not be cancelled."},
    {0x80040115u, "MAPI_E_NETWORK_ERROR", "A network error kept the operation from completing."},
    {0x80040116u, "MAPI_E_DISK_ERROR", "A disk error kept the operation from completing."},
    {0x80040117u, "MAPI_E_TOO_COMPLEX", "The operation asked for is too complex for the provider."},
    {0x80040118u, "MAPI_E_BAD_COLUMN", "A column asked for does not exist or cannot be used."},
    {0x80040119u, "MAPI_E_EXTENDED_ERROR",
     "An error occurred for which the provider has extended information."},
    {0x8004011Au, "MAPI_E_COMPUTED", "The property is computed and cannot be changed."},
    {0x8004011Bu, "MAPI_E_CORRUPT_DATA", "The data is damaged."},
    {0x8004011Cu, "MAPI_E_UNCONFIGURED", "The service is not configured."},
    {0x8004011Du, "MAPI_E_FAILONEPROVIDER", "One of the providers could not complete the operation."},
    {0x8004011Eu, "MAPI_E_UNKNOWN_CPID", "The code page asked for is not supported."},
    {0x8004011Fu, "MAPI_E_UNKNOWN_LCID", "The locale asked for is not supported."},
    {0x80040120u, "MAPI_E_PASSWORD_CHANGE_REQUIRED", "The password must be changed before logging on."},
    {0x80040121u, "MAPI_E_PASSWORD_EXPIRED", "The password has expired."},
    {0x80040122u, "MAPI_E_INVALID_WORKSTATION_ACCOUNT", "The account may not log on from this workstation."},
    {0x80040123u, "MAPI_E_INVALID_ACCESS_TIME", "The account may not log on at this time."},
    {0x80040124u, "MAPI_E_ACCOUNT_DISABLED", "The account is disabled."},
    {0x80040102u, "MAPI_E_NO_SUPPORT", "The operation is not supported by the object or provider."},
    {0x80004002u, "MAPI_E_INTERFACE_NOT_SUPPORTED", "The interface asked for is not supported."},
    {0x80004005u, "MAPI_E_CALL_FAILED", "The operation failed for an unexpected reason."},
    {0x80040600u, "MAPI_E_CORRUPT_STORE", "The message store is damaged."},
    {0x80040301u, "MAPI_E_BAD_VALUE", "A value passed to the operation is not valid."},
    {0x80040201u, "MAPI_E_UNKNOWN_ENTRYID",
     "The entry identifier is not known to any provider of the session."},
    {0x80040202u, "MAPI_E_MISSING_REQUIRED_COLUMN", "A column that the operation needs is missing."},
    {0x80040400u, "MAPI_E_UNABLE_TO_COMPLETE", "The operation could not be completed."},
    {0x80040302u, "MAPI_E_INVALID_TYPE", "The property type is not valid."},
    {0x80040303u, "MAPI_E_TYPE_NO_SUPPORT", "The property type is not supported."},
    {0x80040304u, "MAPI_E_UNEXPECTED_TYPE", "The property type is not the one expected."},
    {0x80040305u, "MAPI_E_TOO_BIG", "The property value is too large for the operation."},
    {0x80040306u, "MAPI_E_DECLINE_COPY", "The provider declined to copy the object."},
    {0x80040307u, "MAPI_E_UNEXPECTED_ID", "The property identifier is not the one expected."},
    {0x80040501u, "MAPI_E_CANCEL", "The operation was cancelled."},
    {0x80040502u, "MAPI_E_NOT_ME", "The message is not for this provider."},
    {0x80040500u, "MAPI_E_WAIT", "The wait timed out before the operation completed."},
    {0x80040401u, "MAPI_E_TIMEOUT", "The operation timed out."},
    {0x80040402u, "MAPI_E_TABLE_EMPTY", "The table holds no rows."},
    {0x80040403u, "MAPI_E_TABLE_TOO_BIG", "The table is too large for the operation."},
    {0x80040405u, "MAPI_E_INVALID_BOOKMARK", "The bookmark of the table is not valid."},
    {0x80040700u, "MAPI_E_AMBIGUOUS_RECIP", "A recipient name matches more than one address book entry."},
    {0x80040601u, "MAPI_E_NOT_IN_QUEUE", "The message is no longer in the outgoing queue."},
    {0x80040602u, "MAPI_E_NO_SUPPRESS", "The provider cannot suppress read reports."},
    {0x80040604u, "MAPI_E_COLLISION", "An object of the same name already exists."},
    {0x80040605u, "MAPI_E_NOT_INITIALIZED", "The subsystem has not been initialised."},
    {0x80040606u, "MAPI_E_NON_STANDARD", "An operation that is not standard was attempted."},
    {0x80040607u, "MAPI_E_NO_RECIPIENTS", "The message has no recipients."},
    {0x80040608u, "MAPI_E_SUBMITTED", "The message has already been submitted."},
    {0x80040609u, "MAPI_E_HAS_FOLDERS", "The folder still holds folders."},
    {0x8004060Au, "MAPI_E_HAS_MESSAGES", "The folder still holds messages."},
    {0x8004060Bu, "MAPI_E_FOLDER_CYCLE", "A folder would be moved or copied into one of its own subfolders."},
    {0x00040580u, "MAPI_W_CANCEL_MESSAGE", "The message was cancelled."},
    {0x00040481u, "MAPI_W_POSITION_CHANGED", "The position in the table changed."},
    {0x00040482u, "MAPI_W_APPROX_COUNT", "The count is only approximate."},
    {0x00040680u, "MAPI_W_PARTIAL_COMPLETION", "The operation completed only in part."},
    {0x00040380u, "MAPI_W_ERRORS_RETURNED",
     "The operation completed, but errors were returned for some properties."},
    {0x00040203u, "MAPI_W_NO_SERVICE", "A service could not be started."},
    {0x80070057u, "MAPI_E_INVALID_PARAMETER", "A parameter passed to the operation is not valid."},
    {0x80070005u, "MAPI_E_NO_ACCESS", "Access to the object or property was denied."},
    {0x8007000Eu, "MAPI_E_NOT_ENOUGH_MEMORY", "There is not enough memory to complete the operation."},
    {0x81002746u, "MAIL_E_NAMENOTFOUND", "The user name cannot be found."},
};

// Linear search on the full 32 bits, so a warning such as 0x00040380 matches only in that exact
// form. The returned pointer leads into the constant table and stays valid for the whole run.
// Should a code be entered twice, the first row wins.
const MapiCode* findMapi(uint32_t code) {
    for (const MapiCode& m : kMapiCodes)
        if (m.code == code) return &m;
    return nullptr;
}

// Codes whose text is their MAPI meaning alone: the system's would mislead.
bool meaningOnly(uint32_t code) {
    // COM reuses these numbers for results of its own: 0x80040111, for instance, is also "class
    // not available", which would be wrong beside a failed logon. A code added here takes effect
    // only if it also has a row in kMapiCodes, since getErrorString tests for the row first.
    return code == 0x80040102u || code == 0x80040110u || code == 0x80040111u || code == 0x80040112u ||
           code == 0x80040201u;
}

// Works on its own copy and strips spaces, tabs and line ends from the end only; a text of nothing
// but these becomes empty.
std::string trimRight(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.pop_back();
    return s;
}

}  // namespace

// Asks the table alone, never the system: 0x8004010F gives "MAPI_E_NOT_FOUND" with describe off
// and the sentence about the missing object with it on.
int getMAPIErrorString(uint32_t code, bool describe, std::string& text) {
    const MapiCode* m = findMapi(code);
    if (!m) return 0;
    text = describe ? m->meaning : m->name;
    return 1;
}

std::string getErrorString(uint32_t code, bool withNumber, bool quiet, bool hex) {
    char buf[64];
    std::string text;
    const MapiCode* mapi = findMapi(code);
    if (mapi) {
        text = mapi->name;
        // Overrides the caller's choice, so the number put in front at the end is hexadecimal for
        // each code found in the table.
        hex = true;
    } else {
        text = "Unknown error";
        // The number goes into the text only when it will not lead it, so that it does not appear
        // twice. Without hex it is printed signed: 0x80040999 reads "Unknown error: -2147219047".
        if (!withNumber) {
            if (hex)
                std::snprintf(buf, sizeof buf, ": 0x%X", code);
            else
                std::snprintf(buf, sizeof buf, ": %d", int32_t(code));
            text += buf;
        }
    }
    // The system is not asked at all for these codes.
    if (mapi && meaningOnly(code)) {
        text += ": ";
        text += mapi->meaning;
    } else {
        bool found = false;
        const std::string system = platform::systemErrorText(code, &found);
        if (found) {
            // A system text takes the place of the table's meaning but keeps the symbolic name
            // before it. For a code outside the table it replaces the whole "Unknown error" text,
            // number included.
            text = mapi ? text + ": " + system : system;
        } else if (mapi) {
            text += ": ";
            text += mapi->meaning;
        } else if (quiet) {
            // This branch also ends the recursion below, which always asks quietly and so goes one
            // level deep at most.
            text.clear();
        } else {
            // Codes of a facility are also known by their plain failure form.
            const std::string retry = getErrorString((code & 0xFFFFF) | 0x80000000u, false, true, false);
            // The retry keeps the low 20 bits and sets the failure bit: 0xC0040111, if the system
            // has no text for it, is retried as 0x80040111 and gets the MAPI logon text. An empty
            // answer leaves "Unknown error" standing. Only the text is taken over; a leading
            // number still shows the original code in the format the caller chose.
            if (!retry.empty()) text = retry;
        }
    }
    // Done before the number is added, so the space after the closing bracket survives.
    text = trimRight(text);
    if (withNumber) {
        if (hex)
            std::snprintf(buf, sizeof buf, "(0x%X) ", code);
        else
            std::snprintf(buf, sizeof buf, "(%d) ", int32_t(code));
        return buf + text;
    }
    return text;
}

std::string getLastErrorString(bool withNumber) {
    // The last error is read before any other work here, but a caller must ask before making
    // another call that could change it.
    return getErrorString(platform::getLastError(), withNumber, false, false);
}

std::string getErrorMessage(const std::exception& e) {
    std::string fallback = "Unknown error";
    // Tested first, so the library's own wording for a failed allocation is never shown.
    if (dynamic_cast<const std::bad_alloc*>(&e)) return "Unknown memory error";
    // Two separate tests, as neither class derives from the other. They choose only the fallback;
    // a file error that carries a message still returns that message.
    if (dynamic_cast<const std::filesystem::filesystem_error*>(&e) ||
        dynamic_cast<const std::ios_base::failure*>(&e))
        fallback = "Unknown file error";
    try {
        const char* own = e.what();
        // A null or empty message falls through to the fallback. The limit counts bytes, not
        // letters.
        if (own && *own) return std::string(own).substr(0, 1023);
    } catch (...) {}
    // Also reached when copying the message throws, for example for lack of memory, so that
    // failure does not replace the error being reported.
    return fallback;
}
