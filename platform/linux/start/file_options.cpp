#include "platform/linux/start/file_options.h"

#include <string.h>

#include <iterator>

#include "platform/linux/start/choice_list.h"

namespace tavlin {

namespace {

struct Named {
    const char* value;
    uint8_t as; // the enum's value
};

// take() passes the sizes of these two tables as plain 3 and 4, so a new row needs its number
// changed there, both for the lookup and for the list in the message.
constexpr Named kLogForms[] = {{"raw", static_cast<uint8_t>(LogForm::Raw)},
                               {"text", static_cast<uint8_t>(LogForm::Text)},
                               {"hex", static_cast<uint8_t>(LogForm::Hex)}};
constexpr Named kStampForms[] = {{"iso", static_cast<uint8_t>(StampForm::Iso)},
                                 {"iso-us", static_cast<uint8_t>(StampForm::IsoMicro)},
                                 {"start", static_cast<uint8_t>(StampForm::SinceStart)},
                                 {"delta", static_cast<uint8_t>(StampForm::SinceLast)}};

// The largest SIZE taken: a log grows no larger than this before it moves.
constexpr uint64_t kRotateSizeLimit = uint64_t{1} << 40;
constexpr unsigned kRotateCountLimit = 99;

bool named(const Named* names, size_t count, const char* value, uint8_t& as)
{
    for (size_t i = 0; i < count; ++i) {
        if (strcmp(names[i].value, value) == 0) {
            as = names[i].as;
            return true;
        }
    }
    return false;
}

// "512k", "10M", "65536", with ",COUNT" after it.
bool rotation(const char* value, uint64_t& size, unsigned& count)
{
    uint64_t number = 0;
    const char* at = value;
    if (*at < '0' || *at > '9') {
        return false;
    }
    for (; *at >= '0' && *at <= '9'; ++at) {
        number = number * 10 + static_cast<uint64_t>(*at - '0');
        // Tested after each digit, so number is at most 2^40 before the next multiplication by 10,
        // and at most 2^60 after the M factor below; neither overflows 64 bits.
        if (number > kRotateSizeLimit) {
            return false;
        }
    }
    if (*at == 'k' || *at == 'K') {
        number *= 1024;
        ++at;
    } else if (*at == 'M') {
        number *= 1024 * 1024;
        ++at;
    }
    // The limit is tested again because the suffix may have passed it: 2000000M gets through the
    // digits but is over 2^40 bytes here.
    if (number == 0 || number > kRotateSizeLimit) {
        return false;
    }
    unsigned kept = SessionFileOptions::kDefaultRotateCount;
    if (*at == ',') {
        ++at;
        // The default no longer applies once a comma is there, so "10M," and "10M,0" are both
        // refused.
        kept = 0;
        if (*at < '0' || *at > '9') {
            return false;
        }
        for (; *at >= '0' && *at <= '9'; ++at) {
            kept = kept * 10 + static_cast<unsigned>(*at - '0');
            if (kept > kRotateCountLimit) {
                return false;
            }
        }
        if (kept == 0) {
            return false;
        }
    }
    // Anything left over refuses the whole value, such as "10MB" or "10m".
    if (*at != '\0') {
        return false;
    }
    // Written only once everything has parsed, so a refused value leaves the caller's size and
    // count as they were. "512k,3" gives 524288 and 3.
    size = number;
    count = kept;
    return true;
}

} // namespace

std::string FileOptions::take(const std::string& name, const std::string& shown, const char* value)
{
    uint8_t as = 0;
    if (name == "log-format") {
        if (!named(kLogForms, std::size(kLogForms), value, as)) {
            return badValue(value, shown,
                            choiceList(std::size(kLogForms), [](size_t i) { return kLogForms[i].value; }));
        }
        options_.logForm = static_cast<LogForm>(as);
        formGiven_ = true;
    } else if (name == "log-time") {
        if (!named(kStampForms, std::size(kStampForms), value, as)) {
            return badValue(value, shown,
                            choiceList(std::size(kStampForms), [](size_t i) { return kStampForms[i].value; }));
        }
        options_.stamps = static_cast<StampForm>(as);
        stampsGiven_ = true;
    } else if (name == "log-rotate") {
        if (!rotation(value, options_.rotateSize, options_.rotateCount)) {
            return badValue(value, shown, "SIZE[,COUNT], such as 10M, 512k,3 or 65536 (COUNT 1 to 99)");
        }
        rotateGiven_ = true;
    } else if (name == "record") {
        if (*value == '\0') {
            return missingValue(shown, "a file name");
        }
        options_.recordPath = value;
    } else if (name == "record-input") {
        // A profile's off counts as much as [default]'s on: the keys are
        // recorded only where the last word says so.
        options_.recordInput = strcmp(value, "on") == 0;
    }
    return "";
}

std::string FileOptions::check(bool logGiven) const
{
    // Asks whether an option was given, not what it holds, so "--log-format raw" without a log is
    // refused too. The first one in this order is the one reported.
    for (const auto& [given, name] : {std::pair{formGiven_, "--log-format"}, std::pair{stampsGiven_, "--log-time"},
                                      std::pair{rotateGiven_, "--log-rotate"}}) {
        if (given && !logGiven) {
            return std::string("option '") + name + "' needs --log FILE";
        }
    }
    if (stampsGiven_ && options_.logForm == LogForm::Raw) {
        return "option '--log-time' needs --log-format text or hex";
    }
    if (options_.recordInput && options_.recordPath == nullptr) {
        return "option '--record-input' needs --record FILE";
    }
    return "";
}

} // namespace tavlin
