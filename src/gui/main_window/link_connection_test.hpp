#pragma once

// "Test Connection" of the connection settings dialog: the class-level test of the chosen kind of
// link, with no link object made and the live links left alone.

#include "gui/main_window/link_form_values.hpp"

#include <functional>

namespace rts {

// True or false as the link's test says; throws when the test itself fails (a value the test
// cannot use), which the dialog shows as the failure's text. Any type but the three tests false.
using LinkConnectionTest = std::function<bool(const LinkFormValues& values)>;

// The links' own tests: TFTP tries its server, serial opens and closes the port, SFP binds the
// local port.
bool test_link_connection(const LinkFormValues& values);

}  // namespace rts
