#pragma once

#include <string_view>

namespace corvane::platform {

// Call first thing in main, before anything opens a descriptor. Standard
// input, output and error that the starter left closed are opened on the null
// device, so no file or socket opened later takes their number and receives
// what is meant for them; writing to a closed pipe no longer ends the process.
void claim_standard_streams();

// True when whoever started the process connected its standard output.
bool has_parent_console();

// Each writes `text` with as few write calls as the system allows (one, for a
// record of ordinary size) and ignores failures.
void write_standard_output(std::string_view text);
void write_standard_error(std::string_view text);

}  // namespace corvane::platform
