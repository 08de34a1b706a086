// SPDX-License-Identifier: GPL-3.0-or-later
// The single instance with POSIX calls: a lock file and a Unix domain socket in a private folder.
#include "app/services/SingleInstance.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

//==============================================================================
namespace
{
    // A hand-over: these four bytes, the message length (4 bytes, big-endian),
    // then the message in UTF-8. The listener answers one byte when it took it.
    constexpr char magic[4] = { 'Q', 'V', 'H', '1' };
    constexpr int headerBytes = 8;
    constexpr char acknowledged = 'k';

    constexpr const char* lockName = "lock";
    constexpr const char* socketName = "socket";

    juce::String describe (int error)
    {
        return juce::String (std::strerror (error));
    }

    /** Not inherited by programs started from here, and no SIGPIPE when the
        other end has gone (where MSG_NOSIGNAL does not exist). */
    void keepFromChildren (int fd)
    {
        fcntl (fd, F_SETFD, fcntl (fd, F_GETFD) | FD_CLOEXEC);

#if defined(SO_NOSIGPIPE)
        int on = 1;
        setsockopt (fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof (on));
#endif
    }

    void closeQuietly (int& fd)
    {
        if (fd >= 0)
            close (fd);

        fd = -1;
    }

    bool peerIsThisUser (int fd)
    {
#if defined(SO_PEERCRED)
        struct ucred peer
        {};
        socklen_t size = sizeof (peer);
        return getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
#elif JUCE_MAC || JUCE_BSD
        uid_t uid = 0;
        gid_t gid = 0;
        return getpeereid (fd, &uid, &gid) == 0 && uid == geteuid();
#else
        // The 0700 folder alone keeps other users away.
        juce::ignoreUnused (fd);
        return true;
#endif
    }

    bool sendAll (int fd, const char* data, size_t size)
    {
#if defined(MSG_NOSIGNAL)
        constexpr int flags = MSG_NOSIGNAL;
#else
        constexpr int flags = 0;
#endif

        while (size > 0)
        {
            auto sent = send (fd, data, size, flags);

            if (sent < 0 && errno == EINTR)
                continue;

            if (sent <= 0)
                return false;

            data += sent;
            size -= (size_t) sent;
        }

        return true;
    }

    /** A folder that exists as a real directory (no link), belongs to this
        user and is closed to everyone else: exactly 0700 where asked. */
    bool isOwnDirectory (const struct stat& info, bool exactly0700)
    {
        if (! S_ISDIR (info.st_mode) || info.st_uid != geteuid())
            return false;

        return exactly0700 ? (info.st_mode & 0777) == 0700 : (info.st_mode & S_IWOTH) == 0;
    }

    /** Makes (when missing) and opens a private folder, checked through the
        descriptor so that nothing can be swapped in between. */
    int openPrivateFolder (const juce::File& path, juce::String& problem)
    {
        auto name = path.getFullPathName();

        // 0700 from the start: no moment in which others could look in.
        if (mkdir (name.toRawUTF8(), S_IRWXU) != 0 && errno != EEXIST)
        {
            problem = name + ": " + describe (errno);
            return -1;
        }

        int fd = open (name.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

        if (fd < 0)
        {
            problem = name + (errno == ELOOP || errno == ENOTDIR ? juce::String (": not a folder of its own") : ": " + describe (errno));
            return -1;
        }

        struct stat info
        {};

        if (fstat (fd, &info) != 0 || ! isOwnDirectory (info, true))
        {
            problem = name + ": not this user's own folder with mode 0700";
            closeQuietly (fd);
        }

        return fd;
    }

    /** The runtime folder: an absolute path to this user's own 0700 folder. */
    bool isUsableRuntimeFolder (const juce::String& path)
    {
        if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
            return false;

        struct stat info
        {};
        return lstat (path.toRawUTF8(), &info) == 0 && isOwnDirectory (info, true);
    }

    /** The configuration folder, made when missing: this user's own, not a
        link, and not writable by everyone. */
    bool isUsableConfigFolder (const juce::File& folder, juce::String& problem)
    {
        auto name = folder.getFullPathName();
        folder.getParentDirectory().createDirectory();

        if (mkdir (name.toRawUTF8(), S_IRWXU) != 0 && errno != EEXIST)
        {
            problem = name + ": " + describe (errno);
            return false;
        }

        struct stat info
        {};

        if (lstat (name.toRawUTF8(), &info) != 0 || ! isOwnDirectory (info, false))
        {
            problem = name + ": not this user's own folder (or a link, or writable by everyone)";
            return false;
        }

        return true;
    }
}

//==============================================================================
/** The lock, the listening socket and the thread that serves it. */
class qobj_single_instance::Platform : private juce::Thread
{
public:
    enum class Lock
    {
        taken,
        busy,
        failed
    };

