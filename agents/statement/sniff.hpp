#pragma once
// The one entry of statement reading: a file's bytes in, a parsed statement or a refusal with a
// sentence for the trader out. It sizes, decodes, recognises and routes every file.
#include <string_view>

#include "agents/statement/statement.hpp"

namespace corvane::statement {

inline constexpr std::size_t kStatementFileLimit = 52'428'800;

StatementResult<ParsedStatement> sniff_statement_file(std::string_view bytes, const StatementSettings& settings,
                                                      const ProgressFn& progress);

}  // namespace corvane::statement
