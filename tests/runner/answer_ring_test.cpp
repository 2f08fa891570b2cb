#include "runner/answer_ring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace skitterun {
namespace {

// Both sides in one process: the worker's count of bytes written, the parent's of bytes taken.
struct TBothSides {
  std::unique_ptr<TAnswerRing> ring = std::make_unique<TAnswerRing>();
  std::uint64_t written = 0;
  std::uint64_t taken = 0;

  std::vector<std::pair<std::uint64_t, std::string>> TakeAll() {
    std::vector<std::pair<std::uint64_t, std::string>> answers;
    const std::uint64_t published = ring->written.load();
    while (const std::optional<TRingHead> head = NextAnswer(*ring, taken, published)) {
      answers.emplace_back(head->nonce, TakeAnswer(*ring, taken, *head));
    }
    return answers;
  }
};

// Answers come out as they went in, across the end of the ring's memory, and what the parent took
// makes room again; an answer with no room left is refused whole, so that it can go another way.
TEST(AnswerRing, AnswersComeOutInOrderAcrossTheEndAndRefuseOnlyWhatHasNoRoom) {
  TBothSides sides;
  const std::string answer(1000, 'a');
  std::uint64_t nonce = 0;
  for (int round = 0; round < 5; ++round) {
    std::size_t fitted = 0;
    for (;;) {
      ++nonce;
      if (!PublishAnswer(*sides.ring, sides.written, nonce, answer + std::to_string(nonce % 10)))
        break;
      ++fitted;
    }
    EXPECT_EQ(fitted, TAnswerRing::Capacity / (RingEntryHead + 1001)) << round;
    const auto answers = sides.TakeAll();
    ASSERT_EQ(answers.size(), fitted) << round;
    for (std::size_t i = 0; i < fitted; ++i) {
      const std::uint64_t expected = nonce - fitted + i;
      EXPECT_EQ(answers[i].first, expected);
      EXPECT_EQ(answers[i].second, answer + std::to_string(expected % 10));
    }
    --nonce;  // the refused one goes again
  }
  EXPECT_GT(sides.written, 4 * TAnswerRing::Capacity);  // wrapped round several times
  EXPECT_FALSE(PublishAnswer(*sides.ring, sides.written, 1,
                             std::string(TAnswerRing::Capacity - RingEntryHead + 1, 'b')));
  EXPECT_TRUE(PublishAnswer(*sides.ring, sides.written, 1,
                            std::string(TAnswerRing::Capacity - RingEntryHead, 'b')));
}

// A brain may scribble on the worker's memory: counts or a length no worker writes are an error
// for the parent, never a read outside what was published; a count of taken bytes the parent never
// published leaves the worker without room rather than writing over answers.
TEST(AnswerRing, ScribbledCountsAndLengthsAreRefused) {
  TBothSides sides;
  ASSERT_TRUE(PublishAnswer(*sides.ring, sides.written, 7, "done"));
  EXPECT_THROW(NextAnswer(*sides.ring, 0, sides.written - 1), TRingError);  // cut short
  EXPECT_THROW(NextAnswer(*sides.ring, 0, 3), TRingError);                  // half a head
  EXPECT_THROW(NextAnswer(*sides.ring, 8, 0), TRingError);                  // behind the parent
  EXPECT_THROW(NextAnswer(*sides.ring, 0, TAnswerRing::Capacity + 1), TRingError);
  const std::optional<TRingHead> head = NextAnswer(*sides.ring, 0, sides.written);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->nonce, 7u);
  EXPECT_EQ(head->size, 4u);
  std::uint64_t huge = std::uint64_t{1} << 62;
  std::memcpy(sides.ring->bytes + sizeof(std::uint64_t), &huge, sizeof huge);
  EXPECT_THROW(NextAnswer(*sides.ring, 0, sides.written), TRingError);

  for (const std::uint64_t taken : {sides.written + 1, std::uint64_t{0} - 1}) {
    TBothSides other;
    other.ring->taken.store(taken);
    EXPECT_FALSE(PublishAnswer(*other.ring, other.written, 1, "done")) << taken;
    EXPECT_EQ(other.written, 0u);
  }
}

// The parent asks to be woken once per wait: the first answer after it tells the worker to, the
// next ones do not.
TEST(AnswerRing, AWaitingParentIsToldOnce) {
  TBothSides sides;
  ASSERT_TRUE(PublishAnswer(*sides.ring, sides.written, 1, "a"));
  EXPECT_FALSE(ParentWaits(*sides.ring));
  sides.ring->waiting.store(1);
  ASSERT_TRUE(PublishAnswer(*sides.ring, sides.written, 2, "b"));
  EXPECT_TRUE(ParentWaits(*sides.ring));
  ASSERT_TRUE(PublishAnswer(*sides.ring, sides.written, 3, "c"));
  EXPECT_FALSE(ParentWaits(*sides.ring));
  EXPECT_EQ(sides.TakeAll().size(), 3u);
}

}  // namespace
}  // namespace skitterun
