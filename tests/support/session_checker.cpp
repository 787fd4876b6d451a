/*
 * Checks a session run by run against a model of the program kept here. For each run, step()
 * gathers the new screen bytes, finds an order of the run's keys and received units that explains
 * them exactly, and then compares the controller's data writes, a saved file and the program's
 * state with what the model predicts. Matching works on an Attempt, a copy of the model that
 * replaces model_ only on success, while the expected buffer store_ is shared and changed in
 * place. Call step() once after each run and in order, finish() after the last; a false from
 * either ends the check.
 */
#include "tests/support/session_checker.h"

#include <cstdio>

#include "core/keyboard.h"
#include "platform/usart2651_registers.h"
#include "tests/support/port_rules.h"
#include "tests/support/prompt_texts.h"
#include "tests/support/scenario.h"
#include "tests/support/system_texts.h"

namespace tavlin::testing {

namespace {

constexpr uint16_t kCapacity = 16384;

using Regs = Usart2651Registers;

const std::string kFull = "\x1B(";
const std::string kHalf = "\x1B)";
const std::string kFormatEnd = "\r\n\n";

// The valid answers of the eight prompts (their texts are prompt_texts.h's),
// in the order of PromptId.
struct AnswerRange {
    // Both ends are valid answers.
    uint8_t first;
    uint8_t last;
};

constexpr AnswerRange kAnswers[8] = {
    {'0', '1'}, {'0', '1'}, {'0', '1'}, {'0', '1'}, {'A', 'O'}, {'5', '8'}, {'1', '3'}, {'0', '2'},
};

// Function-key slot of each prompt's command.
constexpr uint8_t kPromptSlots[8] = {6, 8, 9, 10, 11, 12, 13, 14};

// The limit counts input bytes, not printed characters, so a cut text of control bytes can still
// print four times as long.
std::string visible(const std::string& bytes, size_t limit = 48)
{
    std::string out;
    for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
        const auto c = static_cast<uint8_t>(bytes[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    if (bytes.size() > limit) {
        out += "...";
    }
    return out;
}

const char* nameOf(ConsoleService service)
{
    switch (service) {
    case ConsoleService::PutByte:
        return "byte";
    case ConsoleService::DisplayString:
        return "message";
    case ConsoleService::LineInputEcho:
        return "input echo";
    }
    return "?";
}

// Pads the name with spaces to the eight characters under which the disk keeps it: "AB" gets six
// spaces, an empty name becomes eight. nameKey stops at eight, so nothing is cut off here.
std::string nameKey8(const std::string& typed)
{
    std::string name = typed;
    name.resize(8, ' ');
    return name;
}

} // namespace

void SessionSeen::add(const SessionSeen& other)
{
    overflows += other.overflows;
    controlZ += other.controlZ;
    receiveErrors += other.receiveErrors;
    pauses += other.pauses;
    saved += other.saved;
    saveErrors += other.saveErrors;
    loaded += other.loaded;
    loadRefusals += other.loadRefusals;
    answers += other.answers;
    commands += other.commands;
}

// One trial explanation of a run, copied whenever two orders of events are possible. store_ is not
// part of it, so whoever drops a trial must also put store_ back. pos is the next unexplained byte
// of stepBytes_, and why says where the trial failed.
struct SessionChecker::Attempt {
    Model m;
    SessionSeen seen;
    size_t pos = 0;
    std::string line;  // the data the program must write to the controller
    int floating = -1; // a typed character whose place among the echoes is open
    size_t units = 0;
    bool checkFile = false; // a save: the file must hold fileBytes afterwards
    std::string fileName;
    std::string fileBytes;
    std::string why;
};

// The store has one byte beyond the capacity, so that save can put SUB behind a full buffer, at
// index 16384.
SessionChecker::SessionChecker(SoftwareMachine& machine, ProgramView& view, uint16_t controllerBase)
    : machine_(machine), view_(view), base_(controllerBase), store_(kCapacity + 1, '\0')
{
}

// Must be told before the step in which the fault strikes, since step copies the model first. The
// fault stays armed until an operation of its own kind meets it: a Create fault outlasts a load.
void SessionChecker::faultArmed(SoftwareDisk::Fault fault, uint32_t deliveredBeforeFault)
{
    model_.fault = fault;
    model_.faultDelivers = deliveredBeforeFault;
}

// Keeps the first reason, as later ones are often its consequences, and returns false so that a
// check can end with it.
bool SessionChecker::fail(const std::string& why)
{
    if (failure_.empty()) {
        failure_ = why;
    }
    return false;
}

// Fills stepBytes_ and stepServices_ in parallel, so that index i gives a byte and the service
// that wrote it.
void SessionChecker::collectScreen()
{
    stepBytes_.clear();
    stepServices_.clear();
    const std::vector<ConsoleWrite>& writes = machine_.screen.writes();
    while (writeIndex_ < writes.size()) {
        const ConsoleWrite& write = writes[writeIndex_];
        for (; writeOffset_ < write.bytes.size(); ++writeOffset_) {
            stepBytes_.push_back(write.bytes[writeOffset_]);
            stepServices_.push_back(write.service);
        }
        // Stays on the last write and remembers the offset, because that write may still grow: if
        // it had 3 bytes and has 5 at the next step, just the 2 new ones are taken then.
        if (writeIndex_ + 1 == writes.size()) {
            break;
        }
        ++writeIndex_;
        writeOffset_ = 0;
    }
}

// The service must match as well as the bytes, so a received ESC cannot pass for one the program
// wrote. pos moves on only after a full match; on failure it stays and why gets the reason.
bool SessionChecker::expect(Attempt& a, ConsoleService service, const std::string& bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i) {
        const size_t at = a.pos + i;
        if (at >= stepBytes_.size() || stepBytes_[at] != bytes[i] || stepServices_[at] != service) {
            std::string actual = at < stepBytes_.size() ? stepBytes_.substr(at) : std::string("(nothing)");
            a.why = std::string("expected ") + nameOf(service) + " \"" + visible(bytes) + "\", at byte " +
                    std::to_string(i) + " the screen has " + (at < stepBytes_.size() ? nameOf(stepServices_[at]) : "") +
                    " \"" + visible(actual) + "\"";
            return false;
        }
    }
    a.pos += bytes.size();
    return true;
}

// Expects the sequence only on a change of intensity; at full already, it accepts without using up
// a screen byte. setHalf mirrors it.
bool SessionChecker::setFull(Attempt& a)
{
    if (!a.m.half) {
        return true;
    }
    a.m.half = false;
    return expectMessage(a, kFull);
}

bool SessionChecker::setHalf(Attempt& a)
{
    if (a.m.half) {
        return true;
    }
    a.m.half = true;
    return expectMessage(a, kHalf);
}

// The service tells the program's own sequence from the same two bytes received and shown raw,
// which deliver expects as byte output.
bool SessionChecker::atFullSequence(const Attempt& a) const
{
    return a.pos + 1 < stepBytes_.size() && stepBytes_[a.pos] == kFull[0] && stepBytes_[a.pos + 1] == kFull[1] &&
           stepServices_[a.pos] == ConsoleService::DisplayString;
}

// Follows one character through capture, screen and echo in that order, so messages about the
// capture come before the character itself. The capture applies only while the buffer is open.
bool SessionChecker::deliver(Attempt& a, uint8_t character)
{
    if (a.m.open) {
        if (character == kSub) {
            ++a.seen.controlZ;
            if (!expectMessage(a, kNoControlZ)) {
                return false;
            }
            // The replacement holds for the rest of the way: 'Z' is what gets stored, shown and
            // echoed.
            character = 'Z';
        }
        // With 16384 bytes stored, the next character is not captured: the buffer closes and fill
        // stays as it is. The character is still shown and echoed.
        if (a.m.fill == kCapacity) {
            ++a.seen.overflows;
            if (!expectMessage(a, kOverflow) || !expectMessage(a, kClosed)) {
                return false;
            }
            a.m.open = false;
        } else {
            store_[a.m.fill++] = static_cast<char>(character);
        }
    }
    if (!setHalf(a) || !expect(a, ConsoleService::PutByte, std::string(1, static_cast<char>(character)))) {
        return false;
    }
    if (a.m.echo != 0) {
        a.line.push_back(static_cast<char>(character));
    }
    if (a.m.autoLf != 0 && character == kCr) {
        // The added LF takes the whole path itself, so it is captured, shown and echoed too. The
        // recursion ends there, as LF is not CR.
        return deliver(a, kLf);
    }
    return true;
}

// Units are counted here and not in deliver, so an automatic LF does not upset the total that
// finish compares. A DEL counts as a receive error even if the far side sent it as a character.
bool SessionChecker::matchUnit(Attempt& a, uint8_t unit)
{
    ++a.units;
    if (unit == 0x7F) {
        ++a.seen.receiveErrors;
    }
    return deliver(a, unit);
}

namespace {

// Tells whether the key leaves a mark on the screen at the present intensity. ESC writes nothing
// but the change to full, so it shows only from half; a typed character shows only in print mode.
bool keyHasOutput(const SessionChecker::Model& m, uint8_t code)
{
    const KeyMeaning meaning = meaningOf(code);
    switch (meaning.kind) {
    case KeyMeaning::Nothing:
        return false;
    case KeyMeaning::FunctionKey:
        return true;
    case KeyMeaning::Character:
        break;
    }
    if (meaning.value == kEsc) {
        return m.half;
    }
    return m.print != 0;
}

} // namespace

// Explains the rest of the run from the given key and unit on. The order within the keys and
// within the units is known, but not how the two interleave, so the screen has to decide. It takes
// one key with the units before it and calls itself for the remainder; success requires that keys,
// units and screen bytes are used up together.
bool SessionChecker::matchFrom(Attempt& a, size_t keyIndex, size_t unitIndex)
{
    const std::vector<uint8_t>& keys = step_->keys;
    const std::vector<uint8_t>& units = step_->units;
    if (a.m.where == Where::Ended) {
        if (unitIndex != units.size()) {
            a.why = "received characters taken after the exit";
            return false;
        }
        if (a.pos != stepBytes_.size()) {
            a.why = "output after the exit: \"" + visible(stepBytes_.substr(a.pos)) + "\"";
            return false;
        }
        return true;
    }
    // Inside a command the keys go to that command, and received characters must wait until the
    // loop runs again. A run that ends here may therefore have no units left.
    if (a.m.where != Where::Loop) {
        if (keyIndex == keys.size()) {
            if (unitIndex != units.size()) {
                a.why = "received characters taken while a command waits for a key";
                return false;
            }
            if (a.pos != stepBytes_.size()) {
                a.why = "output while a command waits: \"" + visible(stepBytes_.substr(a.pos)) + "\"";
                return false;
            }
            return true;
        }
        if (!matchContinuation(a, keyIndex)) {
            return false;
        }
        return matchFrom(a, keyIndex, unitIndex);
    }
    if (keyIndex == keys.size()) {
        for (; unitIndex < units.size(); ++unitIndex) {
            if (!matchUnit(a, units[unitIndex])) {
                return false;
            }
        }
        if (a.pos != stepBytes_.size()) {
            a.why = "output nothing accounts for: \"" + visible(stepBytes_.substr(a.pos)) + "\"";
            return false;
        }
        return true;
    }
    const uint8_t code = keys[keyIndex];
    std::string firstWhy;
    // At half intensity a key's output starts with ESC "(", which marks its place. At full there
    // is no such mark, so the key is first tried ahead of the units, on a copy.
    if (!a.m.half && keyHasOutput(a.m, code)) {
        // At full intensity the key's effect may come first, or the received
        // characters (behind their ESC ")").
        Attempt first = a;
        const std::string saved = store_;
        size_t next = keyIndex;
        if (matchLoopKey(first, next) && matchFrom(first, next, unitIndex)) {
            a = std::move(first);
            return true;
        }
        // The failed trial may have captured or loaded into store_; the second trial must start
        // from the same bytes as the first.
        store_ = saved;
        firstWhy = first.why;
    }
    // Takes units until the key's place is found. With units "AB", F1 and the screen A, ESC "(",
    // the opened message, ESC ")", B, the loop matches A, sees the sequence, runs the command and
    // leaves B to the recursive call, which captures it. A key that shows nothing is placed behind
    // the remaining units.
    for (size_t u = unitIndex;; ++u) {
        // Received text never carries the program's ESC "(": where it
        // stands, the key's effect begins.
        if (u == units.size() || (a.m.half && keyHasOutput(a.m, code) && atFullSequence(a))) {
            size_t next = keyIndex;
            if (matchLoopKey(a, next) && matchFrom(a, next, u)) {
                return true;
            }
            break;
        }
        if (!matchUnit(a, units[u])) {
            break;
        }
    }
    if (!firstWhy.empty()) {
        a.why = "(key first: " + firstWhy + ") (received first: " + a.why + ")";
    }
    return false;
}

// Advances keyIndex past the key, and further if the command is a display that takes keys for
// pausing.
bool SessionChecker::matchLoopKey(Attempt& a, size_t& keyIndex)
{
    const uint8_t code = step_->keys[keyIndex++];
    const KeyMeaning meaning = meaningOf(code);
    switch (meaning.kind) {
    case KeyMeaning::Nothing:
        return true;
    case KeyMeaning::FunctionKey:
        return setFull(a) && runCommand(a, meaning.value, keyIndex);
    case KeyMeaning::Character:
        break;
    }
    const uint8_t c = meaning.value;
    if (c == kEsc) {
        a.m.where = Where::Ended;
        return setFull(a);
    }
    // Without print mode the character goes to the line but leaves no trace on the screen, so its
    // place among the echoes is unknown. It is set aside for checkLine, which can place one such
    // character per run.
    if (a.m.print == 0) {
        if (a.floating >= 0) {
            a.why = "checker limit: two typed characters in one run";
            return false;
        }
        a.floating = c;
        return true;
    }
    a.line.push_back(static_cast<char>(c));
    if (!setFull(a)) {
        return false;
    }
    // A typed CR is shown as CR LF, though the line gets the CR alone.
    return expect(a, ConsoleService::PutByte, c == kCr ? std::string("\r\n") : std::string(1, static_cast<char>(c)));
}

// Commands return to the loop at half intensity, ready for received text, so even a key without a
// function of its own shows ESC "(" and ESC ")" when pressed at half.
bool SessionChecker::endCommand(Attempt& a)
{
    a.m.where = Where::Loop;
    return setHalf(a);
}

bool SessionChecker::runCommand(Attempt& a, uint8_t slot, size_t& keyIndex)
{
    Model& m = a.m;
    ++a.seen.commands;
    // Prompts are looked up first; they do not end here but wait for an answer in a later key,
    // possibly in a later run. The message carries the present default.
    for (uint8_t p = 0; p < 8; ++p) {
        if (kPromptSlots[p] == slot) {
            m.where = Where::Prompt;
            m.prompt = p;
            return expectMessage(a, promptMessage(static_cast<PromptId>(p), m.defaults[p]));
        }
    }
    switch (slot) {
    case 0:
        m.open = true;
        m.fill = 0;
        return expectMessage(a, kOpened) && endCommand(a);
    case 1:
        m.open = false;
        return expectMessage(a, kClosed) && endCommand(a);
    case 2:
        // Only a closed buffer with something in it is shown, at half intensity; otherwise the
        // closing message comes at once.
        if (!m.open && m.fill > 0) {
            return setHalf(a) && display(a, 0, keyIndex);
        }
        return expectMessage(a, kShowed) && endCommand(a);
    case 3:
        // With the buffer open there is no message, just the return to the loop.
        if (m.open) {
            return endCommand(a);
        }
        m.where = Where::NameInput;
        m.saving = true;
        m.name.clear();
        return expectMessage(a, kSavePrompt);
    case 4:
        // The stored bytes go to both the line and the screen, whether the buffer is open or
        // closed.
        for (uint16_t i = 0; i < m.fill; ++i) {
            a.line.push_back(store_[i]);
            if (!expect(a, ConsoleService::PutByte, std::string(1, store_[i]))) {
                return false;
            }
        }
        return expectMessage(a, kSent) && endCommand(a);
    case 5:
        if (m.open) {
            return expectMessage(a, kNotClosed) && endCommand(a);
        }
        m.where = Where::NameInput;
        m.saving = false;
        m.name.clear();
        return expectMessage(a, kLoadPrompt);
    case 19:
        return expectMessage(a, helpScreen(base_)) && endCommand(a);
    default:
        return endCommand(a); // F8, F16 to F19
    }
}

// Keys act in pairs after a byte has been shown: one pauses, the next resumes, whatever they are.
// With three keys behind F3, the first two pause and resume after byte 0, the third pauses after
// byte 1, and showNext is 2. A pause after the last byte sets showNext to fill, so resuming goes
// straight to the message.
bool SessionChecker::display(Attempt& a, uint16_t from, size_t& keyIndex)
{
    const size_t keys = step_->keys.size();
    for (uint16_t i = from; i < a.m.fill; ++i) {
        if (!expect(a, ConsoleService::PutByte, std::string(1, store_[i]))) {
            return false;
        }
        if (keyIndex < keys) {
            ++a.seen.pauses;
            ++keyIndex; // the key that pauses, dropped
            if (keyIndex == keys) {
                a.m.where = Where::ShowPaused;
                a.m.showNext = static_cast<uint16_t>(i + 1);
                return true;
            }
            ++keyIndex; // the key that resumes, dropped
        }
    }
    return setFull(a) && expectMessage(a, kShowed) && endCommand(a);
}

bool SessionChecker::matchContinuation(Attempt& a, size_t& keyIndex)
{
    const uint8_t code = step_->keys[keyIndex++];
    switch (a.m.where) {
    case Where::Prompt:
        return answerPrompt(a, code);
    case Where::NameInput:
        return nameKey(a, code);
    case Where::ShowPaused:
        // display sets the state again if it pauses once more, so the old pause must be gone
        // before it goes on.
        a.m.where = Where::Loop;
        return display(a, a.m.showNext, keyIndex);
    case Where::Loop:
    case Where::Ended:
        break;
    }
    return true;
}

bool SessionChecker::answerPrompt(Attempt& a, uint8_t code)
{
    Model& m = a.m;
    const AnswerRange& shape = kAnswers[m.prompt];
    // Return stands for the default on offer, and an accepted answer becomes the next default.
    const uint8_t answer = code == ReturnKeyCode ? static_cast<uint8_t>(m.defaults[m.prompt]) : code;
    if (answer < shape.first || answer > shape.last) {
        return true; // dropped without a trace; still waiting
    }
    m.defaults[m.prompt] = static_cast<char>(answer);
    ++a.seen.answers;
    const uint8_t on = answer == '1' ? 1 : 0;
    switch (m.prompt) {
    // The model holds no RTS state, so this answer shows only in its text and in the new default.
    case 0:
        return expectMessage(a, on ? kOn : kOff) && endCommand(a);
    case 1:
        m.echo = on;
        return expectMessage(a, on ? kOn : kOff) && endCommand(a);
    case 2:
        m.print = on;
        return expectMessage(a, on ? kOn : kOff) && endCommand(a);
    case 3:
        m.autoLf = on;
        return expectMessage(a, on ? kOn : kOff) && endCommand(a);
    case 4:
        // 'A' to 'O' give codes 0 to 14, the range checkState allows.
        m.rateCode = static_cast<uint8_t>(answer - 'A');
        break;
    case 5:
        m.modeByte = Regs::kCharLength.with(m.modeByte, static_cast<uint8_t>(answer - '5'));
        break;
    case 6:
        // Answers '1' to '3' go in as 1 to 3, so the stop bits field does not become 0, which
        // checkState would reject.
        m.modeByte = Regs::kStopBits.with(m.modeByte, static_cast<uint8_t>(answer - '0'));
        break;
    default: {
        const uint8_t parity = answer == '1' ? Regs::kParityOdd : answer == '2' ? Regs::kParityEven : Regs::kParityNone;
        m.modeByte = Regs::kParity.with(m.modeByte, parity);
        break;
    }
    }
    return expect(a, ConsoleService::PutByte, std::string(1, static_cast<char>(answer))) &&
           expectMessage(a, kFormatEnd) && endCommand(a);
}

// Follows the line input service key by key. Deleting from an empty name echoes nothing, a ninth
// character rings the bell and is dropped, and other control codes or codes above 0x7F leave no
// trace.
bool SessionChecker::nameKey(Attempt& a, uint8_t code)
{
    std::string& name = a.m.name;
    if (code == ReturnKeyCode) {
        if (!expect(a, ConsoleService::LineInputEcho, "\r")) {
            return false;
        }
        return a.m.saving ? save(a) : load(a);
    }
    if (code == 0x7F || code == 0x08) {
        if (name.empty()) {
            return true;
        }
        name.pop_back();
        return expect(a, ConsoleService::LineInputEcho, "\b \b");
    }
    if (code >= 0x20 && code <= 0x7E) {
        if (name.size() < 8) {
            name.push_back(static_cast<char>(code));
            return expect(a, ConsoleService::LineInputEcho, std::string(1, static_cast<char>(code)));
        }
        return expect(a, ConsoleService::LineInputEcho, "\a");
    }
    return true;
}

bool SessionChecker::save(Attempt& a)
{
    Model& m = a.m;
    const std::string name = nameKey8(m.name);
    // The SUB goes in before the file is created, so it is in the store even if the disk then
    // fails. fill does not count it.
    store_[m.fill] = static_cast<char>(kSub);
    // A failed create leaves the file alone, so no file check is asked for.
    if (m.fault == SoftwareDisk::Fault::Create) {
        m.fault = SoftwareDisk::Fault::None;
        ++a.seen.saveErrors;
        return expectMessage(a, kDiskError) && endCommand(a);
    }
    a.checkFile = true;
    a.fileName = name;
    if (m.fault == SoftwareDisk::Fault::Write) {
        // The create emptied the file; the write put nothing in it.
        m.fault = SoftwareDisk::Fault::None;
        ++a.seen.saveErrors;
        a.fileBytes.clear();
        return expectMessage(a, kDiskError) && endCommand(a);
    }
    // The file is the captured bytes and the SUB: "ABC" with fill 3 makes 4 bytes.
    a.fileBytes = store_.substr(0, m.fill + 1u);
    ++a.seen.saved;
    return expectMessage(a, kSaved) && endCommand(a);
}

// The order of the tests is the order in which refusals win: a missing file before an open fault,
// the size before a read fault. The disk is looked up as it stands after the whole run.
bool SessionChecker::load(Attempt& a)
{
    Model& m = a.m;
    const std::string name = nameKey8(m.name);
    const SoftwareDisk& disk = machine_.disk;
    if (!disk.hasFile(name)) {
        ++a.seen.loadRefusals;
        return expectMessage(a, kNoEntry) && endCommand(a);
    }
    if (m.fault == SoftwareDisk::Fault::Open) {
        m.fault = SoftwareDisk::Fault::None;
        ++a.seen.loadRefusals;
        return expectMessage(a, kNoEntry) && endCommand(a);
    }
    const std::vector<uint8_t>& file = disk.file(name);
    // The largest file that loads has 16383 bytes. A full buffer saved with its SUB has 16385 and
    // is refused.
    if (file.size() >= kCapacity) {
        ++a.seen.loadRefusals;
        return expectMessage(a, kTooLarge) && endCommand(a);
    }
    // Must come before the general case, where size minus one would wrap around. The store keeps
    // its bytes and an armed read fault stays armed, as nothing is read.
    if (file.empty()) {
        ++a.seen.loaded;
        m.fill = 0;
        return expectMessage(a, kLoaded) && endCommand(a);
    }
    if (m.fault == SoftwareDisk::Fault::Read) {
        m.fault = SoftwareDisk::Fault::None;
        ++a.seen.loadRefusals;
        // The bytes read before the error stay in the store while fill keeps its old value, so the
        // old capture may be partly overwritten. finish compares exactly that mixture.
        const size_t delivered = m.faultDelivers < file.size() ? m.faultDelivers : file.size();
        for (size_t i = 0; i < delivered; ++i) {
            store_[i] = static_cast<char>(file[i]);
        }
        return expectMessage(a, kReadError) && endCommand(a);
    }
    for (size_t i = 0; i < file.size(); ++i) {
        store_[i] = static_cast<char>(file[i]);
    }
    // The last byte is not counted, whatever it is: a file of "ABC" and SUB gives fill 3.
    m.fill = static_cast<uint16_t>(file.size() - 1);
    ++a.seen.loaded;
    return expectMessage(a, kLoaded) && endCommand(a);
}

// Collects the data written to port base + 4 since the last step and compares it with the
// predicted line. A negative floating means no typed character has to be placed.
bool SessionChecker::checkLine(const std::string& expected, int floating)
{
    std::string written;
    const PortLog& ports = machine_.ports;
    for (size_t i = portsChecked_; i < ports.size(); ++i) {
        if (ports[i].direction == PortAccess::Out && ports[i].port == base_ + 4) {
            written.push_back(static_cast<char>(ports[i].value));
        }
    }
    if (floating < 0) {
        if (written != expected) {
            size_t at = 0;
            while (at < written.size() && at < expected.size() && written[at] == expected[at]) {
                ++at;
            }
            return fail("the line got " + std::to_string(written.size()) + " bytes, expected " +
                        std::to_string(expected.size()) + "; from byte " + std::to_string(at) + " it got \"" +
                        visible(written.substr(at), 40) + "\", expected \"" + visible(expected.substr(at), 40) + "\"");
        }
        return true;
    }
    // The typed character goes out somewhere among the echoes.
    size_t i = 0;
    while (i < expected.size() && i < written.size() && written[i] == expected[i]) {
        ++i;
    }
    // After the common start, the next written byte must be the typed one and the rest must agree.
    // Echoes "AAB" with a typed A give "AAAB": i stops at 2, written[2] is the A, and "B" follows
    // in both. The length is tested first, so written[i] exists.
    if (written.size() != expected.size() + 1 || static_cast<uint8_t>(written[i]) != floating ||
        written.compare(i + 1, std::string::npos, expected, i, std::string::npos) != 0) {
        return fail("the line got \"" + visible(written, 80) + "\", expected \"" + visible(expected, 80) +
                    "\" with the typed " + visible(std::string(1, static_cast<char>(floating))) + " among it");
    }
    return true;
}

// Tests fixed limits first, so that an impossible value is reported as such, then compares with
// the model, the prompts' defaults and the place where the program waits.
bool SessionChecker::checkState(const Model& m)
{
    const ProgramState state = view_.state();
    if (state.fillCount > kCapacity) {
        return fail("fillCount " + std::to_string(state.fillCount) + " above the capacity");
    }
    if (state.rateCode > 14) {
        return fail("RateCode " + std::to_string(state.rateCode) + " out of range");
    }
    // The top two bits must not be 00 and the lowest two must be 01: 0x41 passes, 0x01 does not.
    if ((state.modeByte >> 6) == 0 || (state.modeByte & 0x03) != 0x01) {
        return fail("ModeByte " + std::to_string(state.modeByte) + " with stop bits 00 or a mode other than async x1");
    }
    const ProgramState expected{m.fill, m.open, m.echo, m.print, m.autoLf, m.modeByte, m.rateCode, m.half ? 'H' : 'F'};
    if (!(state == expected)) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "state fill %u open %d echo %u print %u autoLf %u mode 0x%02X rate %u intensity %c, expected "
                      "fill %u open %d echo %u print %u autoLf %u mode 0x%02X rate %u intensity %c",
                      state.fillCount, state.isOpen, state.echoMode, state.printMode, state.autoLineFeed,
                      state.modeByte, state.rateCode, state.intensity, expected.fillCount, expected.isOpen,
                      expected.echoMode, expected.printMode, expected.autoLineFeed, expected.modeByte,
                      expected.rateCode, expected.intensity);
        return fail(text);
    }
    for (uint8_t p = 0; p < 8; ++p) {
        if (view_.promptDefault(static_cast<PromptId>(p)) != static_cast<uint8_t>(m.defaults[p])) {
            return fail("prompt " + std::to_string(p) + " offers a default other than its last answer");
        }
    }
    Wait expectedWait = Wait::MainLoop;
    if (m.where == Where::Prompt || m.where == Where::ShowPaused) {
        expectedWait = Wait::Key;
    } else if (m.where == Where::NameInput) {
        expectedWait = Wait::LineInput;
    }
    // Whether the program ended is settled before its wait is looked at, because an ended program
    // has no expected wait.
    if ((m.where == Where::Ended) != machine_.ended()) {
        return fail(machine_.ended() ? "the program ended without ESC" : "the program did not end on ESC");
    }
    if (m.where != Where::Ended && machine_.waiting() != expectedWait) {
        return fail("the program waits at " + std::to_string(static_cast<int>(machine_.waiting())) + ", expected " +
                    std::to_string(static_cast<int>(expectedWait)));
    }
    return true;
}

