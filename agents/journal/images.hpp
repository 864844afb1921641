#pragma once
// The pictures of a journal entry: their folder in the data folder, telling PNG, JPEG and WebP by
// their first bytes, saving one (file first, then its row), reading a picture file from a path the
// trader gives, and showing, captioning and removing one.
//
// Every file name comes from journal_image_path's rule (digits, one dot, png/jpg/webp), so a row
// whose name was changed by hand never reaches a file outside its trade's folder.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agents/journal/entries.hpp"
#include "core/result/result.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::journal {

inline constexpr std::size_t kImageMaxBytes = 10'485'760;
inline constexpr std::size_t kCaptionMaxChars = 300;

enum class PictureFormat { Png, Jpeg, Webp };

// PNG (89 50 4E 47), then JPEG (FF D8 FF), then WebP ("RIFF" at 0, "WEBP" at 8, 13 bytes or more).
std::optional<PictureFormat> sniff_picture(std::string_view bytes);
std::string_view picture_extension(PictureFormat format);  // "png", "jpg", "webp"

// <data>/journal/<trade id>, created with its parents: "could not create {folder}: {system text}".
Result<std::filesystem::path> journal_images_dir(const std::filesystem::path& data_dir, std::int64_t trade_id);

// Checks the trade (any status), the size and the format, writes the file "{now}.{ext}" into the
// trade's folder without ever replacing one (a name already taken moves to the next free
// millisecond), then stores its row; a row that cannot be stored takes its file away again.
Result<JournalImage> save_journal_image(records::SharedDb& shared, const std::filesystem::path& data_dir,
                                        std::int64_t trade_id, std::string_view bytes, std::string_view caption,
                                        std::int64_t now_ms);

// The picture bytes of a data URL (the text after its first ";base64,") or of bare Base64, white
// space around it allowed: "bad image data: {}".
Result<std::string> decode_image_data(std::string_view data);

// The bytes of a regular file named by a full path, read without waiting on a FIFO or a device and
// never more than the size limit plus one byte: "give the file's full path", "cannot read {path}:
// {system text}", "an image may be up to 10 MB".
Result<std::string> read_image_file(std::string_view path);

// "data:{mime};base64,{}" of a stored picture, its type told by its bytes: "image not found", "the
// image file is missing: {}".
Result<std::string> journal_image_data_url(records::SharedDb& shared, const std::filesystem::path& data_dir,
                                           std::int64_t image_id);

// Sets the trimmed caption (an unknown id changes nothing): "a caption is up to 300 characters".
Status set_journal_image_caption(records::SharedDb& shared, std::int64_t image_id, std::string_view caption);

// Deletes the file (a file already gone is fine), then the row: "image not found".
Status remove_journal_image(records::SharedDb& shared, const std::filesystem::path& data_dir, std::int64_t image_id);

// {"id","trade_id","file","caption","added_ms"}
void write_journal_image(JsonWriter& w, const JournalImage& image);

}  // namespace corvane::journal
