#include "agents/compare/result.hpp"

namespace corvane::compare {

void write_dim_group(JsonWriter& w, const DimGroup& g) {
    w.begin_object()
        .field("key", g.key)
        .field("label", g.label)
        .field("missing", g.missing)
        .field("archived", g.archived)
        .end_object();
}

void write_cell_outcome(JsonWriter& w, const CellOutcome& o) {
    w.begin_object()
        .field("trades", o.trades)
        .field("wins", o.wins)
        .field("losses", o.losses)
        .field("breakeven", o.breakeven)
        .field("net", o.net)
        .field("win_rate_pct", o.win_rate_pct)
        .field("profit_factor", o.profit_factor)
        .field("expectancy", o.expectancy)
        .field("avg_r", o.avg_r)
        .field("trades_with_r", o.trades_with_r)
        .end_object();
}

void write_compare_cell(JsonWriter& w, const CompareCell& c) {
    w.begin_object().field("row", c.row).field("col", c.col).field("trades", c.trades).key("outcome");
    write_cell_outcome(w, c.outcome);
    w.field("value", c.value)
        .field("value_note", c.value_note)
        .field("r_coverage_pct", c.r_coverage_pct)
        .field("small", c.small)
        .field("empty", c.empty)
        .end_object();
}

void write_too_many_groups(JsonWriter& w, const TooManyGroups& t) {
    w.begin_object()
        .field("axis", t.axis)
        .field("groups", t.groups)
        .field("limit", t.limit)
        .field("message", t.message)
        .end_object();
}

namespace {
template <class T, class F>
void write_list(JsonWriter& w, std::string_view key, const std::vector<T>& list, F write) {
    w.key(key).begin_array();
    for (const auto& item : list) write(w, item);
    w.end_array();
}
}  // namespace

void write_compare_result(JsonWriter& w, const CompareResult& r) {
    w.begin_object().key("def");
    write_report_def(w, r.def);
    w.key("row");
    write_dim_title(w, r.row);
    w.key("col");
    if (r.col)
        write_dim_title(w, *r.col);
    else
        w.null();
    w.field("metric_label", r.metric_label);
    write_list(w, "rows", r.rows, write_dim_group);
    write_list(w, "cols", r.cols, write_dim_group);
    write_list(w, "cells", r.cells, write_compare_cell);
    write_list(w, "row_totals", r.row_totals, write_compare_cell);
    write_list(w, "col_totals", r.col_totals, write_compare_cell);
    w.key("total");
    write_compare_cell(w, r.total);
    w.field("matched", r.matched).field("hidden_missing", r.hidden_missing).field("additive", r.additive).key("too_many");
    if (r.too_many)
        write_too_many_groups(w, *r.too_many);
    else
        w.null();
    w.field("dataset_fp", r.dataset_fp);
    w.key("filter_text").strings(r.filter_text);
    w.key("notes").strings(r.notes);
    w.field("from_ms", r.from_ms)
        .field("to_ms", r.to_ms)
        .field("mixed_currency", r.mixed_currency)
        .field("currency", r.currency)
        .key("scope");
    accounts::write_report_scope(w, r.scope);
    w.end_object();
}

std::string compare_result_json(const CompareResult& result) {
    JsonWriter w;
    write_compare_result(w, result);
    return w.take();
}

}  // namespace corvane::compare
