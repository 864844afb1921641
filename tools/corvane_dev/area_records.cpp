// corvane-dev records: the records database's stored forms.
#include "tools/corvane_dev/dev.hpp"

namespace corvane::dev {

int area_records(Dev& dev, Args args) { return run_commands(dev, "records", {}, args); }

}  // namespace corvane::dev
