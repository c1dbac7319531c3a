/*
 * Counts answers, drawn labels and connection events, and writes the totals in the Prometheus text
 * format. The constructor fixes the label names and the size of two flat counter tables. After
 * that the counting methods only make relaxed atomic additions, without a lock, and Text reads the
 * same tables with the same index arithmetic. A change to a table's layout therefore has to be
 * made in the constructor, in the counting method and in Text together.
 */
#include "serve/metrics.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include "symbologies/symbology_table.h"

namespace kestrova::cli {

namespace {

// A label value with its backslashes, quotes and line breaks escaped.
std::string LabelValue(std::string_view text) {
    // Done in one pass, so a backslash added here is not escaped again: a"b becomes a\"b.
    std::string out;
    for (const char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

// Nine significant digits without trailing zeros, so 0.250 is written as 0.25; even with sign and
// exponent this fits the 32 characters.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// The help text goes out unescaped, so it must hold no line break or backslash. Call this before
// the samples of the same metric.
void Heading(std::string& out, const char* name, const char* type, const char* help) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

// One line: the name, its labels, and the value.
void Sample(std::string& out, const char* name, std::initializer_list<std::pair<const char*, std::string>> labels,
            const std::string& value) {
    out += name;
    if (labels.size() > 0) {
        // The first label is preceded by the opening brace and later ones by a comma, giving
        // {a="1",b="2"}; without labels no braces are written.
        char separator = '{';
        for (const auto& [label, text] : labels) {
            out += separator;
            out += label;
            out += "=\"";
            out += LabelValue(text);
            out += '"';
            separator = ',';
        }
        out += '}';
    }
    out += ' ';
    out += value;
    out += '\n';
}

}  // namespace

Metrics::Metrics() {
    for (const auto& table : {SymbologyTable(), NamedSymbologyTable()}) {
        for (const SymbologyEntry& entry : table) {
            if (!entry.Name.empty()) symbologies_.push_back(entry.Name);
        }
    }
    // This must stay the last name, because Drawn counts an unknown symbology in the last row.
    symbologies_.push_back("other");
    // Both tables are stored row by row: page p with status index s is at p * Statuses + s.
    // make_unique value-initialises the counters, so they start at zero.
    requests_ = std::make_unique<Counter[]>(Pages.size() * Statuses);
    labels_ = std::make_unique<Counter[]>(symbologies_.size() * FormatNames.size());
}

namespace {

// A name that is not listed gets the last index, N - 1, so the array's last entry also collects
// everything unknown.
template <std::size_t N>
std::size_t IndexOf(const std::array<std::string_view, N>& names, std::string_view name) {
    const auto found = std::find(names.begin(), names.end(), name);
    return found == names.end() ? N - 1 : static_cast<std::size_t>(found - names.begin());
}

}  // namespace

void Metrics::Answered(std::string_view page, int status, std::size_t bytes, double seconds) {
    // A status outside the range is counted at its nearer end, which keeps the index inside the
    // page's row.
    const int statusIndex = std::clamp(status, FirstStatus, FirstStatus + Statuses - 1) - FirstStatus;
    requests_[IndexOf(Pages, page) * Statuses + static_cast<std::size_t>(statusIndex)].fetch_add(1, std::memory_order_relaxed);
    bytes_.fetch_add(bytes, std::memory_order_relaxed);
    answers_.fetch_add(1, std::memory_order_relaxed);
    // Time is summed as whole nanoseconds so that an integer counter can hold it: 0.5 seconds adds
    // 500000000, and a negative duration adds nothing.
    nanoseconds_.fetch_add(static_cast<unsigned long long>(std::max(0.0, seconds) * 1e9), std::memory_order_relaxed);
    // Buckets are cumulative, as the histogram format wants: with bounds 0.1, 0.5 and 1, an answer
    // of 0.3 seconds counts in the last two. One above the highest bound shows only in answers_.
    for (std::size_t i = 0; i < Bounds.size(); ++i) {
        if (seconds <= Bounds[i]) buckets_[i].fetch_add(1, std::memory_order_relaxed);
    }
}

void Metrics::Drawn(std::string_view symbology, std::string_view format) {
    // The search stops at the first match, so if both symbology tables hold a name, its second row
    // stays at zero and Text leaves it out.
    const auto found = std::find(symbologies_.begin(), symbologies_.end(), symbology);
    const std::size_t row = found == symbologies_.end() ? symbologies_.size() - 1 : static_cast<std::size_t>(found - symbologies_.begin());
    labels_[row * FormatNames.size() + IndexOf(FormatNames, format)].fetch_add(1, std::memory_order_relaxed);
}

void Metrics::ConnectionRefused() { refused_.fetch_add(1, std::memory_order_relaxed); }

void Metrics::ConnectionEvicted() { evicted_.fetch_add(1, std::memory_order_relaxed); }

// Counters are read one by one while others may be adding, so the text is not a snapshot of one
// moment. The two arguments are written as gauges, being current levels that the caller supplies.
std::string Metrics::Text(std::size_t openConnections, std::size_t queuedLabels) const {
    const auto read = [](const Counter& counter) { return counter.load(std::memory_order_relaxed); };
    std::string out;
    // The series that have counted something.
    Heading(out, "kestrova_requests_total", "counter", "Answers by page and status.");
    for (std::size_t page = 0; page < Pages.size(); ++page) {
        for (int status = 0; status < Statuses; ++status) {
            if (const auto count = read(requests_[page * Statuses + static_cast<std::size_t>(status)]); count != 0) {
                Sample(out, "kestrova_requests_total",
                       {{"path", std::string(Pages[page])}, {"status", std::to_string(FirstStatus + status)}},
                       std::to_string(count));
            }
        }
    }
    Heading(out, "kestrova_labels_total", "counter", "Labels drawn by symbology and format.");
    for (std::size_t row = 0; row < symbologies_.size(); ++row) {
        for (std::size_t format = 0; format < FormatNames.size(); ++format) {
            if (const auto count = read(labels_[row * FormatNames.size() + format]); count != 0) {
                Sample(out, "kestrova_labels_total",
                       {{"symbology", std::string(symbologies_[row])}, {"format", std::string(FormatNames[format])}},
                       std::to_string(count));
            }
        }
    }
    Heading(out, "kestrova_request_duration_seconds", "histogram",
            "Seconds from a request's first byte to the end of its answer.");
    for (std::size_t i = 0; i < Bounds.size(); ++i) {
        Sample(out, "kestrova_request_duration_seconds_bucket", {{"le", Number(Bounds[i])}}, std::to_string(read(buckets_[i])));
    }
    // The +Inf bucket takes in every answer, however slow, so it is read from answers_, as is the
    // count below.
    Sample(out, "kestrova_request_duration_seconds_bucket", {{"le", "+Inf"}}, std::to_string(read(answers_)));
    // Back from nanoseconds to seconds: 1500000000 is written as 1.5.
    Sample(out, "kestrova_request_duration_seconds_sum", {}, Number(static_cast<double>(read(nanoseconds_)) / 1e9));
    Sample(out, "kestrova_request_duration_seconds_count", {}, std::to_string(read(answers_)));
    Heading(out, "kestrova_sent_bytes_total", "counter", "Body bytes of the answers sent.");
    Sample(out, "kestrova_sent_bytes_total", {}, std::to_string(read(bytes_)));
    Heading(out, "kestrova_connections_open", "gauge", "Client connections open now.");
    Sample(out, "kestrova_connections_open", {}, std::to_string(openConnections));
    Heading(out, "kestrova_connections_refused_total", "counter",
            "Connections answered 503: accepted at the limit, which the accepting waits for.");
    Sample(out, "kestrova_connections_refused_total", {}, std::to_string(read(refused_)));
    Heading(out, "kestrova_connections_evicted_total", "counter",
            "Connections idle, with no request in their socket, closed to make room at the limit.");
    Sample(out, "kestrova_connections_evicted_total", {}, std::to_string(read(evicted_)));
    Heading(out, "kestrova_worker_queue_length", "gauge", "Labels waiting for a worker.");
    Sample(out, "kestrova_worker_queue_length", {}, std::to_string(queuedLabels));
    return out;
}

}  // namespace kestrova::cli
