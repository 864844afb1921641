#include "agents/market/record_helpers.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/text/text.hpp"

namespace corvane::market {

ModelsStore::Status ModelsStore::status() const {
    std::lock_guard lk(m_);
    return Status{model_ != nullptr, busy_, last_error_};
}

void ModelsStore::set_busy(bool busy) {
    std::lock_guard lk(m_);
    busy_ = busy;
}

void ModelsStore::set_failed(std::string error) {
    std::lock_guard lk(m_);
    busy_ = false;
    last_error_ = std::move(error);
}

void ModelsStore::set_model(std::shared_ptr<void> model) {
    std::lock_guard lk(m_);
    model_ = std::move(model);
    busy_ = false;
    if (model_) last_error_.reset();
}

std::shared_ptr<void> ModelsStore::model() const {
    std::lock_guard lk(m_);
    return model_;
}

std::shared_ptr<ModelsStore> models_store(const std::filesystem::path& data_dir) {
    return std::make_shared<ModelsStore>(data_dir / "models");
}

std::string_view ext_kind_for_platform(std::string_view platform) {
    return platform.size() == 3 && text::iequals_ascii(platform, "mt5") ? "mt5_close" : "mt4_ticket";
}

std::optional<ResearchSource> research_source_from_name(std::string_view name) {
    const std::string n = text::to_lower_ascii(text::trim(name));
    if (n == "sec" || n == "edgar" || n == "sec_edgar") return ResearchSource::SecEdgar;
    if (n == "tiingo") return ResearchSource::Tiingo;
    return std::nullopt;
}

std::string receipt_error_text(const RequestReceiptError& e) {
    if (std::holds_alternative<ReceiptIdReused>(e)) return "This request id was already used for something else.";
    if (std::holds_alternative<ReceiptAfterQuery>(e))
        return "This request arrived after your phone asked about it. Nothing was changed.";
    return std::get<std::string>(e);
}

ClosedTradeRow with_identity_src(const ClosedTradeRow& row, std::string_view label) {
    ClosedTradeRow out = row;
    out.identity_src = std::string(label);
    return out;
}

bool step_is_skipped(const std::map<std::string, std::string>& states, std::string_view key) {
    auto it = states.find(std::string(key));
    return it != states.end() && it->second == "skipped";
}

}  // namespace corvane::market
