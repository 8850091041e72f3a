/*
 * Tests when the shared lock becomes poisoned and how the three path slots move between reading,
 * opening and saving.
 */
#include "host/files.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {

TEST(SharedFiles, AnExceptionEscapingAnOperationUnderTheLockMarksItForGood) {
  files::SharedFiles state;
  try {
    auto access = files::files(state);
    ASSERT_TRUE(access.ok());
    (*access)->choose("/tmp/a.pdf");
    // The access is destroyed during this unwinding, with one more uncaught exception than when it
    // was made.
    throw std::runtime_error("the operation broke half way");
  } catch (const std::runtime_error&) {
  }
  // Two calls show that the mark stays.
  for (int call = 0; call < 2; ++call) {
    auto again = files::files(state);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "a previous file operation panicked");
  }
}

TEST(SharedFiles, OrdinaryErrorsAndExceptionsOutsideTheLockLeaveItUsable) {
  files::SharedFiles state;
  {
    auto access = files::files(state);
    ASSERT_TRUE(access.ok());
    EXPECT_FALSE((*access)->take_chosen().ok());
    EXPECT_FALSE((*access)->open().ok());
  }
  try {
    // An exception already in flight when the lock is taken and released is not the
    // operation's own failure.
    struct LocksWhileUnwinding {
      files::SharedFiles& state;
      ~LocksWhileUnwinding() {
        auto access = files::files(state);
        EXPECT_TRUE(access.ok());
      }
    } unwinding{state};
    throw std::runtime_error("elsewhere");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(files::files(state).ok());
}

TEST(SharedFiles, APoisonedLockFailsOnOtherThreadsToo) {
  files::SharedFiles state;
  // The flag lives in `SharedFiles`, so a mark set on the worker holds for every thread.
  std::thread worker([&state] {
    try {
      auto access = files::files(state);
      throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
    }
  });
  worker.join();
  EXPECT_FALSE(files::files(state).ok());
}

TEST(Files, ReadingMovesTheChoiceToOpenAndForgetsTheSavedCopy) {
  files::Files slots;
  slots.choose("/docs/first.pdf");
  auto taken = slots.take_chosen();
  ASSERT_TRUE(taken.ok());
  EXPECT_EQ(*taken, "/docs/first.pdf");
  ASSERT_FALSE(slots.take_chosen().ok());
  EXPECT_EQ(slots.take_chosen().error(), "no PDF was picked or dropped to read");

  slots.opened(*taken);
  slots.record_saved("/docs/first-signed.pdf");
  EXPECT_EQ(*slots.saved(), "/docs/first-signed.pdf");
  // Opening another document clears the saved path left from the first.
  slots.opened("/docs/second.pdf");
  EXPECT_EQ(*slots.open(), "/docs/second.pdf");
  ASSERT_FALSE(slots.saved().ok());
  EXPECT_EQ(slots.saved().error(), "the signed PDF has not been saved");
}

TEST(FilesDisplay, ReplacesIllFormedPartsOfANativePath) {
  EXPECT_EQ(files::display("/home/ana/contrato año.pdf"), "/home/ana/contrato año.pdf");
  // The lone byte is not well-formed UTF-8 and is replaced.
  EXPECT_EQ(files::display("/home/ana/caf\xe9.pdf"), "/home/ana/caf\uFFFD.pdf");
}

}  // namespace
