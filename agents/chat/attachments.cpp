#include "agents/chat/attachments.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "agents/records_db/shared_db.hpp"
#include "core/text/text.hpp"

namespace corvane::chat {
namespace {

constexpr std::size_t kMaxNameChars = 120;
constexpr std::size_t kImageLimit = 5 * 1024 * 1024;
constexpr std::size_t kPdfLimit = 20 * 1024 * 1024;
constexpr std::size_t kTextLimit = 1024 * 1024;

constexpr std::array<std::string_view, 21> kTextExtensions = {
    "md", "py", "js", "ts", "rs", "txt", "csv", "tsv", "log", "xml", "htm",
    "ini", "yml", "set", "mq4", "mq5", "mqh", "json", "html", "yaml", "toml"};

std::string clean_name(std::string_view name) {
    const auto slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    std::string kept;
    std::size_t count = 0;
    for (std::size_t i = 0; i < name.size() && count < kMaxNameChars;) {
        const std::size_t start = i;
        const char32_t c = text::next_char(name, i);
        if (c < 32 || (c >= 127 && c <= 159)) continue;
        kept.append(name.substr(start, i - start));
        ++count;
    }
    std::string out(text::trim(kept));
    return out.empty() ? "file" : out;
}

bool starts(std::string_view bytes, std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; }

}  // namespace

std::optional<std::string> decode_utf16_bom(std::string_view b) {
    if (b.size() < 2 || b.size() % 2 != 0) return std::nullopt;
    bool little;
    if (static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xFE) little = true;
    else if (static_cast<unsigned char>(b[0]) == 0xFE && static_cast<unsigned char>(b[1]) == 0xFF) little = false;
    else return std::nullopt;
    auto unit = [&](std::size_t at) -> char32_t {
        const auto a = static_cast<unsigned char>(b[at]), c = static_cast<unsigned char>(b[at + 1]);
        return little ? static_cast<char32_t>(a | (c << 8)) : static_cast<char32_t>((a << 8) | c);
    };
    std::string out;
    for (std::size_t i = 2; i < b.size(); i += 2) {
        char32_t u = unit(i);
        if (u >= 0xDC00 && u <= 0xDFFF) return std::nullopt;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 2 >= b.size()) return std::nullopt;
            const char32_t lo = unit(i + 2);
            if (lo < 0xDC00 || lo > 0xDFFF) return std::nullopt;
            u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
            i += 2;
        }
        text::append_utf8(out, u);
    }
    return out;
}

std::optional<std::string> sniff_media_type(std::string_view name, std::string_view b) {
    if (b.size() >= 4 && starts(b, "\x89PNG")) return "image/png";
    if (b.size() >= 3 && starts(b, "\xFF\xD8\xFF")) return "image/jpeg";
    if (b.size() >= 13 && starts(b, "RIFF") && b.substr(8, 4) == "WEBP") return "image/webp";
    if (b.size() >= 6 && (starts(b, "GIF87a") || starts(b, "GIF89a"))) return "image/gif";
    if (b.size() >= 5 && starts(b, "%PDF-")) return "application/pdf";
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == name.size()) return std::nullopt;
    const std::string ext = text::to_lower_ascii(name.substr(dot + 1));
    if (std::find(kTextExtensions.begin(), kTextExtensions.end(), ext) == kTextExtensions.end()) return std::nullopt;
    if (!text::is_valid_utf8(b) && !decode_utf16_bom(b)) return std::nullopt;
    return "text/plain";
}

Result<ChatAttachment> check_chat_attachment(std::string_view raw_name, std::string_view bytes) {
    std::string name = clean_name(raw_name);
    if (bytes.empty()) return fail(fmt::format("{} is empty", name));
    auto type = sniff_media_type(name, bytes);
    if (!type)
        return fail(fmt::format("{}: only images (PNG, JPEG, WebP, GIF), PDFs and text files (TXT, CSV, LOG, JSON, "
                                "MQ4/MQ5\u2026) can be attached",
                                name));
    const bool image = type->starts_with("image/");
    const bool pdf = *type == "application/pdf";
    const std::size_t limit = image ? kImageLimit : pdf ? kPdfLimit : kTextLimit;
    if (bytes.size() > limit)
        return fail(fmt::format("{}: {} may be up to {} MB", name, image ? "an image" : pdf ? "a PDF" : "a text file",
                                limit / (1024 * 1024)));
    return ChatAttachment{std::move(name), std::move(*type), std::string(bytes)};
}

Result<std::vector<ChatAttachment>> check_chat_attachments(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<ChatAttachment> out;
    for (const auto& [name, bytes] : files) {
        CORVANE_TRY(one, check_chat_attachment(name, bytes));
        out.push_back(std::move(*one));
    }
    return out;
}

Status insert_chat_attachments(records::SharedDb& shared, std::int64_t message_id,
                               const std::vector<ChatAttachment>& attachments) {
    auto g = shared.lock();
    return sql::in_transaction(g.db(), [&]() -> Status {
        for (const auto& a : attachments) {
            CORVANE_TRY(st, g->prepare("INSERT INTO chat_attachments (message_id, name, media_type, size, data) VALUES "
                                       "(?1, ?2, ?3, ?4, ?5)"));
            st->bind(1, message_id).bind(2, a.name).bind(3, a.media_type).bind(4, static_cast<std::int64_t>(a.data.size()));
            st->bind_blob(5, std::span(reinterpret_cast<const std::uint8_t*>(a.data.data()), a.data.size()));
            CORVANE_TRY(done, st->run());
        }
        return {};
    });
}

Result<std::vector<ChatAttachmentInfo>> list_chat_attachments(records::SharedDb& shared, std::int64_t message_id) {
    auto g = shared.lock();
    CORVANE_TRY(st, g->prepare("SELECT id, name, media_type, size FROM chat_attachments WHERE message_id = ?1 ORDER BY id"));
    st->bind(1, message_id);
    std::vector<ChatAttachmentInfo> out;
    for (;;) {
        CORVANE_TRY(more, st->step());
        if (!*more) return out;
        CORVANE_TRY(id, records::row_get_i64(*st, 0));
        CORVANE_TRY(name, records::row_get_string(*st, 1));
        CORVANE_TRY(type, records::row_get_string(*st, 2));
        CORVANE_TRY(size, records::row_get_i64(*st, 3));
        out.push_back(ChatAttachmentInfo{*id, std::move(*name), std::move(*type), *size});
    }
}

}  // namespace corvane::chat
