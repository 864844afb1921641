#pragma once
// Filter presets: named, saved trade filters (`filter_presets`). The stored filter carries the
// number of the format it was written in; every read goes through load_filter_preset, which keeps
// what it can still use of another version's text or of references deleted since, drops the rest
// and says what it dropped. A read never rewrites the stored text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/trade_filter/filter.hpp"
#include "core/result/result.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::trade_filter {

// The format this program writes and reads natively.
inline constexpr std::int64_t kSchemaVersion = 1;
inline constexpr std::size_t kMaxPresetNameChars = 60;
inline constexpr std::int64_t kMaxPresets = 100;

struct LoadedFilter {
    TradeFilter filter;
    std::vector<std::string> problems;  // in the order found, each once
};

struct FilterPreset {
    std::int64_t id = 0;
    std::string name;
    TradeFilter filter;
    std::vector<std::string> problems;
    std::int64_t created_ms = 0;
    std::int64_t updated_ms = 0;
};

struct StoredPreset {
    std::int64_t id = 0;
    std::string name;
    std::int64_t schema = 0;
    std::string conditions;
    std::int64_t created_ms = 0;
    std::int64_t updated_ms = 0;
};

// {"id","name","filter","problems","created_ms","updated_ms"}
std::string filter_preset_json(const FilterPreset& preset);
std::string filter_presets_json(const std::vector<FilterPreset>& presets);

// The trimmed name, or "a preset name is 1-60 characters".
Result<std::string> check_preset_name(std::string_view name);

// One row (by id) or all rows by case-insensitive name, then id; a failed read gives none.
std::vector<StoredPreset> query_filter_presets(records::SharedDb& shared, std::optional<std::int64_t> id);

// Never fails and never writes; the result always passes validation.
LoadedFilter load_filter_preset(records::SharedDb& shared, std::int64_t schema, std::string_view conditions);

std::optional<FilterPreset> get_filter_preset(records::SharedDb& shared, std::int64_t id);
std::vector<FilterPreset> list_filter_presets(records::SharedDb& shared);
Result<FilterPreset> save_filter_preset(records::SharedDb& shared, std::optional<std::int64_t> id, std::string_view name,
                                        const TradeFilter& filter, std::int64_t now_ms);
Result<FilterPreset> rename_filter_preset(records::SharedDb& shared, std::int64_t id, std::string_view name,
                                          std::int64_t now_ms);
Status delete_filter_preset(records::SharedDb& shared, std::int64_t id);

}  // namespace corvane::trade_filter
