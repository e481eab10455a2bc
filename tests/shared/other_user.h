// Running part of a test as a user that folder permissions apply to. Root may write into any folder, so
// a test run as root acts under the ids of "nobody" while an instance of ActAsOtherUser is alive; a test
// run as any other user stays that user (its own folders made read-only stop it as they stop everyone).
#pragma once

#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

struct UserIds
{
    uid_t uid;
    gid_t gid;
};

// The ids the test acts under inside ActAsOtherUser: give it the folders it must own.
inline UserIds otherUserIds()
{
    if (::geteuid() != 0)
        return {::geteuid(), ::getegid()};
    const struct passwd* nobody = ::getpwnam("nobody");
    return nobody ? UserIds {nobody->pw_uid, nobody->pw_gid} : UserIds {65534, 65534};
}

class ActAsOtherUser
{
public:
    ActAsOtherUser() : root_(::geteuid() == 0)
    {
        if (!root_)
            return;
        groups_.resize(static_cast<std::size_t>(::getgroups(0, nullptr)));
        if (!groups_.empty())
            groups_.resize(static_cast<std::size_t>(::getgroups(static_cast<int>(groups_.size()), groups_.data())));
        const UserIds ids = otherUserIds();
        ok_ = ::setgroups(0, nullptr) == 0 && ::setegid(ids.gid) == 0 && ::seteuid(ids.uid) == 0;
    }
    ~ActAsOtherUser()
    {
        if (!root_)
            return;
        // The saved set-user-ID is still root, so the ids come back.
        if (::seteuid(0) == 0 && ::setegid(0) == 0)
            ::setgroups(groups_.size(), groups_.data());
    }
    ActAsOtherUser(const ActAsOtherUser&) = delete;
    ActAsOtherUser& operator=(const ActAsOtherUser&) = delete;

    // False when a root run could not take the other user's ids.
    bool ok() const { return !root_ || ok_; }

private:
    bool root_;
    bool ok_ = false;
    std::vector<gid_t> groups_;
};
