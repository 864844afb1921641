#pragma once
// Files attached to desk-chat messages: which files are accepted and under what name and media
// type, their store and their listing per message. Also the media-type sniffer other uploads use
// and the UTF-16 decoder for text attachments.
//
// A cleaned name is a label only, never a path. The media type is always the sniffed one (never
// one the sender claims), so a data URL built from a row can only be one of the six types.
// Text attachments are untrusted text wherever they reach a prompt.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result/result.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::chat {

struct ChatAttachment {
    std::string name;
    std::string media_type;
    std::string data;  // the bytes as received
    bool operator==(const ChatAttachment&) const = default;
};

struct ChatAttachmentInfo {
    std::int64_t id = 0;
    std::string name;
    std::string media_type;
    std::int64_t size = 0;
    bool operator==(const ChatAttachmentInfo&) const = default;
};

Result<ChatAttachment> check_chat_attachment(std::string_view name, std::string_view bytes);
Result<std::vector<ChatAttachment>> check_chat_attachments(
    const std::vector<std::pair<std::string, std::string>>& files);

// "image/png", "image/jpeg", "image/webp", "image/gif", "application/pdf", "text/plain" or none.
std::optional<std::string> sniff_media_type(std::string_view name, std::string_view bytes);
// UTF-16 text after a byte-order mark, as UTF-8; none for anything else or an unpaired surrogate.
std::optional<std::string> decode_utf16_bom(std::string_view bytes);

// One message's files, all or none (one transaction).
Status insert_chat_attachments(records::SharedDb& shared, std::int64_t message_id,
                               const std::vector<ChatAttachment>& attachments);
Result<std::vector<ChatAttachmentInfo>> list_chat_attachments(records::SharedDb& shared, std::int64_t message_id);

}  // namespace corvane::chat
