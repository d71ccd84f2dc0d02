#include "alarm/notifier_lock.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "alarm/alarm_fixture.h"

namespace tulvo {
namespace {

namespace fs = std::filesystem;
using NotifierLockTest = testing::AlarmDirs;

TEST_F(NotifierLockTest, TheLockIsHeldByOneAndTellsTheOthersWho) {
    const std::string state = state_dir().string();
    fs::create_directories(state);
    NotifierLock first = take_notifier_lock(state);
    ASSERT_TRUE(first.held) << first.why;
    const NotifierLock second = take_notifier_lock(state);
    EXPECT_FALSE(second.held);
    EXPECT_TRUE(second.why.empty()) << second.why;
    EXPECT_EQ(second.holder, static_cast<long>(::getpid()));
    first.fd.reset();  // as when the holder ends
    EXPECT_TRUE(take_notifier_lock(state).held);
}

// The lock is no file of the state directory: it holds whatever becomes
// of that directory, and a directory that is not there or cannot be
// written has its lock all the same.
TEST_F(NotifierLockTest, TheLockOutlivesItsDirectory) {
    const struct {
        const char* what;
        void (*after)(const fs::path&);  // done to the directory once the lock is held
    } cases[] = {
        {"removed", [](const fs::path& gone) { fs::remove_all(gone); }},
        {"removed and made again",
         [](const fs::path& gone) {
             fs::remove_all(gone);
             fs::create_directories(gone);
         }},
        {"replaced by a file",
         [](const fs::path& gone) {
             fs::remove_all(gone);
             std::ofstream(gone) << "no directory\n";
         }},
    };
    for (const auto& c : cases) {
        const fs::path state = root / "state" / c.what / "tulvo";
        fs::create_directories(state);
        const NotifierLock held = take_notifier_lock(state.string());
        ASSERT_TRUE(held.held) << c.what << ": " << held.why;
        c.after(state);
        const NotifierLock other = take_notifier_lock(state.string());
        EXPECT_FALSE(other.held) << c.what;
        EXPECT_EQ(other.holder, static_cast<long>(::getpid())) << c.what;
        EXPECT_FALSE(fs::exists(state / "alarm.lock")) << c.what;
    }
    EXPECT_TRUE(take_notifier_lock((root / "never made" / "tulvo").string()).held);
}

TEST_F(NotifierLockTest, OneDirectoryOneNameWhateverItIsCalled) {
    fs::create_directories(root / "real" / "tulvo");
    fs::create_symlink(root / "real", root / "link");
    const std::string real = (root / "real" / "tulvo").string();
    EXPECT_EQ(notifier_lock_name((root / "link" / "tulvo").string()), notifier_lock_name(real));
    EXPECT_EQ(notifier_lock_name(real), "tulvo-alarm/" + std::to_string(::getuid()) + fs::canonical(real).string());
    EXPECT_NE(notifier_lock_name((root / "real" / "other").string()), notifier_lock_name(real));
    // A path longer than a socket address holds: a hash of it, one per path.
    const std::string deep = (root / std::string(150, 'a') / "tulvo").string();
    const std::string deeper = (root / std::string(151, 'a') / "tulvo").string();
    EXPECT_LE(notifier_lock_name(deep).size(), 107u);
    EXPECT_NE(notifier_lock_name(deep), notifier_lock_name(deeper));
    const NotifierLock long_one = take_notifier_lock(deep);
    EXPECT_TRUE(long_one.held) << long_one.why;
    EXPECT_FALSE(take_notifier_lock(deep).held);
    EXPECT_TRUE(take_notifier_lock(deeper).held);
}

}  // namespace
}  // namespace tulvo
