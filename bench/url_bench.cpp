// URL parsing speed over the browser conformance data: every input of the
// set, parsed against its base when it has one, successes and failures
// alike. Reports nanoseconds per URL.
#include <benchmark/benchmark.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "webshell/url.h"

namespace {

struct Case {
  std::string input;
  std::optional<webshell::Url> base;
};

// Loaded once; bases are parsed here so the loop times the inputs only.
const std::vector<Case>& wpt_cases() {
  static const std::vector<Case> cases = [] {
    std::vector<Case> out;
    std::ifstream file(KD_SHARED_DIR "/test-data/wpt-url/urltestdata.json");
    auto json = nlohmann::json::parse(file, nullptr, /*allow_exceptions=*/false);
    if (!json.is_array()) return out;
    for (const auto& test : json) {
      if (!test.is_object()) continue;
      Case c{test["input"].get<std::string>(), std::nullopt};
      if (!test["base"].is_null()) {
        auto base = webshell::Url::parse(test["base"].get<std::string>());
        if (!base.ok()) continue;  // such cases never reach the parser in a browser
        c.base = std::move(base).value();
      }
      out.push_back(std::move(c));
    }
    return out;
  }();
  return cases;
}

void report(benchmark::State& state, std::size_t count) {
  const auto urls = static_cast<int64_t>(state.iterations() * count);
  state.SetItemsProcessed(urls);
  state.counters["ns_per_url"] = benchmark::Counter(
      static_cast<double>(urls), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["urls"] = static_cast<double>(count);
}

void BM_ParseWptInputs(benchmark::State& state) {
  const auto& cases = wpt_cases();
  if (cases.empty()) {
    state.SkipWithError("conformance data not found");
    return;
  }
  for (auto _ : state) {
    for (const auto& c : cases) {
      auto url = webshell::Url::parse(c.input, c.base ? &*c.base : nullptr);
      benchmark::DoNotOptimize(url);
    }
  }
  report(state, cases.size());
}
BENCHMARK(BM_ParseWptInputs);

// Parsing plus serialising, what a caller that navigates to the result does.
void BM_ParseWptInputsAndHref(benchmark::State& state) {
  const auto& cases = wpt_cases();
  if (cases.empty()) {
    state.SkipWithError("conformance data not found");
    return;
  }
  for (auto _ : state) {
    for (const auto& c : cases) {
      auto url = webshell::Url::parse(c.input, c.base ? &*c.base : nullptr);
      if (url.ok()) {
        auto href = url->href();
        benchmark::DoNotOptimize(href);
      }
    }
  }
  report(state, cases.size());
}
BENCHMARK(BM_ParseWptInputsAndHref);

}  // namespace

BENCHMARK_MAIN();
