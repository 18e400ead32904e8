// The progress display of the real program: the title's planned bytes hold
// every byte a job does (the output's header, the overwrite passes, the
// read-back of Verify, the wipes that wait for the next file), and neither the
// title's count nor the meter's percentage ever passes the plan. Many small
// files and a few large ones, enciphered and deciphered again, at every
// combination of the two passes and Verify.
#include <cinttypes>

#include "gui_kit_win32.h"

using namespace guikit;

namespace {

struct Seen {
  int samples = 0;
  uint64_t total = 0;             // the plan the title showed
  std::vector<std::string> over;  // titles or meter texts past the plan
};

// Watches the title and the meter of a job started by the command line until
// the job has ended.
Seen WatchJob(const TavroRun& run) {
  Seen seen;
  HWND meter = FindWindowExA(run.main(), nullptr, "TavroProgressMeter", nullptr);
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < 180000) {
    const std::string title = run.Title();
    unsigned long long sum = 0, total = 0;
    if (std::sscanf(title.c_str(), "Tavro %llu byte -> %llu byte", &sum, &total) == 2) {
      ++seen.samples;
      seen.total = total;
      if (sum > total) seen.over.push_back(title);
      long percent = 0;
      if (meter && std::sscanf(WindowText(meter).c_str(), "%ld", &percent) == 1 && percent > 100) {
        seen.over.push_back(WindowText(meter));
      }
    }
    if (InLayout(run.main(), kMarkFull) && run.Idle()) break;
    Sleep(15);
  }
  return seen;
}

// Long: a ctest entry of its own (gui.driver.progress).
class ProgressTest : public GuiTest {};

TEST_F(ProgressTest, NeverPassesThePlanWhateverThePassesAndVerify) {
  int samples = 0;
  for (bool large : {false, true}) {
    testkit::TempDir folder;
    std::vector<uint64_t> sizes;
    for (int i = 0; i < (large ? 2 : 200); ++i) {
      sizes.push_back(large ? (12ull << 20) + 3 * static_cast<uint64_t>(i) : static_cast<uint64_t>(i % 40));
      testkit::WriteAll(folder.Join("f" + std::to_string(i) + ".dat"),
                        testkit::PatternBytes(static_cast<size_t>(sizes.back()), static_cast<uint32_t>(i)));
    }
    for (int options = 0; options < 8; ++options) {
      const bool zero = options & 1, rand = options & 2, verify = options & 4;
      SCOPED_TRACE(std::string(large ? "large" : "small") + " files, zero " + std::to_string(zero) + ", random " +
                   std::to_string(rand) + ", verify " + std::to_string(verify));
      WriteDword("Zero", zero);
      WriteDword("Rand", rand);
      WriteDword("Verify", verify);
      uint64_t enciphering = 0, deciphering = 0;
      for (uint64_t size : sizes) {
        const uint64_t output = 280 + size - size % 8;  // header and whole blocks
        enciphering += 280 + size * (1 + zero + rand) + (verify ? size : 0);
        deciphering += output + (verify ? output - 280 : 0);
      }
      for (const char* mode : {"-E", "-D"}) {
        TavroRun run(programDir.path());
        ASSERT_TRUE(run.StartAndWait(std::string(mode) + " -AUTOSTART -P plan " + folder.path()));
        const Seen seen = WatchJob(run);
        ASSERT_TRUE(run.Idle()) << mode;
        samples += seen.samples;
        EXPECT_TRUE(seen.over.empty()) << mode << ": " << seen.over.size() << " of " << seen.samples
                                       << " past the plan, first " << seen.over.front();
        if (seen.samples > 0) {
          EXPECT_EQ(seen.total, mode[1] == 'E' ? enciphering : deciphering) << mode;
        }
        std::printf("%s %s, options %d: %d samples\n", mode, large ? "large" : "small", options, seen.samples);
        run.PressEscape();
        ASSERT_TRUE(run.Ended(kWait));
      }
      // Deciphered again: every file as it was.
      ASSERT_EQ(testkit::ListNames(folder.path()).size(), sizes.size());
      EXPECT_TRUE(NamesEndingIn(folder.path(), ".cpy").empty());
    }
  }
  EXPECT_GT(samples, 0) << "no job was ever seen at work";
}

}  // namespace
