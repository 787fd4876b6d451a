// The examples of README.md's "Today's far ends" and of the manual page's
// EXAMPLES, run as they are written. The README holds them as fenced
// blocks and the page as .EX/.EE blocks, the same texts in the same order.
// A block that starts with a comment naming a file is that file: the
// configuration file (written to a scratch XDG_CONFIG_HOME for a command
// that names one of its profiles) or ser2net's (run on localhost for a
// command on an rfc2217:// line). Every other block is a command, run by
// /bin/sh with the built tavlin60 first on PATH, /dev/ttyUSB0 and
// /dev/ttyS0 pseudo-terminals whose far side the test holds, and ser2net's
// port 2000 (on lab-server) a free one on 127.0.0.1: a command with a pipe
// into it is a script whose far end answers, whose file must hold the
// answer; any other is typed into (a key reaches the far side) and left
// with ESC. A command that needs an option this build's `tavlin60 --help`
// does not list is skipped, saying which.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/linux/support/network_support.h"
#include "tests/linux/support/pty_program.h"
#include "tests/linux/support/robustness_support.h"

namespace tavlin::testing {
namespace {

std::string sourceFile(const std::string& name)
{
    return robust::fileText(std::string(TAVLIN_SOURCE_DIR) + "/" + name);
}

// The text from the line that starts with `from` to the next line that
// starts with `next`.
std::string sectionOf(const std::string& text, const std::string& from, const std::string& next)
{
    const size_t start = text.find("\n" + from);
    if (start == std::string::npos) {
        return "";
    }
    const size_t end = text.find("\n" + next, start + 1);
    return text.substr(start + 1, end == std::string::npos ? std::string::npos : end - start);
}

std::vector<std::string> readmeExamples()
{
    const std::string section = sectionOf(sourceFile("README.md"), "## Today's far ends", "## ");
    // A fence, its language on the same line, the block, a fence.
    std::vector<std::string> blocks;
    for (size_t at = section.find("```"); at != std::string::npos; at = section.find("```", at)) {
        const size_t start = section.find('\n', at);
        const size_t end = start == std::string::npos ? start : section.find("```", start);
        if (end == std::string::npos) {
            break;
        }
        blocks.push_back(section.substr(start + 1, end - start - 1));
        at = end + 3;
    }
    return blocks;
}

// The page's blocks as they read: troff's escapes for the backslash, the
// minus and the apostrophe undone.
std::vector<std::string> manualExamples()
{
    const std::string section = sectionOf(sourceFile("docs/tavlin.1"), ".SH EXAMPLES", ".SH ");
    std::vector<std::string> blocks;
    for (size_t at = section.find(".EX\n"); at != std::string::npos; at = section.find(".EX\n", at)) {
        const size_t end = section.find(".EE\n", at);
        if (end == std::string::npos) {
            break;
        }
        std::string block = section.substr(at + 4, end - at - 4);
        block = replaced(replaced(block, "\\(aq", "'"), "\\-", "-");
        blocks.push_back(replaced(block, "\\e", "\\"));
        at = end;
    }
    return blocks;
}

TEST(DocsExamples, TheManualPageHoldsTheReadmesExamples)
{
    const std::vector<std::string> readme = readmeExamples();
    EXPECT_GE(readme.size(), 5u);
    EXPECT_EQ(manualExamples(), readme);
}

// One command of the README, with the files of the blocks before it.
struct Example {
    std::string name;
    std::string command;
    std::string profiles; // the last configuration file before it, or empty
    std::string ser2net;  // the last ser2net configuration before it, or empty
};

// Parameters print by their names.
void PrintTo(const Example& value, std::ostream* out)
{
    *out << value.command;
}

constexpr const char* kProfilesFile = "# ~/.config/tavlin/config\n";
constexpr const char* kSer2netFile = "# /etc/ser2net.yaml\n";

std::vector<Example> commandExamples()
{
    std::vector<Example> examples;
    std::string profiles;
    std::string ser2net;
    for (const std::string& block : readmeExamples()) {
        if (block.rfind(kProfilesFile, 0) == 0) {
            profiles = block;
        } else if (block.rfind(kSer2netFile, 0) == 0) {
            ser2net = block;
        } else {
            std::string name = "example_" + std::to_string(examples.size() + 1);
            examples.push_back(Example{name, block.substr(0, block.find('\n')), profiles, ser2net});
        }
    }
    return examples;
}

std::vector<std::string> splitWords(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// The words of the command's tavlin60, up to a pipe or a redirection.
std::vector<std::string> wordsOf(const std::string& command)
{
    std::vector<std::string> words;
    bool ours = false;
    for (const std::string& word : splitWords(command)) {
        if (word == "tavlin60" || word == "tavlin70") {
            ours = true;
            words.clear();
        } else if (word == "|" || word == ">" || word == "<") {
            ours = false;
        }
        if (ours) {
            words.push_back(word);
        }
    }
    return words;
}

// The profiles of a configuration file: [NAME] and each profile's `line`.
struct ProfileLines {
    std::vector<std::pair<std::string, std::string>> lines;
    std::vector<std::string> keys;

    bool has(const std::string& name) const
    {
        for (const auto& [profile, line] : lines) {
            if (profile == name) {
                return true;
            }
        }
        return false;
    }
    std::string lineOf(const std::string& name) const
    {
        for (const auto& [profile, line] : lines) {
            if (profile == name && !line.empty()) {
                return line;
            }
        }
        return "";
    }
};

ProfileLines profileLinesOf(const std::string& file)
{
    ProfileLines profiles;
    std::istringstream in(file);
    std::string profile;
    for (std::string text; std::getline(in, text);) {
        if (text.size() > 2 && text.front() == '[' && text.back() == ']') {
            profile = text.substr(1, text.size() - 2);
            profiles.lines.emplace_back(profile, "");
        } else if (const size_t equals = text.find(" = "); equals != std::string::npos && text[0] != '#') {
            const std::string key = text.substr(0, equals);
            profiles.keys.push_back(key);
            if (key == "line") {
                profiles.lines.emplace_back(profile, text.substr(equals + 3));
            }
        }
    }
    return profiles;
}

// The profile a command names, by --profile or as its LINE, or empty.
std::string profileNamedBy(const std::vector<std::string>& words, const ProfileLines& profiles)
{
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i] == "--profile" && i + 1 < words.size()) {
            return words[i + 1];
        }
        if (words[i].rfind("--profile=", 0) == 0) {
            return words[i].substr(10);
        }
    }
    for (size_t i = 1; i < words.size(); ++i) {
        if (words[i][0] != '-' && words[i].find('/') == std::string::npos && profiles.has(words[i])) {
            return words[i];
        }
    }
    return "";
}

