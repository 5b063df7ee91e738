#pragma once

#include "webshell/access.h"

// Test-only access tables: the shipped grant plus the local server's origin
// (http://127.0.0.1:47831/*), which may call `report_js_error` and
// "plugin:shell|open" from the main window. Generated from
// desktop/tests/access-rules-remote/ at build time; never shipped.
webshell::AccessRules kelvra_test_remote_access_rules();
