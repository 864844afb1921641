#pragma once
// The one cached statement-import preview the import commands keep between the preview and the
// commit, behind its own mutex. Decisions on trade identity checks empty it, so a statement
// previewed before such a decision has to be previewed again. Its mutex is never held together with
// the records lock.
#include <memory>
#include <mutex>
#include <string>

#include "agents/imports/account_choice.hpp"
#include "agents/imports/plan.hpp"
#include "agents/statement/statement.hpp"

namespace corvane::imports {

struct Cached {
    std::string token;
    // The source to read again: the bytes the UI sent (shared), or the file's path.
    std::shared_ptr<const std::string> data;
    std::string path;
    std::string file_name;
    statement::ParsedStatement parsed;
    ImportMapping mapping;
    ImportSource source;
    ImportPlan plan;
};

class CachedPreview {
public:
    void put(std::shared_ptr<const Cached> value) {
        std::lock_guard lk(m_);
        value_ = std::move(value);
    }
    std::shared_ptr<const Cached> get() const {
        std::lock_guard lk(m_);
        return value_;
    }
    void clear() { put(nullptr); }

private:
    mutable std::mutex m_;
    std::shared_ptr<const Cached> value_;
};

// The process-wide store.
CachedPreview& import_preview_cache();

}  // namespace corvane::imports