std::string helpOfThisBuild()
{
    std::string text;
    FILE* help = popen(TAVLIN60_PATH " --help", "r");
    if (help == nullptr) {
        return text;
    }
    char buffer[4096];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, help)) > 0;) {
        text.append(buffer, got);
    }
    pclose(help);
    return text;
}

// The options `words` and the profile's keys use that --help does not list.
std::string missingOptions(const std::vector<std::string>& words, const std::vector<std::string>& keys)
{
    const std::string help = helpOfThisBuild();
    std::vector<std::string> wanted;
    for (const std::string& word : words) {
        if (word.size() > 1 && word[0] == '-' && word != "-") {
            wanted.push_back(word.substr(0, word.find('=')));
        }
    }
    for (const std::string& key : keys) {
        if (key != "line") {
            wanted.push_back("--" + key);
        }
    }
    std::string missing;
    for (const std::string& option : wanted) {
        const bool listed =
            help.find(option + " ") != std::string::npos || help.find(option + ",") != std::string::npos;
        if (!listed && missing.find(option) == std::string::npos) {
            missing += (missing.empty() ? "" : ", ") + option;
        }
    }
    return missing;
}

// What the printf of a script sends: its first argument, in single quotes,
// with \r and \n as printf reads them.
std::string printfText(const std::string& command)
{
    const size_t open = command.find("printf '");
    const size_t close = open == std::string::npos ? open : command.find('\'', open + 8);
    if (close == std::string::npos) {
        return "";
    }
    return replaced(replaced(command.substr(open + 8, close - open - 8), "\\r", "\r"), "\\n", "\n");
}

class ReadmeExamples : public ::testing::TestWithParam<Example> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(usb.ok());
        ASSERT_TRUE(serial.ok());
        ASSERT_EQ(mkdir((home / "tavlin").c_str(), 0700), 0);
    }

    // The examples' devices and server as they are here; $PORT for the
    // server's port.
    std::string substituted(const std::string& text) const
    {
        std::string here = replaced(replaced(text, "/dev/ttyUSB0", usb.path()), "/dev/ttyS0", serial.path());
        here = replaced(here, "tcp,2000", "tcp,127.0.0.1,$PORT");
        return replaced(here, "lab-server:2000", "127.0.0.1:$PORT");
    }
    // The pseudo-terminal that stands for `device`.
    const PtyPair& far(const std::string& device) const { return device == "/dev/ttyS0" ? serial : usb; }

    PtyPair usb;
    PtyPair serial;
    robust::ScratchDir home;      // XDG_CONFIG_HOME
    robust::ScratchDir directory; // the working directory
};

