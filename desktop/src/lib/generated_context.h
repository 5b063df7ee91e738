#pragma once

#include "webshell/context.h"

// Built from desktop/app.config.json, ../public and the icons at build time.
webshell::Context kelvra_generated_context();
