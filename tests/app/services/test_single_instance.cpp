// SPDX-License-Identifier: GPL-3.0-or-later
// Single instance: the private folder, the hand-over, and what other users and hostile peers get.
#include <gtest/gtest.h>
#include "app/services/SingleInstance.h"
#include "tests/app/support/test_util.h"

#if ! JUCE_WINDOWS

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    // Used as both user and group number when a test acts as a second user.
    constexpr uid_t nobody = 65534;
    constexpr int maxBytes = qobj_single_instance::maxMessageBytes;

    // The effective user decides what may be opened and given away, so it is the one asked for.
    bool isRoot() { return geteuid() == 0; }

    /** True while the thread of this process sits in a sleep: its current system call,
        the first number of /proc/self/task/TID/syscall. */
    bool isAsleep (pid_t thread)
    {
        const auto call = juce::File ("/proc/self/task/" + juce::String (thread) + "/syscall")
                              .loadFileAsString()
                              .upToFirstOccurrenceOf (" ", false, false);

        // A thread that is on the processor has the word "running" here instead of a number, and a
        // thread that has ended has no file. Neither counts as asleep.
        if (call.isEmpty() || ! call.containsOnly ("0123456789"))
            return false;

        const auto number = call.getLargeIntValue();
#ifdef SYS_nanosleep
        // Not every architecture defines this older call, hence the guard around it.
        if (number == SYS_nanosleep)
            return true;
#endif
        return number == SYS_clock_nanosleep;
    }

    int modeOf (const juce::File& f)
    {
        struct stat info
        {};
        // lstat looks at a link itself and not at its target, so a planted link cannot pass for
        // the real thing. -1 means that nothing is there, and no real mode equals it.
        return lstat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
    }

    bool isSocket (const juce::File& f)
    {
        struct stat info
        {};
        return lstat (f.getFullPathName().toRawUTF8(), &info) == 0 && S_ISSOCK (info.st_mode);
    }

    void makeFolder (const juce::File& f, mode_t mode)
    {
        f.getParentDirectory().createDirectory();
        mkdir (f.getFullPathName().toRawUTF8(), mode);
        // The umask removes bits from the mode given to mkdir: with 022, a wanted 0777 becomes
        // 0755. chmod sets the exact mode, also when the folder existed already.
        chmod (f.getFullPathName().toRawUTF8(), mode);
    }

    void plantLink (const juce::File& target, const juce::File& name)
    {
        // A failed ASSERT leaves only this helper. The test carries on, but is marked as failed.
        ASSERT_EQ (symlink (target.getFullPathName().toRawUTF8(), name.getFullPathName().toRawUTF8()), 0);
    }

    void giveToNobody (const juce::File& f)
    {
        // lchown changes the entry itself and does not follow a link.
        ASSERT_EQ (lchown (f.getFullPathName().toRawUTF8(), nobody, nobody), 0);
    }

    //==============================================================================
    // A raw client of the hand-over socket, as any process could write one.
    int connectTo (const std::string& path)
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;

        // The path and its closing zero must fit the fixed field, so a length equal to its size is
        // already too long. Such a path is refused, because a shortened one would name another
        // file.
        if (path.size() >= sizeof (address.sun_path))
            return -1;

        std::memcpy (address.sun_path, path.c_str(), path.size() + 1);
        int fd = socket (AF_UNIX, SOCK_STREAM, 0);

        if (fd >= 0 && connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
        {
            close (fd);
            return -1;
        }

        return fd;
    }

    // A message starts with four magic bytes and the length of the text, highest byte first: a
    // length of 258 is sent as 0, 0, 1, 2. The length is passed separately from the text so that
    // tests can announce a false one.
    std::string header (juce::uint32 length, const char* magic = "QVH1")
    {
        std::string h (magic, 4);

        for (int shift = 24; shift >= 0; shift -= 8)
            h += (char) ((length >> shift) & 0xff);

        return h;
    }

    void sendQuietly (int fd, const std::string& bytes)
    {
        size_t done = 0;

        while (done < bytes.size())
        {
            // MSG_NOSIGNAL turns a connection closed by the listener into an error result; the
            // SIGPIPE sent otherwise would end the whole test program.
            auto n = send (fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);

            // The listener may refuse a message before all of it is sent, so a failure here is no
            // error. The tests judge by the answer instead.
            if (n <= 0)
                return;

            done += (size_t) n;
        }
    }

    /** What the listener sent back before it closed the connection; closed
        stays false when it kept the connection past the deadline. */
    std::string answerUntilClosed (int fd, bool& closed, int deadlineMs = 10000)
    {
        std::string answer;
        closed = false;
        auto end = juce::Time::getMillisecondCounter() + (juce::uint32) deadlineMs;

        while (juce::Time::getMillisecondCounter() < end)
        {
            pollfd p { fd, POLLIN, 0 };

            // Waits in slices of 50 ms, so the deadline is looked at even when nothing arrives.
            if (poll (&p, 1, 50) <= 0)
                continue;

            char buffer[256];
            auto n = recv (fd, buffer, sizeof (buffer), MSG_DONTWAIT);

            if (n > 0)
            {
                answer.append (buffer, (size_t) n);
                continue;
            }

            // A close with unread bytes left at the listener arrives as a reset and not as an
            // orderly end, so both count as closed. Other errors lead back to polling.
            if (n == 0 || errno == ECONNRESET)
            {
                closed = true;
                break;
            }
        }

        return answer;
    }

    long residentKiB()
    {
        // The line looks like "VmRSS:   12345 kB"; after trimming, the number at its start is read
        // and the unit is ignored.
        auto status = juce::File ("/proc/self/status").loadFileAsString();
        return status.fromFirstOccurrenceOf ("VmRSS:", false, false).trim().getLargeIntValue();
    }

    int threadCount()
    {
        // The kernel keeps one folder here for each thread of the process.
        return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
    }

    int connectTo (const juce::File& socketFile)
    {
        return connectTo (socketFile.getFullPathName().toStdString());
    }

    int descriptorCount()
    {
        // Listing the folder opens a descriptor too, so only differences between two counts mean
        // anything.
        return juce::File ("/proc/self/fd").getNumberOfChildFiles (juce::File::findFilesAndDirectories);
    }

    /** Runs body as user nobody in a child process; its exit status. */
    int asNobody (const std::function<int()>& body)
    {
        auto pid = fork();

        if (pid == 0)
        {
            // The order is fixed: once the user is no longer root, the process may not change its
            // groups. 99 reports that the switch failed, so it cannot be taken for a result of
            // body.
            if (setgroups (0, nullptr) != 0 || setgid (nobody) != 0 || setuid (nobody) != 0)
                _exit (99);

            // _exit leaves without running the exit handlers and static destructors copied from
            // the parent, which would otherwise run in both processes.
            _exit (body());
        }

        int status = 0;
        waitpid (pid, &status, 0);
        // 98 stands for a child that was ended by a signal. Results of body should stay clear of
        // 98 and 99 and below 256, as only eight bits come through.
        return WIFEXITED (status) ? WEXITSTATUS (status) : 98;
    }
}

