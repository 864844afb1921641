#include "agents/lifecycle/lifecycle.hpp"

#include <array>
#include <cmath>

#include <fmt/format.h>

#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"
#include "core/json/record_io.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::json_io {
template <>
struct RecordDef<lifecycle::Cap> {
    static constexpr std::string_view name = "Cap";
    static std::span<const FieldDef<lifecycle::Cap>> fields() {
        static const std::array<FieldDef<lifecycle::Cap>, 2> f{
            CORVANE_FIELD(lifecycle::Cap, risk_pct),
            CORVANE_FIELD(lifecycle::Cap, max_open),
        };
        return f;
    }
    static lifecycle::Cap defaults() { return {}; }
};
}  // namespace corvane::json_io


namespace corvane::lifecycle {

namespace {

const std::string kLatestSql =
    fmt::format("SELECT {} FROM strategy_lifecycle WHERE key = ?1 ORDER BY id DESC LIMIT 1", kLifecycleColumns);

}  // namespace

Result<Cap> read_cap(std::string_view text) { return json_io::read_text<Cap>(text); }

std::optional<Cap> parse_cap(std::string_view text) {
    auto cap = read_cap(text);
    if (!cap) return std::nullopt;
    return *cap;
}

std::string write_cap(const Cap& cap) { return json_io::write_text(cap, false, NumberForm::Stored); }

std::string_view lifecycle_state_label(std::string_view state) {
    if (state == "draft") return "Draft";
    if (state == "tested") return "Tested";
    if (state == "shadow") return "Shadow";
    if (state == "limited_live") return "Limited live";
    if (state == "live") return "Live";
    if (state == "suspended") return "Suspended";
    if (state == "retired") return "Retired";
    return "Unknown";
}

Result<LifecycleRow> lifecycle_row_from_sql(const sql::Stmt& row) {
    LifecycleRow r;
    CORVANE_TRY_ASSIGN(r.id, records::row_get_i64(row, 0));
    CORVANE_TRY_ASSIGN(r.key, records::row_get_string(row, 1));
    CORVANE_TRY_ASSIGN(r.name, records::row_get_string(row, 2));
    CORVANE_TRY_ASSIGN(r.state, records::row_get_string(row, 3));
    CORVANE_TRY_ASSIGN(r.prev_state, records::row_get_opt_string(row, 4));
    CORVANE_TRY_ASSIGN(r.by_who, records::row_get_string(row, 5));
    CORVANE_TRY_ASSIGN(r.reason, records::row_get_string(row, 6));
    CORVANE_TRY(cap, records::row_get_opt_string(row, 7));
    if (*cap) r.cap = parse_cap(**cap);
    CORVANE_TRY_ASSIGN(r.criteria_id, records::row_get_opt_i64(row, 8));
    CORVANE_TRY(evidence, records::row_get_string(row, 9));
    auto parsed = parse_json(*evidence);
    r.evidence = parsed ? std::move(*parsed) : Json(nullptr);
    CORVANE_TRY_ASSIGN(r.at_ms, records::row_get_i64(row, 10));
    CORVANE_TRY_ASSIGN(r.seen_ms, records::row_get_opt_i64(row, 11));
    return r;
}

Result<std::optional<LifecycleRow>> latest_lifecycle_row(sql::Db& db, std::string_view key) {
    CORVANE_TRY(lent, db.lease(kLatestSql));
    sql::Stmt& st = lent->stmt();
    st.bind(1, key);
    CORVANE_TRY(has, st.step());
    if (!*has) return std::optional<LifecycleRow>{};
    CORVANE_TRY(row, lifecycle_row_from_sql(st));
    return std::optional<LifecycleRow>{std::move(*row)};
}

LifecycleGate gate_of_row(const std::optional<LifecycleRow>& row) {
    LifecycleGate g;
    if (!row) return g;  // untracked
    if (row->state == "live") {
        g.kind = LifecycleGate::Kind::Open;
        return g;
    }
    if (row->state == "limited_live") {
        g.kind = LifecycleGate::Kind::Capped;
        g.name = row->name;
        if (row->cap) {
            g.risk_pct = row->cap->risk_pct;
            g.max_open = row->cap->max_open;
        }
        return g;
    }
    g.kind = LifecycleGate::Kind::Blocked;
    g.message = fmt::format(
        "{} is {} in its deployment lifecycle: new entries are stopped. Closing and stop changes still work. "
        "Promote it on Shadow & deployment to trade it.",
        row->name, lifecycle_state_label(row->state));
    return g;
}

LifecycleGate lifecycle_gate(records::SharedDb& shared, std::string_view key) {
    records::assert_lock_free(shared);
    Result<std::optional<LifecycleRow>> row = [&] {
        auto guard = shared.lock();
        return latest_lifecycle_row(guard.db(), key);
    }();
    if (!row) {
        LifecycleGate g;
        g.kind = LifecycleGate::Kind::Blocked;
        g.message = fmt::format("the deployment lifecycle couldn't be read ({}); new entries wait", row.error().message);
        return g;
    }
    return gate_of_row(*row);
}

DeploymentNote note_of_gate(const LifecycleGate& gate) {
    switch (gate.kind) {
        case LifecycleGate::Kind::Untracked:
            return {"untracked",
                    "Not tracked in the deployment steps: it trades exactly as its own settings say (on/off, paper/live), "
                    "through your risk limits."};
        case LifecycleGate::Kind::Open:
            return {"open", "Live in its deployment steps: new entries are allowed, each checked by the risk manager."};
        case LifecycleGate::Kind::Capped:
            return {"capped", fmt::format("Limited live: each new entry may risk at most {:.2f}% of equity, with at most {} "
                                          "of its own trades open; the engine refuses anything over that.",
                                          std::round(gate.risk_pct * 100) / 100, gate.max_open)};
        case LifecycleGate::Kind::Blocked: return {"blocked", gate.message};
    }
    return {"blocked", gate.message};
}

DeploymentNote deployment_note(records::SharedDb& shared, std::string_view key) {
    return note_of_gate(lifecycle_gate(shared, key));
}

void write_deployment_note(JsonWriter& w, const DeploymentNote& note) {
    w.begin_object().field("state", note.state).field("text", note.text).end_object();
}

std::string deployment_note_json(const DeploymentNote& note) {
    JsonWriter w;
    write_deployment_note(w, note);
    return w.take();
}

std::string_view gate_kind_name(LifecycleGate::Kind kind) {
    switch (kind) {
        case LifecycleGate::Kind::Untracked: return "untracked";
        case LifecycleGate::Kind::Open: return "open";
        case LifecycleGate::Kind::Capped: return "capped";
        case LifecycleGate::Kind::Blocked: return "blocked";
    }
    return "blocked";
}

std::string lifecycle_gate_json(const LifecycleGate& gate) {
    JsonWriter w;
    w.begin_object().field("variant", gate_kind_name(gate.kind));
    if (gate.kind == LifecycleGate::Kind::Capped)
        w.field("name", gate.name).field("risk_pct", gate.risk_pct).field("max_open", gate.max_open);
    if (gate.kind == LifecycleGate::Kind::Blocked) w.field("message", gate.message);
    w.end_object();
    return w.take();
}

}  // namespace corvane::lifecycle
