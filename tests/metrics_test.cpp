// The server's counters: a fixed set of series whatever the requests name,
// read while answers count.
#include "serve/metrics.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace kestrova::cli {
namespace {

TEST(Metrics, NoRequestAddsASeries) {
    Metrics metrics;
    metrics.Drawn("code128", "png");
    metrics.Answered("/label", 200, 100, 0.002);
    // The baseline is taken once one known label and one known page are counted, so the growth
    // measured below comes from the unknown names alone. A line for each of them would run far
    // past 2,000 bytes.
    const std::size_t size = metrics.Text(1, 0).size();
    // Ten thousand symbologies, formats and pages of our own making.
    for (int i = 0; i < 10'000; ++i) {
        metrics.Drawn(std::to_string(i), "png" + std::to_string(i));
        metrics.Answered("/page" + std::to_string(i), i % 2 == 0 ? 404 : 400, 10, 0.001);
    }
    const std::string text = metrics.Text(1, 0);
    EXPECT_LT(text.size(), size + 2'000) << text;
    EXPECT_NE(text.find("kestrova_labels_total{symbology=\"other\",format=\"other\"} 10000\n"), std::string::npos);
    EXPECT_NE(text.find("kestrova_labels_total{symbology=\"code128\",format=\"png\"} 1\n"), std::string::npos);
    EXPECT_NE(text.find("kestrova_requests_total{path=\"/label\",status=\"200\"} 1\n"), std::string::npos);
    // One answer before the loop and 10,000 in it: the duration count includes answers whose path
    // is not one of the known pages.
    EXPECT_NE(text.find("kestrova_request_duration_seconds_count 10001\n"), std::string::npos);
}

TEST(Metrics, AScrapeReadsWhileAnswersCount) {
    Metrics metrics;
    std::vector<std::thread> answering;
    for (int t = 0; t < 4; ++t) {
        answering.emplace_back([&metrics] {
            for (int i = 0; i < 20'000; ++i) {
                metrics.Answered("/label", 200, 1, 0.0001);
                metrics.Drawn("qrcode", "svg");
            }
        });
    }
    // The threads may be anywhere in their rounds here, so these reads can ask for some text but
    // for no exact number.
    for (int i = 0; i < 50; ++i) EXPECT_FALSE(metrics.Text(0, 0).empty());
    // Totals are exact once the threads have ended: 4 threads of 20,000 rounds make 80,000. The
    // join also keeps metrics, which they hold by reference, alive for them.
    for (std::thread& thread : answering) thread.join();
    const std::string text = metrics.Text(0, 0);
    EXPECT_NE(text.find("kestrova_requests_total{path=\"/label\",status=\"200\"} 80000\n"), std::string::npos);
    EXPECT_NE(text.find("kestrova_labels_total{symbology=\"qrcode\",format=\"svg\"} 80000\n"), std::string::npos);
    EXPECT_NE(text.find("kestrova_request_duration_seconds_bucket{le=\"0.001\"} 80000\n"), std::string::npos);
}

}  // namespace
}  // namespace kestrova::cli
