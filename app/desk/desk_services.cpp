#include "app/desk/desk_services.hpp"

#include <mutex>

#include "app/state/app.hpp"
#include "app/state/app_state.hpp"
#include "core/json/json.hpp"
#include "core/time/app_clock.hpp"
#include "platform/shell/shell.hpp"

namespace corvane::desk {
namespace {

// The proposal ids announced to phones in this run of the application.
AnnouncedProposals& announced() {
    static AnnouncedProposals ids;
    return ids;
}

std::mutex& seam_mu() {
    static std::mutex mu;
    return mu;
}
PhoneSeam& seam() {
    static PhoneSeam s;
    return s;
}

}  // namespace

void set_desk_phone_seam(PhoneSeam s) {
    std::lock_guard lk(seam_mu());
    seam() = std::move(s);
}

DeskServices desk_services(const app::App& app) {
    DeskServices s;
    auto state = app::try_app_state(app);
    if (state) {
        s.db = state->history_db.get();
        auto clock = state->clock;
        s.now_ms = [clock] { return clock ? clock->now_ms() : corvane::now_ms(); };
    } else {
        s.now_ms = [] { return corvane::now_ms(); };
    }
    const app::App* a = &app;
    s.emit = [a](std::string_view name, const std::string& payload) {
        auto value = parse_json(payload);
        (void)a->shell().emit_event_text(name, payload, value ? *value : Json());
    };
    s.phone_updates = [a] {
        if (!app::try_app_state(*a)) return false;
        return app::settings_lock(*a)->mobile.updates;
    };
    {
        std::lock_guard lk(seam_mu());
        s.phones = seam();
    }
    s.announced = &announced();
    // The lead's busy flag belongs to the lead's turn; until it exists the lead is never busy.
    s.lead_busy = [] { return false; };
    return s;
}

}  // namespace corvane::desk
