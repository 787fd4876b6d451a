// Drive A: on a real directory: the name mapping, saves and loads through
// the FCB calls, names and entries refused without touching anything outside
// the directory, and saves that fail leaving the old file as it was.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/files/drive_a.h"
#include "tests/linux/support/robustness_support.h"

namespace tavlin {
namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<uint8_t>;

// Goes by the string's length, so NUL bytes inside the string are kept; a plain literal passed as
// the argument is already cut at its first NUL.
Bytes asBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Builds a control block for drive A: and the TXT extension, with every other field zero. The name
// field has no terminator, so exactly eight bytes are copied into it.
FileControlBlock fcbFor(const std::string& name8)
{
    FileControlBlock fcb{};
    fcb.drive = 1;
    std::string name = name8;
    // Pads a short name with blanks and cuts a long one: "notes" becomes "notes" and three blanks,
    // and a lone NUL becomes the NUL and seven blanks.
    name.resize(8, ' ');
    std::memcpy(fcb.name, name.data(), 8);
    std::memcpy(fcb.extension, "TXT", 3);
    return fcb;
}

struct SaveResult {
    uint8_t create;
    uint8_t write; // 0xEE when create failed and no write was made
};

// A save as the program makes it: create, one record of the whole data from
// the transfer area, close.
SaveResult save(DriveA& drive, const std::string& name8, Bytes data)
{
    FileControlBlock fcb = fcbFor(name8);
    // The drive is handed a pointer into this function's own copy of the data, which is gone after
    // the return; a later transfer has to set its own address first, as load does.
    drive.setTransferAddress(data.data());
    SaveResult result{drive.createFile(fcb), 0xEE};
    // A refused create must leave nothing open, because no close follows on this path; the count
    // in TearDown would show it.
    if (result.create != kDosSuccess) {
        return result;
    }
    // Set only after createFile, which puts its own default of 128 in the block. The field has 16
    // bits, so the data must stay below 65536 bytes or the size wraps.
    fcb.recordSize = static_cast<uint16_t>(data.size());
    fcb.currentRecord = 0;
    result.write = drive.writeSequential(fcb);
    // Closes after a failed write too, so that the failure tests also end with no file in use.
    drive.closeFile(fcb);
    return result;
}

// The size is 0 when the open failed. The read code stays 0xEE and the bytes stay empty whenever
// no read was made, which also happens for an empty file or one larger than the transfer area.
struct LoadResult {
    uint8_t open;
    uint32_t fileSize;
    uint8_t read;
    Bytes bytes;
};

// A load as the program makes it: open, one record of the file's size, close.
LoadResult load(DriveA& drive, const std::string& name8)
{
    FileControlBlock fcb = fcbFor(name8);
    Bytes area(16385, 0);
    drive.setTransferAddress(area.data());
    LoadResult result{drive.openFile(fcb), 0, 0xEE, {}};
    if (result.open != kDosSuccess) {
        return result;
    }
    result.fileSize = fcb.fileSize;
    fcb.currentRecord = 0;
    // Tested on the full 32-bit size before it is narrowed: 65536 would become a record size of 0,
    // and 70000 would become 4464. Such files still report their size but are not read.
    if (fcb.fileSize > 0 && fcb.fileSize <= area.size()) {
        fcb.recordSize = static_cast<uint16_t>(fcb.fileSize);
        result.read = drive.readSequential(fcb);
        // Copied whatever the read returned, so a test that cares about the result code has to
        // check it as well as the bytes.
        result.bytes.assign(area.begin(), area.begin() + fcb.fileSize);
    }
    drive.closeFile(fcb);
    return result;
}

// A file that cannot be opened gives an empty result, the same as an empty file, so a comparison
// proves that the file exists only when the expected bytes are not empty.
Bytes fileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The fatal assertions in here return from this helper alone; the calling test is marked as failed
// but carries on.
void writeFile(const fs::path& path, const Bytes& bytes, mode_t mode = 0644)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // The mode given to open is reduced by the umask and ignored for a file that already exists,
    // so it is set again here to be exact.
    fchmod(fd, mode);
    close(fd);
}