    Platform (juce::WeakReference<qobj_single_instance> o, const juce::File& privateFolder, int folderDescriptor)
        : juce::Thread ("Quorvel hand-over"), owner (std::move (o)), folder (privateFolder), folderFd (folderDescriptor)
    {
    }

    ~Platform() override
    {
        if (isThreadRunning())
        {
            signalThreadShouldExit();
            char wake = 0;
            juce::ignoreUnused (write (wakeFds[1], &wake, 1));
            stopThread (-1);
        }

        for (auto& c : connections)
            closeQuietly (c->fd);

        closeQuietly (wakeFds[0]);
        closeQuietly (wakeFds[1]);

        if (listenFd >= 0)
        {
            closeQuietly (listenFd);
            unlinkat (folderFd, socketName, 0);
        }

        // Closing releases the lock; the file stays, as removing a lock file
        // another process may have open would let two holders in.
        closeQuietly (lockFd);
        closeQuietly (folderFd);
    }

    //==============================================================================
    Lock takeLock (juce::String& problem)
    {
        lockFd = openat (folderFd, lockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);

        struct stat info
        {};

        if (lockFd < 0 || fstat (lockFd, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_uid != geteuid())
        {
            problem = folder.getChildFile (lockName).getFullPathName() + ": not a lock file of this user's own";
            closeQuietly (lockFd);
            return Lock::failed;
        }

        if (flock (lockFd, LOCK_EX | LOCK_NB) == 0)
            return Lock::taken;

        if (errno == EWOULDBLOCK)
            return Lock::busy;

        problem = folder.getChildFile (lockName).getFullPathName() + ": " + describe (errno);
        return Lock::failed;
    }

    /** Takes the lock when its holder has ended since the first try. */
    bool takeLockNow()
    {
        return lockFd >= 0 && flock (lockFd, LOCK_EX | LOCK_NB) == 0;
    }

    /** Starts listening; only the lock holder calls this. */
    bool listen()
    {
        sockaddr_un address {};
        socklen_t size = 0;

        if (! makeAddress (address, size))
            return false;

        // A socket left by a holder that was killed.
        unlinkat (folderFd, socketName, 0);

        listenFd = socket (AF_UNIX, SOCK_STREAM, 0);

        if (listenFd < 0)
            return false;

        keepFromChildren (listenFd);

        if (bind (listenFd, reinterpret_cast<sockaddr*> (&address), size) != 0
            || ::listen (listenFd, 16) != 0
            || pipe (wakeFds) != 0)
        {
            closeQuietly (listenFd);
            return false;
        }

        keepFromChildren (wakeFds[0]);
        keepFromChildren (wakeFds[1]);
        return startThread();
    }

    /** Sends the command line to the lock holder and waits for its answer. */
    bool handOver (const juce::String& commandLine)
    {
        sockaddr_un address {};
        socklen_t size = 0;

        if (! makeAddress (address, size))
            return false;

        int fd = socket (AF_UNIX, SOCK_STREAM, 0);

        if (fd < 0)
            return false;

        keepFromChildren (fd);

        // Long enough for the holder to drop idle connections ahead of this one.
        timeval timeout { (connectionTimeoutMs * 2) / 1000, 0 };
        setsockopt (fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof (timeout));
        setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof (timeout));

        auto message = messageBytes (commandLine);
        char header[headerBytes];
        std::memcpy (header, magic, sizeof (magic));

        for (int i = 0; i < 4; ++i)
            header[4 + i] = (char) ((message.size() >> (24 - 8 * i)) & 0xff);

        char answer = 0;
        bool delivered = connect (fd, reinterpret_cast<sockaddr*> (&address), size) == 0
                      && peerIsThisUser (fd)
                      && sendAll (fd, header, sizeof (header))
                      && sendAll (fd, message.data(), message.size())
                      && recv (fd, &answer, 1, 0) == 1
                      && answer == acknowledged;

        closeQuietly (fd);
        return delivered;
    }

private:
    struct Connection
    {
        int fd = -1;
        juce::uint32 deadline = 0;
        size_t received = 0, expected = headerBytes;
        char data[headerBytes + maxMessageBytes];
    };

