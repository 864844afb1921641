#pragma once
// File-level tools shared by the records database and backup/restore: a local-time stamp for
// names, a free file name, a copy of an open database, a read-only open with an integrity check,
// the list of automatic copies in backups/, a rename that waits for a busy file, and the fallback
// that puts the previous records back when a restored history.db cannot be opened.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <optional>
#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::records {

// "%Y%m%d-%H%M%S" of the moment in the computer's local time zone.
std::string local_stamp(std::int64_t epoch_ms);

// First free path among dir/base+ext, dir/base-2+ext, ... A candidate is taken when it exists or
// when dir holds its name followed by ".partial".
std::filesystem::path free_copy_path(const std::filesystem::path& dir, const std::string& base,
                                     const std::string& ext);

// "VACUUM INTO ?1" with the path bound.
Status vacuum_into(sql::Db& db, const std::filesystem::path& target);

Result<sql::Db> open_read_only(const std::filesystem::path& path);

// Success when PRAGMA integrity_check gives exactly "ok"; otherwise up to five of its texts
// joined with "; ".
Status check_db_copy_integrity(sql::Db& db);

struct BackupFile {
    std::string file;
    std::string stamp;
    std::int64_t version = 0;
    std::uint64_t bytes = 0;
    bool checked = true;
};

// Parses an entry name by the automatic-copy name rules; seq receives the sequence number.
std::optional<BackupFile> parse_backup_name(const std::string& name, std::uint32_t* seq = nullptr);

// The automatic copies in data_dir/backups, newest first; never fails.
std::vector<BackupFile> list_backups(const std::filesystem::path& data_dir);

// Tries the rename up to 25 times, waiting between tries through `wait` (200 ms by default).
Status rename_with_retry(const std::filesystem::path& from, const std::filesystem::path& to,
                         const std::function<void()>& wait = {});

// What the staged restore reports when it replaced the records.
struct AppliedRestore {
    std::filesystem::path pre_restore_dir;
    bool journal = false;
    std::vector<std::string> moved_aside;  // in the order the restore moved them
};

// Moves the restored files into pre_restore_dir/restored-not-opened and the replaced entries back.
Status restore_fallback(const AppliedRestore& restore, const std::filesystem::path& data_dir,
                        const std::function<void()>& wait = {});

}  // namespace corvane::records
