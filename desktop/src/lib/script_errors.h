#pragma once

#include <string>

#include "webshell/app.h"

namespace kelvra {

// Evaluated in every page on every load event; installs the page's error
// and unhandled-rejection listeners once per document.
extern const char* const kErrorHookScript;

// The application's own command handler: dispatches `report_js_error`.
webshell::Handled handle_command(webshell::Invoke& invoke);

// Has the error hook script evaluated in the page, on both load phases.
void on_page_load(const webshell::WindowHandle& window, const webshell::PageLoadEvent& event);

// Writes one Error line "[webview-js] <text>" when logging is on.
void report_js_error(std::string message);

}  // namespace kelvra
