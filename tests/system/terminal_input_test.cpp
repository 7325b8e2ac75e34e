#include "system/terminal_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/pc_keys.h"

namespace {
// A pipe stands for the terminal: what is written to it is what was typed.
struct Pipe {
  Pipe() {
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) ADD_FAILURE() << "no pipe";
  }
  ~Pipe() {
    for (int end : ends) {
      if (end >= 0) close(end);
    }
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int ends[2] = {-1, -1};
};

class TerminalInputTest : public testing::Test {
 protected:
  void Type(const std::string& bytes) {
    ASSERT_EQ(write(pipe_.ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void HangUp() {
    close(pipe_.ends[1]);
    pipe_.ends[1] = -1;
  }
  // Every key in what was typed, reading a piece only once the last one is
  // decoded, as the terminal does; counts the reads.
  std::vector<PcKey> TakeEverything(bool waited_enough = true) {
    std::vector<PcKey> keys;
    for (;;) {
      while (const auto event = input.Next(waited_enough)) keys.push_back(event->key);
      EXPECT_FALSE(input.Holding()) << "no key is left behind in what was read";
      if (input.ReadPiece() != TerminalInput::ReadResult::kRead) return keys;
      ++reads;
    }
  }

  Pipe pipe_;  // made before the input that reads it
  TerminalInput input{pipe_.ends[0], {}, true};
  int reads = 0;
};

TEST_F(TerminalInputTest, AFloodIsReadOnePieceAtATimeAndNothingIsLost) {
  std::string typed;
  for (int i = 0; i < 10'000; ++i) typed += static_cast<char>('a' + i % 26);
  Type(typed);
  ASSERT_EQ(input.ReadPiece(), TerminalInput::ReadResult::kRead);
  ++reads;
  EXPECT_TRUE(input.Holding());
  const std::vector<PcKey> keys = TakeEverything();
  ASSERT_EQ(keys.size(), typed.size());
  for (std::size_t i = 0; i < keys.size(); ++i)
    ASSERT_EQ(keys[i], pc_key::Character(typed[i])) << i;
  EXPECT_EQ(reads, static_cast<int>((typed.size() + TerminalInput::kPieceSize - 1) /
                                    TerminalInput::kPieceSize));
}

// A key cut by the end of a read (the rest comes within the Esc delay), or
// by the end of what the decoder was fed, is still one key: even with the
// delay over, the bytes already read are all seen before a lone Esc is.
TEST_F(TerminalInputTest, AKeyCutByAPieceOrAFeedIsOneKey) {
  const PcKey left = pc_key::Extended(pc_key::kLeft);
  const struct {
    const char* what;
    std::size_t letters_before;
    bool delay_over;
  } kCuts[] = {
      {"cut by the end of what the decoder was fed", TerminalInput::kFeedSize - 1, true},
      {"cut by the end of a read", TerminalInput::kPieceSize - 1, false},
  };
  for (const auto& cut : kCuts) {
    input.Clear();
    Type(std::string(cut.letters_before, 'a') + "\x1b[D");
    const std::vector<PcKey> keys = TakeEverything(cut.delay_over);
    ASSERT_EQ(keys.size(), cut.letters_before + 1) << cut.what;
    EXPECT_EQ(keys.back(), left) << cut.what;
  }
}

// Keys without Esc never need the terminal's own key strings; the first
// Esc has them asked for, once, and the key it starts is one of them.
TEST_F(TerminalInputTest, TheTerminalsKeyStringsAreAskedForWithTheFirstEsc) {
  int asked = 0;
  TerminalInput vt52{pipe_.ends[0],
                     [&] {
                       ++asked;
                       return std::vector<KeySequence>{
                           {"\x1b"
                            "A",
                            pc_key::Extended(pc_key::kUp)}};
                     },
                     true};
  Type("abc");
  ASSERT_EQ(vt52.ReadPiece(), TerminalInput::ReadResult::kRead);
  while (vt52.Next(true)) {
  }
  EXPECT_EQ(asked, 0);
  Type(
      "x\x1b"
      "Ax\x1b"
      "A");
  ASSERT_EQ(vt52.ReadPiece(), TerminalInput::ReadResult::kRead);
  std::vector<KeyEvent> events;
  while (const auto event = vt52.Next(true)) events.push_back(*event);
  EXPECT_EQ(asked, 1);
  const KeyEvent x = KeyEvent::Key(pc_key::Character('x'));
  const KeyEvent up = KeyEvent::Key(pc_key::Extended(pc_key::kUp));
  EXPECT_EQ(events, (std::vector<KeyEvent>{x, up, x, up}));
}

TEST_F(TerminalInputTest, ALoneEscIsTheEscKeyOnceTheWaitIsOver) {
  Type("\x1b");
  ASSERT_EQ(input.ReadPiece(), TerminalInput::ReadResult::kRead);
  EXPECT_FALSE(input.Next(false));
  EXPECT_TRUE(input.HoldsPartialKey());
  const auto event = input.Next(true);
  ASSERT_TRUE(event);
  EXPECT_EQ(*event, KeyEvent::Key(pc_key::Character(pc_key::kEsc)));
}

TEST_F(TerminalInputTest, ClearForgetsWhatWasReadAndNotTaken) {
  Type("abc\x1b[");
  ASSERT_EQ(input.ReadPiece(), TerminalInput::ReadResult::kRead);
  ASSERT_TRUE(input.Next(false));
  input.Clear();
  EXPECT_FALSE(input.Holding());
  EXPECT_FALSE(input.HoldsPartialKey());
  EXPECT_FALSE(input.Next(true));
}

// What waits to be taken counts wherever it waits: in the kernel's
// buffer, in the piece read and in the decoder.
TEST_F(TerminalInputTest, BytesWaitingCountsWhatIsTypedAheadWhereverItIs) {
  EXPECT_EQ(input.BytesWaiting(), 0u);
  Type(std::string(TerminalInput::kPieceSize + 100, '1'));
  EXPECT_EQ(input.BytesWaiting(), TerminalInput::kPieceSize + 100);
  ASSERT_EQ(input.ReadPiece(), TerminalInput::ReadResult::kRead);
  ASSERT_TRUE(input.Next(false));
  EXPECT_EQ(input.BytesWaiting(), TerminalInput::kPieceSize + 99);
  while (input.Next(false)) {
  }
  EXPECT_EQ(input.BytesWaiting(), 100u);
}

TEST_F(TerminalInputTest, NothingToReadIsNoHangUpButTheEndIs) {
  EXPECT_EQ(input.ReadPiece(), TerminalInput::ReadResult::kNothing);
  HangUp();
  EXPECT_EQ(input.ReadPiece(), TerminalInput::ReadResult::kHungUp);
}
}  // namespace
