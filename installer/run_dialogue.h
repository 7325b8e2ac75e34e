#pragma once

#include <string>

#include "installer/config_record.h"
#include "platform/program.h"

class ConsoleServices;
class FieldWatcher;

// The form, to its end, on whatever screen the console has. Memory running
// out ends it with the report for memory: the reserve given up leaves room
// to draw it, and the line follows once the terminal is given back.
// The run's own end is returned, every other end thrown as a ProgramStop.
// A watcher, where given, is told of each field before it is edited.
ProgramStop RunDialogue(ConsoleServices& console, const RecordServices& services,
                        const std::string& path, FieldWatcher* watcher = nullptr);
