// Serving the window's messages while the user-interface thread waits for something
// other threads do (workers ending, the record writer closing): a worker blocked in
// SendMessage is served, so the wait cannot deadlock with it.
#pragma once

#include <chrono>
#include <functional>

// Dispatches the thread's messages until done() or bound passes; false when the bound
// passed first. A WM_QUIT seen meanwhile is posted again at the end.
bool ServeMessagesUntil(const std::function<bool()>& done, std::chrono::milliseconds bound);
