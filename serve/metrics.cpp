#include "serve/metrics.h"

#include <cstdio>
#include <initializer_list>

namespace kestrova::cli {

namespace {

// A label value with its backslashes, quotes and line breaks escaped.
std::string LabelValue(std::string_view text) {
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

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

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

void Metrics::Answered(std::string_view page, int status, std::size_t bytes, double seconds) {
    const std::lock_guard lock(mutex_);
    ++requests_[{std::string(page), status}];
    bytes_ += bytes;
    ++answers_;
    seconds_ += seconds;
    for (std::size_t i = 0; i < Bounds.size(); ++i) {
        if (seconds <= Bounds[i]) ++buckets_[i];
    }
}

void Metrics::Drawn(std::string_view symbology, std::string_view format) {
    const std::lock_guard lock(mutex_);
    ++labels_[{std::string(symbology), std::string(format)}];
}

void Metrics::ConnectionRefused() {
    const std::lock_guard lock(mutex_);
    ++refused_;
}

void Metrics::ConnectionEvicted() {
    const std::lock_guard lock(mutex_);
    ++evicted_;
}

std::string Metrics::Text(std::size_t openConnections, std::size_t queuedLabels) const {
    const std::lock_guard lock(mutex_);
    std::string out;
    Heading(out, "kestrova_requests_total", "counter", "Answers by page and status.");
    for (const auto& [key, count] : requests_) {
        Sample(out, "kestrova_requests_total", {{"path", key.first}, {"status", std::to_string(key.second)}},
               std::to_string(count));
    }
    Heading(out, "kestrova_labels_total", "counter", "Labels drawn by symbology and format.");
    for (const auto& [key, count] : labels_) {
        Sample(out, "kestrova_labels_total", {{"symbology", key.first}, {"format", key.second}}, std::to_string(count));
    }
    Heading(out, "kestrova_request_duration_seconds", "histogram",
            "Seconds from a request's first byte to the end of its answer.");
    for (std::size_t i = 0; i < Bounds.size(); ++i) {
        Sample(out, "kestrova_request_duration_seconds_bucket", {{"le", Number(Bounds[i])}}, std::to_string(buckets_[i]));
    }
    Sample(out, "kestrova_request_duration_seconds_bucket", {{"le", "+Inf"}}, std::to_string(answers_));
    Sample(out, "kestrova_request_duration_seconds_sum", {}, Number(seconds_));
    Sample(out, "kestrova_request_duration_seconds_count", {}, std::to_string(answers_));
    Heading(out, "kestrova_sent_bytes_total", "counter", "Body bytes of the answers sent.");
    Sample(out, "kestrova_sent_bytes_total", {}, std::to_string(bytes_));
    Heading(out, "kestrova_connections_open", "gauge", "Client connections open now.");
    Sample(out, "kestrova_connections_open", {}, std::to_string(openConnections));
    Heading(out, "kestrova_connections_refused_total", "counter",
            "Connections answered 503 at the limit, every open one being answered.");
    Sample(out, "kestrova_connections_refused_total", {}, std::to_string(refused_));
    Heading(out, "kestrova_connections_evicted_total", "counter",
            "Connections without a whole request closed to make room at the limit.");
    Sample(out, "kestrova_connections_evicted_total", {}, std::to_string(evicted_));
    Heading(out, "kestrova_worker_queue_length", "gauge", "Labels waiting for a worker.");
    Sample(out, "kestrova_worker_queue_length", {}, std::to_string(queuedLabels));
    return out;
}

}  // namespace kestrova::cli
