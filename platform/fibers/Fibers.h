// Fibers: co-operative execution contexts on one thread, each with a stack of its
// own, switched explicitly.
#pragma once

#include "com/WinTypes.h"

using LPFIBER_START_ROUTINE = void (*)(void* parameter);

#define ERROR_ALREADY_FIBER 1280u
#define ERROR_ALREADY_THREAD 1281u

// Makes the calling thread a fiber; null with ERROR_ALREADY_FIBER when it is one.
void* ConvertThreadToFiber(void* parameter);
// Turns the thread fiber back into a plain thread; FALSE with ERROR_ALREADY_THREAD
// when the thread is no fiber.
BOOL ConvertFiberToThread();
// A fiber whose stack holds stackSize bytes rounded up to pages (0: 64 KB), with
// an inaccessible guard page below it. It runs routine(parameter) when first
// switched to; the routine must never return. Null with ERROR_NOT_ENOUGH_MEMORY.
void* CreateFiber(SIZE_T stackSize, LPFIBER_START_ROUTINE routine, void* parameter);
// Suspends the running fiber and resumes (or starts) fiber.
void SwitchToFiber(void* fiber);
// Frees a suspended or never-started fiber without unwinding its stack.
void DeleteFiber(void* fiber);
// The running fiber, null on a thread that is no fiber.
void* GetCurrentFiber();
// The parameter the running fiber was made with.
void* GetFiberData();
