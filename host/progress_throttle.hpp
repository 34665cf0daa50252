#pragma once
// How often progress reaches the page: ten times a second at most, and the last step always,
// so a progress bar moves smoothly without flooding the bridge and always closes.
#include <chrono>
#include <cstddef>

namespace quorivane {

class ProgressThrottle {
public:
    static constexpr std::chrono::milliseconds interval{100};

    using Clock = std::chrono::steady_clock;

    // Whether `done` of `total` is to be told at `now`: the first step, the last
    // (done >= total), and otherwise once `interval` has passed since the last one told.
    bool pass(std::size_t done, std::size_t total, Clock::time_point now = Clock::now()) {
        if (done < total && told_ && now - last_ < interval) return false;
        told_ = true;
        last_ = now;
        return true;
    }

private:
    bool told_ = false;
    Clock::time_point last_{};
};

}  // namespace quorivane
