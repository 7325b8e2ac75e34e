// The tones of refused keys in the real binary: a termination signal is
// never held up by them.
#include <sys/wait.h>

#include <csignal>
#include <string>

#include "tests/e2e/end_to_end.h"
#include "tests/support/temp_dir.h"

namespace {
// Refused keys queue seconds of tones; a termination signal still ends the
// run at once, in the closing wait or while a full queue waits for room.
TEST_F(EndToEnd, ATerminationSignalEndsAWaitForTonesAtOnce) {
  struct Wait {
    const char* name;
    int digits;   // refused keys, one tone each
    bool commit;  // then the closing wait, after the record is written
  };
  const Wait waits[] = {{"the closing wait", 20, true}, {"a full queue", 40, false}};
  for (const Wait& wait : waits) {
    for (const int signal_number : {SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(wait.name) + ", signal " + std::to_string(signal_number));
      TempDir here;
      PtySession::Options options = Options();
      options.directory = here.path();
      PtySession s(options);
      ASSERT_TRUE(WaitForForm(s));
      s.Send(std::string(static_cast<std::size_t>(wait.digits), '7'));
      if (wait.commit) {
        s.Send("\r\r\r\r");
        ASSERT_TRUE(s.WaitFor([&] {
          return FileExists(here.File("CONFIG.KST")) &&
                 ReadWholeFile(here.File("CONFIG.KST")).size() == 42;
        }));
      }
      s.Pump(300ms);
      ASSERT_FALSE(s.WaitForExit(0ms)) << "still playing its tones";
      kill(s.pid(), signal_number);
      const auto status = s.WaitForExit(1500ms);
      ASSERT_TRUE(status) << "ended at once";
      ASSERT_TRUE(WIFSIGNALED(*status));
      EXPECT_EQ(WTERMSIG(*status), signal_number);
      EXPECT_TRUE(s.CursorVisible());
    }
  }
}
}  // namespace