TEST_P(ReadmeExamples, RunAsTheyAreWritten)
{
    const Example& example = GetParam();
    const std::vector<std::string> words = wordsOf(example.command);
    const ProfileLines profiles = profileLinesOf(example.profiles);
    const std::string profile = profileNamedBy(words, profiles);
    const bool network = example.command.find("rfc2217://") != std::string::npos;
    const std::string missing = missingOptions(words, profile.empty() ? std::vector<std::string>{} : profiles.keys);
    if (!missing.empty()) {
        GTEST_SKIP() << "this build's tavlin60 --help lists no " << missing << ": the example runs once it does";
    }

    // The far side the command reaches.
    std::string device = profile.empty() ? "" : profiles.lineOf(profile);
    for (const char* named : {"/dev/ttyUSB0", "/dev/ttyS0"}) {
        if (device.empty() && example.command.find(named) != std::string::npos) {
            device = named;
        }
    }
    std::unique_ptr<Ser2net> server;
    uint16_t port = 0;
    if (network) {
        if (ser2netPath().empty()) {
            GTEST_SKIP() << "needs ser2net (the Debian package ser2net, which .ci/run installs)";
        }
        device = example.ser2net.find("/dev/ttyS0") != std::string::npos ? "/dev/ttyS0" : "/dev/ttyUSB0";
        server = std::make_unique<Ser2net>(substituted(example.ser2net));
        ASSERT_TRUE(server->start());
        port = server->port();
    }
    ASSERT_FALSE(device.empty()) << "the example names no device";
    if (!profile.empty()) {
        std::ofstream(home / "tavlin/config") << substituted(example.profiles);
    }

    PtyProgram::Options options;
    const std::string programs = std::string(TAVLIN60_PATH).substr(0, std::string(TAVLIN60_PATH).rfind('/'));
    options.arguments = {"-c", replaced(substituted(example.command), "$PORT", std::to_string(port))};
    options.environment = {"XDG_CONFIG_HOME=" + home.path(), "PATH=" + programs + ":" + getenv("PATH")};
    options.directory = directory.path();
    PtyProgram run("/bin/sh", options);
    ASSERT_TRUE(run.started());
    const PtyPair& line = far(device);

    if (example.command.find(" | ") != std::string::npos) {
        // A script: its keys reach the far end, whose answer reaches the file.
        const std::string sent = printfText(example.command);
        ASSERT_FALSE(sent.empty());
        std::string got;
        readUntilSize(line.master(), got, sent.size());
        EXPECT_EQ(got, sent);
        const std::string answer = "Linux lab 6.1.0-18-amd64 #1 SMP x86_64 GNU/Linux\r\n";
        line.write(answer);
        EXPECT_EQ(run.waitExit(), 0);
        const std::vector<std::string> all = splitWords(example.command);
        ASSERT_GE(all.size(), 2u);
        ASSERT_EQ(all[all.size() - 2], ">") << "a script's example writes its screen to a file";
        // The help screen, the start-up answers' prompts (as the example's
        // options have them), then the answer at half intensity and the end
        // of the run, whole.
        const std::string out = robust::fileText(directory / all.back());
        const std::string help = terminalHelp(0x60);
        const std::string end = FAINT + answer + NORMAL + kTidyEnd;
        ASSERT_GE(out.size(), help.size() + end.size()) << out;
        EXPECT_EQ(out.substr(0, help.size()), help);
        EXPECT_EQ(out.substr(out.size() - end.size()), end);
        return;
    }
    // A start: the help screen, a key that reaches the far side, ESC.
    const std::string help = terminalHelp(0x60);
    ASSERT_EQ(run.screen(help.size()), help);
    run.type("x");
    std::string got;
    readUntilSize(line.master(), got, 1);
    EXPECT_EQ(got, "x");
    run.type("\x1B");
    EXPECT_EQ(run.waitExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Readme, ReadmeExamples, ::testing::ValuesIn(commandExamples()),
                         [](const ::testing::TestParamInfo<Example>& e) { return e.param.name; });

} // namespace
} // namespace tavlin::testing
