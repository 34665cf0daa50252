#include "host/thumbnail_queue.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <unordered_map>
#include <utility>

#include "host/main_thread.hpp"

namespace quorivane {
namespace {

// Where a request stands: a newer burst before an older one, then the order asked.
struct Place {
    std::uint64_t burst = 0;
    std::uint64_t sequence = 0;
    bool before(const Place& other) const {
        return burst != other.burst ? burst > other.burst : sequence < other.sequence;
    }
};

// One picture and size to be made, and the requests waiting for it. The main thread alone
// touches `waiting`; `place` and `taken` are read and written under the state's mutex; the
// maker writes `result` before it hands the making back to the main thread.
struct Making {
    Making(std::string picture_path, ThumbnailSize thumbnail_size, Place first)
        : picture(std::move(picture_path)), size(thumbnail_size), place(first) {}
    const std::string picture;
    const ThumbnailSize size;
    std::vector<ThumbnailQueue::Ticket> waiting;
    Place place;
    bool taken = false;
    ThumbnailQueue::Result result = std::unexpected(std::string());
};

struct MoreUrgent {
    bool operator()(const Making* a, const Making* b) const { return a->place.before(b->place); }
};

}  // namespace

struct ThumbnailQueue::State {
    explicit State(Options given) : options(std::move(given)) {}
    const Options options;

    // The main thread's.
    struct Request {
        std::string picture;
        ThumbnailSize size;
        Place place;
        Answer answer;
        Making* making = nullptr;  // none while it is looked up
    };
    std::unordered_map<Ticket, Request> requests;
    std::map<std::pair<std::string, ThumbnailSize>, Making*> being_made;
    Ticket last_ticket = 0;
    std::uint64_t burst = 0;
    std::int64_t last_arrival = 0;  // g_get_monotonic_time()

