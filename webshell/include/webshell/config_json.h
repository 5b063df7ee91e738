#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "webshell/context.h"

namespace webshell {

// Reads the application's configuration document. Unknown keys are refused
// so that a misspelt setting fails the build instead of silently keeping a
// default. Throws std::invalid_argument (or nlohmann::json::exception).
Config config_from_json(const nlohmann::json& document);
PackageInfo package_from_json(const nlohmann::json& document);

}  // namespace webshell
