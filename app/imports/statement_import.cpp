#include "app/imports/statement_import.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include <fmt/format.h>

#include "agents/activation/usage.hpp"
#include "agents/imports/apply.hpp"
#include "agents/imports/plan.hpp"
#include "agents/imports/preview_cache.hpp"
#include "agents/records/strat_refs.hpp"
#include "agents/records_db/shared_db.hpp"
#include "agents/statement/sniff.hpp"
#include "app/dispatch/args.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "platform/shell/answer.hpp"
#include "core/log/log.hpp"
#include "core/text/text.hpp"
#include "core/time/clock.hpp"

namespace corvane::imports {
namespace {

constexpr const char* kLog = "corvane_desktop_lib::journal";

// The running preview that import_cancel can stop: the newest one started.
struct Registry {
    std::mutex mu;
    std::string request_id;
    std::shared_ptr<std::atomic<bool>> flag;
};
Registry g_registry;

// Start order of previews: an earlier-started preview that finishes late never replaces a newer
// one in the store. Guards the check-and-replace (the store's own mutex is taken inside it).
std::mutex g_store_mu;
std::uint64_t g_started = 0;  // guarded by g_store_mu
std::uint64_t g_stored = 0;   // start number of the stored preview; guarded by g_store_mu

std::int64_t now_of(const ImportContext& ctx) { return ctx.clock ? ctx.clock->now_ms() : corvane::now_ms(); }

void emit_progress(const ImportContext& ctx, std::string_view request_id, std::string_view stage, std::uint64_t done,
                   std::uint64_t total) {
    if (!ctx.emit) return;
    JsonWriter w;
    w.begin_object()
        .field("request_id", request_id)
        .field("stage", stage)
        .field("done", done)
        .field("total", total)
        .end_object();
    Json value = Json::object();
    value["request_id"] = std::string(request_id);
    value["stage"] = std::string(stage);
    value["done"] = done;
    value["total"] = total;
    ctx.emit("import-progress", w.str(), value);
}

std::string too_big(std::uint64_t size) {
    return fmt::format("That file is {:.1f} MB; statements up to 50 MB are read. Save a shorter period from MetaTrader "
                       "and import each part.",
                       static_cast<double>(size) / 1'048'576.0);
}

std::string_view failure_code(statement::StatementErrorKind kind) {
    switch (kind) {
        case statement::StatementErrorKind::too_large:
            return "import_too_big";
        case statement::StatementErrorKind::unreadable:
            return "import_unreadable";
        default:
            return "import_unsupported";
    }
}

struct Resolved {
    std::shared_ptr<const std::string> bytes;
    std::string path;  // set for a path source: read again at commit time
    std::string file_name;
};

Result<Resolved> resolve_source(PreviewSource& source) {
    Resolved r;
    switch (source.kind) {
        case PreviewSource::Kind::Data: {
            if (source.data_b64.size() > kStatementBase64Limit)
                return fail("That file is larger than 50 MB; save a shorter period from MetaTrader and import each part.");
            auto decoded = text::base64_decode(source.data_b64);
            // The text is not needed once decoded: only one copy of the file stays.
            std::string().swap(source.data_b64);
            if (!decoded) return fail("The file couldn't be read; choose it again.");
            r.bytes = std::make_shared<const std::string>(std::move(*decoded));
            r.file_name = source.name;
            return r;
        }
        case PreviewSource::Kind::Path: {
            CORVANE_TRY(read, read_statement_file(source.path));
            r.bytes = std::make_shared<const std::string>(std::move(*read));
            r.path = source.path;
            r.file_name = statement_file_name(source.path);
            return r;
        }
        case PreviewSource::Kind::Again: {
            auto cached = import_preview_cache().get();
            if (!cached) return fail("Choose the statement file again.");
            r.file_name = cached->file_name;
            if (cached->data) {
                r.bytes = cached->data;
            } else {
                CORVANE_TRY(read, read_statement_file(cached->path));
                r.bytes = std::make_shared<const std::string>(std::move(*read));
                r.path = cached->path;
            }
            return r;
        }
    }
    return fail("Choose the statement file again.");
}

Result<std::shared_ptr<const Cached>> run_preview(const ImportContext& ctx, const PreviewRequest& req, const Resolved& src,
                                                  const std::shared_ptr<std::atomic<bool>>& flag) {
    const std::string& id = req.request_id;
    statement::ProgressFn progress = [&](std::uint64_t done, std::uint64_t total) {
        emit_progress(ctx, id, "reading", done, total);
        if (ctx.reading_hook) ctx.reading_hook(id);
        return flag->load() ? statement::ProgressAnswer::stop : statement::ProgressAnswer::go_on;
    };
    auto parsed = statement::sniff_statement_file(*src.bytes, req.settings, progress);
    if (!parsed) {
        if (parsed.error().kind == statement::StatementErrorKind::cancelled) return fail(std::string(kReadingCancelled));
        if (ctx.history_db && ctx.clock)
            activation::record_pilot_measurement(*ctx.history_db, *ctx.clock,
                                                 activation::step_failed_event("b1_trades",
                                                                               failure_code(parsed.error().kind)));
        return fail(parsed.error().message);
    }
    if (flag->load()) return fail(std::string(kReadingCancelled));
    const std::uint64_t trades = parsed->trades.size();
    emit_progress(ctx, id, "checking", 0, trades);

    auto cached = std::make_shared<Cached>();
    cached->source.file_name = src.file_name;
    cached->source.fingerprint = records::sha256_hex(*src.bytes);
    cached->source.settings = req.settings;
    cached->source.size = src.bytes->size();
    {
        auto g = ctx.history_db->lock();
        auto plan = build_import_plan(g.db(), *parsed, req.mapping, cached->source);
        if (!plan) return std::unexpected(plan.error());
        cached->plan = std::move(*plan);
    }
    emit_progress(ctx, id, "checking", trades, trades);
    cached->token = cached->plan.token;
    if (src.path.empty()) cached->data = src.bytes;
    cached->path = src.path;
    cached->file_name = src.file_name;
    cached->parsed = std::move(*parsed);
    cached->mapping = req.mapping;
    return std::shared_ptr<const Cached>(std::move(cached));
}

}  // namespace

Result<std::string> read_statement_file(const std::string& path, std::uint64_t limit) {
    if (path.empty() || path.front() != '/') return fail("give the file's full path");
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return fail(fmt::format("I couldn't read {}: {}", path, std::strerror(errno)));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(fmt::format("I couldn't read {}: {}", path, std::strerror(errno)));
    // Only a regular file: a folder, a device or a pipe is never read.
    if (!S_ISREG(st.st_mode)) return fail("That isn't a file.");
    if (static_cast<std::uint64_t>(st.st_size) > limit) return fail(too_big(static_cast<std::uint64_t>(st.st_size)));
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t got = 0;
    // At most limit + 1 bytes, whatever the size said: a file that grows is refused, not followed.
    for (;;) {
        if (got == bytes.size()) {
            if (got > limit) break;
            bytes.resize(std::min<std::uint64_t>(limit + 1, std::max<std::uint64_t>(got * 2, 65'536)));
        }
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(fmt::format("I couldn't read {}: {}", path, std::strerror(errno)));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > limit) return fail(too_big(got));
    bytes.resize(got);
    return bytes;
}

std::string statement_file_name(const std::string& path) {
    const std::filesystem::path p(path);
    const auto name = p.filename().string();
    if (name.empty() || name == "." || name == "..") return "statement";
    return name;
}

Result<std::string> import_preview(const ImportContext& ctx, PreviewRequest req) {
    if (!ctx.history_db) return fail("the records database isn't open");
    CORVANE_TRY(src, resolve_source(req.source));

    auto flag = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lk(g_registry.mu);
        g_registry.request_id = req.request_id;
        g_registry.flag = flag;
    }
    std::uint64_t start = 0;
    {
        std::lock_guard lk(g_store_mu);
        start = ++g_started;
    }
    Result<std::shared_ptr<const Cached>> outcome = fail("the preview stopped unexpectedly");
    try {
        outcome = run_preview(ctx, req, *src, flag);
    } catch (const std::exception& e) {
        outcome = fail(fmt::format("the preview failed: {}", e.what()));
    }
    {
        std::lock_guard lk(g_registry.mu);
        if (g_registry.flag == flag) {
            g_registry.request_id.clear();
            g_registry.flag.reset();
        }
    }
    if (!outcome) return std::unexpected(outcome.error());
    const std::string json = import_plan_json((*outcome)->plan, 50);
    {
        std::lock_guard lk(g_store_mu);
        if (start > g_stored) {
            g_stored = start;
            import_preview_cache().put(*outcome);
        }
    }
    return json;
}

bool import_cancel(std::string_view request_id) {
    std::lock_guard lk(g_registry.mu);
    if (!g_registry.flag || g_registry.request_id != request_id) return false;
    g_registry.flag->store(true);
    return true;
}

Result<std::string> import_preview_rows(std::string_view token, const std::vector<std::string>& statuses,
                                        std::uint64_t offset, std::uint64_t limit) {
    const auto cached = import_preview_cache().get();
    if (!cached || cached->token != token) return fail(std::string(kPreviewReplaced));
    limit = std::clamp<std::uint64_t>(limit, 1, 500);
    std::uint64_t total = 0;
    JsonWriter w;
    w.begin_object().key("rows").begin_array();
    for (const auto& row : cached->plan.rows) {
        if (!statuses.empty() && std::find(statuses.begin(), statuses.end(), row.status) == statuses.end()) continue;
        if (total >= offset && total - offset < limit) write_plan_row(w, row);
        ++total;
    }
    w.end_array().field("total", total).end_object();
    return w.take();
}

Result<std::string> import_commit(const ImportContext& ctx, std::string_view token) {
    if (!ctx.history_db) return fail("the records database isn't open");
    const auto cached = import_preview_cache().get();
    if (!cached || cached->token != token) return fail(std::string(kPreviewChanged));
    if (!cached->data) {
        // The file on disk must still be the one previewed; why it is not is not told.
        auto read = read_statement_file(cached->path);
        if (!read || records::sha256_hex(*read) != cached->source.fingerprint) return fail(std::string(kPreviewChanged));
    }
    const std::string request_id(token);
    const std::int64_t now = now_of(ctx);
    Result<ImportResult> applied = fail("the import stopped unexpectedly");
    {
        auto g = ctx.history_db->lock();
        applied = apply_import(g.db(), cached->parsed, cached->mapping, cached->source, cached->token, now,
                               [&](std::uint64_t done, std::uint64_t total) {
                                   emit_progress(ctx, request_id, "importing", done, total);
                               });
    }
    if (!applied) {
        if (applied.error().code == kImportRefused) return std::unexpected(applied.error());
        return fail(fmt::format("Nothing was imported: {}", applied.error().message));
    }
    link_closing_pieces(*ctx.history_db, applied->account_id, now);
    {
        // Only the committed preview is dropped: a newer one stays for the trader.
        std::lock_guard lk(g_store_mu);
        if (auto now_cached = import_preview_cache().get(); now_cached && now_cached->token == cached->token)
            import_preview_cache().clear();
    }
    LOG_INFO(kLog, "statement imported (batch {}): {}", applied->batch_id, applied->summary);
    if (ctx.clock) {
        activation::record_pilot_measurement(*ctx.history_db, *ctx.clock,
                                             activation::import_committed_event(cached->plan.format, applied->batch_id));
        activation::record_pilot_measurement(*ctx.history_db, *ctx.clock, activation::workflow_used_event("B"));
    }
    ImportResult answer = *applied;
    if (auto rec = write_reconciliation_json(cached->plan.reconciliation)) answer.reconciliation = std::move(*rec);
    return import_result_json(answer);
}

namespace {

Result<PreviewSource> read_source(const dispatch::Args& a) {
    CORVANE_TRY(value, a.record("source", "enum Source"));
    const Json& v = **value;
    PreviewSource s;
    auto member = [&](const char* key) -> Result<std::string> {
        auto it = v.find(key);
        if (it == v.end()) return std::unexpected(a.invalid("source", fmt::format("missing field `{}`", key)));
        if (!it->is_string()) return std::unexpected(a.invalid("source", json_invalid_type(*it, "a string")));
        return it->get<std::string>();
    };
    auto kind = v.find("kind");
    if (kind == v.end()) return std::unexpected(a.invalid("source", "missing field `kind`"));
    const std::string k = kind->is_string() ? kind->get<std::string>() : std::string();
    if (k == "path") {
        s.kind = PreviewSource::Kind::Path;
        CORVANE_TRY_ASSIGN(s.path, member("path"));
    } else if (k == "data") {
        s.kind = PreviewSource::Kind::Data;
        CORVANE_TRY_ASSIGN(s.name, member("name"));
        CORVANE_TRY_ASSIGN(s.data_b64, member("data_b64"));
    } else if (k == "again") {
        s.kind = PreviewSource::Kind::Again;
    } else {
        return std::unexpected(a.invalid(
            "source", fmt::format("unknown variant `{}`, expected one of `path`, `data`, `again`", kind->dump())));
    }
    return s;
}

Result<statement::StatementSettings> read_settings(const dispatch::Args& a) {
    CORVANE_TRY(value, a.record("settings", "struct ImportSettings"));
    statement::StatementSettings s;
    for (auto [key, target] : {std::pair{"decimal", &s.decimal}, std::pair{"separator", &s.separator},
                               std::pair{"margin_mode", &s.margin_mode}}) {
        auto it = (*value)->find(key);
        if (it == (*value)->end() || it->is_null()) continue;
        if (!it->is_string()) return std::unexpected(a.invalid("settings", json_invalid_type(*it, "a string")));
        *target = it->get<std::string>();
    }
    return s;
}

Result<ImportMapping> read_mapping(const dispatch::Args& a) {
    CORVANE_TRY(value, a.record("mapping", "enum Mapping"));
    auto m = read_import_mapping(to_json(**value));
    if (!m) return std::unexpected(a.invalid("mapping", m.error().message));
    return *m;
}

Result<std::string> read_request_id(const dispatch::Args& a) {
    CORVANE_TRY(id, a.text("requestId"));
    if (id->empty()) return std::unexpected(a.invalid("requestId", "the request id is empty"));
    return *id;
}

Result<std::uint64_t> read_count(const dispatch::Args& a, std::string_view key) {
    CORVANE_TRY(value, a.value(key));
    auto n = json_as_u64(**value);
    if (!n) return std::unexpected(a.invalid(key, n.error().message));
    return *n;
}

}  // namespace

void register_statement_import_commands(dispatch::Dispatcher& d, ImportContext context) {
    auto ctx = std::make_shared<const ImportContext>(std::move(context));
    d.register_handler("import_preview", [ctx](const dispatch::Args& a) -> Result<Json> {
        PreviewRequest req;
        CORVANE_TRY_ASSIGN(req.source, read_source(a));
        CORVANE_TRY_ASSIGN(req.settings, read_settings(a));
        CORVANE_TRY_ASSIGN(req.mapping, read_mapping(a));
        CORVANE_TRY_ASSIGN(req.request_id, read_request_id(a));
        CORVANE_TRY(json, import_preview(*ctx, std::move(req)));
        return shell::json_text_answer(*json);
    });
    d.register_handler("import_cancel", [](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(id, a.text("requestId"));
        return Json(import_cancel(*id));
    });
    d.register_handler("import_preview_rows", [](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(token, a.text("token"));
        CORVANE_TRY(statuses, a.text_list("status"));
        CORVANE_TRY(offset, read_count(a, "offset"));
        CORVANE_TRY(limit, read_count(a, "limit"));
        CORVANE_TRY(json, import_preview_rows(*token, *statuses, *offset, *limit));
        return shell::json_text_answer(*json);
    });
    d.register_handler("import_commit", [ctx](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(token, a.text("token"));
        CORVANE_TRY(json, import_commit(*ctx, *token));
        return shell::json_text_answer(*json);
    });
}

}  // namespace corvane::imports