//==============================================================================
class SingleInstance : public testing::Test
{
protected:
    void SetUp() override
    {
        root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getNonexistentChildFile ("quorvel-instance", {}, false);
        makeFolder (root, 0755);

        // As a configuration folder usually is: readable by all.
        config = root.getChildFile ("config").getChildFile ("Quorvel V1");
        makeFolder (config, 0755);
        // Only the name is set. Tests that need a runtime folder make it themselves, with the mode
        // they want to try.
        runtime = root.getChildFile ("run");
    }

    void TearDown() override
    {
        // Instances go first, while their lock and socket still exist on disk. Some tests call
        // TearDown and SetUp between cases, so the pair has to work repeatedly.
        instances.clear();
        root.deleteRecursively();
    }

    qobj_single_instance& make (const juce::String& runtimeFolder = {})
    {
        // The folder is whatever config names at this moment, so a test can change config between
        // two calls. The unique_ptr keeps returned references valid when the vector grows; they
        // end when it is cleared.
        instances.push_back (std::make_unique<qobj_single_instance> (config, runtimeFolder));
        auto& instance = *instances.back();
        instance.onHandOver = [this] (const juce::String& line) { handedOver.add (line); };
        return instance;
    }

    qobj_single_instance& primary()
    {
        auto& instance = make();
        // EXPECT and not ASSERT, since an ASSERT can only be used in a function that returns
        // nothing.
        EXPECT_EQ (instance.claim ({}), qobj_single_instance::Role::primary);
        return instance;
    }

