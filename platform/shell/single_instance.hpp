#pragma once
// One running instance per data folder: a lock file and a Unix socket, named by a hash of the data
// folder's path, in a per-user 0700 runtime folder ($XDG_RUNTIME_DIR/com.corvane.desktop/, else the
// data folder). A second start on the same folder hands over to the first (which brings its main
// window forward) and ends; starts on other folders never meet.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "core/result/result.hpp"

namespace corvane::shell {

// Held by the running instance: owns the lock and answers hand-overs on its own thread.
class InstanceGuard {
public:
    virtual ~InstanceGuard() = default;
};

struct InstanceClaim {
    // Set when this process is the instance; null when another instance took the hand-over.
    std::unique_ptr<InstanceGuard> guard;
};

// runtime_dir: where the lock and socket live (see instance_runtime_dir).
// on_handover runs on the guard's thread for each hand-over from a process of the same user; the
// payload sent by the second process is ignored.
// Fails when the lock cannot be made (the runtime folder is not a folder or cannot be written), or,
// with the code kInstanceRunning, when another instance holds it but the hand-over fails.
// patience: how long the hand-over waits for the running instance to answer.
inline constexpr std::string_view kInstanceRunning = "INSTANCE_RUNNING";
Result<InstanceClaim> claim_instance(const std::filesystem::path& data_dir, const std::filesystem::path& runtime_dir,
                                     std::function<void()> on_handover,
                                     std::chrono::milliseconds patience = std::chrono::seconds(5));

// The lock file and socket of a data folder's instance.
struct InstancePaths {
    std::filesystem::path lock;
    std::filesystem::path socket;
};
InstancePaths instance_paths(const std::filesystem::path& data_dir, const std::filesystem::path& runtime_dir);

// $XDG_RUNTIME_DIR/com.corvane.desktop when $XDG_RUNTIME_DIR is set, else the data folder in its
// canonical form (so a data folder reached through a symbolic link works).
std::filesystem::path instance_runtime_dir(const std::filesystem::path& data_dir);

// The absolute folder with symbolic links resolved as far as it exists, "." and ".." removed.
std::filesystem::path canonical_folder(const std::filesystem::path& dir);

}  // namespace corvane::shell