    // Shared with the makers and the lookups. Every making in `queue` is one of `being_made`,
    // not taken.
    mutable std::mutex mutex;
    std::condition_variable_any wake;
    std::set<Making*, MoreUrgent> queue;
    int looking_up = 0;  // lookups on a task thread, not yet done there
    std::condition_variable looked_up;
};

namespace {

using State = ThumbnailQueue::State;
using Ticket = ThumbnailQueue::Ticket;

// Answers the request and forgets it first, so the answer may ask again.
void answer(State& state, Ticket ticket, const ThumbnailQueue::Result& result) {
    const auto found = state.requests.find(ticket);
    if (found == state.requests.end()) return;
    ThumbnailQueue::Answer call = std::move(found->second.answer);
    state.requests.erase(found);
    call(result);
}

// Moves a queued making to `place`; under the mutex.
void move_in_queue(State& state, Making* making, Place place) {
    state.queue.erase(making);
    making->place = place;
    state.queue.insert(making);
}

void wait_for_making(State& state, Ticket ticket, State::Request& request) {
    Making*& slot = state.being_made[{request.picture, request.size}];
    const bool fresh = slot == nullptr;
    if (fresh) slot = new Making(request.picture, request.size, request.place);
    Making* making = slot;
    making->waiting.push_back(ticket);
    request.making = making;
    {
        const std::scoped_lock lock(state.mutex);
        if (fresh)
            state.queue.insert(making);
        else if (!making->taken && request.place.before(making->place))
            move_in_queue(state, making, request.place);
        else
            return;
    }
    state.wake.notify_one();
}

void making_finished(State& state, Making* making) {
    state.being_made.erase({making->picture, making->size});
    for (const Ticket ticket : making->waiting) answer(state, ticket, making->result);
    delete making;
}

void make_thumbnails(std::stop_token stop, const std::shared_ptr<State>& shared) {
    State& state = *shared;
    for (;;) {
        Making* making = nullptr;
        {
            std::unique_lock lock(state.mutex);
            if (!state.wake.wait(lock, stop, [&] { return !state.queue.empty(); })) return;
            making = *state.queue.begin();
            state.queue.erase(state.queue.begin());
            making->taken = true;
        }
        making->result = state.options.make(making->picture, making->size);
        run_on_main_thread([shared, making] { making_finished(*shared, making); });
    }
}

struct Lookup {
    std::shared_ptr<State> state;
    Ticket ticket;
    std::string picture;
    ThumbnailSize size;
    std::expected<std::optional<std::string>, std::string> cached = std::nullopt;
};

// On a task thread: only the lookup's own copies are read.
void look_up(GTask* task, gpointer, gpointer data, GCancellable*) {
    auto* lookup = static_cast<Lookup*>(data);
    State& state = *lookup->state;
    lookup->cached = cached_thumbnail(lookup->picture, lookup->size, state.options.maker);
    {
        const std::scoped_lock lock(state.mutex);
        --state.looking_up;
    }
    state.looked_up.notify_all();
    g_task_return_boolean(task, TRUE);
}

void looked_up(GObject*, GAsyncResult* result, gpointer) {
    auto* lookup = static_cast<Lookup*>(g_task_get_task_data(G_TASK(result)));
    State& state = *lookup->state;
    const auto found = state.requests.find(lookup->ticket);
    if (found == state.requests.end()) return;  // called off meanwhile
    if (!lookup->cached)
        answer(state, lookup->ticket, std::unexpected(lookup->cached.error()));
    else if (*lookup->cached)
        answer(state, lookup->ticket, **lookup->cached);
    else
        wait_for_making(state, lookup->ticket, found->second);
}

}  // namespace

ThumbnailQueue::ThumbnailQueue(Options options) {
    if (!options.make) {
        options.make = [maker = options.maker](const std::string& picture, ThumbnailSize size) {
            return current_thumbnail(picture, size, maker);
        };
    }
    const int makers = std::max(options.makers, 1);
    state_ = std::make_shared<State>(std::move(options));
    for (int i = 0; i < makers; ++i)
        makers_.emplace_back([shared = state_](std::stop_token stop) {
            make_thumbnails(std::move(stop), shared);
        });
}

ThumbnailQueue::~ThumbnailQueue() {
    State& state = *state_;
    state.requests.clear();
    {
        const std::scoped_lock lock(state.mutex);
        for (Making* making : state.queue) {
            state.being_made.erase({making->picture, making->size});
            delete making;
        }
        state.queue.clear();
    }
    // The makings under way come back to the main thread later and find no one waiting.
    makers_.clear();
    std::unique_lock lock(state.mutex);
    state.looked_up.wait(lock, [&] { return state.looking_up == 0; });
}

ThumbnailQueue::Ticket ThumbnailQueue::ask(std::string picture, ThumbnailSize size,
                                           Answer answer) {
    State& state = *state_;
    const std::int64_t now = g_get_monotonic_time();
    if (state.burst == 0 || now - state.last_arrival > state.options.burst_gap.count()) ++state.burst;
    state.last_arrival = now;
    const Ticket ticket = ++state.last_ticket;
    state.requests.emplace(
        ticket, State::Request{picture, size, Place{state.burst, ticket}, std::move(answer)});

    {
        const std::scoped_lock lock(state.mutex);
        ++state.looking_up;
    }
    auto* lookup = new Lookup{state_, ticket, std::move(picture), size};
    GTask* task = g_task_new(nullptr, nullptr, looked_up, nullptr);
    g_task_set_task_data(task, lookup, [](gpointer data) { delete static_cast<Lookup*>(data); });
    g_task_run_in_thread(task, look_up);
    g_object_unref(task);
    return ticket;
}

void ThumbnailQueue::cancel(Ticket ticket) {
    State& state = *state_;
    const auto found = state.requests.find(ticket);
    if (found == state.requests.end()) return;
    Making* const making = found->second.making;
    state.requests.erase(found);
    if (making == nullptr) return;  // its lookup finds it gone
    std::erase(making->waiting, ticket);
    std::optional<Place> best;
    for (const Ticket other : making->waiting) {
        const Place place = state.requests.at(other).place;
        if (!best || place.before(*best)) best = place;
    }
    const std::scoped_lock lock(state.mutex);
    if (making->taken) return;
    if (!best) {
        state.queue.erase(making);
        state.being_made.erase({making->picture, making->size});
        delete making;
    } else if (best->sequence != making->place.sequence) {
        move_in_queue(state, making, *best);
    }
}

std::size_t ThumbnailQueue::queued() const {
    const std::scoped_lock lock(state_->mutex);
    return state_->queue.size();
}

}  // namespace quorivane
