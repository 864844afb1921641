#pragma once
// The desk's services table built from the running application: its records database, clock,
// "desk-event" delivery to the windows, the phone settings' updates switch and the phone seam.
//
// The phone seam is empty until a phone link exists: no phone is active, so nothing is sent. The
// phone link installs its functions with set_desk_phone_seam.
#include "agents/desk/events.hpp"

namespace corvane::app {
class App;
}

namespace corvane::desk {

DeskServices desk_services(const app::App& app);

// Replaces the phone seam every later desk_services() hands out.
void set_desk_phone_seam(PhoneSeam seam);

}  // namespace corvane::desk