    /** Waits a little for hand-overs that should not come. */
    void settle()
    {
        // Messages are dispatched during the wait, so a wrong hand-over gets the chance to arrive
        // and be noticed.
        test_util::dispatchFor (300);
    }

    juce::File root, config, runtime;
    std::vector<std::unique_ptr<qobj_single_instance>> instances;
    juce::StringArray handedOver;
};

//==============================================================================
namespace
{
    // Unnamed: test_autostart.cpp has a FolderCase of its own in this executable.
    struct FolderCase
    {
        const char* what;
        bool needsRoot;
        // Sets up the folder on disk and returns the text for the constructor. The two can differ,
        // as in the relative path case, where a good folder exists but is not named in full.
        std::function<juce::String (const juce::File& runtime)> prepare;   // the runtime folder to pass
        bool runtimeIsUsed;
    };
}

TEST_F (SingleInstance, PrivateFolderIsTheRuntimeFolderOnlyWhenItIsTheUsersAndClosed)
{
    // One good folder, then one flaw per case. The linked folder and the other user's have mode
    // 0700 too, so the mode alone must not decide. Root could use the other user's folder without
    // any error, so its owner has to be checked as well.
    const std::vector<FolderCase> cases {
        { "own 0700 runtime folder", false, [] (auto& r) { makeFolder (r, 0700); return r.getFullPathName(); }, true },
        { "no runtime folder", false, [] (auto&) { return juce::String(); }, false },
        { "missing runtime folder", false, [] (auto& r) { return r.getFullPathName(); }, false },
        { "open to others", false, [] (auto& r) { makeFolder (r, 0755); return r.getFullPathName(); }, false },
        { "open to the group", false, [] (auto& r) { makeFolder (r, 0750); return r.getFullPathName(); }, false },
        { "a link to a 0700 folder", false, [] (auto& r) {
             auto real = r.getSiblingFile ("real-run");
             makeFolder (real, 0700);
             plantLink (real, r);
             return r.getFullPathName();
         },
          false },
        { "a relative path", false, [] (auto& r) { makeFolder (r, 0700); return juce::String ("run"); }, false },
        { "another user's", true, [] (auto& r) { makeFolder (r, 0700); giveToNobody (r); return r.getFullPathName(); }, false },
    };

    juce::StringArray leftOut;

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        if (c.needsRoot && ! isRoot())
        {
            leftOut.add (c.what);
            continue;
        }

        // Every case starts with a new tree and no instances; a holder left from the previous case
        // would keep its lock.
        TearDown();
        SetUp();
        auto given = c.prepare (runtime);

        // Private from the start, not after a chmod: even with an empty umask.
        auto oldMask = umask (0);
        auto& instance = make (given);
        auto role = instance.claim ({});
        // The mask belongs to the whole process. It is restored before the ASSERT, which leaves
        // the test when it fails.
        umask (oldMask);

        ASSERT_EQ (role, qobj_single_instance::Role::primary) << instance.getProblem();
        auto folder = instance.getFolder();

        if (c.runtimeIsUsed)
        {
            // Inside the runtime folder the instance makes a folder of its own, since other
            // programs keep things there too.
            EXPECT_EQ (folder.getParentDirectory(), runtime);
            EXPECT_TRUE (folder.getFileName().startsWith ("quorvel-"));
        }
        else
        {
            EXPECT_EQ (folder, config.getChildFile ("single-instance"));
            // The configuration folder is only made use of: its own mode must stay as the user had
            // it.
            EXPECT_EQ (modeOf (config), 0755);
        }

        EXPECT_EQ (modeOf (folder), 0700);
        EXPECT_EQ (modeOf (folder.getChildFile ("lock")), 0600);
        EXPECT_TRUE (isSocket (folder.getChildFile ("socket")));
    }

    // Reported only after the other cases have run. A failure among them still counts, because a
    // failed test is not turned into a skipped one.
    if (! leftOut.isEmpty())
        GTEST_SKIP() << "needs root to act as a second user: " << leftOut.joinIntoString (", ");
}

