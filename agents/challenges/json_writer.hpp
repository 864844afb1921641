#pragma once
// A small writer for JSON objects whose keys must appear in a fixed record order (the shared value
// type sorts its keys). Numbers use the stored float form of core/json.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.hpp"

namespace corvane::risk::detail {

class ObjectWriter {
public:
    ObjectWriter() { out_.push_back('{'); }

    ObjectWriter& raw(std::string_view key, std::string_view json_text) {
        next_key(key);
        out_ += json_text;
        return *this;
    }
    ObjectWriter& str(std::string_view key, std::string_view v) {
        return raw(key, to_json(Json(std::string(v))));
    }
    ObjectWriter& num(std::string_view key, double v) {
        return raw(key, std::isfinite(v) ? json_number_text(v) : std::string("null"));
    }
    ObjectWriter& opt_num(std::string_view key, const std::optional<double>& v) {
        return v ? num(key, *v) : raw(key, "null");
    }
    ObjectWriter& integer(std::string_view key, std::int64_t v) { return raw(key, std::to_string(v)); }
    ObjectWriter& opt_integer(std::string_view key, const std::optional<std::int64_t>& v) {
        return v ? integer(key, *v) : raw(key, "null");
    }
    ObjectWriter& boolean(std::string_view key, bool v) { return raw(key, v ? "true" : "false"); }

    std::string finish() {
        out_.push_back('}');
        return std::move(out_);
    }

private:
    void next_key(std::string_view key) {
        if (!first_) out_.push_back(',');
        first_ = false;
        out_ += to_json(Json(std::string(key)));
        out_.push_back(':');
    }
    std::string out_;
    bool first_ = true;
};

}  // namespace corvane::risk::detail
