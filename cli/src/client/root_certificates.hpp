#pragma once

#include <string_view>

namespace tarnhold {

// The public root certification authorities the client trusts, as PEM text,
// built into the program so that no store on the machine is consulted.
std::string_view root_certificates();

}  // namespace tarnhold
