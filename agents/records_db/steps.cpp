#include <vector>

#include "agents/records_db/migrate.hpp"
#include "agents/records_db/schema_steps.hpp"

namespace corvane::records {

std::span<const std::string_view> upgrade_batches() {
    static const std::vector<std::string_view> all = [] {
        std::vector<std::string_view> v;
        for (auto s : steps_01_to_43()) v.push_back(s);
        for (auto s : steps_44_to_55()) v.push_back(s);
        for (auto s : steps_56_to_85()) v.push_back(s);
        return v;
    }();
    return all;
}

}  // namespace corvane::records
