#pragma once
// The window's thumbnail requests, from the asset URL to the answer: each is looked up in the
// desktop's thumbnail cache (desktop/thumbnails.hpp) on GLib's task threads, so that a
// thumbnail there is answered at once whatever waits to be made; one that has to be made waits
// in a queue served by maker threads of its own (two in the window), newest burst first.
//
// A burst is the requests that arrive one close after another: a request that comes more than
// `burst_gap` (10 ms) after the one before begins a new burst. The page gives its tiles their
// pictures a frame at a time (one task: the screen first, then the margin in the direction of
// scrolling), and WebKit hands those requests over a few dozen to a few hundred microseconds
// apart (up to 5.5 ms seen with both cores busy), while frames are 16.7 ms apart and rows
// enter the window far less often than that. So a burst is what the page asked for at one
// scroll position. The newest burst is what is on screen now: it is made first, and within a
// burst in the order the page asked. A gap rule never cuts a long burst in two (which would
// serve its margin before its screen) however long it takes to arrive; at worst, under load,
// two bursts run together and are served in the order asked.
//
// Requests for one picture and size share one making, which goes where its most urgent request
// puts it. A request cancelled (WebKit dropped it: the page let go of the tile) is never
// answered, and leaves the queue at once; a making no request waits for any more is not made.
// One being made when its last request goes is finished, for the next time.
//
// Every function is called on the main thread (the one running the default main context) and
// every answer is given there, never inside the call that asked.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop/thumbnails.hpp"

namespace quorivane {

class ThumbnailQueue {
public:
    // The thumbnail's path, or why there is none: the errors of current_thumbnail.
    using Result = std::expected<std::string, std::string>;
    using Answer = std::function<void(const Result&)>;
    using Make = std::function<Result(const std::string& picture, ThumbnailSize size)>;
    using Ticket = std::uint64_t;

    struct Options {
        // The name failures are recorded under (desktop/thumbnails.hpp).
        std::string maker{default_thumbnail_maker};
        int makers = 2;
        std::chrono::microseconds burst_gap = std::chrono::milliseconds(10);
        // How a thumbnail is made; current_thumbnail with `maker` when empty.
        Make make;
    };

    explicit ThumbnailQueue(Options options);
    // Drops what waits (never answered) and waits for the makings and lookups under way, so
    // that none is at work once it has gone.
    ~ThumbnailQueue();
    ThumbnailQueue(const ThumbnailQueue&) = delete;
    ThumbnailQueue& operator=(const ThumbnailQueue&) = delete;

    // Asks for the thumbnail of the picture at `picture` (absolute); `answer` is called once,
    // later, unless the request is cancelled first.
    Ticket ask(std::string picture, ThumbnailSize size, Answer answer);
    // Calls the request off: it is not answered; a ticket already answered or unknown is
    // ignored.
    void cancel(Ticket ticket);

    // How many makings wait for a maker (not those under way): for tests and benchmarks.
    std::size_t queued() const;

    struct State;

private:
    std::shared_ptr<State> state_;
    std::vector<std::jthread> makers_;
};

}  // namespace quorivane
