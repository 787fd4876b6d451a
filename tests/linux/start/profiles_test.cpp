// The configuration file's profiles as libinih reads them for the host:
// every setting with the place it stands, the first mistake with its line,
// and where the file is looked for.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/linux/start/profiles.h"
#include "tests/linux/support/robustness_support.h"

namespace tavlin {
namespace {

// A scratch directory with the file in it, gone at the end.
class ProfileFile : public ::testing::Test {
protected:
    // Stops a test before it starts if the scratch directory has no path, since path() and write()
    // both build on it.
    void SetUp() override { ASSERT_FALSE(directory_.path().empty()); }
    std::string path() const { return directory_ / "config"; }
    // A test that never calls this runs with no file at path(), which the missing-file test
    // depends on.
    void write(const std::string& text) const { testing::robust::writeFile(path(), text); }

private:
    testing::robust::ScratchDir directory_;
};

// An entry as the test writes it: "profile: key = value @ line".
std::vector<std::string> entriesOf(const Profiles& profiles, const std::string& path)
{
    std::vector<std::string> entries;
    for (const Profiles::Entry& entry : profiles.entries) {
        // rfind with position 0 matches only at the start, so this is a prefix test. A place of
        // "/x/config:7" with path "/x/config" gives "7"; a place that names another file gives
        // "?", which fails the comparison and prints there.
        const std::string line =
            entry.setting.place.rfind(path + ":", 0) == 0 ? entry.setting.place.substr(path.size() + 1) : "?";
        entries.push_back(entry.profile + ": " + entry.setting.key + " = " + entry.setting.value + " @ " + line);
    }
    return entries;
}

TEST_F(ProfileFile, EverySettingIsKeptWithItsProfileAndLine)
{
    write("; the lab\n"
          "[default]\n"
          "auto-lf = off\n"
          "\n"
          "[board]\n"
          "line = /dev/ttyUSB0\n"
          "    rate=9600\n" // indented: a line of its own, not more of the value above
          "\tdata-bits = 8 ; inline comment\n"
          "# a comment of the other kind\n"
          "[modem]\n"
          "line = rfc2217://lab:2000\n"
          "[board]\n"
          "log = my board.log\n");
    Profiles profiles;
    std::string error;
    ASSERT_TRUE(readProfiles(path(), profiles, error)) << error;
    EXPECT_TRUE(profiles.found);
    // Comments, the blank line and the section lines yield no entry but still count as lines, so
    // the first setting stands at 3. The inline comment is cut from the value 8, while the space
    // inside "my board.log" stays.
    EXPECT_EQ(entriesOf(profiles, path()),
              (std::vector<std::string>{"default: auto-lf = off @ 3", "board: line = /dev/ttyUSB0 @ 6",
                                        "board: rate = 9600 @ 7", "board: data-bits = 8 @ 8",
                                        "modem: line = rfc2217://lab:2000 @ 11", "board: log = my board.log @ 13"}));
    EXPECT_TRUE(profiles.has("board"));
    EXPECT_TRUE(profiles.has("default"));
    // Profile names are matched with their case.
    EXPECT_FALSE(profiles.has("Board"));

    // [default] first, then the profile's in the file's order.
    std::vector<std::string> keys;
    for (const ProfileSetting& setting : profiles.settingsFor("board")) {
        keys.push_back(setting.key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"auto-lf", "line", "rate", "data-bits", "log"}));
    // With no profile asked for, [default] still applies. Asking for it by name must not list its
    // one setting twice.
    EXPECT_EQ(profiles.settingsFor(nullptr).size(), 1u);
    EXPECT_EQ(profiles.settingsFor("default").size(), 1u);
}

TEST_F(ProfileFile, AFileThatIsNotThereIsNoMistake)
{
    Profiles profiles;
    std::string error;
    EXPECT_TRUE(readProfiles(path(), profiles, error)) << error;
    // The return value is true here as well, so only `found` tells a missing file from one that
    // was read.
    EXPECT_FALSE(profiles.found);
    EXPECT_TRUE(profiles.entries.empty());
}

TEST_F(ProfileFile, ADirectoryInItsPlaceIsRefused)
{
    ASSERT_EQ(mkdir(path().c_str(), 0700), 0);
    Profiles profiles;
    std::string error;
    EXPECT_FALSE(readProfiles(path(), profiles, error));
    // This error concerns the whole path, so it carries no line number, unlike the mistakes below.
    EXPECT_EQ(error, path() + ": Is a directory");
}

struct Mistake {
    const char* name;
    std::string text;
    // The path is left out because the scratch directory is known only once the test runs.
    std::string error; // after "PATH:"
};

// Parameters print by their names.
void PrintTo(const Mistake& value, std::ostream* out)
{
    *out << value.name;
}

// ProfileFile is already a ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ProfileFileMistakes : public ProfileFile, public ::testing::WithParamInterface<Mistake> {};

TEST_P(ProfileFileMistakes, AreToldWithTheirLineFirstOneOnly)
{
    write(GetParam().text);
    Profiles profiles;
    std::string error;
    EXPECT_FALSE(readProfiles(path(), profiles, error));
    // The whole text is compared, so a second mistake reported after the first would fail the
    // case.
    EXPECT_EQ(error, path() + ":" + GetParam().error);
}

const std::string kGood = "[default]\nauto-lf = off\n\n[board]\nline = /dev/ttyUSB0\nrate = 9600\n";

INSTANTIATE_TEST_SUITE_P(
    Files, ProfileFileMistakes,
    ::testing::Values(
        Mistake{"unknown_option", kGood + "rats = 9600\nrats = 1200\n", "7: unknown option 'rats'"},
        Mistake{"bad_value", kGood + "parity = mark\n", "7: bad value 'mark' for 'parity': none, odd or even"},
        Mistake{"value_with_a_hash_comment", kGood + "echo = on # loud\n",
                "7: bad value 'on # loud' for 'echo': on or off"},
        Mistake{"no_equals", kGood + "rate\n", "7: not a [PROFILE] line, a KEY = VALUE or a comment"},
        Mistake{"open_section", "[board\nrate = 9600\n", "1: not a [PROFILE] line, a KEY = VALUE or a comment"},
        Mistake{"before_any_profile", "rate = 9600\n[board]\n", "1: 'rate' stands before the first [PROFILE] line"},
        Mistake{"line_too_long", kGood + "log = " + std::string(250, 'x') + "\nrats = 1\n",
                "7: a line longer than 198 characters"},
        Mistake{"line_too_long_with_a_nul",
                kGood + "log = a" + std::string(1, '\0') + std::string(250, 'x') + "\nrats = 1\n",
                "7: a line longer than 198 characters"},
        Mistake{"mistake_in_another_profile", "[old]\nrate = 19200\n" + kGood,
                "2: bad value '19200' for 'rate': 50, 75, 110, 134.5, 150, 300, 600, 1200, 1800, 2000, 2400, "
                "3600, 4800, 7200 or 9600"},
        Mistake{"profile_in_a_profile", kGood + "profile = other\n",
                "7: option 'profile' is for the command line only"},
        Mistake{"syntax_before_a_bad_key", kGood + "[x\nrats = 1\n",
                "7: not a [PROFILE] line, a KEY = VALUE or a comment"}),
    [](const ::testing::TestParamInfo<Mistake>& m) { return m.param.name; });

// The environment for one test, put back after it.
class Environment {
public:
    Environment(const char* name, const char* value) : name_(name)
    {
        const char* was = getenv(name);
        had_ = was != nullptr;
        // Copied, because the setenv or unsetenv below may invalidate the pointer getenv returned.
        was_ = had_ ? was : "";
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // Nested objects for the same name undo their changes in reverse order, so the outermost
    // brings back the original value.
    ~Environment()
    {
        if (had_) {
            setenv(name_, was_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    // A copy would restore the variable a second time, perhaps over a later change.
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object, as the literals used here do.
    const char* name_;
    // Tells a variable that was unset from one set to an empty string, which `was_` alone cannot.
    bool had_ = false;
    std::string was_;
};

TEST(ProfilesPath, IsUnderXdgConfigHomeElseUnderHome)
{
    // Fixed for the whole test, so the expected paths do not depend on who runs it.
    const Environment home("HOME", "/home/u");
    {
        const Environment config("XDG_CONFIG_HOME", "/tmp/config");
        EXPECT_EQ(profilesPath(), "/tmp/config/tavlin/config");
    }
    {
        const Environment config("XDG_CONFIG_HOME", nullptr);
        EXPECT_EQ(profilesPath(), "/home/u/.config/tavlin/config");
    }
    {
        // Relative or empty counts as not set.
        for (const char* value : {"relative/config", ""}) {
            // Destroyed at the end of each pass, so the second value does not build on the first.
            const Environment config("XDG_CONFIG_HOME", value);
            EXPECT_EQ(profilesPath(), "/home/u/.config/tavlin/config") << value;
        }
    }
}

} // namespace
} // namespace tavlin
