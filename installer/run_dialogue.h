#pragma once

#include <string>

#include "installer/config_record.h"

class ConsoleServices;

// The form, to its end, on whatever screen the console has. Memory running
// out ends it with the report for memory: the reserve given up leaves room
// to draw it, and the line follows once the terminal is given back.
[[noreturn]] void RunDialogue(ConsoleServices& console, const RecordServices& services,
                              const std::string& path);