TEST_F (SingleInstance, OneRuntimeFolderServesSeveralConfigurations)
{
    makeFolder (runtime, 0700);
    auto& first = make (runtime.getFullPathName());
    ASSERT_EQ (first.claim ({}), qobj_single_instance::Role::primary);

    // Changed before the second make(), which passes the current value on. Both then become
    // primary, so the folder's name inside the runtime folder must depend on the configuration.
    config = root.getChildFile ("other").getChildFile ("Quorvel V1");
    auto& second = make (runtime.getFullPathName());
    ASSERT_EQ (second.claim ({}), qobj_single_instance::Role::primary);
    EXPECT_NE (first.getFolder(), second.getFolder());
    EXPECT_EQ (first.getFolder().getParentDirectory(), second.getFolder().getParentDirectory());
}

TEST_F (SingleInstance, MissingConfigurationFolderIsMadeForTheUserAlone)
{
    config.deleteRecursively();
    // An empty mask removes nothing, so the 0700 found below was asked for by the code and is not
    // owed to the user's settings.
    auto oldMask = umask (0);
    auto& instance = make();
    auto role = instance.claim ({});
    umask (oldMask);

    ASSERT_EQ (role, qobj_single_instance::Role::primary);
    EXPECT_EQ (modeOf (config), 0700);
}

struct PlantedCase
{
    const char* what;
    bool needsRoot;
    // Damages the tree before the claim; elsewhere is the folder that links point to.
    std::function<void (const juce::File& config, const juce::File& elsewhere)> plant;
};

TEST_F (SingleInstance, PlantedOrOpenFoldersAndLocksAreRefused)
{
    // One flaw per case, from the outer folder inwards to the lock. The planted lock link points
    // to a file that does not exist, so opening it for creation while following links would make
    // that file in elsewhere.
    const std::vector<PlantedCase> cases {
        { "configuration folder is a link", false, [] (auto& c, auto& e) {
             // The folder has to go first, since a link cannot take a name that is in use.
             c.deleteRecursively();
             plantLink (e, c);
         } },
        { "configuration folder writable by everyone", false, [] (auto& c, auto&) { chmod (c.getFullPathName().toRawUTF8(), 0777); } },
        { "private folder open to others", false, [] (auto& c, auto&) { makeFolder (c.getChildFile ("single-instance"), 0755); } },
        { "private folder is a link", false, [] (auto& c, auto& e) {
             makeFolder (e, 0700);
             plantLink (e, c.getChildFile ("single-instance"));
         } },
        { "lock is a link", false, [] (auto& c, auto& e) {
             makeFolder (c.getChildFile ("single-instance"), 0700);
             plantLink (e.getChildFile ("lock"), c.getChildFile ("single-instance").getChildFile ("lock"));
         } },
        { "private folder of another user", true, [] (auto& c, auto&) {
             makeFolder (c.getChildFile ("single-instance"), 0700);
             giveToNobody (c.getChildFile ("single-instance"));
         } },
        { "lock of another user", true, [] (auto& c, auto&) {
             auto folder = c.getChildFile ("single-instance");
             makeFolder (folder, 0700);
             folder.getChildFile ("lock").create();
             giveToNobody (folder.getChildFile ("lock"));
         } },
    };

    juce::StringArray leftOut;

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        if (c.needsRoot && ! isRoot())
        {
            leftOut.add (c.what);
            continue;
        }

        TearDown();
        SetUp();
        auto elsewhere = root.getChildFile ("elsewhere");
        // The link targets are private and owned by the user, so only the link itself can be the
        // reason for a refusal.
        makeFolder (elsewhere, 0700);
        c.plant (config, elsewhere);

        auto& instance = make();
        EXPECT_EQ (instance.claim ({}), qobj_single_instance::Role::noPrivateFolder);
        // The message must name a path below the test's root, so that a user can find the folder
        // at fault.
        EXPECT_TRUE (instance.getProblem().contains (root.getFullPathName())) << instance.getProblem();

        // Nothing was made through what was planted.
        EXPECT_FALSE (elsewhere.getChildFile ("lock").exists());
        EXPECT_FALSE (elsewhere.getChildFile ("socket").exists());
        EXPECT_FALSE (elsewhere.getChildFile ("single-instance").exists());
    }

    if (! leftOut.isEmpty())
        GTEST_SKIP() << "needs root to act as a second user: " << leftOut.joinIntoString (", ");
}