// Lists names without following links, so a dangling link still counts as an entry. The set makes
// comparisons independent of the order in which the directory returns its entries.
std::set<std::string> entriesOf(const fs::path& directory)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Gives 257 bytes in which 0x1A appears twice, at index 26 and at the end, so a save or load that
// stopped at the first one would lose data and be noticed.
Bytes everyByteThenSub()
{
    Bytes data;
    for (int i = 0; i < 256; ++i) {
        data.push_back(static_cast<uint8_t>(i));
    }
    data.push_back(0x1A);
    return data;
}

// --- Name mapping ---------------------------------------------------------

struct NameCase {
    // Exactly eight bytes, blanks included; rows with a NUL need the constructor that takes a
    // length, or the literal would end there.
    std::string name8;
    std::optional<std::string> file;
};

// GoogleTest finds this by argument lookup and uses it to name a failing row, with control bytes
// escaped.
void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << ::testing::PrintToString(c.name8);
}

class NameMapping : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameMapping, EightNameBytesGiveOneFileOrNone)
{
    const NameCase& c = GetParam();
    // Must be fatal, since the copy below reads eight bytes whatever the string's length.
    ASSERT_EQ(c.name8.size(), 8u);
    uint8_t name[8];
    std::memcpy(name, c.name8.data(), 8);
    EXPECT_EQ(driveAFileName(name), c.file);
}

const std::optional<std::string> kRefused;

// The rows for one and two dots expect a refusal even though adding the extension would give the
// ordinary names "..TXT" and "...TXT"; three dots are accepted. The NUL rows check that the name
// is judged by all eight bytes and not as a C string.
INSTANTIATE_TEST_SUITE_P(Table, NameMapping,
                         ::testing::Values(NameCase{"notes   ", "notes.TXT"},    // trailing blanks go
                                           NameCase{"NOTES   ", "NOTES.TXT"},    // case kept
                                           NameCase{"ABCDEFGH", "ABCDEFGH.TXT"}, // all eight
                                           NameCase{" x      ", " x.TXT"},       // a leading blank stays
                                           NameCase{"a b     ", "a b.TXT"},      // so does one inside
                                           NameCase{"A:notes ", "A:notes.TXT"},  // a typed drive is just name
                                           NameCase{"a.b     ", "a.b.TXT"},      // a typed dot too
                                           NameCase{".       ", kRefused},       // the directory itself
                                           NameCase{"..      ", kRefused},       // its parent
                                           NameCase{"...     ", "....TXT"},      // just a name
                                           NameCase{".a      ", ".a.TXT"},
                                           NameCase{"~!$*?<>|", "~!$*?<>|.TXT"}, // 0x7E and shell bytes
                                           NameCase{"        ", kRefused},       // empty
                                           NameCase{"a/b     ", kRefused},       // a slash anywhere
                                           NameCase{"/       ", kRefused}, NameCase{"../x    ", kRefused},
                                           NameCase{std::string("a\0      ", 8), kRefused}, // NUL
                                           NameCase{std::string("\0       ", 8), kRefused},
                                           NameCase{std::string("a      \0", 8), kRefused}, // only blanks are trailing
                                           NameCase{"a\tb     ", kRefused},                 // control bytes
                                           NameCase{"\x1B[2J    ", kRefused},
                                           NameCase{"a\x7F      ", kRefused},    // DEL, above 0x7E
                                           NameCase{"caf\xC3\xA9   ", kRefused}, // UTF-8
                                           NameCase{"\xFF       ", kRefused}));

