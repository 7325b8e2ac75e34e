/*
 * Runs the form to its end and returns its stop, or reports that memory ran out.
 */
#include "installer/run_dialogue.h"

#include <new>

#include "installer/installer.h"
#include "platform/console.h"
#include "platform/program.h"

ProgramStop RunDialogue(ConsoleServices& console, const RecordServices& services,
                        const std::string& path, FieldWatcher* watcher) {
  try {
    Installer installer(console, services, path);
    if (watcher != nullptr) installer.WatchFields(*watcher);
    return installer.Run();
  } catch (const std::bad_alloc&) {
    // Unwinding has already destroyed the installer, so the report relies on the console alone.
    ErrorReport(
        console,
        Failure{ErrorNumber::kNotEnoughMemory, Place::kAllocate, 0, {}, "Not enough memory"});
  }
}
