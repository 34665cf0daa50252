#pragma once
// The one way any thread hands work to the main thread (the one running the default main
// context: the window's GTK loop, or quorivane-call's loop).
#include <functional>

namespace quorivane {

// Runs `work` once on the main thread, later, never inside this call (also when called there).
// Pieces of work handed over run in the order they were handed over, from whichever threads.
// Work still waiting when the main loop has ended never runs: what it refers to need only
// live as long as the loop. Work that must not run once its owner is gone checks that itself,
// on the main thread, where the owner also ends.
void run_on_main_thread(std::function<void()> work);

}  // namespace quorivane