TEST(NameMappingEveryByte, OneByteIsKeptOnlyWhenPrintableAndNotSlash)
{
    // Tries each byte value in each of the eight positions, 2048 names in all. The counter is an
    // int because a uint8_t would wrap at 255 and the loop would never end.
    for (int b = 0; b < 256; ++b) {
        for (size_t at = 0; at < 8; ++at) {
            uint8_t name[8] = {'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a'};
            name[at] = static_cast<uint8_t>(b);
            const std::optional<std::string> file = driveAFileName(name);
            const bool kept = b >= 0x20 && b <= 0x7E && b != '/';
            ASSERT_EQ(file.has_value(), kept) << "byte " << b << " at " << at;
            if (kept) {
                std::string expected(reinterpret_cast<const char*>(name), 8);
                // A blank is trimmed only in the last position, where it gives "aaaaaaa.TXT";
                // anywhere earlier an 'a' follows it, so it stays part of the name.
                if (at == 7 && b == ' ') {
                    expected.pop_back();
                }
                ASSERT_EQ(*file, expected + ".TXT");
            }
        }
    }
}

// --- On a directory -------------------------------------------------------

// Drive A: is <temp>/a; the parent <temp> shows anything that got out.
class DriveATest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch.path().empty());
        parent = scratch.path();
        dir = parent / "a";
        fs::create_directory(dir);
        // The directory has to exist by now, because the drive opens it on construction and
        // ready() reports the outcome.
        drive.emplace(dir.c_str());
        ASSERT_TRUE(drive->ready());
    }
    void TearDown() override
    {
        // TearDown also runs after a fatal failure in SetUp, when the drive may not have been made
        // yet.
        if (drive) {
            EXPECT_EQ(drive->filesInUse(), 0u);
        }
        drive.reset();
        // The order matters: an immutable directory refuses a change of mode, and a directory
        // without write permission refuses the removal of its entries. The result is ignored
        // because many tests run where the flag was never set or cannot be.
        setImmutable(dir, false);
        fs::permissions(dir, fs::perms::owner_all);
        // A drive A: the test did not give back fails it; the scratch
        // directory takes the rest.
        EXPECT_NO_THROW(fs::remove_all(dir));
    }

    // Nothing new in the parent: only drive A:'s own directory.
    void expectNothingOutside() { EXPECT_EQ(entriesOf(parent), (std::set<std::string>{"a"})); }

    // Returns false when the directory cannot be opened, the file system has no such flags or the
    // user may not change them, so a caller can skip its test.
    static bool setImmutable(const fs::path& path, bool on)
    {
        const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) {
            return false;
        }
        int flags = 0;
        bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            // Changes one bit of the flags just read, so that the directory's other attributes
            // survive the write back.
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        close(fd);
        return done;
    }

    testing::robust::ScratchDir scratch;
    fs::path parent;
    fs::path dir;
    // Optional because the drive can be built only once SetUp has made the directory, and so that
    // TearDown can destroy it before removing that directory.
    std::optional<DriveA> drive;
};

TEST_F(DriveATest, SaveThenLoadRoundTripsEveryByte)
{
    const Bytes data = everyByteThenSub();

    const SaveResult saved = save(*drive, "notes", data);
    EXPECT_EQ(saved.create, kDosSuccess);
    EXPECT_EQ(saved.write, kDosSuccess);
    EXPECT_EQ(fileBytes(dir / "notes.TXT"), data);
    EXPECT_EQ(entriesOf(dir), (std::set<std::string>{"notes.TXT"})); // no temporaries

    const LoadResult loaded = load(*drive, "notes");
    EXPECT_EQ(loaded.open, kDosSuccess);
    EXPECT_EQ(loaded.fileSize, data.size());
    EXPECT_EQ(loaded.read, kDosSuccess);
    EXPECT_EQ(loaded.bytes, data);
    expectNothingOutside();
}

