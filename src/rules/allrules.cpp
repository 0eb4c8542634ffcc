#include "rules/glconv.h"
#include "rules/kqconvfile.h"
#include "rules/managers.h"
#include "rules/scconvfile.h"
#include "rules/wbconvfile.h"

// One line per system whose conversion rules are built; the run converts
// those and names the others as not converted.
void registerAllConvRules() {
    registerSystemConfigurationRules();
    registerPracticeRules();
    registerLedgerRules();
    registerBillingRules();
}
