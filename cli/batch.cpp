#include "cli/batch.h"
#include "files/save.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>

namespace kestrova::cli {

namespace {

constexpr const char* OutputColumn = "output";

// Set by the first SIGINT or SIGTERM of a batch: no new line is begun, the
// labels in progress are finished and the summary says where it stopped.
std::atomic<bool> StopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler sets it");

void RequestStop(int) {
    StopRequested.store(true);
    // A second interrupt ends the batch at once, its temporaries removed.
    RemoveTemporariesOnInterrupt();
}

// For the batch's run: SIGINT and SIGTERM ask it to stop (unless the
// process ignores them); SIGHUP keeps ending it at once.
void StopOnInterrupt() {
    struct sigaction handler {};
    handler.sa_handler = RequestStop;
    sigemptyset(&handler.sa_mask);
    for (int signal : {SIGINT, SIGTERM}) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
            sigaction(signal, &handler, nullptr);
        }
    }
}

// Reads the whole input; nullopt with the reason when it cannot be read.
std::optional<std::string> ReadInput(const std::string& file, std::string& reason) {
    if (file == "-") {
        return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        reason = std::generic_category().message(errno);
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What a column of the batch file sets: the output name, or a setting.
using Column = const Setting*;

// The header's columns by position; an error for a name that is no column,
// a column named twice, or no output column.
std::optional<std::string> ReadHeader(const CsvRecord& header, std::vector<Column>& columns) {
    std::map<std::string, Column> known{{OutputColumn, nullptr}};
    for (const Setting& setting : Settings()) known.emplace(setting.Name.substr(2), &setting);
    bool output = false;
    for (std::string name : header.Fields) {
        name.erase(0, name.find_first_not_of(" \t"));
        name.erase(name.find_last_not_of(" \t") + 1);
        // A spreadsheet's header ("Output,Symbology,Text") names the same columns.
        std::string key = name;
        std::transform(key.begin(), key.end(), key.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const auto found = known.find(key);
        if (found == known.end()) return "the header names an unknown column '" + name + "'";
        if (std::find(columns.begin(), columns.end(), found->second) != columns.end()) {
            return "the header names the column '" + name + "' twice";
        }
        output = output || found->second == nullptr;
        columns.push_back(found->second);
    }
    if (!output) return "the header names no 'output' column";
    return std::nullopt;
}

// The label of one record, on the worker's own label state.
LabelOutcome MakeRecord(const CsvRecord& record, const std::vector<Column>& columns, const Request& defaults,
                        LabelState& label) {
    if (!record.Error.empty()) return {ExitUsage, {"error: " + record.Error}, {}};
    if (record.Fields.size() != columns.size()) {
        return {ExitUsage,
                {"error: " + std::to_string(record.Fields.size()) + " fields where the header has " +
                 std::to_string(columns.size())},
                {}};
    }
    for (const std::string& field : record.Fields) {
        // A NUL would end the name or text early, and name another file.
        if (field.find('\0') != std::string::npos) return {ExitUsage, {"error: a field holds a NUL byte"}, {}};
    }
    Request request = defaults;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::string& field = record.Fields[i];
        if (field.empty()) continue;
        if (columns[i] == nullptr) {
            request.OutputName = field;
            continue;
        }
        try {
            columns[i]->Store(request, field);
        } catch (const SettingError& e) {
            return {ExitUsage, {std::string("error: ") + e.what()}, {}};
        }
    }
    if (request.OutputName == StandardOutputName) {
        return {ExitUsage, {"error: standard output ('-') takes one label: a batch writes files"}, {}};
    }
    return MakeLabel(request, label);
}

// A bar on a terminal: the share of labels done, redrawn at most ten times a
// second, and cleared whenever a message is printed.
class Progress {
public:
    explicit Progress(std::size_t total) : total_(total), shown_(isatty(STDERR_FILENO) == 1) {}

    void Update(std::size_t done) {
        if (!shown_) return;
        const auto now = std::chrono::steady_clock::now();
        if (done != total_ && now - drawn_ < std::chrono::milliseconds(100)) return;
        drawn_ = now;
        constexpr std::size_t Width = 30;
        const std::size_t filled = total_ == 0 ? Width : done * Width / total_;
        std::fprintf(stderr, "\r[%s%s] %zu/%zu", std::string(filled, '#').c_str(),
                     std::string(Width - filled, ' ').c_str(), done, total_);
        std::fflush(stderr);
        visible_ = true;
    }

    void Clear() {
        if (!visible_) return;
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        visible_ = false;
    }

private:
    std::size_t total_;
    bool shown_;
    bool visible_ = false;
    std::chrono::steady_clock::time_point drawn_{};
};

// Two lines that name one file would race for it, and either could win: the
// later line is an error instead.
void RefuseRepeatedOutputs(std::vector<CsvRecord>& records, const std::vector<Column>& columns,
                           const Request& defaults) {
    const auto outputColumn = std::find(columns.begin(), columns.end(), nullptr);
    const auto column = static_cast<std::size_t>(outputColumn - columns.begin());
    std::map<std::string, int> firstLine;
    for (CsvRecord& record : records) {
        if (!record.Error.empty() || record.Fields.size() != columns.size()) continue;
        const std::string& given = record.Fields[column].empty() ? defaults.OutputName : record.Fields[column];
        const std::optional<OutputFile> output = given.empty() ? std::nullopt : CommandOutputFile(given);
        if (!output) continue;
        const auto [earlier, first] = firstLine.emplace(output->Path, record.Line);
        if (!first) record.Error = "the same output as line " + std::to_string(earlier->second);
    }
}

}  // namespace

std::vector<CsvRecord> ReadCsv(const std::string& text) {
    std::vector<CsvRecord> records;
    std::size_t at = 0;
    int line = 1;
    // LF, CRLF or a lone CR, as old Mac files end their lines.
    const auto lineEnd = [&](std::size_t i) { return text[i] == '\n' || text[i] == '\r'; };
    const auto skipLineEnd = [&] {
        if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
        ++at;
        ++line;
    };
    while (at < text.size()) {
        CsvRecord record;
        record.Line = line;
        std::string field;
        bool ended = false;
        while (!ended) {
            if (at < text.size() && text[at] == '"') {
                // Quoted: up to the quote that is not doubled.
                const std::size_t quoteAt = at;
                const int quoteLine = line;
                ++at;
                bool closed = false;
                while (at < text.size()) {
                    if (text[at] == '"') {
                        if (at + 1 < text.size() && text[at + 1] == '"') {
                            field += '"';
                            at += 2;
                            continue;
                        }
                        ++at;
                        closed = true;
                        break;
                    }
                    if (text[at] == '\n' || (text[at] == '\r' && (at + 1 == text.size() || text[at + 1] != '\n'))) {
                        ++line;
                    }
                    field += text[at++];
                }
                if (!closed) {
                    // Only this line is lost: the lines after it are read again.
                    record.Error = "a quoted field is not closed";
                    at = quoteAt;
                    line = quoteLine;
                    break;
                }
                if (at < text.size() && text[at] != ',' && !lineEnd(at)) {
                    record.Error = "a quoted field goes on after its closing quote";
                    break;
                }
            } else {
                while (at < text.size() && text[at] != ',' && !lineEnd(at)) {
                    if (text[at] == '"') record.Error = "a quote inside a field that is not quoted";
                    field += text[at++];
                }
                if (!record.Error.empty()) break;
            }
            record.Fields.push_back(std::move(field));
            field.clear();
            if (at < text.size() && text[at] == ',') {
                ++at;
            } else {
                ended = true;
                if (at < text.size()) skipLineEnd();
            }
        }
        if (!record.Error.empty()) {
            // Reading goes on at the next line.
            while (at < text.size() && !lineEnd(at)) ++at;
            if (at < text.size()) skipLineEnd();
            record.Fields.clear();
        } else if (record.Fields.size() == 1 && record.Fields[0].empty()) {
            continue;
        }
        records.push_back(std::move(record));
    }
    return records;
}

int RunBatch(const std::string& file, const Request& defaults, unsigned jobs,
             const std::function<void(std::string)>& say) {
    const auto started = std::chrono::steady_clock::now();
    std::string reason;
    const std::optional<std::string> text = ReadInput(file, reason);
    if (!text) {
        say("error: cannot read '" + file + "': " + reason);
        return ExitUsage;
    }
    std::string_view input = *text;
    if (input.starts_with("\xEF\xBB\xBF")) input.remove_prefix(3);  // a spreadsheet's UTF-8 mark
    std::vector<CsvRecord> records = ReadCsv(std::string(input));
    if (records.empty()) {
        say("error: '" + file + "' has no header line");
        return ExitUsage;
    }
    std::vector<Column> columns;
    if (!records.front().Error.empty()) {
        say("error: line 1: " + records.front().Error);
        return ExitUsage;
    }
    if (const std::optional<std::string> error = ReadHeader(records.front(), columns)) {
        say("error: " + *error);
        return ExitUsage;
    }
    records.erase(records.begin());
    RefuseRepeatedOutputs(records, columns, defaults);

    const std::size_t total = records.size();
    if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
    jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, std::max<std::size_t>(total, 1)));

    std::vector<LabelOutcome> outcomes(total);
    // A line left undone by a stop is marked so, and done.
    std::vector<char> skipped(total, 0);
    std::unique_ptr<std::atomic<bool>[]> done(new std::atomic<bool>[total]());
    std::atomic<std::size_t> next{0};
    StopRequested.store(false);
    StopOnInterrupt();
    std::vector<std::thread> workers;
    for (unsigned j = 0; j < jobs; ++j) {
        workers.emplace_back([&] {
            auto label = std::make_unique<LabelState>();
            for (std::size_t i = next++; i < total; i = next++) {
                if (StopRequested.load()) {
                    skipped[i] = 1;
                    done[i].store(true, std::memory_order_release);
                    continue;
                }
                try {
                    outcomes[i] = MakeRecord(records[i], columns, defaults, *label);
                } catch (const std::bad_alloc&) {
                    outcomes[i] = {ExitNotWritten, {"error: out of memory"}, {}};
                }
                done[i].store(true, std::memory_order_release);
            }
        });
    }

    Progress progress(total);
    std::size_t failed = 0, warned = 0, notDone = 0;
    std::optional<int> stoppedAt;
    for (std::size_t printed = 0; printed < total; ++printed) {
        // Polled rather than signalled: a wake-up per label would cost the
        // workers more than the printing is worth.
        while (!done[printed].load(std::memory_order_acquire)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (skipped[printed]) {
            if (!stoppedAt) stoppedAt = records[printed].Line;
            ++notDone;
            continue;
        }
        const LabelOutcome& outcome = outcomes[printed];
        if (outcome.Status != ExitWritten) {
            ++failed;
        } else if (std::any_of(outcome.Messages.begin(), outcome.Messages.end(),
                               [](const std::string& m) { return m.starts_with("warning: "); })) {
            ++warned;
        }
        if (!outcome.Messages.empty()) progress.Clear();
        for (const std::string& message : outcome.Messages) {
            say("line " + std::to_string(records[printed].Line) + ": " + message);
        }
        progress.Update(printed + 1);
    }
    for (std::thread& worker : workers) worker.join();
    progress.Clear();

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char summary[200];
    if (stoppedAt) {
        std::snprintf(summary, sizeof summary,
                      "batch: interrupted, line %d and %zu lines after it not begun: %zu written, %zu failed, %.2f s",
                      *stoppedAt, notDone - 1, total - failed - notDone, failed, seconds);
        say(summary);
        return ExitRefused;
    }
    if (warned == 0) {
        std::snprintf(summary, sizeof summary, "batch: %zu written, %zu failed, %.2f s", total - failed, failed,
                      seconds);
    } else {
        // Labels written with a warning are counted apart, so that one empty
        // column among thousands of lines is noticed.
        std::snprintf(summary, sizeof summary, "batch: %zu written (%zu with a warning), %zu failed, %.2f s",
                      total - failed, warned, failed, seconds);
    }
    say(summary);
    return failed == 0 ? ExitWritten : ExitRefused;
}

}  // namespace kestrova::cli