    /** The socket's path; a path too long for an address is reached through
        the open folder instead. */
    bool makeAddress (sockaddr_un& address, socklen_t& size) const
    {
        auto path = folder.getChildFile (socketName).getFullPathName().toStdString();

#if JUCE_LINUX
        if (path.size() >= sizeof (address.sun_path))
            path = "/proc/self/fd/" + std::to_string (folderFd) + "/" + socketName;
#endif

        if (path.size() >= sizeof (address.sun_path))
            return false;

        address.sun_family = AF_UNIX;
        std::memcpy (address.sun_path, path.c_str(), path.size() + 1);
        size = (socklen_t) (offsetof (sockaddr_un, sun_path) + path.size() + 1);
        return true;
    }

    //==============================================================================
    void run() override
    {
        std::vector<pollfd> watched;

        while (! threadShouldExit())
        {
            watched.clear();
            watched.push_back ({ wakeFds[0], POLLIN, 0 });
            watched.push_back ({ listenFd, POLLIN, 0 });

            for (auto& c : connections)
                watched.push_back ({ c->fd, POLLIN, 0 });

            if (poll (watched.data(), (nfds_t) watched.size(), nextTimeout()) < 0 && errno != EINTR)
                return;

            if (threadShouldExit())
                return;

            for (size_t i = 0; i < connections.size(); ++i)
                if (watched[2 + i].revents != 0 && ! serve (*connections[i]))
                    closeQuietly (connections[i]->fd);

            const auto now = juce::Time::getMillisecondCounter();

            for (auto& c : connections)
                if ((juce::int32) (c->deadline - now) <= 0)
                    closeQuietly (c->fd);

            connections.erase (std::remove_if (connections.begin(), connections.end(),
                                               [] (auto& c) { return c->fd < 0; }),
                               connections.end());

            if ((watched[1].revents & POLLIN) != 0)
                acceptOne();
        }
    }

    int nextTimeout() const
    {
        if (connections.empty())
            return -1;

        const auto now = juce::Time::getMillisecondCounter();
        int soonest = connectionTimeoutMs;

        for (auto& c : connections)
            soonest = juce::jmin (soonest, juce::jmax (0, (int) (juce::int32) (c->deadline - now)));

        return soonest;
    }

    void acceptOne()
    {
        int fd = accept (listenFd, nullptr, nullptr);

        if (fd < 0)
            return;

        keepFromChildren (fd);
        fcntl (fd, F_SETFL, fcntl (fd, F_GETFL) | O_NONBLOCK);

        if (! peerIsThisUser (fd))
        {
            closeQuietly (fd);
            return;
        }

        // A new connection pushes out the oldest: idle ones cannot keep a
        // real hand-over waiting.
        if (connections.size() >= (size_t) maxConnections)
        {
            closeQuietly (connections.front()->fd);
            connections.erase (connections.begin());
        }

        auto c = std::make_unique<Connection>();
        c->fd = fd;
        c->deadline = juce::Time::getMillisecondCounter() + (juce::uint32) connectionTimeoutMs;
        connections.push_back (std::move (c));
    }

