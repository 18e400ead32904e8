// The Linux program's arguments, read as a table of command lines: what each
// asks for, and every usage error with the line that says it (a password is
// never repeated in it).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cli_arguments.h"

namespace {

// Holds one run of cli::ParseArguments: whether it accepted the words, what it filled in, and the
// usage message it gave when it refused.
struct Parsed {
  bool ok;
  cli::Arguments args;
  std::string why;
};

// Puts the program name in front as argv[0], as a real command line has it; the C strings point
// into words, which outlives the call.
Parsed Parse(std::vector<std::string> words) {
  words.insert(words.begin(), "tavro");
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  Parsed p;
  p.ok = cli::ParseArguments(static_cast<int>(argv.size()), argv.data(), &p.args, &p.why);
  return p;
}

TEST(CliArguments, EachOptionAsksForWhatItNames) {
  // The words -D and --help come after "--", so they change neither the mode nor help; -e before
  // it sets the mode.
  Parsed p = Parse({"-e", "-P", "secret", "--verbose", "a", "--", "-D", "--help"});
  ASSERT_TRUE(p.ok) << p.why;
  EXPECT_EQ(p.args.mode, Encryption);
  EXPECT_TRUE(p.args.passwordGiven);
  EXPECT_EQ(p.args.password, "secret");
  EXPECT_TRUE(p.args.verbose);
  EXPECT_FALSE(p.args.help);  // after "--" every word is a target
  EXPECT_EQ(p.args.targets, (std::vector<std::string>{"a", "-D", "--help"}));

  // Mode letters and AUTO prefixes are read in any letter case; --password-file=- names standard
  // input, and --set keeps each NAME=VALUE in order, joined by = or given as the next word.
  p = Parse({"-D", "-AUTOS", "-autoe", "--password-file=-", "--set", "Zero=0", "--set=Verify=off", "x"});
  ASSERT_TRUE(p.ok) << p.why;
  EXPECT_EQ(p.args.mode, Decryption);
  EXPECT_TRUE(p.args.autoStart && p.args.autoExit);
  EXPECT_EQ(p.args.passwordFile, "-");
  EXPECT_EQ(p.args.sets, (std::vector<std::string>{"Zero=0", "Verify=off"}));

  p = Parse({"--check", "--password-file", "pw", "--file-type=on", "--hold", "--settings", "--version"});
  ASSERT_FALSE(p.ok);  // --check with --settings
  // Each format is kept as spelled; the same format given twice, in either spelling, is accepted,
  // while two different ones are an error in the table below.
  for (const char* format : {"classic", "sealed"}) {
    p = Parse({"-E", "--format", format, "x"});
    ASSERT_TRUE(p.ok) << p.why;
    EXPECT_EQ(p.args.format, format);
    p = Parse({std::string("--format=") + format, "--format", format, "x"});
    ASSERT_TRUE(p.ok) << "the same twice: " << p.why;
  }
  // --file-type takes its value from the next word; --hold and --version need none.
  p = Parse({"--file-type", "off", "--hold", "--version"});
  ASSERT_TRUE(p.ok) << p.why;
  EXPECT_EQ(p.args.fileType, "off");
  EXPECT_TRUE(p.args.hold && p.args.version);
}

TEST(CliArguments, UsageErrorsSayWhyAndNeverShowThePassword) {
  // Each case pairs the words with the exact message they must give; the last shows a control
  // character in an unknown option printed as "?".
  const struct {
    std::vector<std::string> words;
    std::string why;
  } cases[] = {
      {{"--frobnicate"}, "tavro: unknown option --frobnicate"},
      {{"-X"}, "tavro: unknown option -X"},
      {{"-Psecret"}, "tavro: unknown option -P... (not shown: it may hold a password)"},
      {{"-P"}, "tavro: -P needs the password after it"},
      {{"-P", "one", "-P", "two"}, "tavro: -P is given twice; give the password once"},
      {{"--password-file", "a", "--password-file", "b"},
       "tavro: --password-file is given twice; give the password once"},
      {{"--password-file"}, "tavro: --password-file needs a file (- for standard input)"},
      {{"--password-file="}, "tavro: --password-file needs a file (- for standard input)"},
      {{"-P", "pw", "--password-file", "f"}, "tavro: give the password either with -P or with --password-file"},
      {{"--set"}, "tavro: --set needs NAME=VALUE"},
      {{"--file-type", "maybe"}, "tavro: --file-type needs on or off"},
      {{"--check", "-E"}, "tavro: --check only reads: it takes no -E, -AUTOEXIT, --format, --set or --settings"},
      {{"--check", "--format", "sealed"},
       "tavro: --check only reads: it takes no -E, -AUTOEXIT, --format, --set or --settings"},
      {{"--format", "Sealed"}, "tavro: --format needs classic or sealed"},
      {{"--format"}, "tavro: --format needs classic or sealed"},
      {{"--format=classic", "--format", "sealed"}, "tavro: --format is given twice"},
      {{"--bell\x07"}, "tavro: unknown option --bell?"},
  };
  // Besides the exact message, none of the password words in the table may appear in it; for
  // "-Psecret" the expected text itself shows only "-P...".
  for (const auto& c : cases) {
    const Parsed p = Parse(c.words);
    EXPECT_FALSE(p.ok) << c.why;
    EXPECT_EQ(p.why, c.why);
    for (const std::string& w : c.words) {
      if (w == "secret" || w == "one" || w == "two" || w == "pw") {
        EXPECT_EQ(p.why.find(w), std::string::npos);
      }
    }
  }
}

// Names are matched in any letter case, and 0/1, on/off and No are all taken as values; HashValue,
// PasswordVerifier, a value of 2, an empty name or value, or an unknown name is refused.
TEST(CliArguments, SetChangesOnlyTheOptionItNames) {
  Settings s;
  s.Zero = 1;
  s.Verify = 1;
  EXPECT_TRUE(cli::ApplySet("zero=0", &s));
  EXPECT_TRUE(cli::ApplySet("VERIFY=No", &s));
  EXPECT_TRUE(cli::ApplySet("AutoExit=on", &s));
  EXPECT_TRUE(cli::ApplySet("sealed=1", &s));
  EXPECT_EQ(s.Sealed, 1u);
  EXPECT_EQ(s.Zero, 0u);
  EXPECT_EQ(s.Verify, 0u);
  EXPECT_EQ(s.AutoExit, 1u);
  for (const char* bad : {"Zero", "Zero=2", "HashValue=0", "PasswordVerifier=0", "=1", "Zero=", "Nothing=1"}) {
    EXPECT_FALSE(cli::ApplySet(bad, &s)) << bad;
  }
  // SettingsText writes one NAME=VALUE line per setting, in a fixed order; the stored hash and
  // verifier appear only as none or stored, and true here shows as FileType=on.
  const std::string text = cli::SettingsText(s, true);
  EXPECT_NE(text.find("Zero=0\n"), std::string::npos);
  EXPECT_NE(text.find("AutoExit=1\n"), std::string::npos);
  EXPECT_NE(text.find("Verify=0\nSealed=1\nHashValue=none\nPasswordVerifier=none\nFileType=on\n"), std::string::npos);
  // One nonzero byte of the verifier, here at index 55, is enough for it to count as stored.
  s.PasswordVerifier[55] = 1;
  EXPECT_NE(cli::SettingsText(s, true).find("PasswordVerifier=stored\n"), std::string::npos);
}

}  // namespace
