#include "agents/imports/preview_cache.hpp"

namespace corvane::imports {

CachedPreview& import_preview_cache() {
    static CachedPreview cache;
    return cache;
}

}  // namespace corvane::imports
