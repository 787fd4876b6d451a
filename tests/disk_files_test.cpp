// F4 and F6 on the software machine: what the user sees, the calls that
// reach the disk, the bytes of the files and of the capture buffer, on the
// main paths and on every failure the disk can report.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/scenario.h"
#include "tests/support/system_texts.h"

namespace tavlin::testing {
namespace {

// Copies byte for byte through the iterator range, so zero bytes inside the text survive and a
// `char` such as '\xFF' arrives as 255 whether `char` is signed or not.
std::vector<uint8_t> asFile(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::string asText(const std::vector<uint8_t>& file)
{
    return std::string(file.begin(), file.end());
}

// `count` bytes of every value but CR (which would gain a LF on capture) and
// SUB (which capture refuses).
std::string pattern(size_t count)
{
    // The loop runs on the size of `out`, not on `i`, because skipped values add nothing. 7 shares
    // no factor with 256, so 256 steps of `i` visit each byte value once: 0, 7, 14 and so on. `i`
    // = 75 gives 525 % 256 = 13 (CR) and `i` = 150 gives 1050 % 256 = 26 (SUB), both left out, so
    // the output repeats after 254 bytes. A count of 0 gives an empty string.
    std::string out;
    for (size_t i = 0; out.size() < count; ++i) {
        const char c = static_cast<char>(i * 7 % 256);
        if (c != '\r' && c != '\x1A') {
            out.push_back(c);
        }
    }
    return out;
}

// The FCB's name bytes as the disk logs them: eight bytes, then "TXT".
std::string key(const std::string& name8)
{
    // Callers pass a short name or one already filled up with blanks, and both must give the same
    // key: the first save test expects key("abc"), the name cases key("abc     ").
    return SoftwareDisk::keyOf(name8);
}

// Shared ground for the F4 and F6 tests. googletest builds a new fixture for each test, so each
// starts with its own Scenario, and with it its own disk, buffer and call log.
class DiskFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Received text leaves the screen at half intensity, so every
        // command below opens with FULL and ends with HALF.
        s.start().lineSends(".").run().clearRecords();
    }
    // Runs after each test here, the parameterized ones included, so the failure paths are also
    // held to closing whatever they opened.
    void TearDown() override { EXPECT_EQ(disk().openFiles(), 0) << "a file was left open"; }

    // F1, the line sends `text`, F2: the buffer is closed and holds `text`.
    void capture(const std::string& text)
    {
        // `text` must come through capture unchanged, so it may hold neither CR nor SUB. A failed
        // ASSERT leaves only this helper, not the test that called it. Both logs are cleared at
        // the end, so a test sees just its own command.
        s.key(F(1)).lineSends(text).run().key(F(2));
        ASSERT_EQ(s.buffer(), text);
        ASSERT_FALSE(s.isOpen());
        s.clearRecords();
        disk().clearCalls();
    }
    // F4 or F6, the name typed, Return.
    void save(const std::string& typed) { s.press(F(4)).type(typed).key(kReturn); }
    // Works only while the buffer is closed: with it open, F4 and F6 show no prompt and the typed
    // name goes out over the line instead.
    void load(const std::string& typed) { s.press(F(6)).type(typed).key(kReturn); }

    SoftwareDisk& disk() { return s.machine.disk; }
    const std::vector<std::string>& calls() { return disk().calls(); }
    std::string fileText(const std::string& name8) { return asText(disk().file(name8)); }