//==============================================================================
TEST_F (SingleInstance, SecondStartHandsItsCommandLineOverAndTheLockGoesWithTheHolder)
{
    auto& first = primary();

    auto& second = make();
    // The two bytes after the blank are one UTF-8 character; comparing the delivered line shows
    // that text beyond ASCII survives the way through the socket.
    EXPECT_EQ (second.claim (juce::String::fromUTF8 ("--x \xc3\xbc")), qobj_single_instance::Role::handedOver);
    ASSERT_TRUE (test_util::dispatchUntil ([this] { return handedOver.size() == 1; }));
    EXPECT_EQ (handedOver[0], juce::String::fromUTF8 ("--x \xc3\xbc"));

    // Copied before the instances are cleared, because the reference called first ends with them.
    auto folder = first.getFolder();
    instances.clear();
    EXPECT_FALSE (folder.getChildFile ("socket").exists());

    EXPECT_EQ (make().claim ({}), qobj_single_instance::Role::primary);
}

TEST_F (SingleInstance, StartWhileTheHolderEndsTakesOverOnceTheLockIsFree)
{
    juce::File folder;

    {
        // Runs a holder once and ends it, to learn the folder's path and leave a lock file behind.
        auto& first = primary();
        folder = first.getFolder();
        instances.clear();
    }

    // A holder on its way out: the lock still held, the socket already gone.
    int held = open (folder.getChildFile ("lock").getFullPathName().toRawUTF8(), O_RDWR);
    ASSERT_GE (held, 0);
    // flock belongs to the opened file and not to the process, so it stands against another open
    // of the same file even within this process.
    ASSERT_EQ (flock (held, LOCK_EX | LOCK_NB), 0);

    auto& second = make();
    // -1 is no role: it means that the claim has not returned yet.
    std::atomic<int> role { -1 };
    std::atomic<pid_t> claiming { 0 };
    // The claim blocks while the lock is held, so it runs on a thread of its own and leaves this
    // one free to watch it.
    std::thread starting ([&] {
        // The kernel's number for the thread is needed, as it names the thread's folder under
        // /proc; a pthread handle would not. It is set before the claim, and 0 means that the
        // thread has not started.
        claiming = (pid_t) syscall (SYS_gettid);
        role = (int) second.claim ({});
    });

    // First that it waits: asleep between its tries while the lock is held; only then that
    // it has not taken over.
    const bool waiting = test_util::dispatchUntil ([&] { return claiming != 0 && isAsleep (claiming); });
    // Not an ASSERT: leaving here would destroy a thread that has not been joined, which ends the
    // program.
    EXPECT_TRUE (waiting) << "the second start never waited for the lock";
    EXPECT_EQ (role.load(), -1);
    // Closing the only descriptor of this open file releases the lock, so the waiting claim can
    // finish and join() returns.
    close (held);
    starting.join();

    EXPECT_EQ (role.load(), (int) qobj_single_instance::Role::primary);
    // Shows that the late starter not only holds the lock but also listens.
    EXPECT_EQ (make().claim ("next"), qobj_single_instance::Role::handedOver);
    ASSERT_TRUE (test_util::dispatchUntil ([this] { return handedOver.size() == 1; }));
}

TEST_F (SingleInstance, FolderTooDeepForASocketAddressStillHandsOver)
{
    config = root.getChildFile (juce::String::repeatedString ("d", 100)).getChildFile ("Quorvel V1");
    // 108 bytes is the size of the address field on Linux. The ASSERT makes sure that the path is
    // really too long for it, or the test would show nothing.
    ASSERT_GT (config.getChildFile ("single-instance/socket").getFullPathName().length(), 108);

    primary();
    EXPECT_EQ (make().claim ("deep"), qobj_single_instance::Role::handedOver);
    ASSERT_TRUE (test_util::dispatchUntil ([this] { return handedOver.size() == 1; }));
    EXPECT_EQ (handedOver[0], "deep");
}

TEST_F (SingleInstance, LongCommandLineIsCutToFitAtACharacterBoundary)
{
    primary();
    auto e = juce::String::fromUTF8 ("\xc3\xa9");   // two bytes in UTF-8

    EXPECT_EQ (make().claim ("x" + juce::String::repeatedString (e, maxBytes)), qobj_single_instance::Role::handedOver);
    ASSERT_TRUE (test_util::dispatchUntil ([this] { return handedOver.size() == 1; }));
    // With a limit of 10 the x takes one byte and four characters take eight. The tenth byte stays
    // unused, as half a character would not be valid UTF-8. That gives 10 / 2 - 1 = 4 characters.
    EXPECT_EQ (handedOver[0], "x" + juce::String::repeatedString (e, maxBytes / 2 - 1));
}

