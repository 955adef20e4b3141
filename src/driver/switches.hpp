// The switches: the first look at the command line, switch words (from the command line, the
// environment variable or a switch file) applied to the run's Settings, and what the settings come
// to once all are read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "run/settings.hpp"

namespace oku {

struct Run;

// First look at the command line: the command letter as typed (0 if none), the environment
// variable's name, -+, -&, -*, -- and the message stream (standard error for P and S).
char prescan_command_line(Run& run, const std::vector<std::string>& args);

// The defaults of every switch.
void reset_settings(Settings& s);

// True when the word is a switch word of the current source. Only '-' starts a switch: a word
// that begins with '/' is a Linux path.
bool is_switch_word(Settings& s, std::string_view word);

// Applies one switch word; an unknown letter or a bad parameter is the fatal "Invalid switch".
void parse_switch_word(Run& run, const std::string& word);

// The word as it may be shown: the parameter of -g (the garble password) is replaced by "***".
std::string mask_secrets(std::string_view word);
// Every blank-separated switch word of a switch string masked with mask_secrets.
std::string mask_switch_string(std::string_view text);

// Command aliases, missing-argument checks and the "*.*" default argument.
void finish_settings(Run& run);

// YYMMDDHHMMSS, missing trailing fields zero; a field out of range is "Invalid date string".
uint32_t parse_date_parameter(Run& run, const std::string& text);

}  // namespace oku
