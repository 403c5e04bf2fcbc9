// Idle: the kit's waiting loop polls without pause, as DOS programs did. On
// a multitasking host pc/ gives up the processor when the kit polls and
// nothing has arrived, as a DOS program released its time slice: it blocks
// until one of the registered sources has input, someone wakes it, or a
// short slice has passed. What the kit observes is unchanged.
#pragma once

namespace pc {

// A file descriptor whose readability ends an idle wait (the host keyboard,
// a caller's connection).
void IdleAddFd(int fd);
void IdleRemoveFd(int fd);

// A watch: a source that the waiting thread looks at itself, so that what
// arrives there ends the wait without a second thread woken in between.
// Before each wait arm gives the descriptor to watch for input (-1: none
// this time); after the wait disarm is told whether it was readable (or hung
// up) and takes what arrived. Both run on the waiting thread with no idle
// lock held but the watches' own. Once IdleRemoveWatch returns, the watch
// is called no more; REQUIRES: its caller holds no lock that arm or disarm
// takes.
using IdleArm = int (*)(void* context);
using IdleDisarm = void (*)(void* context, bool ready);
void IdleAddWatch(void* context, IdleArm arm, IdleDisarm disarm);
void IdleRemoveWatch(void* context);

// Blocks until a registered descriptor is readable, IdleWake is called, or
// sliceMs milliseconds have passed.
void IdleWait(int sliceMs);

// Ends the current (or the next) IdleWait at once; safe from any thread.
void IdleWake();

// A front end's hook, run at the start of every IdleWait and Delay, so that
// what the kit wrote before it waits is on the sysop's screen while it waits.
using IdleHook = void (*)();
void SetIdleHook(IdleHook hook);
// Runs the hook (Delay calls it).
void RunIdleHook();

}  // namespace pc
