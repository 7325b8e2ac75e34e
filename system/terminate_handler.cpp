// The words std::terminate leaves on standard error, without the demangler.
//
// libstdc++'s own handler names the exception's type through its demangler:
// some 40 KiB of code in a statically linked runtime, which a run never
// executes and yet maps, because the kernel maps file pages in 64 KiB windows
// around each page touched. This one says what that one says, with the
// type's name as the compiler spells it (St9bad_alloc for std::bad_alloc).
// Defined in the program's own objects, it is found before the archive's.
#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <typeinfo>

namespace __gnu_cxx {                 // NOLINT(cert-dcl58-cpp): replaces the runtime's default
void __verbose_terminate_handler() {  // NOLINT(bugprone-reserved-identifier)
  static bool terminating = false;
  if (terminating) {
    std::fputs("terminate called recursively\n", stderr);
    std::abort();
  }
  terminating = true;
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (type == nullptr) {
    std::fputs("terminate called without an active exception\n", stderr);
    std::abort();
  }
  const char* name = type->name();
  if (name[0] == '*') ++name;  // a type local to its unit
  std::fprintf(stderr, "terminate called after throwing an instance of '%s'\n", name);
  try {
    throw;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "  what():  %s\n", failure.what());
  } catch (...) {  // NOLINT(bugprone-empty-catch): nothing more to say
  }
  std::abort();
}
}  // namespace __gnu_cxx