TEST_F(DriveATest, SaveOverAFileLeavesTheNewBytesWithTheOldPermissions)
{
    // The old file is much longer than the four new bytes, so any remains of it would show, and
    // its mode 0640 differs from what a new file gets under the common umask of 022.
    writeFile(dir / "old.TXT", Bytes(1000, 'x'), 0640);

    EXPECT_EQ(save(*drive, "old", asBytes("new\x1A")).write, kDosSuccess);

    EXPECT_EQ(fileBytes(dir / "old.TXT"), asBytes("new\x1A"));
    EXPECT_EQ(fs::status(dir / "old.TXT").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(entriesOf(dir), (std::set<std::string>{"old.TXT"}));
}

TEST_F(DriveATest, NewFileGetsReadAndWriteUnderTheUmask)
{
    // With this umask a request for 0666 gives 0640, the mode expected below. The umask belongs to
    // the whole process, so it is put back before anything is checked.
    const mode_t before = umask(027);
    const SaveResult saved = save(*drive, "new", asBytes("\x1A"));
    umask(before);

    EXPECT_EQ(saved.write, kDosSuccess);
    EXPECT_EQ(fs::status(dir / "new.TXT").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(DriveATest, NamesMatchExactlyWithCaseKept)
{
    ASSERT_EQ(save(*drive, "Notes", asBytes("N\x1A")).write, kDosSuccess);
    // Lies beside Notes.TXT as a near match: a lookup that ignored case would find one of the two
    // for "notes" and the load would wrongly succeed.
    writeFile(dir / "notes.txt", asBytes("lower extension"));

    EXPECT_EQ(entriesOf(dir), (std::set<std::string>{"Notes.TXT", "notes.txt"}));
    EXPECT_EQ(load(*drive, "notes").open, kDosFailure);
    EXPECT_EQ(load(*drive, "NOTES").open, kDosFailure);
    EXPECT_EQ(load(*drive, "Notes").bytes, asBytes("N\x1A"));
}

TEST_F(DriveATest, DotNamesAreRefusedAndLeaveNothingBehind)
{
    EXPECT_EQ(save(*drive, ".", asBytes("one\x1A")).create, kDosFailure);
    EXPECT_EQ(save(*drive, "..", asBytes("two\x1A")).create, kDosFailure);
    EXPECT_EQ(load(*drive, "..").open, kDosFailure);
    EXPECT_EQ(entriesOf(dir), (std::set<std::string>{}));
    expectNothingOutside();
}

TEST_F(DriveATest, RefusedNamesCreateAndReadNothingAnywhere)
{
    // Files a name that got out or through would reach.
    writeFile(parent / "x.TXT", asBytes("outside"));
    // A target inside the drive: a name cut at its NUL or stripped of a control byte would become
    // plain "x" and overwrite or load this file, while "../x" would reach the one in the parent.
    writeFile(dir / "x.TXT", asBytes("inside"));
    const std::vector<std::string> refused = {
        "        ",           "../x", "a/x",   "/tmp/x", "..//x", std::string("x\0", 2),
        std::string("\0", 1), "x\n",  "x\x1B", "x\x7F",  "x\x80", "caf\xC3\xA9",
    };
    for (const std::string& name : refused) {
        SCOPED_TRACE(::testing::PrintToString(name));
        EXPECT_EQ(save(*drive, name, asBytes("bad\x1A")).create, kDosFailure);
        EXPECT_EQ(load(*drive, name).open, kDosFailure);
    }

    EXPECT_EQ(entriesOf(dir), (std::set<std::string>{"x.TXT"}));
    EXPECT_EQ(entriesOf(parent), (std::set<std::string>{"a", "x.TXT"}));
    EXPECT_EQ(fileBytes(parent / "x.TXT"), asBytes("outside"));
    EXPECT_EQ(fileBytes(dir / "x.TXT"), asBytes("inside"));
}

TEST_F(DriveATest, OnlyDriveAAndTheTxtExtensionAreServed)
{
    writeFile(dir / "x.TXT", asBytes("x"));
    FileControlBlock onB = fcbFor("x");
    onB.drive = 2;
    FileControlBlock otherExtension = fcbFor("x");
    std::memcpy(otherExtension.extension, "EXE", 3);
    // In a control block 1 stands for A: and 0 for the default drive, so this open has to succeed
    // where the one for drive 2 fails.
    FileControlBlock onDefault = fcbFor("x");
    onDefault.drive = 0;

    EXPECT_EQ(drive->openFile(onB), kDosFailure);
    EXPECT_EQ(drive->createFile(onB), kDosFailure);
    EXPECT_EQ(drive->openFile(otherExtension), kDosFailure);
    EXPECT_EQ(drive->openFile(onDefault), kDosSuccess);
    drive->closeFile(onDefault);
}

TEST_F(DriveATest, LoadOpensRegularFilesOnly)
{
    fs::create_directory(dir / "dir.TXT");
    ASSERT_EQ(mkfifo((dir / "fifo.TXT").c_str(), 0644), 0);
    fs::create_symlink("/dev/null", dir / "null.TXT");
    writeFile(parent / "secret.TXT", asBytes("outside"));
    fs::create_symlink("../secret.TXT", dir / "out.TXT");
    writeFile(dir / "real.TXT", asBytes("inside"));
    // Points to a regular file in the same directory, so its refusal shows that links are turned
    // down as such, wherever they lead.
    fs::create_symlink("real.TXT", dir / "link.TXT");
    // Only a privileged user can make a device node; it is refused unopened.
    const bool device = mknod((dir / "device.TXT").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;

    // A FIFO with no writer would hang a blocking open; this must return.
    for (const char* name : {"dir", "fifo", "null", "out", "link"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(load(*drive, name).open, kDosFailure);
    }
    if (device) {
        EXPECT_EQ(load(*drive, "device").open, kDosFailure);
    }
    // The control case: the same directory still serves a regular file, so the refusals above are
    // not a general failure.
    EXPECT_EQ(load(*drive, "real").bytes, asBytes("inside"));
}

TEST_F(DriveATest, CreateReplacesRegularFilesOnly)
{
    fs::create_directory(dir / "dir.TXT");
    ASSERT_EQ(mkfifo((dir / "fifo.TXT").c_str(), 0644), 0);
    writeFile(parent / "secret.TXT", asBytes("outside"));
    fs::create_symlink("../secret.TXT", dir / "out.TXT");
    fs::create_symlink("/dev/null", dir / "null.TXT");
    // Opening this name for creation while following links would make the file "missing", which is
    // looked for at the end.
    fs::create_symlink("missing", dir / "dangling.TXT");
    const std::set<std::string> before = entriesOf(dir);

    for (const char* name : {"dir", "fifo", "out", "null", "dangling"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(save(*drive, name, asBytes("bad\x1A")).create, kDosFailure);
    }

    EXPECT_EQ(entriesOf(dir), before);
    // symlink_status looks at the entry itself; plain status would follow a link and report on its
    // target.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(dir / "dir.TXT")));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "out.TXT")));
    EXPECT_EQ(fileBytes(parent / "secret.TXT"), asBytes("outside"));
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(DriveATest, AReadOnlyFileIsNotReplaced)
{
    // The mode does not hinder the helper's own write, because permission bits are not applied to
    // the descriptor that creates the file.
    writeFile(dir / "ro.TXT", asBytes("keep me"), 0444);
    if (access((dir / "ro.TXT").c_str(), W_OK) == 0) {
        GTEST_SKIP() << "permission bits do not stop this user (root): a read-only file is writable";
    }

    EXPECT_EQ(save(*drive, "ro", asBytes("new\x1A")).create, kDosFailure);
    EXPECT_EQ(fileBytes(dir / "ro.TXT"), asBytes("keep me"));
}

// Creating only prepares a save: the old file must keep its bytes and a new name must not appear
// in the directory until a record is written. Two blocks are open at once here, so their state
// must be kept apart.
TEST_F(DriveATest, CreateWithoutAWriteChangesNothing)
{
    writeFile(dir / "old.TXT", asBytes("old"));
    FileControlBlock old = fcbFor("old");
    FileControlBlock fresh = fcbFor("fresh");

    EXPECT_EQ(drive->createFile(old), kDosSuccess);
    EXPECT_EQ(drive->createFile(fresh), kDosSuccess);
    EXPECT_EQ(old.fileSize, 0u);
    EXPECT_EQ(old.recordSize, 128);
    drive->closeFile(old);
    drive->closeFile(fresh);

    EXPECT_EQ(fileBytes(dir / "old.TXT"), asBytes("old"));
    EXPECT_EQ(entriesOf(dir), (std::set<std::string>{"old.TXT"}));
}

// Lowers the file-size limit, with SIGXFSZ at its default action (ending
// the process) as a user's shell leaves it; puts both back when it goes.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // With the default action, a write past the limit kills the whole test process unless the
        // drive deals with the signal itself, so mere survival is part of the check.
        previousHandler_ = signal(SIGXFSZ, SIG_DFL);
        rlimit limit = saved_;
        // Lowers the soft limit alone; the hard limit stays, which is what allows an unprivileged
        // process to raise the soft one again in the destructor.
        limit.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previousHandler_);
    }
    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    sighandler_t previousHandler_ = SIG_DFL;
    bool ok_ = false;
};

TEST_F(DriveATest, WriteBeyondTheFileSizeLimitFailsAndKeepsTheOldFile)
{
    const Bytes old = everyByteThenSub();
    writeFile(dir / "big.TXT", old, 0600);
    SaveResult saved{};
    std::string printed;
    {
        // The limit lies above the old file's 257 bytes and below the 5000 to be written. It
        // covers the whole process, so the inner block ends it before the results are checked.
        FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.ok());
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        saved = save(*drive, "big", Bytes(5000, 'n'));
        printed = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    }

    EXPECT_EQ(saved.create, kDosSuccess);
    // The create succeeds and the failure comes with the write, after which the old bytes, the old
    // mode and a directory free of leftovers are all required.
    EXPECT_EQ(saved.write, kDosDiskFull);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(fileBytes(dir / "big.TXT"), old);
    EXPECT_EQ(fs::status(dir / "big.TXT").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(entriesOf(dir), (std::set<std::string>{"big.TXT"}));
    expectNothingOutside();
}

TEST_F(DriveATest, WriteInADirectoryThatTakesNoNewEntryFailsAndKeepsTheOldFile)
{
    const Bytes old = asBytes("old contents\x1A");
    writeFile(dir / "keep.TXT", old);
    // Without write permission, entries can still be listed and opened but none can be added,
    // renamed or removed. The file itself stays writable, so a failed save here comes from the
    // directory.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    const fs::path probe = dir / "probe";
    // Tries out whether the permission bits have any effect on this user. O_EXCL makes sure that
    // success means a new entry was really made.
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
        // Permission bits do not stop this user (root); an immutable
        // directory stops everyone who cannot change the flag back.
        close(fd);
        // The probe has to go before the flag is set, since nothing can be removed from an
        // immutable directory and it would then appear in the final listing.
        unlink(probe.c_str());
        if (!setImmutable(dir, true)) {
            GTEST_SKIP() << "a read-only directory does not stop this user (root) and the immutable flag "
                            "cannot be set here";
        }
    }

    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const SaveResult saved = save(*drive, "keep", asBytes("new\x1A"));
    const std::string printed = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();

    // Create adds no entry and so succeeds even here; the directory's refusal is seen at the
    // write, reported as a full disk.
    EXPECT_EQ(saved.create, kDosSuccess);
    EXPECT_EQ(saved.write, kDosDiskFull);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(fileBytes(dir / "keep.TXT"), old);
    EXPECT_EQ(entriesOf(dir), (std::set<std::string>{"keep.TXT"}));
    expectNothingOutside();
}

TEST_F(DriveATest, RecordsArePlacedByBlockAndRecordWithMsDosResults)
{
    FileControlBlock fcb = fcbFor("rec");
    uint8_t area[8] = {'a', 'a', 'a', 'a'};
    drive->setTransferAddress(area);
    ASSERT_EQ(drive->createFile(fcb), kDosSuccess);
    // Replaces the 128 set by createFile; with four-byte records the two writes land at offsets 0
    // and 4.
    fcb.recordSize = 4;
    fcb.currentRecord = 0;
    ASSERT_EQ(drive->writeSequential(fcb), kDosSuccess);
    EXPECT_EQ(fcb.currentRecord, 1);
    std::memcpy(area, "bbbb", 4);
    ASSERT_EQ(drive->writeSequential(fcb), kDosSuccess); // the next record, in the file now in place
    EXPECT_EQ(fcb.fileSize, 8u);
    drive->closeFile(fcb);
    EXPECT_EQ(fileBytes(dir / "rec.TXT"), asBytes("aaaabbbb"));
    EXPECT_EQ(entriesOf(dir), (std::set<std::string>{"rec.TXT"}));

    // Uses the same block again, so the open has to reset the record size from 4 to 128 and the
    // block number to 0.
    ASSERT_EQ(drive->openFile(fcb), kDosSuccess);
    EXPECT_EQ(fcb.fileSize, 8u);
    EXPECT_EQ(fcb.recordSize, 128);
    EXPECT_EQ(fcb.currentBlock, 0);
    fcb.recordSize = 3;
    // Record 2 of three bytes starts at offset 6 of the eight-byte file, so two bytes are left to
    // read.
    fcb.currentRecord = 2; // bytes 6 and 7, then one of padding
    std::memset(area, '?', sizeof(area));
    EXPECT_EQ(drive->readSequential(fcb), kDosPartialRecord);
    // Compares one byte more than the record holds: the third byte is the zero padding, and the
    // '?' after it shows that the read stopped at the record's end.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(area), 4), std::string("bb\0?", 4));
    EXPECT_EQ(fcb.currentRecord, 3);
    // The partial read moved on to record 3, at offset 9, which is past the eight bytes.
    EXPECT_EQ(drive->readSequential(fcb), kDosEndOfFile);
    fcb.currentRecord = 0;
    // The record number is block times 128 plus record, so this asks for offset 128 * 3 = 384.
    fcb.currentBlock = 1; // 128 records of 3 bytes on: beyond the end
    EXPECT_EQ(drive->readSequential(fcb), kDosEndOfFile);
    // A file opened for reading is never written.
    fcb.currentBlock = 0;
    EXPECT_EQ(drive->writeSequential(fcb), kDosDiskFull);
    drive->closeFile(fcb);
    EXPECT_EQ(fileBytes(dir / "rec.TXT"), asBytes("aaaabbbb"));
}

TEST_F(DriveATest, OpenTakesTheWholeSizeFromTheFileSystem)
{
    // Covers an empty file and two sizes that do not fit in 16 bits: cut to that width, 65536
    // would read as 0 and 70000 as 4464.
    for (const off_t size : {off_t{0}, off_t{16383}, off_t{65536}, off_t{70000}}) {
        SCOPED_TRACE(size);
        const int fd = open((dir / "size.TXT").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // Sets the size without writing any data; the file was emptied by the open, so each round
        // starts from zero.
        ASSERT_EQ(ftruncate(fd, size), 0);
        close(fd);
        EXPECT_EQ(load(*drive, "size").fileSize, static_cast<uint32_t>(size));
    }
}

TEST_F(DriveATest, DriveAStaysWhereItWasOpenedWhenTheWorkingDirectoryMoves)
{
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    // Built without a path, the drive takes the working directory of this moment, so it has to be
    // made between the two changes of directory.
    DriveA here;
    fs::current_path(parent);

    // Runs with the parent as working directory; a drive that resolved names only now would put
    // here.TXT there, and the last check would fail.
    const SaveResult saved = save(here, "here", asBytes("h\x1A"));
    // The working directory is shared by the whole process, so it is restored before the
    // expectations.
    fs::current_path(before);

    EXPECT_EQ(saved.write, kDosSuccess);
    EXPECT_EQ(fileBytes(dir / "here.TXT"), asBytes("h\x1A"));
    expectNothingOutside();
}

TEST(DriveAMissing, EveryCallFailsWhenTheDirectoryCannotBeOpened)
{
    DriveA drive("/nonexistent/tavlin/drive");
    EXPECT_FALSE(drive.ready());
    // The reason for the failed open is kept as an errno value, so a caller can still report it
    // after construction.
    EXPECT_EQ(drive.openError(), ENOENT);
    // Calls on a drive that is not ready must fail with the ordinary result code; the helpers then
    // stop, and no transfer or close is attempted.
    EXPECT_EQ(save(drive, "x", asBytes("\x1A")).create, kDosFailure);
    EXPECT_EQ(load(drive, "x").open, kDosFailure);
}

} // namespace
} // namespace tavlin