struct MessageCase
{
    const char* what;
    std::string bytes;
    bool taken;
    // The text expected at the primary; it is not looked at when the message is refused.
    std::string delivered;
};

TEST_F (SingleInstance, OnlyWellFormedMessagesOfACommandLinesSizeAreTaken)
{
    auto& instance = primary();
    auto socketFile = instance.getFolder().getChildFile ("socket");

    // The limit is tried from both sides: maxBytes passes and one more does not. An empty text is
    // a valid message. The last two have a correct length, so only the magic or the encoding can
    // be the reason for refusing them.
    const std::vector<MessageCase> cases {
        { "largest message", header (maxBytes) + std::string (maxBytes, 'a'), true, std::string (maxBytes, 'a') },
        { "empty message", header (0), true, "" },
        { "one byte too long", header (maxBytes + 1) + std::string (maxBytes + 1, 'a'), false, "" },
        { "wrong magic", header (2, "JUCE") + "ab", false, "" },
        { "not UTF-8", header (2) + "\xff\xfe", false, "" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The same primary serves all cases, so a line left from the case before would be counted
        // again.
        handedOver.clear();

        int fd = connectTo (socketFile);
        ASSERT_GE (fd, 0);
        sendQuietly (fd, c.bytes);

        bool closed = false;
        auto answer = answerUntilClosed (fd, closed);
        close (fd);
        EXPECT_TRUE (closed);
        // A single k confirms a message that was taken. A refused one gets no answer at all, just
        // the close.
        EXPECT_EQ (answer, c.taken ? "k" : "");

        if (c.taken)
        {
            ASSERT_TRUE (test_util::dispatchUntil ([this] { return handedOver.size() == 1; }));
            EXPECT_EQ (handedOver[0].toStdString(), c.delivered);
        }
        else
        {
            settle();
            EXPECT_TRUE (handedOver.isEmpty());
        }
    }
}

TEST_F (SingleInstance, DeclaredHugeMessageIsRefusedWithoutRoomMadeForIt)
{
    auto& instance = primary();
    // Measured once the listener is running, so its own start does not count towards the growth.
    const auto before = residentKiB();

    int fd = connectTo (instance.getFolder().getChildFile ("socket"));
    ASSERT_GE (fd, 0);
    // The length says 2147483647 bytes but only 1 MiB follows; the refusal has to come from the
    // announced length, without waiting for the rest.
    sendQuietly (fd, header (0x7fffffff) + std::string (1 << 20, 'a'));

    bool closed = false;
    EXPECT_EQ (answerUntilClosed (fd, closed), "");
    close (fd);
    EXPECT_TRUE (closed);

    // 2 GiB were announced; the process stays within a few MiB of where it was.
    EXPECT_LT (residentKiB() - before, 16 * 1024);
    settle();
    EXPECT_TRUE (handedOver.isEmpty());
}

TEST_F (SingleInstance, IdleConnectionsAreFewTakeNoThreadsAndAreDropped)
{
    auto& instance = primary();
    auto socketFile = instance.getFolder().getChildFile ("socket");
    // Gives the new primary time to settle before threads and descriptors are counted.
    test_util::dispatchFor (100);
    const auto threadsBefore = threadCount();
    const auto descriptorsBefore = descriptorCount();

    constexpr int opened = 40;
    std::vector<int> idle;

    for (int i = 0; i < opened; ++i)
    {
        idle.push_back (connectTo (socketFile));
        ASSERT_GE (idle.back(), 0);
    }

    // Equality and not a limit: 40 open connections must not cost a single thread.
    EXPECT_EQ (threadCount(), threadsBefore);

    // A real hand-over still gets through; as the listener takes connections
    // in order, all idle ones have been seen once it has answered.
    auto& second = make();
    EXPECT_EQ (second.claim ("again"), qobj_single_instance::Role::handedOver);
    ASSERT_TRUE (test_util::dispatchUntil ([this] { return handedOver.size() == 1; }));

    // Ours, the few the listener still holds, and the second instance's folder and lock.
    EXPECT_LE (descriptorCount() - descriptorsBefore, opened + qobj_single_instance::maxConnections + 2);

    auto countClosed = [&] {
        int n = 0;

        for (auto fd : idle)
        {
            char b;
            pollfd p { fd, POLLIN, 0 };

            // Readable with nothing to read means closed by the listener. MSG_PEEK leaves the
            // stream untouched, so the same descriptors can be counted again and again.
            if (poll (&p, 1, 0) == 1 && recv (fd, &b, 1, MSG_DONTWAIT | MSG_PEEK) == 0)
                ++n;
        }

        return n;
    };

    // The listener may keep up to maxConnections idle ones for now; those beyond that must be
    // closed by the time the hand-over was answered.
    EXPECT_GE (countClosed(), opened - qobj_single_instance::maxConnections);

    // The rest are dropped once their time is up.
    EXPECT_TRUE (test_util::dispatchUntil ([&] { return countClosed() == opened; }));

    for (auto fd : idle)
        close (fd);
}

//==============================================================================
TEST_F (SingleInstance, AnotherUserCanNeitherOpenTheLockNorReachTheSocket)
{
    if (! isRoot())
        GTEST_SKIP() << "needs root to act as a second user";

    // Both places for the private folder are tried, as the folders above them differ in who may
    // enter.
    for (bool useRuntime : { false, true })
    {
        SCOPED_TRACE (useRuntime ? "runtime folder" : "configuration folder");
        TearDown();
        SetUp();

        if (useRuntime)
        {
            makeFolder (runtime, 0700);
            // As /run/user/<uid> is: only the folder itself is closed.
            chmod (root.getFullPathName().toRawUTF8(), 0755);
        }

        auto& instance = make (useRuntime ? runtime.getFullPathName() : juce::String());
        ASSERT_EQ (instance.claim ({}), qobj_single_instance::Role::primary);
        auto lock = instance.getFolder().getChildFile ("lock").getFullPathName().toStdString();
        auto socketPath = instance.getFolder().getChildFile ("socket").getFullPathName().toStdString();

        auto status = asNobody ([&] {
            // Each failed check sets its own bit, so the exit status names them: 5 would mean that
            // both ways of opening the lock went wrong and the socket was out of reach.
            int failures = 0;

            // Reading the lock would let another user hold it (a shared lock).
            int fd = open (lock.c_str(), O_RDONLY);
            // The error must be EACCES. A missing file would fail as well, but would only show
            // that the path is wrong.
            failures |= (fd < 0 && errno == EACCES) ? 0 : 1;

            fd = connectTo (socketPath);
            failures |= (fd < 0 && errno == EACCES) ? 0 : 2;

            // O_CREAT with a generous mode must not help either, since the closed folder is
            // refused before the file is looked at.
            fd = open (lock.c_str(), O_RDWR | O_CREAT, 0644);
            failures |= (fd < 0 && errno == EACCES) ? 0 : 4;
            return failures;
        });

        EXPECT_EQ (status, 0);
        settle();
        EXPECT_TRUE (handedOver.isEmpty());
        // The user's own second start still gets through, so the refusals above did not come from
        // a listener that had stopped.
        EXPECT_EQ (make (useRuntime ? runtime.getFullPathName() : juce::String()).claim ({}),
                   qobj_single_instance::Role::handedOver);
    }
}

TEST_F (SingleInstance, PeerOfAnotherUserIsRefusedEvenWhenItReachesTheSocket)
{
    if (! isRoot())
        GTEST_SKIP() << "needs root to act as a second user";

    auto& instance = primary();
    auto folder = instance.getFolder();
    auto socketPath = folder.getChildFile ("socket").getFullPathName().toStdString();

    // Opened behind the instance's back, as a careless chmod might.
    chmod (folder.getFullPathName().toRawUTF8(), 0711);
    chmod (socketPath.c_str(), 0777);

    auto status = asNobody ([&] {
        int fd = connectTo (socketPath);

        // 2 means that the socket was not reached, which would say nothing about how the listener
        // treats the peer.
        if (fd < 0)
            return 2;

        // The message is well formed, so the sender is the only reason to refuse it.
        sendQuietly (fd, header (2) + "hi");
        bool closed = false;
        auto answer = answerUntilClosed (fd, closed);
        // A refusal is a close without the k. An answer, or a connection kept past the deadline,
        // gives 1.
        return closed && answer.empty() ? 0 : 1;
    });

    chmod (folder.getFullPathName().toRawUTF8(), 0700);
    EXPECT_EQ (status, 0);
    // The child has ended by now, so anything it managed to hand over would be delivered during
    // this wait.
    settle();
    EXPECT_TRUE (handedOver.isEmpty());
}

#endif
