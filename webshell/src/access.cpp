#include "webshell/access.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "webshell/url.h"

namespace webshell {

namespace {

OriginClass classify(const Result<Url>& url) {
  if (!url.ok()) return OriginClass::Remote;
  // host() carries a port when there is one, so "app://localhost:1/" is not
  // the shell's own host.
  return url->scheme() == kAppScheme && url->host() == kAppHost ? OriginClass::Local
                                                                : OriginClass::Remote;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The parsed address's scheme, host and rest are already in their canonical
// (lower-case, percent-encoded) form, so the pattern's scheme and host are
// lowered to meet them.
bool pattern_fits(std::string_view pattern, const Url& url) {
  const size_t colon = pattern.find(':');
  if (colon == std::string_view::npos) return false;
  if (!wildcard_match(lower(pattern.substr(0, colon)), url.scheme())) return false;
  std::string_view rest = pattern.substr(colon + 1);

  if (!rest.starts_with("//")) {
    // A pattern for an address without a host, such as "about:blank": the
    // rest is the address after its scheme.
    const std::string href = url.href();
    return wildcard_match(rest, std::string_view(href).substr(url.scheme().size() + 1));
  }
  if (url.host_kind() == HostKind::kNone) return false;
  rest.remove_prefix(2);
  const size_t slash = rest.find('/');
  const std::string_view host_pattern = rest.substr(0, slash);
  // A pattern that stops after the host names every page of that host.
  const std::string_view path_pattern = slash == std::string_view::npos ? "*" : rest.substr(slash);
  if (!wildcard_match(lower(host_pattern), url.host())) return false;
  return wildcard_match(path_pattern, url.pathname() + url.search() + url.hash());
}

bool any_matches(const std::vector<std::string>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& pattern) { return wildcard_match(pattern, label); });
}

}  // namespace

OriginClass origin_class(std::string_view page_url) {
  return classify(parse_url(page_url));
}

bool wildcard_match(std::string_view pattern, std::string_view text) {
  // Greedy matching that, on a mismatch, lets the most recent `*` swallow
  // one more byte. Linear in practice and never worse than pattern * text.
  size_t p = 0, t = 0;
  size_t star = std::string_view::npos, star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool url_pattern_match(std::string_view pattern, std::string_view page_url) {
  const auto url = parse_url(page_url);
  return url.ok() && pattern_fits(pattern, url.value());
}

AccessDecision decide_access(const AccessRules& rules, std::string_view command_key,
                             std::string_view window_label, std::string_view webview_label,
                             std::string_view page_url) {
  const auto url = parse_url(page_url);
  const OriginClass origin = classify(url);

  const auto matches = [&](const AccessEntry& entry) {
    if (entry.origin != origin) return false;
    if (entry.origin == OriginClass::Remote &&
        !(url.ok() && pattern_fits(entry.remote_url_pattern, url.value()))) {
      return false;
    }
    return any_matches(entry.webviews, webview_label) || any_matches(entry.windows, window_label);
  };

  // A matching denial leaves nothing to find in the permitted table.
  bool denied = false;
  if (const auto it = rules.denied.find(command_key); it != rules.denied.end()) {
    denied = std::any_of(it->second.begin(), it->second.end(), matches);
  }
  std::vector<const AccessEntry*> found;
  if (const auto it = rules.allowed.find(command_key); !denied && it != rules.allowed.end()) {
    for (const AccessEntry& entry : it->second) {
      if (matches(entry)) found.push_back(&entry);
    }
  }

  AccessDecision decision;
  const bool app_command = !command_key.starts_with(kFacilityCommandPrefix);
  decision.target =
      app_command ? AccessDecision::Target::Application : AccessDecision::Target::Facility;

  // An application without permissions of its own trusts its local pages
  // with all of its commands; the tables have no say then.
  if (app_command && origin == OriginClass::Local && !rules.app_has_permissions) {
    decision.outcome = AccessDecision::Outcome::Allowed;
    return decision;
  }
  if (found.empty() && command_key != kChannelFetchCommand) return decision;

  decision.outcome = AccessDecision::Outcome::Allowed;
  for (const AccessEntry* entry : found) {
    if (!entry->scope_id) continue;
    if (const auto scope = rules.scopes.find(*entry->scope_id); scope != rules.scopes.end()) {
      decision.scopes.push_back(scope->second);
    }
  }
  return decision;
}

std::string refusal_message(std::string_view command_key) {
  return fmt::format("Command {} not allowed by ACL", command_key);
}

}  // namespace webshell
