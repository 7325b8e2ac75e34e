#include "system/key_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/pc_keys.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_interrupts.h"

namespace {
using namespace std::chrono_literals;

// A pipe stands for the terminal, a fake clock for the time: a deadline
// passes only when the test says so.
struct Pipe {
  Pipe() {
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) ADD_FAILURE() << "no pipe";
  }
  ~Pipe() {
    for (const int end : ends) close(end);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int ends[2] = {-1, -1};
};

class KeyReaderTest : public testing::Test {
 protected:
  void Type(const std::string& bytes) {
    ASSERT_EQ(write(pipe_.ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the reader takes after a wait that finds the bytes typed.
  KeyEvent WaitAndTake() {
    reader_.Wait(0ms, true);
    return reader_.Next();
  }

  Pipe pipe_;  // made before the reader that reads it
  FakeClock clock_;
  KeyReader reader_{pipe_.ends[0], {}, true, clock_, 40ms};
};

TEST_F(KeyReaderTest, ALoneEscIsTheEscKeyOnceItsDelayHasPassedSinceItCame) {
  Type("\x1b");
  EXPECT_EQ(WaitAndTake(), KeyEvent()) << "it may be the start of a key";
  clock_.Advance(39ms);
  EXPECT_EQ(reader_.Next(), KeyEvent());
  clock_.Advance(1ms);
  EXPECT_EQ(reader_.Next(), KeyEvent::Key(pc_key::Character(pc_key::kEsc)));
}

TEST_F(KeyReaderTest, TheRestOfAKeyWithinTheDelayMakesOneKey) {
  Type("\x1b");
  EXPECT_EQ(WaitAndTake(), KeyEvent());
  clock_.Advance(30ms);
  Type("[D");
  EXPECT_EQ(WaitAndTake(), KeyEvent::Key(pc_key::Extended(pc_key::kLeft)));
}

// A terminal string (a reply, a title) waits for a silence of a second,
// however long it takes to come, and is never a key.
TEST_F(KeyReaderTest, AnUnendedTerminalStringIsDroppedAfterASilence) {
  Type("\x1b]11;rgb:00");
  EXPECT_EQ(WaitAndTake(), KeyEvent());
  clock_.Advance(900ms);
  Type("00/0000");
  EXPECT_EQ(WaitAndTake(), KeyEvent());
  clock_.Advance(999ms);
  EXPECT_EQ(reader_.Next(), KeyEvent()) << "the silence counts from the last byte";
  clock_.Advance(1ms);
  Type("a");
  KeyEvent event = reader_.Next();
  if (event == KeyEvent()) event = WaitAndTake();
  EXPECT_EQ(event, KeyEvent::Key(pc_key::Character('a')));
}

const KeyEvent kEscKey = KeyEvent::Key(pc_key::Character(pc_key::kEsc));

// The terminal's answer to the cursor colour's question, split after its
// Esc: while it is awaited, the Esc waits for the rest of it.
TEST_F(KeyReaderTest, AnAwaitedAnswerSplitAfterItsEscIsNoKey) {
  for (const auto pause : {60ms, 1000ms, 1499ms}) {
    Pipe pipe;
    FakeClock clock;
    KeyReader reader{pipe.ends[0], {}, true, clock, 40ms};
    reader.CursorColourAsked();
    const auto type = [&](const std::string& bytes) {
      ASSERT_EQ(write(pipe.ends[1], bytes.data(), bytes.size()),
                static_cast<ssize_t>(bytes.size()));
    };
    type("\x1b");
    reader.Wait(0ms, true);
    EXPECT_EQ(reader.Next(), KeyEvent()) << pause.count() << " ms";
    clock.Advance(pause);
    EXPECT_EQ(reader.Next(), KeyEvent()) << pause.count() << " ms";
    type("]12;rgb:ffff/0000/0000\a");
    reader.Wait(0ms, true);
    EXPECT_EQ(reader.Next(), KeyEvent()) << pause.count() << " ms";
    EXPECT_EQ(reader.CursorColour(), "rgb:ffff/0000/0000") << pause.count() << " ms";
    type("a");
    reader.Wait(0ms, true);
    EXPECT_EQ(reader.Next(), KeyEvent::Key(pc_key::Character('a'))) << pause.count() << " ms";
  }
}

// A lone Esc pressed while the answer is awaited still acts, once the wait
// for the answer is over, or at once when another key follows it.
TEST_F(KeyReaderTest, ALoneEscWhileTheAnswerIsAwaitedActsWithinItsBound) {
  reader_.CursorColourAsked();
  clock_.Advance(100ms);
  Type("\x1b");
  EXPECT_EQ(WaitAndTake(), KeyEvent());
  clock_.Advance(KeyReader::kAnswerWait - 101ms);
  EXPECT_EQ(reader_.Next(), KeyEvent());
  clock_.Advance(1ms);
  EXPECT_EQ(reader_.Next(), kEscKey);
  Type("\x1b");
  EXPECT_EQ(WaitAndTake(), KeyEvent());
  clock_.Advance(40ms);
  EXPECT_EQ(reader_.Next(), kEscKey) << "once the wait is over, the delay is as ever";
}

TEST_F(KeyReaderTest, AnEscAndAKeyAfterItsDelayAreTwoKeysWhileTheAnswerIsAwaited) {
  reader_.CursorColourAsked();
  Type("\x1b");
  EXPECT_EQ(WaitAndTake(), KeyEvent());
  clock_.Advance(40ms);
  EXPECT_EQ(reader_.Next(), KeyEvent());
  Type("a");
  EXPECT_EQ(WaitAndTake(), kEscKey);
  EXPECT_EQ(reader_.Next(), KeyEvent::Key(pc_key::Character('a')));
}

// What was decoded as keys is never an answer: the colour is only taken
// from a string.
TEST_F(KeyReaderTest, KeysThatLookLikeAnAnswerNameNoColour) {
  Type("\x1b");
  EXPECT_EQ(WaitAndTake(), KeyEvent());
  clock_.Advance(40ms);
  EXPECT_EQ(reader_.Next(), kEscKey);
  Type("]12;rgb:ffff/0000/0000\a");
  while (WaitAndTake() != KeyEvent()) {
  }
  EXPECT_EQ(reader_.CursorColour(), std::nullopt);
}

TEST_F(KeyReaderTest, DroppedKeysAreGoneButOneIsKeptForABreak) {
  FakeInterrupts interrupts;
  Type("ab");
  reader_.Wait(0ms, true);
  EXPECT_EQ(reader_.DropAll(interrupts), KeyEvent());
  EXPECT_EQ(reader_.Next(), KeyEvent());
  interrupts.break_pending = true;
  Type("cd");
  reader_.Wait(0ms, true);
  EXPECT_EQ(reader_.DropAll(interrupts), KeyEvent::Key(pc_key::Character('c')));
  EXPECT_EQ(reader_.Next(), KeyEvent());
}

TEST(EscapeDelayTest, ComesFromEscdelayWhereItIsANumber) {
  const struct {
    const char* setting;
    std::chrono::milliseconds delay;
  } cases[] = {{nullptr, KeyReader::kEscapeDelay},
               {"100", 100ms},
               {"0", 0ms},
               {"-5", KeyReader::kEscapeDelay},
               {"soon", KeyReader::kEscapeDelay}};
  for (const auto& c : cases) {
    if (c.setting != nullptr) {
      setenv("ESCDELAY", c.setting, 1);
    } else {
      unsetenv("ESCDELAY");
    }
    EXPECT_EQ(EscapeDelayFromEnvironment(), c.delay) << (c.setting ? c.setting : "unset");
  }
  unsetenv("ESCDELAY");
}
}  // namespace
