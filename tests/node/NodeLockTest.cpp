// One call per node: the node lock is held until its owner lets it go, a
// second process finds it in use (and who holds it), and the kernel frees it
// at any end of the holder.
#include <sys/wait.h>
#include <unistd.h>

#include "node/NodeLock.h"
#include "tests/support/FilesTempDir.h"
#include "tests/support/HolderProcess.h"

namespace {

class NodeLockTest : public TempDirTest {
  protected:
    void TearDown() override {
        lock_.Release();
        TempDirTest::TearDown();
    }

    // What a second process gets for `node`, as a result and the holder.
    static NodeLockOutcome TryInChild(int node) {
        int pipeFds[2];
        EXPECT_EQ(pipe(pipeFds), 0);
        pid_t pid = fork();
        if (pid == 0) {
            // The child shares the parent's open lock file; it asks with a
            // lock of its own, as a process of its own.
            NodeLock own;
            NodeLockOutcome got = own.Take(node);
            int reply[2] = {static_cast<int>(got.result), static_cast<int>(got.holder)};
            ssize_t put = write(pipeFds[1], reply, sizeof reply);
            _exit(put == sizeof reply ? 0 : 1);
        }
        close(pipeFds[1]);
        int reply[2] = {-1, -1};
        EXPECT_EQ(read(pipeFds[0], reply, sizeof reply), static_cast<ssize_t>(sizeof reply));
        close(pipeFds[0]);
        waitpid(pid, nullptr, 0);
        NodeLockOutcome outcome;
        outcome.result = static_cast<NodeLockResult>(reply[0]);
        outcome.holder = reply[1];
        return outcome;
    }

    NodeLock lock_;
};

TEST_F(NodeLockTest, SecondDoorOfTheNodeIsTurnedAway) {
    ASSERT_EQ(lock_.Take(1).result, NodeLockResult::Held);
    EXPECT_EQ(ReadBytes("ZEVUR-N1.LCK"), std::to_string(getpid()) + "\n");
    NodeLockOutcome second = TryInChild(1);
    EXPECT_EQ(second.result, NodeLockResult::InUse);
    EXPECT_EQ(second.holder, getpid());
    // The refused door changed nothing in the file.
    EXPECT_EQ(ReadBytes("ZEVUR-N1.LCK"), std::to_string(getpid()) + "\n");
    // Another node is free.
    EXPECT_EQ(TryInChild(2).result, NodeLockResult::Held);
    // Taking it again in the same process keeps it.
    EXPECT_EQ(lock_.Take(1).result, NodeLockResult::Held);
    EXPECT_EQ(TryInChild(1).result, NodeLockResult::InUse);
}

TEST_F(NodeLockTest, TheFileHoldsOnlyThisHoldersPid) {
    // A holder before left a longer text; a new file starts empty.
    WriteBytes("ZEVUR-N4.LCK", "12345678901234567890\n");
    ASSERT_EQ(lock_.Take(4).result, NodeLockResult::Held);
    EXPECT_EQ(ReadBytes("ZEVUR-N4.LCK"), std::to_string(getpid()) + "\n");
    ASSERT_EQ(lock_.Take(6).result, NodeLockResult::Held);
    EXPECT_EQ(ReadBytes("ZEVUR-N6.LCK"), std::to_string(getpid()) + "\n");
}

TEST_F(NodeLockTest, TheNodeIsFreeOnceItsOwnerLetsItGo) {
    {
        NodeLock owner;
        ASSERT_EQ(owner.Take(7).result, NodeLockResult::Held);
        EXPECT_EQ(TryInChild(7).result, NodeLockResult::InUse);
    }
    EXPECT_EQ(TryInChild(7).result, NodeLockResult::Held);
    ASSERT_EQ(lock_.Take(8).result, NodeLockResult::Held);
    lock_.Release();
    EXPECT_EQ(TryInChild(8).result, NodeLockResult::Held);
}

TEST_F(NodeLockTest, KilledHolderLeavesNoLock) {
    HolderProcess holder([] {
        return (new NodeLock)->Take(5).result == NodeLockResult::Held;  // held until killed
    });
    ASSERT_TRUE(holder.took());
    EXPECT_EQ(lock_.Take(5).result, NodeLockResult::InUse);
    holder.Kill();
    EXPECT_EQ(lock_.Take(5).result, NodeLockResult::Held);
}

TEST_F(NodeLockTest, UnopenableLockFileFails) {
    ASSERT_EQ(mkdir("ZEVUR-N3.LCK", 0755), 0);
    NodeLockOutcome outcome = lock_.Take(3);
    EXPECT_EQ(outcome.result, NodeLockResult::Failed);
    EXPECT_EQ(outcome.error, EISDIR);
}

}  // namespace