    Scenario s;
};

// --- Save ----------------------------------------------------------------

TEST_F(DiskFiles, SaveWritesTheHeldBytesThenOneSubAsOneRecordAndCloses)
{
    // The explicit length 2 keeps the zero byte, which would otherwise end the literal. The text
    // makes 13 bytes, so the write below must be of 14, the SUB included.
    const std::string held = bytes({"Hi", ESC, "[1m", DEL, std::string("\x00\xFF", 2), LF, "end"});
    capture(held);

    save("abc");

    EXPECT_EQ(fileText("abc"), held + SUB);
    // Comparing the whole log fixes the order and also rules out extra calls, such as a second
    // write for the SUB.
    EXPECT_EQ(calls(), (std::vector<std::string>{"dta", "create " + key("abc"),
                                                 "write " + std::to_string(held.size() + 1), "close " + key("abc")}));
    const std::vector<ConsoleWrite> expected = {
        {ConsoleService::DisplayString, FULL + kSavePrompt},
        {ConsoleService::LineInputEcho, "abc" + CR},
        {ConsoleService::DisplayString, kSaved + HALF},
    };
    EXPECT_EQ(s.machine.screen.writes(), expected);
    // The save changes nothing in the buffer.
    EXPECT_EQ(s.buffer(), held);
    EXPECT_FALSE(s.isOpen());
    EXPECT_EQ(s.waiting(), Wait::MainLoop);
}

// The largest buffer a save can meet. The SUB goes to offset 16384, just behind the 16,384 held
// bytes, so the store needs one byte more than the buffer can hold. The fill count stays at 16384,
// which keeps the SUB out of the buffer's contents.
TEST_F(DiskFiles, FullBufferSavesAs16385BytesWithTheSubInTheStoresLastByte)
{
    const std::string held = pattern(16384);
    capture(held);

    save("full");

    EXPECT_EQ(fileText("full"), held + SUB);
    EXPECT_EQ(calls()[2], "write 16385");
    EXPECT_EQ(s.view().store(16384, 1), SUB);
    EXPECT_EQ(s.fillCount(), 16384);
    EXPECT_EQ(s.screen(), bytes({FULL, kSavePrompt, "full", CR, kSaved, HALF}));
}

TEST_F(DiskFiles, SaveOverAnExistingFileLeavesExactlyTheNewContents)
{
    // The old file is longer than the new one on purpose: 100 bytes against 4. If creating did not
    // cut it off, 96 of the 'x' bytes would remain behind the SUB.
    disk().putFile("old", asFile(std::string(100, 'x')));
    capture("new");

    save("old");

    EXPECT_EQ(fileText("old"), "new" + SUB);
    EXPECT_EQ(disk().files().size(), 1u);
}

TEST_F(DiskFiles, SaveOnAClosedEmptyBufferWritesTheOneByteFile)
{
    // No capture came before. The "." received in SetUp is not in the buffer, because the buffer
    // was not open then.
    save("e");

    EXPECT_EQ(fileText("e"), SUB);
    EXPECT_EQ(calls(), (std::vector<std::string>{"dta", "create " + key("e"), "write 1", "close " + key("e")}));
    EXPECT_EQ(s.screen(), bytes({FULL, kSavePrompt, "e", CR, kSaved, HALF}));
    EXPECT_EQ(s.fillCount(), 0);
}

TEST_F(DiskFiles, SaveWhileTheBufferIsOpenDoesNothingAtAll)
{
    s.key(F(1)).lineSends("ab").run().clearRecords();

    // No prompt takes the typed keys: they go out over the line.
    s.key(F(4)).type("xy").run();

    // Just the two switches: the command still goes to full and back, and the typed "xy" is sent
    // without being shown.
    EXPECT_EQ(s.screen(), FULL + HALF);
    EXPECT_EQ(s.sent(), "xy");
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(disk().files().empty());
    EXPECT_TRUE(s.isOpen());
    EXPECT_EQ(s.buffer(), "ab");
}

TEST_F(DiskFiles, CreateFailureSaysDiskErrorAndClosesNothing)
{
    // The earlier contents are there so that a create that fails yet damages the file would be
    // noticed.
    disk().putFile("f", asFile("old" + SUB));
    capture("abc");
    disk().failNext(SoftwareDisk::Fault::Create);

    save("f");

    EXPECT_EQ(s.screen(), bytes({FULL, kSavePrompt, "f", CR, kDiskError, HALF}));
    EXPECT_EQ(calls(), (std::vector<std::string>{"dta", "create " + key("f")}));
    EXPECT_EQ(fileText("f"), "old" + SUB);
    EXPECT_EQ(s.buffer(), "abc");
    EXPECT_FALSE(s.isOpen());
}

// Unlike a failed create, a failed write leaves an open file behind, so the close must still
// follow. The message is the same in both cases, and only the call log tells them apart.
TEST_F(DiskFiles, WriteFailureSaysDiskErrorThenClosesWithoutBufferSaved)
{
    capture("abc");
    disk().failNext(SoftwareDisk::Fault::Write);

    save("f");

    EXPECT_EQ(s.screen(), bytes({FULL, kSavePrompt, "f", CR, kDiskError, HALF}));
    EXPECT_EQ(calls(), (std::vector<std::string>{"dta", "create " + key("f"), "write 4", "close " + key("f")}));
    EXPECT_EQ(s.buffer(), "abc");
    EXPECT_FALSE(s.isOpen());
}

// --- Names ---------------------------------------------------------------

struct NameCase {
    const char* typed;
    // Always written out to eight characters, trailing blanks included, since it is compared with
    // the full name field.
    const char* name8; // the FCB's name bytes
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NameCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const NameCase& c, std::ostream* out)
{
    *out << "typed \"" << c.typed << "\"";
}

// DiskFiles already derives from ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class TypedNames : public DiskFiles, public ::testing::WithParamInterface<NameCase> {};

TEST_P(TypedNames, NameBytesAreTheTypedCharactersThenBlanksOnDriveA)
{
    const NameCase& c = GetParam();
    capture("data");

    save(c.typed);
    EXPECT_EQ(calls()[1], "create " + key(c.name8));
    EXPECT_EQ(fileText(c.name8), "data" + SUB);
    EXPECT_EQ(disk().files().size(), 1u);

    disk().clearCalls();
    // Opening and closing again empties the buffer. Without this it would still hold "data" from
    // the capture, and the check after the load would pass even if nothing had been loaded.
    s.key(F(1)).key(F(2)).clearRecords();
    load(c.typed);
    EXPECT_EQ(calls(), (std::vector<std::string>{"dta", "open " + key(c.name8), "read 5", "close " + key(c.name8)}));
    EXPECT_EQ(s.buffer(), "data");
    EXPECT_EQ(s.screen(), bytes({FULL, kLoadPrompt, c.typed, CR, kLoaded, HALF}));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Names, TypedNames,
                         ::testing::Values(NameCase{"", "        "},         // Return alone
                                           NameCase{"abc", "abc     "},      // lower case kept
                                           NameCase{"A:notes", "A:notes "},  // a drive is just two name bytes
                                           NameCase{"b:x", "b:x     "},
                                           NameCase{"a.b", "a.b     "},      // so is a dot
                                           NameCase{" x ", " x      "},      // leading blank kept
                                           NameCase{"ABCDEFGH", "ABCDEFGH"}, // all eight
                                           NameCase{"~$*?", "~$*?    "}));
// clang-format on

TEST_F(DiskFiles, FileNameEchoKeepsEightRingsBelPastThemAndBackspaceErases)
{
    capture("q");

    s.key(F(4));
    EXPECT_EQ(s.waiting(), Wait::LineInput);
    // "abcdefgh" fills the name, and "i" and "j" only ring. The two backspaces then take off "h"
    // and "g", the ignored keys change nothing, and "Z" makes "abcdefZ", filled up with one blank.
    s.type("abcdefghij"); // two more than room: BEL each, not kept
    s.press(0x7F);        // Backspace
    s.press(0x08);        // Ctrl-H, Backspace as well
    s.press(0x01);        // control keys, function keys and Up are ignored
    s.press(F(3));
    s.press(0x84);
    s.type("Z");
    s.key(kReturn);

    const std::vector<ConsoleWrite> expected = {
        {ConsoleService::DisplayString, FULL + kSavePrompt},
        {ConsoleService::LineInputEcho, bytes({"abcdefgh", BEL, BEL, "\b \b", "\b \b", "Z", CR})},
        {ConsoleService::DisplayString, kSaved + HALF},
    };
    EXPECT_EQ(s.machine.screen.writes(), expected);
    EXPECT_EQ(calls()[1], "create " + key("abcdefZ "));
}

TEST_F(DiskFiles, BackspaceOnAnEmptyNameEchoesNothing)
{
    // The first backspace finds nothing to erase, the second removes the "a", and the third finds
    // the name empty again. Only one erase sequence is therefore echoed, and the name ends as
    // eight blanks.
    s.press(F(4)).press(0x7F).type("a").press(0x7F).press(0x08).key(kReturn);

    EXPECT_EQ(s.screen(), bytes({FULL, kSavePrompt, "a\b \b", CR, kSaved, HALF}));
    EXPECT_EQ(calls()[1], "create " + key("        "));
}

TEST_F(DiskFiles, NothingIsReadFromTheLineWhileTheNameIsTyped)
{
    s.key(F(4)).type("n").run();
    // The byte arrives during the prompt but must wait: it appears only after the save has
    // finished and switched to half, so it needs no switch of its own.
    s.lineSends("R").run();
    EXPECT_EQ(s.waiting(), Wait::LineInput);
    EXPECT_EQ(s.screen(), bytes({FULL, kSavePrompt, "n"}));

    s.key(kReturn);
    EXPECT_EQ(s.screen(), bytes({FULL, kSavePrompt, "n", CR, kSaved, HALF, "R"}));
}

// --- Load ----------------------------------------------------------------

class LoadSizes : public DiskFiles, public ::testing::WithParamInterface<size_t> {};

TEST_P(LoadSizes, AllButTheLastByteBecomeTheBuffer)
{
    const size_t size = GetParam();
    const std::string file = pattern(size - 1) + SUB;
    disk().putFile("in", asFile(file));
    // The eight bytes held before are more than the files of 1 and 2 bytes leave, so a fill count
    // that was not replaced would show. Size 1 is a lone SUB and gives an empty buffer.
    capture("previous");

    load("in");

    EXPECT_EQ(s.fillCount(), size - 1);
    EXPECT_EQ(s.buffer(), file.substr(0, size - 1));
    EXPECT_FALSE(s.isOpen());
    EXPECT_EQ(calls(), (std::vector<std::string>{"dta", "open " + key("in"), "read " + std::to_string(size),
                                                 "close " + key("in")}));
    EXPECT_EQ(s.screen(), bytes({FULL, kLoadPrompt, "in", CR, kLoaded, HALF}));
}

// 16383 is the largest size accepted and fills the buffer with 16,382 bytes. One byte more is
// refused, as the TooLarge cases show.
INSTANTIATE_TEST_SUITE_P(Sizes, LoadSizes, ::testing::Values(1, 2, 16383));

class TooLarge : public DiskFiles, public ::testing::WithParamInterface<size_t> {};

TEST_P(TooLarge, IsRefusedWithTheBufferUntouched)
{
    // The size alone decides, and no read may appear in the log. Cut to 16 bits, 65536 would look
    // like an empty file, 65537 like one byte and 100000 like 34,464.
    disk().putFile("big", asFile(pattern(GetParam())));
    capture("keep");

    load("big");

    EXPECT_EQ(s.screen(), bytes({FULL, kLoadPrompt, "big", CR, kTooLarge, HALF}));
    EXPECT_EQ(calls(), (std::vector<std::string>{"dta", "open " + key("big"), "close " + key("big")}));
    EXPECT_EQ(s.fillCount(), 4);
    // Looks past the four held bytes as well, where the store must still be zero, so that a read
    // which left the fill count alone would be seen.
    EXPECT_EQ(s.view().store(0, 8), std::string("keep") + std::string(4, '\0'));
}

// 16,384 and 16,385 are what saves of 16,383 and 16,384 bytes write; 65,536
// and beyond would wrap a 16-bit size.
INSTANTIATE_TEST_SUITE_P(Sizes, TooLarge, ::testing::Values(16384, 16385, 65536, 65537, 100000));

// A full buffer saves as 16,385 bytes, above the largest loadable size of 16,383. Saving works at
// this size, but loading does not.
TEST_F(DiskFiles, SavedFullBufferCannotBeLoadedBack)
{
    capture(pattern(16384));
    save("full");
    s.clearRecords();
    disk().clearCalls();

    load("full");

    EXPECT_EQ(s.screen(), bytes({FULL, kLoadPrompt, "full", CR, kTooLarge, HALF}));
    EXPECT_EQ(s.fillCount(), 16384);
}

TEST_F(DiskFiles, ZeroByteFileLoadsAsAnEmptyBuffer)
{
    // Size minus one must not be applied here: for 0 it would wrap to a huge count. The old three
    // bytes have to be gone all the same.
    disk().putFile("empty", {});
    capture("old");

    load("empty");

    EXPECT_EQ(s.fillCount(), 0);
    EXPECT_EQ(s.buffer(), "");
    EXPECT_EQ(s.screen(), bytes({FULL, kLoadPrompt, "empty", CR, kLoaded, HALF}));
    // No record to read: the file is opened, its size seen, and closed.
    EXPECT_EQ(calls(), (std::vector<std::string>{"dta", "open " + key("empty"), "close " + key("empty")}));
}

TEST_F(DiskFiles, LastByteIsDroppedUnseenAndASaveEndsWithSubAgain)
{
    disk().putFile("nosub", asFile("abcX"));

    // The "X" is dropped although it is no SUB, because the load does not look at the last byte.
    // The save then puts a SUB in its place.
    load("nosub");
    EXPECT_EQ(s.buffer(), "abc");

    save("out");
    EXPECT_EQ(fileText("out"), "abc" + SUB);
}

TEST_F(DiskFiles, SubsInsideAFileStayInTheBufferWithoutMessage)
{
    // Six bytes give a buffer of five: only the final SUB goes. Capture would turn each SUB into a
    // message and a "Z", but a load copies them as they are.
    disk().putFile("subs", asFile(bytes({SUB, "a", SUB, SUB, "b", SUB})));

    load("subs");

    EXPECT_EQ(s.buffer(), bytes({SUB, "a", SUB, SUB, "b"}));
    EXPECT_EQ(s.screen(), bytes({FULL, kLoadPrompt, "subs", CR, kLoaded, HALF}));
}

TEST_F(DiskFiles, LoadedBytesAreShownSentSavedAndDroppedLikeCapturedOnes)
{
    const std::string loaded = bytes({"Line 1", CR, LF, ESC, "G4x", SUB, DEL, "y"});
    disk().putFile("data", asFile(loaded + SUB));
    load("data");
    s.clearRecords();
    disk().clearCalls();

    s.key(F(3));
    // F3 shows the contents at half and its closing message at full, while F5 below shows them at
    // full as it sends.
    EXPECT_EQ(s.screen(), bytes({FULL, HALF, loaded, FULL, kShowed, HALF}));

    s.clearRecords().key(F(5));
    EXPECT_EQ(s.sent(), loaded);
    EXPECT_EQ(s.screen(), bytes({FULL, loaded, kSent, HALF}));

    s.clearRecords();
    save("again");
    EXPECT_EQ(fileText("again"), loaded + SUB);

    // Once the buffer is emptied, F3 and F5 still give their closing messages, but F3 no longer
    // switches to half and back for contents, and F5 sends nothing.
    s.clearRecords().key(F(1)).key(F(2)).key(F(3)).key(F(5));
    EXPECT_EQ(s.fillCount(), 0);
    EXPECT_EQ(s.sent(), "");
    EXPECT_EQ(s.screen(), bytes({FULL, kOpened, HALF, FULL, kClosed, HALF, FULL, kShowed, HALF, FULL, kSent, HALF}));
}

TEST_F(DiskFiles, LoadWhileTheBufferIsOpenIsRefusedBeforeThePrompt)
{
    // The file exists, so the refusal can only come from the open buffer.
    disk().putFile("data", asFile("xyz"));
    s.key(F(1)).lineSends("ab").run().clearRecords();

    s.key(F(6)).type("cd").run();

    EXPECT_EQ(s.screen(), bytes({FULL, kNotClosed, HALF}));
    EXPECT_EQ(s.sent(), "cd");
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(s.isOpen());
    EXPECT_EQ(s.buffer(), "ab");
}

TEST_F(DiskFiles, OpenFailureOfAMissingFileSaysNoDirectoryEntry)
{
    disk().putFile("other", asFile("xyz"));
    capture("keep");

    load("missing");

    EXPECT_EQ(s.screen(), bytes({FULL, kLoadPrompt, "missing", CR, kNoEntry, HALF}));
    EXPECT_EQ(calls(), (std::vector<std::string>{"dta", "open " + key("missing")}));
    EXPECT_EQ(s.buffer(), "keep");
}

TEST_F(DiskFiles, OpenFailureOfAnExistingFileSaysNoDirectoryEntry)
{
    disk().putFile("there", asFile("xyz"));
    capture("keep");
    // The file is present and the disk is made to fail, yet the user sees the same text as for a
    // missing file. As nothing was opened, no close may follow.
    disk().failNext(SoftwareDisk::Fault::Open);

    load("there");

    EXPECT_EQ(s.screen(), bytes({FULL, kLoadPrompt, "there", CR, kNoEntry, HALF}));
    EXPECT_EQ(calls(), (std::vector<std::string>{"dta", "open " + key("there")}));
    EXPECT_EQ(s.buffer(), "keep");
}

class ReadFailure : public DiskFiles, public ::testing::WithParamInterface<uint32_t> {};

// The read goes straight into the store, so a failed one can overwrite held bytes while the fill
// count stays. With 2 bytes delivered the store begins "BBcd", and the three bytes that still
// count are "BBc".
TEST_P(ReadFailure, KeepsFillCountAndWhatTheReadDeliveredAndCloses)
{
    const uint32_t delivered = GetParam();
    disk().putFile("abcd", asFile("abcd"));
    load("abcd"); // fillCount 3; the store holds "abcd"
    // Two different halves let the 60-byte case show that the delivered bytes keep their order: 50
    // of "B", then 10 of "C".
    const std::string big = std::string(50, 'B') + std::string(50, 'C');
    disk().putFile("big", asFile(big));
    disk().failNext(SoftwareDisk::Fault::Read, delivered);
    s.clearRecords();
    disk().clearCalls();

    load("big");

    EXPECT_EQ(s.screen(), bytes({FULL, kLoadPrompt, "big", CR, kReadError, HALF}));
    EXPECT_EQ(calls(), (std::vector<std::string>{"dta", "open " + key("big"), "read 100", "close " + key("big")}));
    EXPECT_EQ(s.fillCount(), 3);
    // The "d" was loaded too, although the fill count of 3 leaves it out, so it belongs to the
    // expected store.
    std::string store = std::string("abcd") + std::string(96, '\0');
    store.replace(0, delivered, big.substr(0, delivered));
    EXPECT_EQ(s.view().store(0, 100), store);
    EXPECT_FALSE(s.isOpen());
}

// Nothing delivered, fewer bytes than the store already held, and more than it held.
INSTANTIATE_TEST_SUITE_P(Delivered, ReadFailure, ::testing::Values(0u, 2u, 60u));

} // namespace
} // namespace tavlin::testing
