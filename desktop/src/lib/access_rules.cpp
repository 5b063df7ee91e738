#include "webshell/access.h"

// The compiled access tables of the application.
webshell::AccessRules kelvra_generated_context_access_rules() { return {}; }
