// Trading statements: the byte decoder, the number and time readers, the HTML and CSV readers and
// the file entry, with every cap the readers promise (rows, cells, text lengths, UTF-8 cuts).
#include "tests/fuzz/driver.hpp"
#include "tools/statement_fuzz/fuzz_one.hpp"

void fuzz_one(std::string_view data) { corvane::statement_fuzz::fuzz_statement_one(data); }