// A failed match leaves model_ at the previous run, but store_ may already have moved on, so a
// checker cannot go on after a false.
bool SessionChecker::step(const SessionStep& step)
{
    step_ = &step;
    collectScreen();
    Attempt a;
    a.m = model_;
    bool matched = true;
    // The first run includes start-up, whose help screen comes before the effect of keys or units.
    if (steps_ == 0) {
        matched = expectMessage(a, helpScreen(base_));
    }
    if (matched) {
        matched = matchFrom(a, 0, 0);
    }
    const size_t index = steps_++;
    if (!matched) {
        std::string keys;
        for (const uint8_t code : step.keys) {
            char hex[8];
            std::snprintf(hex, sizeof hex, " %02X", code);
            keys += hex;
        }
        return fail("run " + std::to_string(index) + " (keys" + keys + ", " + std::to_string(step.units.size()) +
                    " received): " + a.why);
    }
    model_ = a.m;
    unitsDelivered_ += a.units;
    seen_.add(a.seen);
    const bool lineOk = checkLine(a.line, a.floating);
    // Moves on only after checkLine has read the new part of the log, so that the next step begins
    // with its own accesses.
    portsChecked_ = machine_.ports.size();
    if (!lineOk) {
        return fail("run " + std::to_string(index) + ": " + failure_);
    }
    // The disk can be seen only after the run, so if a run saves more than once, the last file
    // written is the one compared.
    if (a.checkFile) {
        const std::vector<uint8_t> bytes(a.fileBytes.begin(), a.fileBytes.end());
        if (!machine_.disk.hasFile(a.fileName) || machine_.disk.file(a.fileName) != bytes) {
            return fail("run " + std::to_string(index) + ": the saved file \"" + a.fileName +
                        "\" does not hold the buffer and one SUB");
        }
    }
    if (!checkState(model_)) {
        failure_ = "run " + std::to_string(index) + ": " + failure_;
        return false;
    }
    return true;
}

// Adds the rules that need the whole session: unit totals, port accesses, intensity sequences,
// buffer contents and a proper exit. The port and screen logs must therefore still hold everything
// from the start.
bool SessionChecker::finish(size_t unitsReceived)
{
    if (unitsDelivered_ != unitsReceived) {
        return fail(std::to_string(unitsReceived) + " units received, " + std::to_string(unitsDelivered_) + " shown");
    }
    std::string broken = checkControllerAccesses(machine_.ports, base_, machine_.ended());
    if (broken.empty()) {
        broken = checkIntensitySequences(machine_.screen);
    }
    if (!broken.empty()) {
        return fail(broken);
    }
    // Compares the first fill bytes; what lies behind them, such as a SUB left by a save, is not
    // looked at.
    if (view_.store(0, model_.fill) != store_.substr(0, model_.fill)) {
        return fail("the capture buffer does not hold what was captured or loaded");
    }
    if (machine_.ended()) {
        if (machine_.exitStatus() != 0 || machine_.typeAheadFlushes != 2 || machine_.controller.command() != 0) {
            return fail("exit without status 0, two type-ahead flushes and the controller off");
        }
    }
    return true;
}

} // namespace tavlin::testing
