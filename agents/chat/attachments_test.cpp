#include "agents/chat/attachments.hpp"

#include <gtest/gtest.h>

#include "agents/records/test_db.hpp"

namespace corvane::chat {
namespace {

const std::string kPng = "\x89PNG\r\n\x1a\n";
const std::string kRefused = ": only images (PNG, JPEG, WebP, GIF), PDFs and text files (TXT, CSV, LOG, JSON, MQ4/MQ5\u2026) can be attached";

TEST(ChatAttachments, ChecksNamesKindsAndSizes) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string result;  // the media type and name, or the refusal
    };
    const std::string utf16 = std::string("\xFF\xFE", 2) + std::string("a\0,\0b\0", 6);
    const Case cases[] = {
        {"C:\\Users\\me\\chart.png", kPng, "image/png chart.png"},
        {"dir/", "hello", "file" + kRefused},
        {"\x01\x02  \x7f", "x", "file" + kRefused},
        {"notes.txt", kPng, "image/png notes.txt"},
        {"NOTES.TXT", "plain words", "text/plain NOTES.TXT"},
        {"report", "plain", "report" + kRefused},
        {"report.docx", "plain", "report.docx" + kRefused},
        {"table.csv", utf16, "text/plain table.csv"},
        {"table.csv", std::string("\xe9\0a\0", 4), "table.csv" + kRefused},
        {"latin.txt", "caf\xe9", "latin.txt" + kRefused},
        {"x.txt", "", "x.txt is empty"},
        {"a.pdf", "%PDF-1.7", "application/pdf a.pdf"},
        {"w.txt", std::string("RIFF\0\0\0\0WEBP", 12), "text/plain w.txt"},  // too short for WebP: text rules
        {"w.bin", std::string("RIFF\0\0\0\0WEBPX", 13), "image/webp w.bin"},
        {"g", "GIF89a", "image/gif g"},
        {"j", "\xFF\xD8\xFF", "image/jpeg j"},
        {"big.png", kPng + std::string(5 * 1024 * 1024 - kPng.size(), 'x'), "image/png big.png"},
        {"big.png", kPng + std::string(5 * 1024 * 1024 - kPng.size() + 1, 'x'), "big.png: an image may be up to 5 MB"},
        {"big.log", std::string(1024 * 1024 + 1, 'x'), "big.log: a text file may be up to 1 MB"},
        {"big.pdf", "%PDF-" + std::string(20 * 1024 * 1024 - 5, 'x'), "application/pdf big.pdf"},
        {"big.pdf", "%PDF-" + std::string(20 * 1024 * 1024 - 4, 'x'), "big.pdf: a PDF may be up to 20 MB"},
    };
    for (const auto& c : cases) {
        auto r = check_chat_attachment(c.name, c.bytes);
        EXPECT_EQ(r ? r->media_type + " " + r->name : r.error().message, c.result) << c.name;
        if (r) {
            EXPECT_EQ(r->data, c.bytes);
        }
    }
    const std::string long_name = std::string(119, 'n') + "  tail.png";
    EXPECT_EQ(check_chat_attachment(long_name, kPng)->name, std::string(119, 'n'));
    auto many = check_chat_attachments({{"a.png", kPng}, {"b.txt", ""}, {"c.txt", "x"}});
    ASSERT_FALSE(many);
    EXPECT_EQ(many.error().message, "b.txt is empty");
}

TEST(ChatAttachments, DecodesUtf16WithItsMark) {
    EXPECT_EQ(decode_utf16_bom(std::string("\xFF\xFE", 2)), "");
    EXPECT_EQ(decode_utf16_bom(std::string("\xFE\xFF\x00h\xD8\x3D\xDE\x00", 8)), "h\xF0\x9F\x98\x80");
    EXPECT_FALSE(decode_utf16_bom(std::string("\xFF\xFE\x00\xD8", 4)));  // unpaired surrogate
    EXPECT_FALSE(decode_utf16_bom(std::string("\xFF\xFE" "a", 3)));
    EXPECT_FALSE(decode_utf16_bom("ab"));
}

class ChatAttachmentStore : public records::testing::HistoryDbTest {};

TEST_F(ChatAttachmentStore, StoresAMessagesFilesTogetherOrNotAtAll) {
    auto files = check_chat_attachments({{"a.png", kPng}, {"b.csv", "x,y\n1,2\n"}});
    ASSERT_TRUE(files);
    ASSERT_TRUE(insert_chat_attachments(shared(), 7, *files));
    auto list = list_chat_attachments(shared(), 7);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[1], (ChatAttachmentInfo{(*list)[1].id, "b.csv", "text/plain", 8}));
    EXPECT_EQ(text("SELECT hex(data) FROM chat_attachments WHERE name = 'a.png'"), "89504E470D0A1A0A");
    // A failing second insert leaves nothing of the message behind.
    run("CREATE TRIGGER refuse_second BEFORE INSERT ON chat_attachments WHEN NEW.name = 'bad.txt' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto bad = check_chat_attachments({{"ok.txt", "fine"}, {"bad.txt", "no"}});
    ASSERT_TRUE(bad);
    auto stored = insert_chat_attachments(shared(), 8, *bad);
    ASSERT_FALSE(stored);
    EXPECT_EQ(list_chat_attachments(shared(), 8)->size(), 0u);
}

}  // namespace
}  // namespace corvane::chat
