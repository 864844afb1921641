#pragma once
// Small record helpers other subsystems share: the holder of the long-term memory's embedding
// model, the closed-trade key kind of a platform, the fundamentals source by name, the sentence of
// a refused phone request and the skipped-step test of the onboarding.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace corvane::market {

// The embedding model's holder: where its files are kept and a lock-guarded slot for the loaded
// model. Loading it is the long-term memory's business; the holder starts empty.
class ModelsStore {
public:
    explicit ModelsStore(std::filesystem::path models_dir) : models_dir_(std::move(models_dir)) {}
    const std::filesystem::path& models_dir() const { return models_dir_; }

    struct Status {
        bool loaded = false;
        bool busy = false;  // being downloaded or loaded now
        std::optional<std::string> last_error;
    };
    Status status() const;
    void set_busy(bool busy);
    void set_failed(std::string error);
    // The loaded model (its type belongs to the long-term memory); null while none is loaded.
    void set_model(std::shared_ptr<void> model);
    std::shared_ptr<void> model() const;

private:
    std::filesystem::path models_dir_;
    mutable std::mutex m_;
    std::shared_ptr<void> model_;  // guarded by m_
    bool busy_ = false;
    std::optional<std::string> last_error_;
};

// The holder on the folder "models" of the data folder; nothing is loaded.
std::shared_ptr<ModelsStore> models_store(const std::filesystem::path& data_dir);

// "mt5_close" for a three-character label reading mt5 in any case, else "mt4_ticket".
std::string_view ext_kind_for_platform(std::string_view platform);

// A closed_trades row as a writer of closed trades (the statement import, the history sync) records it.
struct ClosedTradeRow {
    std::int64_t id = 0;
    std::int64_t account_id = 0;
    std::string ext_kind;
    std::int64_t ext_id = 0;
    std::string symbol, side;
    double lots = 0, open_price = 0, close_price = 0, sl = 0, tp = 0, profit = 0, swap = 0, commission = 0;
    std::int64_t open_ms = 0, close_ms = 0;  // broker clock
    std::int64_t magic = 0;
    std::string comment, source;
    std::int64_t seen_ms = 0;  // computer clock
    std::optional<std::string> currency;
    std::optional<std::int64_t> position_id, deal_id;
    std::optional<std::string> pos_state;
    std::optional<std::string> identity_src;
    bool operator==(const ClosedTradeRow&) const = default;
};
// A copy of the row with its identity source set: "import", "hist2" or "legacy_sync".
ClosedTradeRow with_identity_src(const ClosedTradeRow& row, std::string_view label);

enum class ResearchSource { SecEdgar, Tiingo };
// "sec", "edgar", "sec_edgar" or "tiingo", trimmed, any case.
std::optional<ResearchSource> research_source_from_name(std::string_view name);

struct ReceiptIdReused {};
struct ReceiptAfterQuery {};
using RequestReceiptError = std::variant<ReceiptIdReused, ReceiptAfterQuery, std::string>;
std::string receipt_error_text(const RequestReceiptError& e);

// True exactly when the map holds the key with the state word "skipped".
bool step_is_skipped(const std::map<std::string, std::string>& states, std::string_view key);

}  // namespace corvane::market
