/*
 * Runs the form and returns its stop; a bad_alloc escaping from the Installer's construction or
 * its run is reported as error 7 at 105.
 */
#include "installer/run_dialogue.h"

#include <new>

#include "installer/dialogue.h"
#include "platform/console.h"
#include "platform/program.h"

ProgramStop RunDialogue(ConsoleServices& console, const RecordServices& services,
                        const std::string& path) {
  try {
    return Installer(console, services, path).Run();
  } catch (const std::bad_alloc&) {
    ErrorReport(
        console,
        Failure{ErrorNumber::kNotEnoughMemory, Place::kAllocate, 0, {}, "Not enough memory"});
  }
}
