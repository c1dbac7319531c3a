// The server's counters, shown at /metrics in Prometheus's text format.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace kestrova::cli {

class Metrics {
public:
    // One answer: the page it was for ("other" for none of ours), its status,
    // the body bytes sent, and the seconds from its first byte to its end.
    void Answered(std::string_view page, int status, std::size_t bytes, double seconds);
    void Drawn(std::string_view symbology, std::string_view format);
    void ConnectionRefused();
    void ConnectionEvicted();

    // The exposition, with the gauges read now.
    std::string Text(std::size_t openConnections, std::size_t queuedLabels) const;

private:
    static constexpr std::array<double, 12> Bounds = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                      0.1,   0.25,   0.5,   1,    2.5,   5};
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, int>, unsigned long long> requests_;
    std::map<std::pair<std::string, std::string>, unsigned long long> labels_;
    std::array<unsigned long long, Bounds.size()> buckets_{};
    unsigned long long answers_ = 0;
    double seconds_ = 0;
    unsigned long long bytes_ = 0;
    unsigned long long refused_ = 0;
    unsigned long long evicted_ = 0;
};

}  // namespace kestrova::cli
