// The server's counters, shown at /metrics in Prometheus's text format.
#pragma once

#include <array>
#include <cstddef>
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::cli {

// Every series is one of a fixed set (our pages, the HTTP statuses, the
// symbologies by their names, the formats), so that no request adds one;
// each is a counter of its own, which answers count and a scrape reads
// without a lock.
class Metrics {
public:
    Metrics();

    // One answer: the page it was for ("other" for none of ours), its status,
    // the body bytes sent, and the seconds from its first byte to its end.
    void Answered(std::string_view page, int status, std::size_t bytes, double seconds);
    // A label drawn: its symbology's name ("other" for one the tables do not
    // name) and its format's.
    void Drawn(std::string_view symbology, std::string_view format);
    void ConnectionRefused();
    void ConnectionEvicted();

    // The exposition, with the gauges read now.
    std::string Text(std::size_t openConnections, std::size_t queuedLabels) const;

private:
    using Counter = std::atomic<unsigned long long>;
    static constexpr std::array<double, 12> Bounds = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                      0.1,   0.25,   0.5,   1,    2.5,   5};
    static constexpr int FirstStatus = 100, Statuses = 500;
    static constexpr std::array<std::string_view, 7> Pages = {"/", "/label", "/symbologies", "/openapi.json",
                                                              "/metrics", "/healthz", "other"};
    static constexpr std::array<std::string_view, 7> FormatNames = {"bmp", "gif", "png", "svg", "pdf", "eps", "other"};

    std::vector<std::string_view> symbologies_;  // every name the tables give, then "other"
    std::unique_ptr<Counter[]> requests_;        // Pages × Statuses
    std::unique_ptr<Counter[]> labels_;          // symbologies × FormatNames
    std::array<Counter, Bounds.size()> buckets_{};
    Counter answers_{0};
    Counter nanoseconds_{0};
    Counter bytes_{0};
    Counter refused_{0};
    Counter evicted_{0};
};

}  // namespace kestrova::cli