    /** Reads what has arrived; false once the connection is done with. */
    bool serve (Connection& c)
    {
        auto got = recv (c.fd, c.data + c.received, c.expected - c.received, 0);

        if (got < 0)
            return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;

        if (got == 0)
            return false;

        c.received += (size_t) got;

        if (c.received < c.expected)
            return true;

        if (c.expected == headerBytes)
        {
            if (std::memcmp (c.data, magic, sizeof (magic)) != 0)
                return false;

            size_t length = 0;

            for (int i = 4; i < headerBytes; ++i)
                length = (length << 8) | (unsigned char) c.data[i];

            // Refused before a byte of it is read or any room is made for it.
            if (length > (size_t) maxMessageBytes)
                return false;

            c.expected = headerBytes + length;

            if (length > 0)
                return true;
        }

        auto* text = c.data + headerBytes;
        auto length = (int) (c.expected - headerBytes);

        if (! juce::CharPointer_UTF8::isValidString (text, length))
            return false;

        auto commandLine = juce::String::fromUTF8 (text, length);
        sendAll (c.fd, &acknowledged, 1);

        juce::MessageManager::callAsync ([o = owner, commandLine] {
            if (auto* self = o.get())
                self->received (commandLine);
        });

        return false;
    }

    juce::WeakReference<qobj_single_instance> owner;
    juce::File folder;
    int folderFd = -1, lockFd = -1, listenFd = -1;
    int wakeFds[2] = { -1, -1 };
    std::vector<std::unique_ptr<Connection>> connections;   // the listener thread's alone
};

//==============================================================================
qobj_single_instance::qobj_single_instance (const juce::File& config, const juce::String& runtime)
    : configFolder (config), runtimeFolder (runtime)
{
}

qobj_single_instance::~qobj_single_instance()
{
    platform.reset();
}

qobj_single_instance::Role qobj_single_instance::claim (const juce::String& commandLine)
{
    int folderFd = -1;

    // Several configurations of one user (other HOMEs, test runs) may share
    // the runtime folder: each gets its own lock.
    if (isUsableRuntimeFolder (runtimeFolder))
    {
        folder = juce::File (runtimeFolder).getChildFile ("quorvel-" + juce::String::toHexString (configFolder.getFullPathName().hashCode64()));
        folderFd = openPrivateFolder (folder, problem);
    }

    if (folderFd < 0)
    {
        folder = configFolder.getChildFile ("single-instance");
        problem.clear();

        if (! isUsableConfigFolder (configFolder, problem))
            return Role::noPrivateFolder;

        folderFd = openPrivateFolder (folder, problem);

        if (folderFd < 0)
            return Role::noPrivateFolder;
    }

    problem.clear();

    // Made here, on the message thread; the listener only copies it.
    platform = std::make_unique<Platform> (juce::WeakReference<qobj_single_instance> (this), folder, folderFd);

    switch (platform->takeLock (problem))
    {
        case Platform::Lock::failed:
            platform.reset();
            return Role::noPrivateFolder;

        case Platform::Lock::taken:
            // Without a listener this instance still runs; later starts then
            // report that they could not reach it.
            platform->listen();
            return Role::primary;

        case Platform::Lock::busy:
            break;
    }

    // The holder may still be starting (not listening yet) or ending (gone
    // from the socket, the lock not yet free): give it a moment either way.
    const auto end = juce::Time::getMillisecondCounter() + 6000;

    while ((juce::int32) (end - juce::Time::getMillisecondCounter()) > 0)
    {
        if (platform->handOver (commandLine))
            return Role::handedOver;

        if (platform->takeLockNow())
        {
            platform->listen();
            return Role::primary;
        }

        juce::Thread::sleep (100);
    }

    return Role::unreachable;
}
