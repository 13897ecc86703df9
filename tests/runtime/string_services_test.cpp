// String services and the one string store they share.
#include <gtest/gtest.h>

#include <string>

#include "runtime/runtime_fixture.h"

namespace runtime_testing {
namespace {

using StringServices = RuntimeTest;

// A count of 0 gives an empty string and a count past the end gives the whole source; neither is
// an error.
TEST_F(StringServices, PartsBlanksAndJoin) {
  Boot();
  struct Case {
    const char* what;
    // A copy, so the comparisons below do not depend on how long the runtime keeps its own result.
    std::string got, expected;
  };
  const Case cases[] = {
      {"LeftPart 2", std::string(rt().LeftPart("abcdef", 2)), "ab"},
      {"LeftPart 0", std::string(rt().LeftPart("abcdef", 0)), ""},
      {"LeftPart past the end", std::string(rt().LeftPart("abc", 79)), "abc"},
      {"RightPart 2", std::string(rt().RightPart("abcdef", 2)), "ef"},
      {"RightPart 0", std::string(rt().RightPart("abcdef", 0)), ""},
      {"RightPart past the end", std::string(rt().RightPart("NOLT.TXT    ", 12)), "NOLT.TXT    "},
      {"Blanks 3", std::string(rt().Blanks(3)), "   "},
      {"Blanks 0", std::string(rt().Blanks(0)), ""},
      {"Join keeps its order", std::string(rt().Join(rt().Blanks(3), "ab")), "   ab"},
      {"Join with empty", std::string(rt().Join("", "x")), "x"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
  // A tab is one byte here, though it can cover up to eight columns when printed.
  EXPECT_EQ(rt().Length("a\tb"), 3);
  EXPECT_EQ(rt().Length(""), 0);
}

TEST_F(StringServices, NegativeCountsAndOverlongJoinsAreInvalid) {
  Boot();
  const std::string half(16384, 'h');
  EXPECT_EQ(ErrorOf([&] { rt().LeftPart("abc", -1); }), 5);
  EXPECT_EQ(ErrorOf([&] { rt().RightPart("abc", -1); }), 5);
  EXPECT_EQ(ErrorOf([&] { rt().Blanks(-1); }), 5);
  EXPECT_EQ(ErrorOf([&] { rt().Join(half, half); }), 5);  // 32768 bytes
  // 16384 + 16383 = 32767 bytes, one below the length that fails.
  EXPECT_EQ(ErrorOf([&] { rt().Join(half, half.substr(1)); }), std::nullopt);
  EXPECT_EQ(rt().store().used(), 0u) << "nothing is kept of a failed service";
}

TEST_F(StringServices, TemporariesAndAssignmentsGiveTheirSpaceBack) {
  Boot();
  rt::StringStore& store = rt().store();
  {
    // The block ends while this string still holds "xy", so the zero checked after it shows that
    // destruction frees the space.
    rt::RtString kept;
    rt().AssignString(kept, rt().Join("abc", "de"));
    EXPECT_EQ(kept.view(), "abcde");
    // The temporary returned by Join is gone by now; if it were still held, the store would count
    // more than one string.
    EXPECT_EQ(store.used(), 5 + rt::StringStore::kPerString);
    rt().AssignString(kept, kept);  // from itself
    EXPECT_EQ(kept.view(), "abcde");
    rt().AssignString(kept, "");
    // An empty string costs nothing, not even the kPerString overhead.
    EXPECT_EQ(store.used(), 0u);
    rt().AssignString(kept, "xy");
  }
  EXPECT_EQ(store.used(), 0u);
  try {
    rt::RtString a = rt().Blanks(100);
    throw rt::RuntimeError(62, "test");
  } catch (const rt::RuntimeError&) {
  }
  EXPECT_EQ(store.used(), 0u) << "a temporary is released when an error unwinds";
}

TEST_F(StringServices, AFullStoreRaisesError14) {
  Boot();
  rt::StringStore& store = rt().store();
  rt::StringTable table = rt().CreateStringTable(0, 10);
  int filled = 0;
  std::optional<int> error;
  // `filled` is both the count of stored strings and the next index. It grows only on success, so
  // after the loop table(filled) is the entry whose assignment failed.
  while (!error && filled <= 10) {
    error = ErrorOf([&] { rt().AssignString(table(filled), std::string(20000, 'z')); });
    if (!error) ++filled;
  }
  EXPECT_EQ(error, 14);
  EXPECT_EQ(filled, 2) << "the store holds a little under 64 KB";
  EXPECT_LE(store.used(), store.capacity());
  EXPECT_EQ(table(filled).size(), 0u) << "the failed target keeps its old content";
  rt().AssignString(table(0), "");
  // Emptying entry 0 gave back 20000 bytes, so the assignment that failed for entry 2 now
  // succeeds.
  EXPECT_EQ(ErrorOf([&] { rt().AssignString(table(2), std::string(20000, 'z')); }), std::nullopt);
}

TEST_F(StringServices, StringTablesHoldEmptyEntriesFromLowerToUpper) {
  Boot();
  rt::StringTable table = rt().CreateStringTable(0, 500);
  EXPECT_EQ(table.lower(), 0);
  EXPECT_EQ(table.upper(), 500);
  // The upper bound is itself an index, so bounds 0 and 500 make 501 entries.
  EXPECT_TRUE(table(500).empty());
  rt().AssignString(table(3), "line");
  EXPECT_EQ(table(3).view(), "line");
  rt::StringTable other = rt().CreateStringTable(-2, 2);
  EXPECT_TRUE(other.contains(-2));
  EXPECT_FALSE(other.contains(3));
}

}  // namespace
}  // namespace runtime_testing
