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
