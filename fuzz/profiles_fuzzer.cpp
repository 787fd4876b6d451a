// Fuzz target: the configuration file's profiles, read with libinih as the
// host reads them, from any bytes. Checked:
//   - a file read whole gives settings that are each good as the command
//     line's options are (profileSettingProblem says nothing), each in a
//     named profile, with key and value trimmed of blanks, each placed at a
//     line of the file ("PATH:N", N from 1 to the number of lines, never
//     going back), and that line holds its key;
//   - a file refused says "PATH:N: " and a reason, with N a line of the file
//     at or after the last setting kept;
//   - reading the same bytes twice gives the same answer.
#include <stddef.h>
#include <stdint.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/start/profiles.h"

namespace {

const std::string kPath = "/fuzz/config";

[[noreturn]] void broken(const std::string& rule, const std::string& detail)
{
    std::fprintf(stderr, "profiles: rule broken: %s: %s\n", rule.c_str(), detail.c_str());
    std::abort();
}

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool trimmed(const std::string& text)
{
    return text.empty() || (!blank(text.front()) && !blank(text.back()));
}

// The file's lines, each without its line end: a last one without a line
// end counts too.
std::vector<std::string> linesOf(const uint8_t* data, size_t size)
{
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(data[i]);
        }
    }
    if (size != 0 && data[size - 1] != '\n') {
        lines.push_back(line);
    }
    return lines;
}

// The N of "PATH:N" or "PATH:N: ...", or 0.
size_t lineIn(const std::string& text)
{
    if (text.rfind(kPath + ":", 0) != 0) {
        return 0;
    }
    size_t line = 0;
    size_t at = kPath.size() + 1;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9' && line < 1'000'000; ++at) {
        line = line * 10 + static_cast<size_t>(text[at] - '0');
    }
    return at == kPath.size() + 1 ? 0 : line;
}

struct Answer {
    bool read;
    std::string error;
    tavlin::Profiles profiles;
};

Answer readBytes(const uint8_t* data, size_t size)
{
    Answer answer{false, {}, {}};
    FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (file == nullptr) {
        broken("fmemopen", std::strerror(errno));
    }
    answer.read = tavlin::readProfiles(file, kPath, answer.profiles, answer.error);
    std::fclose(file);
    return answer;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0; // fmemopen takes no empty buffer; an empty file is a file without lines
    }
    const std::vector<std::string> lines = linesOf(data, size);
    const Answer answer = readBytes(data, size);

    size_t last = 0;
    for (const tavlin::Profiles::Entry& entry : answer.profiles.entries) {
        const tavlin::ProfileSetting& setting = entry.setting;
        const size_t line = lineIn(setting.place);
        if (line == 0 || line > lines.size() || setting.place != kPath + ":" + std::to_string(line)) {
            broken("a setting's place is a line of the file", setting.place);
        }
        if (line < last) {
            broken("settings come in the file's order", setting.place);
        }
        last = line;
        if (entry.profile.empty()) {
            broken("a setting belongs to a named profile", setting.place);
        }
        if (!tavlin::profileSettingProblem(setting.key, setting.value).empty()) {
            broken("a setting kept is a good option", setting.key + " = " + setting.value);
        }
        if (!trimmed(setting.key) || !trimmed(setting.value)) {
            broken("key and value are trimmed", setting.key + " = " + setting.value);
        }
        if (lines[line - 1].find(setting.key) == std::string::npos) {
            broken("a setting's line holds its key", setting.place);
        }
    }
    if (!answer.read) {
        const size_t line = lineIn(answer.error);
        if (line == 0 || line > lines.size() || line < last ||
            answer.error.rfind(kPath + ":" + std::to_string(line) + ": ", 0) != 0 ||
            answer.error.size() <= kPath.size() + std::to_string(line).size() + 3) {
            broken("a refusal names a line of the file and a reason", answer.error);
        }
    }

    const Answer again = readBytes(data, size);
    if (again.read != answer.read || again.error != answer.error ||
        again.profiles.entries.size() != answer.profiles.entries.size()) {
        broken("the same bytes give the same answer", answer.error + " / " + again.error);
    }
    return 0;
}
